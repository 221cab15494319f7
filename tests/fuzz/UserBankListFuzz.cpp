// Outside bytes as a stored user-bank list (the preset manager's "shared-banks", the colour preset
// lists), as an item file of the local store: read by the store and the list reader as a window
// loads it, and merged as a window merges it with what another process stored. A refused list must
// come back as an error list and leave the banks in memory as they were; an accepted one holds at
// most CPresetManager::kMaxUserBanks banks and kMaxUserBankPresets presets, writes as a payload that
// reads back to the same bytes, and merges as the merge promises: with one side left as the base
// the result is the other side, with both sides alike it is that side.
//
// Input: one flag byte, then the bytes. Bit 0: the bytes are the list's payload, which the harness
// packs into a well-formed item file, so that mutations reach the list reader; else the item file.

#include "FileFuzzSupport.h"

#include "UI/CPresetManager.h"
#include "UI/CUserBankMerge.h"

#include <cstdint>
#include <string>

namespace {

using namespace glent::fuzz;

constexpr const char* kKey = "fuzz-banks";

std::string listOf(const kep::CObjArray<kep::CAudioPresetBank>& banks)
{
    kep::CBuffer<std::uint8_t> bytes;
    check(kep::CPresetManager::writeUserBankList(banks, bytes) == nullptr);
    return bytesOf(bytes);
}

void readList(const std::string& bytes, kep::CObjArray<kep::CAudioPresetBank>& out)
{
    check(kep::CPresetManager::readUserBankList(bufferOf(bytes), out) == nullptr);
}

// The list a window holds before it reads the stored one: the product's colour presets.
const std::string& referenceList()
{
    static const std::string list = embeddedPayload("AppDataGlobal_uicolor-presets", kep::kBlockIdPresetList);
    return list;
}

void checkMerge(const std::string& base, const std::string& ours, const std::string& theirs,
                const std::string& expected)
{
    kep::CObjArray<kep::CAudioPresetBank> b;
    kep::CObjArray<kep::CAudioPresetBank> o;
    kep::CObjArray<kep::CAudioPresetBank> t;
    readList(base, b);
    readList(ours, o);
    readList(theirs, t);
    kep::CObjArray<kep::CAudioPresetBank> merged;
    kep::CUserBankMerge::merge(b, o, t, merged);
    check(listOf(merged) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1 << 18)) { // the product's colour preset list takes 70 KB
        return 0;
    }
    std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 1) != 0) {
        file = blockOf(file, kep::kBlockIdPresetList);
    }
    static const std::string folder = localStoreFolder();
    writeFile(folder + kKey, file);

    kep::CObjArray<kep::CAudioPresetBank> banks;
    readList(referenceList(), banks);
    bool replaced = false;
    // A store of its own over the same folder for each input, so that no earlier input answers
    // from its cache.
    kep::CAppDataLocal store("Drovask", "Audio Plug-Ins", "Glent");
    kep::CErrorPtr err(kep::CPresetManager::loadStoredBanks(&store, kep::CString(kKey), true, banks, replaced));
    if (err || !replaced) {
        check(!err || !err->lines.isEmpty());
        check(listOf(banks) == referenceList());
        return 0;
    }
    check(banks.count() <= kep::CPresetManager::kMaxUserBanks);
    std::int32_t presets = 0;
    for (const kep::CAudioPresetBank* bank : banks) {
        presets += bank->presets.count();
    }
    check(presets <= kep::CPresetManager::kMaxUserBankPresets);
    const std::string list = listOf(banks);
    kep::CObjArray<kep::CAudioPresetBank> again;
    readList(list, again);
    check(listOf(again) == list);

    const std::string& reference = referenceList();
    checkMerge(reference, reference, list, list);
    checkMerge(reference, list, reference, list);
    checkMerge(reference, list, list, list);
    checkMerge(list, list, reference, reference);
    return 0;
}
