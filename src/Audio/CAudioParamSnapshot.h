#pragma once
// One parameter within an undo step: a record per group written, in the order in which the groups
// were first recorded, and the elements for which the parameter interface began a host edit while
// the step was open (the step keeps, copies and frees that map; the interface ends the edits).
//
// Touched-element keys hold the group in the low 32 bits and the element in the high 32 bits, so
// every group (the whole-storage group 9999 included) and every element has a key of its own.
// Encode and decode them only with touchedKey, touchedGroup and touchedElement.

#include "Audio/CAudioParamGroupRecord.h"
#include "Core/CMap.h"
#include "Core/CObjArray.h"

#include <cstdint>

namespace kep {

class CAudioParamEntry;

struct CAudioParamSnapshot {
    using TouchedMap = CMap<std::int64_t, CAudioParamEntry*>;

    CAudioParamSnapshot() noexcept = default;
    // A deep copy (assign).
    CAudioParamSnapshot(const CAudioParamSnapshot& other) { assign(*this, other); }
    CAudioParamSnapshot& operator=(const CAudioParamSnapshot&) = delete;

    // Makes target a deep copy of source: records with their values and items, touched map.
    static void assign(CAudioParamSnapshot& target, const CAudioParamSnapshot& source);

    // The record of group, or null.
    CAudioParamGroupRecord* findRecord(std::int32_t group) const noexcept;

    static std::int64_t touchedKey(std::int32_t group, std::int32_t element) noexcept
    {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(element)) << 32) |
                                         static_cast<std::uint32_t>(group));
    }
    static std::int32_t touchedGroup(std::int64_t key) noexcept
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(key)));
    }
    static std::int32_t touchedElement(std::int64_t key) noexcept
    {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(key) >> 32));
    }

    CObjArray<CAudioParamGroupRecord> records;
    TouchedMap touchedElements;
};

} // namespace kep
