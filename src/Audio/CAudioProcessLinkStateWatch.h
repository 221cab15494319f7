#pragma once
// The run-time form of a link-state definition inside a plain process: the watched parameter's
// value source and change mask, and the last value read (rounded; -99999 until a value was read).

#include <cstdint>

namespace kep {

class CAudioParamStorage;
class CAudioProcessLinkStateDef;

struct CAudioProcessLinkStateWatch {
    static constexpr std::int32_t kNoValue = -99999;

    // Audio thread, in the container's update. Reads element 0 of the watch's group (group 0 of a
    // single-group parameter) rounded half away from zero, kNoValue without any value; true when it
    // differs from the stored value, which it then replaces.
    bool poll() noexcept;

    std::int32_t group = 0;
    std::int32_t value = kNoValue;
    const CAudioProcessLinkStateDef* definition = nullptr;
    const CAudioParamStorage* source = nullptr;
    std::uint32_t mask = 0;
};

} // namespace kep
