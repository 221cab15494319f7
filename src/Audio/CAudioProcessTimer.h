#pragma once
// A node timer: when its time has run out, the node's next update raises its flag byte.

#include <cstdint>

namespace kep {

struct CAudioProcessTimer {
    double secondsLeft = 0.0;
    std::uint8_t* flag = nullptr; // set to 1 when the timer is due
    CAudioProcessTimer* next = nullptr;
};

} // namespace kep
