#pragma once
// A range of parameter values in steps, as a bypass state's "range" text describes it: bounds are
// numbers of steps (the bound divided by the step, rounded half away from zero), each end
// inclusive, exclusive or open.

#include <cmath>
#include <cstdint>

namespace kep {

struct CAudioProcessRange {
    bool valid = false;
    std::int32_t low = 0;
    bool lowUnbounded = false;
    bool lowInclusive = false;
    std::int32_t high = 0;
    bool highUnbounded = false;
    bool highInclusive = false;
    double step = 0.0;

    // Whether value, divided by the step and rounded half away from zero, lies inside the range.
    bool contains(double value) const noexcept
    {
        const double q = std::round(value / step);
        const bool aboveLow = lowUnbounded || (lowInclusive ? q >= low : q > low);
        const bool belowHigh = highUnbounded || (highInclusive ? q <= high : q < high);
        return aboveLow && belowHigh;
    }
};

} // namespace kep
