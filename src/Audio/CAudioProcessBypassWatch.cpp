/*
 * Evaluates a bypass condition against current parameter values. isActive fetches one number per
 * parameter through readValue, tests it against a range or a target value, and applies the
 * inversion last. Nothing is cached, so each call sees what the sources hold at that moment.
 */
#include "Audio/CAudioProcessBypassWatch.h"

#include "Audio/CAudioParamStorage.h"

#include <cmath>

namespace kep {

namespace {

// Within 0.1 of the target, both ends included: the tolerance absorbs the rounding of the
// subtraction, so 0.9 and 1.1 both count as within 0.1 of 1.
bool near(double v, double target) noexcept
{
    return std::fabs(v - target) <= 0.1 + 1e-12;
}

} // namespace

double CAudioProcessBypassWatch::readValue(const CAudioParamStorage* source, std::int32_t group,
                                           std::int32_t element) noexcept
{
    // A missing source reads as 0, so it satisfies a plain test whose target is 0.
    if (source == nullptr) {
        return 0.0;
    }
    const CAudioParamFormat& format = source->getFormat();
    const std::int32_t g = format.isSingleGroup ? 0 : group;
    const std::int32_t e = format.isSingleElement ? 0 : element;
    const std::int32_t width = format.valuesPerElement() > 0 ? format.valuesPerElement() : 1;
    if (g >= 0 && g < source->getGroupCount() && e >= 0 && e < source->getElementCount(g)) {
        const double* values = source->getValues(g);
        if (values != nullptr) {
            return values[static_cast<std::int64_t>(e) * width];
        }
    }
    const std::int32_t defaults = source->getDefaultCount();
    if (defaults <= 0) {
        return 0.0;
    }
    const std::int64_t at = static_cast<std::int64_t>(e) * width;
    // With width 2, element 3 starts at index 6; if only 4 defaults exist, the first one is read
    // instead.
    return e >= 0 && at < defaults ? source->getDefaultValues()[at] : source->getDefaultValues()[0];
}

bool CAudioProcessBypassWatch::isActive(std::int32_t element) const noexcept
{
    const double v = readValue(param, group, element);
    bool active;
    if (!hasAndParam) {
        active = range.valid ? range.contains(v) : near(v, value);
    } else {
        const double u = readValue(andParam, group, element);
        if (range.valid && andRange.valid) {
            active = range.contains(v) && andRange.contains(u);
        } else {
            active = near(v, value) && near(u, andValue);
        }
    }
    // Comparing two bools for inequality flips the result exactly when inverted is set.
    return active != inverted;
}

} // namespace kep
