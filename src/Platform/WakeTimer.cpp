#include "Platform/WakeTimer.h"

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace kep::platform {

namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000u;

void setTimer(int fd, std::uint64_t nanos) noexcept
{
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(nanos / kNanosPerSecond);
    spec.it_value.tv_nsec = static_cast<long>(nanos % kNanosPerSecond);
    timerfd_settime(fd, 0, &spec, nullptr);
}

} // namespace

WakeTimer::WakeTimer() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

WakeTimer::~WakeTimer()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void WakeTimer::armIn(std::uint64_t delayNanos) noexcept
{
    // A zero time disarms a timer descriptor: "at once" is the shortest time it takes.
    if (fd_ >= 0) {
        setTimer(fd_, delayNanos == 0 ? 1 : delayNanos);
    }
}

void WakeTimer::disarm() noexcept
{
    if (fd_ >= 0) {
        setTimer(fd_, 0);
    }
}

} // namespace kep::platform
