/*
 * Holds a parameter's description and its current value, and converts that value to and from
 * display text. Values enter through setNormalized, which clamps, stores and announces them. Text
 * passes through the virtual toPlain and toNormalized, so a subclass with a real range need only
 * override those two.
 */
#include "Vst3/Parameter.h"

#include "Vst3/StringConvert.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Steinberg::Vst {

Parameter::Parameter() = default;

Parameter::Parameter(const ParameterInfo& info) : info_(info), valueNormalized_(info.defaultNormalizedValue) {}

Parameter::Parameter(const TChar* title, ParamID tag, const TChar* units, ParamValue defaultValueNormalized,
                     int32 stepCount, int32 flags, UnitID unitID, const TChar* shortTitle)
{
    info_.id = tag;
    StringConvert::copy(title, info_.title, 128);
    StringConvert::copy(shortTitle, info_.shortTitle, 128);
    StringConvert::copy(units, info_.units, 128);
    info_.stepCount = stepCount;
    info_.defaultNormalizedValue = defaultValueNormalized;
    info_.unitId = unitID;
    info_.flags = flags;
    valueNormalized_.store(defaultValueNormalized, std::memory_order_relaxed);
}

bool Parameter::setNormalized(ParamValue v)
{
    // NaN would slip through the clamp, since both comparisons are false, and would then differ
    // from every stored value.
    if (std::isnan(v)) {
        return false;
    }
    v = v < 0. ? 0. : (v > 1. ? 1. : v);
    // The exchange returns the exact value it replaced, so of two threads setting the same new
    // value only one sees a change and calls changed().
    if (v == valueNormalized_.exchange(v, std::memory_order_relaxed)) {
        return false;
    }
    changed();
    return true;
}

void Parameter::toString(ParamValue valueNormalized, String128 string) const
{
    // Exactly 0.5 reads as "Off".
    if (info_.stepCount == 1) {
        StringConvert::toUtf16(valueNormalized > 0.5 ? "On" : "Off", string, 128);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", precision_ < 0 ? 0 : (precision_ > 16 ? 16 : precision_),
                  toPlain(valueNormalized));
    StringConvert::toUtf16(text, string, 128);
}

bool Parameter::fromString(const TChar* string, ParamValue& valueNormalized) const
{
    const std::string text = StringConvert::toUtf8(string, 128);
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    const double plain = std::strtod(text.c_str(), &end);
    // Rejects text with no leading number, and also "inf", "nan" or an overflow such as "1e999".
    // Trailing text is accepted: "0.5 dB" gives 0.5.
    if (end == text.c_str() || !std::isfinite(plain)) {
        return false;
    }
    valueNormalized = toNormalized(plain);
    return true;
}

} // namespace Steinberg::Vst
