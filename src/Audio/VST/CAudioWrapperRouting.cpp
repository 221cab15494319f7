// The frame's side of the channel routing: refreshes of the routing parameters when the host's
// channels change or a preset was applied, and the import of the host's channel names as labels.

#include "Audio/VST/CAudioWrapper.h"

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioParamUndoData.h"

#include <mutex>

namespace kep {

void CAudioWrapper::updateRouting(CAudioParamUndoRecorder* step, CAudioParamChangeList* changes)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_wrapperMutex);
    updateRouting(false, step, changes);
}

void CAudioWrapper::updateRouting(bool force, CAudioParamUndoRecorder* step, CAudioParamChangeList* changes)
{
    // Until the host has told its channels once, the routing stays as the data or preset gave it.
    if (force) {
        m_routingRefreshPending = true;
    } else if (!m_routingRefreshPending) {
        return;
    }
    m_routing.refresh(m_inputNames, m_sidechainNames, channelNamesKnown, static_cast<CAudioWrapper*>(this), step,
                      changes);
}

void CAudioWrapper::importChannelLabels()
{
    CAudioParamUndo* undo = m_registry != nullptr ? m_registry->getUndo() : nullptr;
    auto* step = undo != nullptr ? new CAudioParamUndoData(CAudioRoutingParams::kStepLabelImport, false, -1) : nullptr;
    {
        std::lock_guard<platform::RecursiveMutex> guard(m_wrapperMutex);
        m_routing.importLabels(m_inputNames, m_sidechainNames, static_cast<CAudioWrapper*>(this), step);
    }
    // Filed outside the wrapper mutex: preset applications hold the undo mutex when they ask for
    // a routing refresh. A step that recorded nothing is dropped.
    if (undo != nullptr) {
        undo->submitUndoData(step);
    }
}

} // namespace kep
