/*
 * Wraps a non-blocking eventfd whose counter adds up signals until a read clears it.
 */
#include "Platform/WakeEvent.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kep::platform {

WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void WakeEvent::signal() noexcept
{
    if (fd_ >= 0) {
        const std::uint64_t one = 1;
        // Fails with EAGAIN when the counter is full, but the descriptor is then readable anyway.
        [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
    }
}

void WakeEvent::drain() noexcept
{
    if (fd_ >= 0) {
        std::uint64_t count = 0;
        // One read takes the whole sum: three signals need one drain.
        [[maybe_unused]] const ssize_t got = ::read(fd_, &count, sizeof count);
    }
}

} // namespace kep::platform
