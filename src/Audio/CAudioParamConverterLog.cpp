/*
 * Maps a normalised position to a plain value along a logarithmic curve and back. init stores the
 * power and threshold that both conversions read, and returns an error for a power or threshold
 * outside its limits. The two conversions split the range at the same point and use the same end
 * values, so a change to one needs the mirrored change in the other.
 */
#include "Audio/CAudioParamConverterLog.h"

#include "Audio/CAudioParamInfo.h"
#include "Core/RelativeTolerance.h"

#include <cmath>

namespace kep {

namespace {

// The mapping variants are reported under the converter base's path and lines, as error reports of
// this family have always named them.
constexpr const char* kCAudioParamConverterLogSourcePath = "Audio/CAudioParamConverter";
constexpr std::int32_t kConverterLogLineInit = 68;
constexpr std::int32_t kLineInvalidScalePower = 76;
constexpr std::int32_t kLineInvalidScaleThreshold = 86;

// The number in a text attribute, or fallback when it is missing or no number.
double readNumber(const CString& text, double fallback) noexcept
{
    bool ok = false;
    const double n = parseDouble(text, &ok);
    return ok ? n : fallback;
}

} // namespace

CError* CAudioParamConverterLog::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioParamConverterLogSourcePath, kConverterLogLineInit, getFullName());
    }
    const CString& powerText = getAttrString("scale-power");
    m_scalePower = readNumber(powerText, 1.0);
    // The power ends up as the divisor in 1.0 / m_scalePower, so zero cannot be let through.
    if (m_scalePower <= 0.0) {
        return makeError(nullptr, kCAudioParamConverterLogSourcePath, kLineInvalidScalePower, getFullName(),
                         "@kepstr_CAudioParamConverterLog_init_InvalidScalePower Invalid 'scale-power' attribute "
                         "value %1 specified.",
                         powerText);
    }
    const CString& thresholdText = getAttrString("scale-threshold");
    m_scaleThreshold = readNumber(thresholdText, -1.0);
    if (m_scaleThreshold > 1.0) {
        return makeError(nullptr, kCAudioParamConverterLogSourcePath, kLineInvalidScaleThreshold, getFullName(),
                         "@kepstr_CAudioParamConverterLog_init_InvalidScaleThreshold Invalid 'scale-threshold' "
                         "attribute value %1 specified.",
                         thresholdText);
    }
    return nullptr;
}

bool CAudioParamConverterLog::isUnitPower() const noexcept
{
    return nearlyEqual(m_scalePower, 1.0);
}

double CAudioParamConverterLog::fromNormalized(const CAudioParamInfo& info, std::int32_t c, double x) const
{
    const double min = minOf(info, c);
    const double max = maxOf(info, c);
    const double t = m_scaleThreshold;
    // With t 0.5 and max 4, x 0.75 is halfway through the upper part: exp(log(4) * 0.5) = 2.
    if (t > 0.0 && x >= t) {
        // Above the threshold: 1 to max, without the power.
        return std::exp(std::log(max) * ((x - t) / (1.0 - t)));
    }
    const double hi = t > 0.0 ? 1.0 : max;
    double y = t > 0.0 ? x / t : x;
    if (!isUnitPower()) {
        y = std::pow(y, 1.0 / m_scalePower);
    }
    // Equals min * (hi / min)^y. Without a threshold, min 1, max 100 and power 2 turn x 0.25 into
    // y 0.5 and the result 10.
    return std::exp(std::log(hi / min) * y + std::log(min));
}

double CAudioParamConverterLog::toNormalized(const CAudioParamInfo& info, std::int32_t c, double v) const
{
    const double min = minOf(info, c);
    const double max = maxOf(info, c);
    const double t = m_scaleThreshold;
    // The two parts meet at plain value 1, so the split is tested against 1 here and against t in
    // fromNormalized.
    if (t > 0.0 && v >= 1.0) {
        return t + (1.0 - t) * std::log(v) / std::log(max);
    }
    const double hi = t > 0.0 ? 1.0 : max;
    const double s = t > 0.0 ? t : 1.0;
    double y = std::log(v / min) / std::log(hi / min);
    if (!isUnitPower()) {
        // Undoes the root taken in fromNormalized: value 10 in the range 1 to 100 gives y 0.5, and
        // power 2 brings it back to 0.25.
        y = std::pow(y, m_scalePower);
    }
    return s * y;
}

} // namespace kep
