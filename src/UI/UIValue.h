#pragma once
// The value of one element of a UI parameter: component i is the element's i-th value, normalised
// (0 to 1) or plain as the operation says. Components beyond the parameter's element size read as 0
// and are ignored on writing; a parameter bound to the UI shows at most its first four components.

#include <cstdint>

namespace kep {

struct UIValue {
    static constexpr std::int32_t kComponents = 4;

    double v[kComponents] = {0.0, 0.0, 0.0, 0.0};

    double& operator[](std::int32_t i) noexcept { return v[i]; }
    double operator[](std::int32_t i) const noexcept { return v[i]; }
};

} // namespace kep
