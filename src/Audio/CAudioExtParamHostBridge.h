#pragma once
// CAudioExtParamHostBridge: what a plug-in instance offers its parameters for telling the host of
// a host-visible parameter's new value. The parameter collector queues these calls while writes
// or holds are open and makes them, in queue order, on the thread that ends the last of them,
// outside every parameter lock (which may be the host's audio thread). The plug-in frame
// implements it and outlives its collector.

#include <cstdint>

namespace kep {

class CAudioExtParamHostBridge {
public:
    virtual ~CAudioExtParamHostBridge() = default;

    // The thread that ends the last open write or hold. index: the host-visible parameter's index;
    // value: its new normalised value (0 to 1). Must not wait on the main thread.
    virtual void onParamChanged(std::int32_t index, double value) = 0;
};

} // namespace kep
