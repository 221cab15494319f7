#pragma once
// The steps of an undo history, oldest first, and its position: the number of steps whose effect
// is present (0: the state before all steps). Owned by CAudioParamUndo, or parked outside it (one
// per program of a preset registry) and swapped back in.

#include "Audio/CAudioParamUndoData.h"
#include "Core/CObjArray.h"

#include <cstdint>

namespace kep {

struct CAudioParamUndoHistory {
    CAudioParamUndoHistory() noexcept = default;
    // A deep copy of every step and the position.
    CAudioParamUndoHistory(const CAudioParamUndoHistory& other) : steps(other.steps), position(other.position) {}
    CAudioParamUndoHistory& operator=(const CAudioParamUndoHistory&) = delete;
    // Destroys the steps, last first.
    ~CAudioParamUndoHistory() { steps.clear(); }

    CObjArray<CAudioParamUndoData> steps;
    std::int32_t position = 0;
};

} // namespace kep
