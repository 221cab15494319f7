/*
 * Asks the system for its processor count.
 */
#include "Platform/SystemInfo.h"

#include <unistd.h>

namespace kep::platform {

int onlineCpuCount() noexcept
{
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf returns -1 on failure, which becomes 1.
    return count < 1 ? 1 : static_cast<int>(count);
}

} // namespace kep::platform
