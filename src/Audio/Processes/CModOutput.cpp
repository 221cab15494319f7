/*
 * Publishes the node's latency when formats change.
 */
#include "Audio/Processes/CModOutput.h"

#include "Audio/CAudioEnv.h"

namespace kep {

void CModOutput::update()
{
    if (!formatsChanged()) {
        return;
    }
    // Without a graph context or environment, nothing is published.
    CAudioEnv* env = graphContext() != nullptr ? graphContext()->env : nullptr;
    if (env != nullptr) {
        env->latency.store(latency(), std::memory_order_relaxed);
    }
}

} // namespace kep
