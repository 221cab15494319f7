#pragma once
// A named, ordered list of presets: the factory bank, the session bank (the host's program list),
// bank files and the bank payloads of the parameter interface. The bank owns its presets.
//
// Stream form: name (string), preset count n (int32), then n preset streams in order. No magic
// and no version: the compressed block id "abnk" marks it.
//
// No lock: the registry guards its banks.

#include "Audio/CAudioPreset.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CObjArray.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioPresetBank {
public:
    // The most presets a bank holds. Every bank read (files, stored lists, interface payloads,
    // host states) that states more is refused before a preset is made, and the product makes no
    // larger bank; its own banks hold 20.
    static constexpr std::int32_t kMaxPresets = 4096;

    CAudioPresetBank() = default;
    CAudioPresetBank(const CAudioPresetBank&) = delete;
    CAudioPresetBank& operator=(const CAudioPresetBank&) = delete;
    ~CAudioPresetBank() = default;

    // Writes the bank stream.
    CError* save(COutputStream& stream) const;
    // Takes the stream's name, then resizes to its preset count (presets already there are
    // reused and replaced by their load) and loads each preset. A negative count, one above
    // kMaxPresets or one beyond what the stream can hold fails before the presets are touched.
    // Nothing is rolled back.
    CError* load(CInputStream& stream);
    // Reads one "abnk" block from the embedded resource of that name, else the file at that
    // absolute path, and loads its content. A missing file, another block id or a block stating
    // more than maxUnpacked bytes (refused before inflating) leaves the bank as it was.
    // A file that a program that ended left part-way rewritten, with the whole copy of its old
    // content beside it, gets that content back first (CLeftoverSettler::readBlock).
    CError* loadFile(const CString& fileName, std::uint32_t maxUnpacked = kNoUnpackedLimit);

    // Appends a preset with an empty name and no entries and returns it.
    CAudioPreset* addPreset() { return presets.addNew(); }
    // Replaces the presets by copies of others (the bank's name stays).
    void assignPresets(const CObjArray<CAudioPreset>& others);
    // destination takes this bank's name and copies of its presets sorted by name without regard
    // to ASCII case (lower-cased copies compared by character code); the sort is stable, so
    // presets whose names are equal that way keep their order. This bank is unchanged;
    // destination may be this bank.
    void assignSorted(CAudioPresetBank& destination) const;
    // Appends empty presets up to count, or deletes those from the last down to index count; a
    // negative count counts as 0.
    void setPresetCount(std::int32_t count);

    CString name;
    CObjArray<CAudioPreset> presets; // program order
};

} // namespace kep
