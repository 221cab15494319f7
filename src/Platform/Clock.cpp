/*
 * Reads each clock through an installed source function, or from clock_gettime when none is set.
 * The sources, their contexts and the module start time are process-wide atomics. The fake clocks
 * install themselves by passing this as the context, which the small adapter functions cast back.
 */
#include "Platform/Clock.h"

#include <ctime>

namespace kep::platform {

namespace {

// These atomics are constant-initialised, so they hold their values before the static initialiser
// below calls monotonicNanos().
std::atomic<ClockSource> clockSource{nullptr};
std::atomic<void*> clockContext{nullptr};
std::atomic<std::uint64_t> moduleStart{0};
std::atomic<WallClockSource> wallClockSource{nullptr};
std::atomic<void*> wallClockContext{nullptr};

std::uint64_t fakeClockNow(void* context)
{
    return static_cast<const FakeClock*>(context)->now();
}

std::int64_t fakeWallClockNow(void* context)
{
    return static_cast<const FakeWallClock*>(context)->now();
}

} // namespace

std::uint64_t monotonicNanos() noexcept
{
    if (ClockSource source = clockSource.load(std::memory_order_acquire)) {
        return source(clockContext.load(std::memory_order_acquire));
    }
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

void setClockSource(ClockSource source, void* context) noexcept
{
    // The context is stored first: a reader that acquires the new source then also sees the
    // context belonging to it.
    clockContext.store(context, std::memory_order_release);
    clockSource.store(source, std::memory_order_release);
}

std::uint64_t moduleStartNanos() noexcept
{
    return moduleStart.load(std::memory_order_acquire);
}

void setModuleStartNanos(std::uint64_t nanos) noexcept
{
    moduleStart.store(nanos, std::memory_order_release);
}

namespace {
// Taken when the library's static initialisers run, i.e. when the module is loaded.
[[maybe_unused]] const bool startTaken = (setModuleStartNanos(monotonicNanos()), true);
} // namespace

FakeClock::FakeClock(std::uint64_t startNanos) : now_(startNanos)
{
    setClockSource(&fakeClockNow, this);
}

FakeClock::~FakeClock()
{
    // Goes back to the system clock, not to a source installed earlier, so fake clocks do not
    // nest.
    setClockSource(nullptr, nullptr);
}

std::int64_t wallClockSeconds() noexcept
{
    if (WallClockSource source = wallClockSource.load(std::memory_order_acquire)) {
        return source(wallClockContext.load(std::memory_order_acquire));
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // The nanoseconds are dropped, so the time is rounded down to the whole second.
    return static_cast<std::int64_t>(ts.tv_sec);
}

void setWallClockSource(WallClockSource source, void* context) noexcept
{
    wallClockContext.store(context, std::memory_order_release);
    wallClockSource.store(source, std::memory_order_release);
}

FakeWallClock::FakeWallClock(std::int64_t seconds) : now_(seconds)
{
    setWallClockSource(&fakeWallClockNow, this);
}

FakeWallClock::~FakeWallClock()
{
    setWallClockSource(nullptr, nullptr);
}

} // namespace kep::platform
