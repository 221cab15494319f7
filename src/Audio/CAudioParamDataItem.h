#pragma once
// One value of a string or raw-byte parameter, held by a CAudioParamData under an integer key.
// Items move between collections only as clones, so each collection owns its items outright.

#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

#include <cstdint>

namespace kep {

class CAudioParamDataItem : public CCheckedObject {
public:
    ~CAudioParamDataItem() override = default;

    // A new item of the same kind holding a copy of the value.
    virtual CAudioParamDataItem* clone() const = 0;
    // Writes the value in the kind's own form.
    virtual CError* save(COutputStream& stream) const = 0;
    // Replaces the value by what the stream holds; after a failure it holds what was read.
    virtual CError* load(CInputStream& stream) = 0;
    // The type id: kParamDataString (1) or kParamDataRaw (2).
    virtual std::int32_t getType() const = 0;
};

} // namespace kep
