#pragma once
// One eased view attribute ("opacity", "width" or "height") of the state machinery: it runs from a
// start value to a target value between two times of the view's frame clock.

#include "Core/CString.h"

#include <cstdint>

namespace kep {

struct CViewValueMorph {
    CString attributeName;
    double currentValue = 0.0;  // last value written
    std::uint8_t finished = 1;  // 1: nothing left to do
    std::uint8_t fromIsPercentage = 0;
    std::uint8_t toIsPercentage = 0;
    double fromValue = 0.0;
    double toValue = 0.0;
    double startTime = 0.0;     // s of the view's clock
    double endTime = 0.0;       // s
};

} // namespace kep
