#pragma once
// One module place of a terminal node: the module in service and, while a smooth parameter change
// crossfades, the copy it replaces, with the crossfade's counters and one raised-cosine oscillator
// per output channel. Owned by its terminal; audio thread only.

#include "Audio/CAudioModule.h"
#include "Core/CMemPool.h"

#include <cstddef>

#include <cstdint>

namespace kep {

struct CAudioModuleSlot {
    // A two-term recurrence x <- z x - y, y <- x that walks 0.5 cos(pi n / C) from x = 0.5.
    struct Oscillator {
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
    };

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    CAudioModule* current = nullptr;
    CAudioModule* old = nullptr; // only while crossfading
    bool crossfading = false;
    std::uint8_t finished = 0; // raised by the crossfade's node timer
    bool reswitch = false;     // parameters changed again during the crossfade
    std::int32_t preDelayLeft = 0;
    std::int32_t fadeLeft = 0;
    Oscillator oscillators[CAudioModule::kMaxOutputs];
    std::int32_t oscillatorCount = 0;
};

} // namespace kep
