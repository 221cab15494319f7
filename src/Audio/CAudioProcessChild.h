#pragma once
// The record a plain process keeps for one child definition: its full path, whether it is still
// enabled (not taken out for removal), whether it is a junction (a node definition that only
// passes its sources on and never gets a process object), its input uses and, while it is part of
// the graph, its process object and the count of active links that keep it there.

#include "Audio/CAudioProcessLinkUse.h"
#include "Core/CArray.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioProcessBase;
class CAudioProcessDefBase;

struct CAudioProcessChild {
    CAudioProcessChild() = default;
    CAudioProcessChild(const CAudioProcessChild&) = delete;
    CAudioProcessChild& operator=(const CAudioProcessChild&) = delete;
    // Deletes the process object still held.
    ~CAudioProcessChild();

    CString path;
    bool enabled = true;
    bool junction = false;
    const CAudioProcessDefBase* definition = nullptr;
    CAudioProcessBase* process = nullptr; // owned; null while the child is not active
    CArray<CAudioProcessLinkUse> inputUses;
    std::int32_t activeCount = 0; // active links that hold the child in the graph
    bool done = false;            // scratch of the run-order computation
};

} // namespace kep
