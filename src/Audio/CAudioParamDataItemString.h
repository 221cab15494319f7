#pragma once
// A text value of a parameter (preset and instance names, channel and group names).

#include "Audio/CAudioParamDataItem.h"
#include "Core/CString.h"

namespace kep {

class CAudioParamDataItemString : public CAudioParamDataItem {
public:
    CAudioParamDataItemString() = default;
    explicit CAudioParamDataItemString(const CString& text) : value(text) {}

    CAudioParamDataItem* clone() const override;
    // An encoded string (byte count and UTF-8).
    CError* save(COutputStream& stream) const override;
    // An encoded string of at most 61440 bytes; a text of exactly one blank becomes empty.
    CError* load(CInputStream& stream) override;
    std::int32_t getType() const override;

    CString value;
};

} // namespace kep
