#pragma once
// The record a plain process keeps for one child definition: its full path, whether it is still
// enabled (not taken out for removal), whether it is a junction (a node definition that only
// passes its sources on and never gets a process object), its input uses, its process object and
// the count of active links that keep it in the graph. The process object is made with the graph's
// first build and stays while the child drops out of the graph (parked: disconnected, not run).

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
    CAudioProcessBase* process = nullptr; // owned; null before the first build or when it failed
    CArray<CAudioProcessLinkUse> inputUses;
    std::int32_t activeCount = 0; // active links that hold the child in the graph
    bool made = false;            // making the process object was tried
    bool parked = false;          // the process object dropped out of the graph and waits
    bool removed = false;         // taken out of the container (the record waits for its end)
    bool preparing = false;       // scratch of the container's preparation of parked children
    bool done = false;            // scratch of the run-order computation
    CAudioProcessChild* nextRemoved = nullptr; // the container's list of removed records
};

} // namespace kep
