// Makes the seed corpus of the user-bank list fuzz target (UserBankListFuzz.cpp) at build time,
// from lists the product writes: its colour preset list as embedded, a list of the Factory ROM and
// an empty bank stored by the store as a preset window stores it, their payloads for the harness to
// pack, and damaged copies (cut short, a flipped byte).
//
// Usage: user_bank_list_seeds <folder>. The first byte of each file is the fuzz target's flag byte.

#include "FileFuzzSupport.h"

#include "UI/CPresetManager.h"

#include <string>

int main(int argc, char** argv)
{
    using namespace glent::fuzz;
    const std::filesystem::path folder = seedFolder(argc, argv);
    if (folder.empty()) {
        return 2;
    }
    const std::string colours = embeddedPayload("AppDataGlobal_uicolor-presets", kep::kBlockIdPresetList);
    writeSeedWithDamage(folder, "colour-presets-file", 0, blockOf(colours, kep::kBlockIdPresetList));
    writeSeed(folder, "colour-presets-payload", 1, colours);

    kep::CObjArray<kep::CAudioPresetBank> banks;
    kep::CWriteSeqBuffer rom;
    check(seedRegistry().acquireBank(true, rom) == nullptr);
    const std::string record = bytesOf(rom);
    kep::CMemoryReader in(record.data(), static_cast<std::int32_t>(record.size()));
    check(banks.addNew()->load(in) == nullptr);
    banks.addNew()->name = kep::CString("Bank");
    kep::CBuffer<std::uint8_t> list;
    check(kep::CPresetManager::writeUserBankList(banks, list) == nullptr);
    // Stored as the windows store it, and read back as the file the store wrote.
    kep::CAppData* store = kep::CAppData::localStore();
    check(store->modify(kep::CString("seed-banks"), kep::kBlockIdPresetList, nullptr,
                        [&list](const kep::CBuffer<std::uint8_t>&, kep::CBuffer<std::uint8_t>& out) {
                            out = list;
                            return static_cast<kep::CError*>(nullptr);
                        }) == nullptr);
    std::ifstream file(std::string(store->getPrimaryFolder().data8()) + "seed-banks", std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    writeSeedWithDamage(folder, "shared-banks-file", 0, stored);
    writeSeed(folder, "shared-banks-payload", 1, bytesOf(list));
    return 0;
}
