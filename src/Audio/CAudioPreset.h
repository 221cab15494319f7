#pragma once
// A named snapshot of a set of parameters: per parameter (by its name relative to the registry's
// hierarchy) the parameter's saved form as an opaque byte block, which the parameter entry writes
// and reads. The same stream is the host's state block, a preset file and each member of a bank.
//
// Stream form: name (string), entry count n (int32), then n times parameter name (string) and
// value (int32 byte count and the bytes), in CString::compare order of the names. Strings are an
// int32 byte count and UTF-8. No magic and no version: the compressed block id "aprs" marks it.
//
// No lock: the registry guards its presets; a preset read from a file is private to its reader.

#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMap.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioPreset {
public:
    using ParamMap = CMap<CString, CBuffer<std::uint8_t>>;

    // The most bytes a preset or bank block from outside (a file the user chose, a host state)
    // may unpack to; a block stating more is refused before inflating. The product's presets take
    // about 2.6 KB each, its largest bank (CAudioPresetBank::kMaxPresets of them) below 11 MiB.
    static constexpr std::uint32_t kMaxUnpackedBytes = 16u << 20;

    // Copies are deep (name, keys and values).
    CAudioPreset() = default;
    CAudioPreset(const CAudioPreset&) = default;
    CAudioPreset& operator=(const CAudioPreset&) = default;
    ~CAudioPreset() = default;

    // Writes the preset stream.
    CError* save(COutputStream& stream) const;
    // Replaces name and entries by the stream's. A count of 0 or less reads no entry; a count
    // beyond what the stream can hold fails before any entry is read. A name given twice keeps
    // the later value. After a failure the preset holds the name and the entries read before it.
    CError* load(CInputStream& stream);
    // Reads one "aprs" block from the embedded resource of that name, else the file at that
    // absolute path, and loads its content. A missing file, another block id or a block stating
    // more than maxUnpacked bytes (refused before inflating) leaves the preset as it was.
    // A file that a program that ended left part-way rewritten, with the whole copy of its old
    // content beside it, gets that content back first (CLeftoverSettler::readBlock).
    CError* loadFile(const CString& fileName, std::uint32_t maxUnpacked = kNoUnpackedLimit);
    // Whether a routing preset can be played by a routing with or without mid/side pairs and a
    // side-chain input: a preset that uses mid/side ("ms-pairs" with a value not 0) or the
    // side-chain ("sidechain" not the identity mapping, or "sidechain-mute" with a value not 0)
    // needs it. The keys are those of the routing registry's presets.
    static bool isRoutingCompatible(const ParamMap& params, bool hasMidSide, bool hasSideChain);
    // Reads a saved entry (name, then a float storage data set of element size 1) and looks at
    // group 0's values, rounded: mode 0 and 2, any value not 0; mode 1, any value other than its
    // element index. An unreadable entry, no values or another mode give false.
    static bool testRoutingEntry(const CBuffer<std::uint8_t>& saved, std::int32_t mode);

    // Deletes every entry; the name stays.
    void clear() noexcept { params.clear(); }

    CString name;    // registry id, ':' and the display name
    ParamMap params; // parameter name -> saved form
};

} // namespace kep
