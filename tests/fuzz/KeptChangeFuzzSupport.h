#pragma once
// What the kept-change fuzz target and its seed maker share: the stored list beside which changes
// are kept, and a change of it as a window keeps it.

#include "FileFuzzSupport.h"

#include "UI/CPresetManager.h"

#include <cstdint>
#include <string>

namespace glent::fuzz {

// The product's colour presets as the stored list.
inline const std::string& keptFuzzStoredList()
{
    static const std::string list = embeddedPayload("AppDataGlobal_uicolor-presets", kep::kBlockIdPresetList);
    return list;
}

// A change that adds a bank to the stored list, as a window keeps it.
inline const std::string& keptFuzzAddedBank()
{
    static const std::string change = [] {
        kep::CObjArray<kep::CAudioPresetBank> banks;
        check(kep::CPresetManager::readUserBankList(bufferOf(keptFuzzStoredList()), banks) == nullptr);
        banks.addNew()->name = kep::CString("Added");
        kep::CBuffer<std::uint8_t> kept;
        check(kep::CPresetManager::writeKeptChange(bufferOf(keptFuzzStoredList()), banks, kept) == nullptr);
        return bytesOf(kept);
    }();
    return change;
}

// A kept file around content, as the store packs one (format 1, a stamp).
inline std::string keptFuzzFile(const std::string& content)
{
    kep::CWriteSeqBuffer payload;
    check(payload.writeValue(std::uint32_t{1}) == nullptr);
    check(payload.writeValue(std::uint64_t{1}) == nullptr);
    check(payload.writeBuffer(bufferOf(content)) == nullptr);
    return blockOf(bytesOf(payload), kep::makeFourCharId("akch"));
}

} // namespace glent::fuzz
