// Outside bytes beside a stored user-bank list: a change kept beside it (as a plug-in keeps one
// while another program holds the list), or the list's record of the kept changes dealt with. The
// list is read as a window reads it, which takes kept changes in: what it reads is a list within
// the limits, and afterwards no kept change waits any more (taken in, or set aside), so that none
// is read again.
//
// Input: one flag byte, then the bytes. Bit 0: the bytes are a kept change's content, which the
// harness packs into a well-formed kept file, so that mutations reach the take-in; bit 1: the bytes
// are the record, beside a well-formed kept change; else the kept file itself.

#include "KeptChangeFuzzSupport.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

using namespace glent::fuzz;

constexpr const char* kKey = "fuzz-kept";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1 << 18)) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    static const std::string folder = localStoreFolder();
    // What an earlier input left (set aside, records) is gone.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kKey, 0) == 0 || name.rfind(std::string(".") + kKey, 0) == 0) {
            std::filesystem::remove(entry.path());
        }
    }
    writeFile(folder + kKey, blockOf(keptFuzzStoredList(), kep::kBlockIdPresetList));
    const std::string kept = folder + kKey + ".pending-20240102-030405";
    if ((data[0] & 2) != 0) {
        writeFile(folder + "." + kKey + ".journal", bytes);
        writeFile(kept, keptFuzzFile(keptFuzzAddedBank()));
    } else {
        writeFile(kept, (data[0] & 1) != 0 ? keptFuzzFile(bytes) : bytes);
    }

    // A store of its own over the same folder for each input, so that nothing is answered from a
    // cache or known from an earlier input.
    kep::CAppDataLocal store("Drovask", "Audio Plug-Ins", "Glent");
    kep::CObjArray<kep::CAudioPresetBank> banks;
    bool replaced = false;
    kep::CAppData::CModifyReport report;
    kep::CErrorPtr err(kep::CPresetManager::loadStoredBanks(&store, kep::CString(kKey), true, banks, replaced, nullptr,
                                                            nullptr, &report));
    check(!err && replaced);
    check(banks.count() <= kep::CPresetManager::kMaxUserBanks);
    check(report.keptTakenIn.size() + report.keptSetAside.size() <= 1);
    check(store.keptChanges(kep::CString(kKey)).empty());
    return 0;
}
