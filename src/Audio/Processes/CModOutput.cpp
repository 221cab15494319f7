#include "Audio/Processes/CModOutput.h"

#include "Audio/CAudioEnv.h"

namespace kep {

void CModOutput::update()
{
    if (!formatsChanged()) {
        return;
    }
    CAudioEnv* env = graphContext() != nullptr ? graphContext()->env : nullptr;
    if (env != nullptr) {
        platform::SpinLockGuard guard(env->lock);
        env->latency = latency();
    }
}

} // namespace kep
