#pragma once
// Facts about the machine.

namespace kep::platform {

// The number of online processors, at least 1.
int onlineCpuCount() noexcept;

} // namespace kep::platform
