#pragma once
// CAudioParamConverterText ("audio:cvt-text"): string-valued parameters, whose plain value is the key
// of a string item in the data items of the parameter's storage. Linear mapping, display value =
// plain value.

#include "Audio/CAudioParamConverter.h"

namespace kep {

class CAudioParamConverterText : public CAudioParamConverter {
public:
    // 0.0 with ok true for every text: the caller keeps the text itself as a string item.
    double parseValue(const CAudioParamInfo& info, std::int32_t c, const CString& text, bool* ok) const override;
    // As parseValue.
    double parseValueUnclamped(const CAudioParamInfo& info, std::int32_t c, const CString& text,
                               bool* ok) const override;
    // The string item under key R(v) in data; empty without data, without such an item, for an
    // item that is no string and for a value that is no key.
    CString formatValue(const CAudioParamInfo& info, std::int32_t c, const CAudioParamData* data, std::int32_t kind,
                        double v) const override;
};

} // namespace kep
