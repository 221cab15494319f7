// Outside bytes as the files a user chooses in the preset windows: a preset file ("aprs"; the
// colour preset files are preset files of the colour registry) or a bank file ("abnk"), read from a
// file with the windows' limit. A refused file must come back as an error list; an accepted bank
// holds at most CAudioPresetBank::kMaxPresets presets, and an accepted record written as the
// windows write it loads back to the same record.
//
// Input: one flag byte, then the bytes. Bit 0: a bank file, else a preset file. Bit 1: the bytes are
// the record, which the harness packs into a well-formed block, so that mutations reach the record
// readers.

#include "FileFuzzSupport.h"

#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "UI/CPresetManager.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace {

using namespace glent::fuzz;

template <typename Record>
void loadedFile(const std::string& bytes, std::uint32_t id)
{
    const kep::CString path(scratchFile().c_str());
    writeFile(scratchFile(), bytes);
    Record loaded;
    if (kep::CErrorPtr err{loaded.loadFile(path, kep::CPresetManager::kMaxFileUnpackedBytes)}) {
        check(!err->lines.isEmpty());
        return;
    }
    if constexpr (std::is_same_v<Record, kep::CAudioPresetBank>) {
        check(loaded.presets.count() <= kep::CAudioPresetBank::kMaxPresets);
    }
    const std::string record = recordOf(loaded);
    writeFile(scratchFile(), blockOf(record, id)); // the block the windows' writer writes
    Record again;
    check(again.loadFile(path, kep::CPresetManager::kMaxFileUnpackedBytes) == nullptr);
    check(recordOf(again) == record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 65536) {
        return 0;
    }
    const bool bank = (data[0] & 1) != 0;
    const std::uint32_t id = bank ? kep::kBlockIdBank : kep::kBlockIdPreset;
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & 2) != 0) {
        bytes = blockOf(bytes, id);
    }
    if (bank) {
        loadedFile<kep::CAudioPresetBank>(bytes, id);
    } else {
        loadedFile<kep::CAudioPreset>(bytes, id);
    }
    return 0;
}
