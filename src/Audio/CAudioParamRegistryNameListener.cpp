/*
 * Hands each notice to the owning registry, and drops it when no owner is set.
 */
#include "Audio/CAudioParamRegistryNameListener.h"

#include "Audio/CAudioParamRegistry.h"

namespace kep {

void CAudioParamRegistryNameListener::notify(const CUpdateRecord* update)
{
    if (m_owner != nullptr) {
        m_owner->onPresetNameWritten(update);
    }
}

} // namespace kep
