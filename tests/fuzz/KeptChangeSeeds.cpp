// Makes the seed corpus of the kept-change fuzz target (KeptChangeFuzz.cpp) at build time: a change
// kept by the store as a window keeps it, its content for the harness to pack, one kept by the
// previous version (without a stamp), the record the store writes once it took one in, and damaged
// copies (cut short, a flipped byte).
//
// Usage: kept_change_seeds <folder>. The first byte of each file is the fuzz target's flag byte.

#include "KeptChangeFuzzSupport.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string fileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv)
{
    using namespace glent::fuzz;
    const std::filesystem::path folder = seedFolder(argc, argv);
    if (folder.empty()) {
        return 2;
    }
    const std::string& change = keptFuzzAddedBank();
    writeSeed(folder, "kept-content", 1, change);
    writeSeedWithDamage(folder, "kept-file-previous-version", 0, blockOf(change, kep::kBlockIdData));

    // Kept by the store, then taken in by a read of the list, which writes the record.
    kep::CAppData* store = kep::CAppData::localStore();
    const kep::CString key("seed-kept");
    store->save(key, bufferOf(keptFuzzStoredList()), nullptr, kep::kBlockIdPresetList);
    kep::CString path;
    check(store->keep(key, bufferOf(change), store->takeStamp(), &path) == nullptr);
    writeSeedWithDamage(folder, "kept-file", 0, fileBytes(path.data8()));
    kep::CObjArray<kep::CAudioPresetBank> banks;
    bool replaced = false;
    check(kep::CPresetManager::loadStoredBanks(store, key, true, banks, replaced) == nullptr && replaced);
    writeSeedWithDamage(folder, "record", 2,
                        fileBytes(std::string(store->getPrimaryFolder().data8()) + ".seed-kept.journal"));
    return 0;
}
