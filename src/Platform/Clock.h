#pragma once
// The monotonic raw clock in nanoseconds and the wall clock in seconds, each replaceable by tests.

#include <atomic>
#include <cstdint>

namespace kep::platform {

using ClockSource = std::uint64_t (*)(void* context);

// Nanoseconds of CLOCK_MONOTONIC_RAW, or of the installed test source. Any thread.
std::uint64_t monotonicNanos() noexcept;

// Installs a replacement clock for tests; a null source restores the system clock.
void setClockSource(ClockSource source, void* context) noexcept;

// The module start time: monotonicNanos() when the module was loaded (taken by a static initialiser
// of this library), the base of every time-since-load reading ("@ 1.2345 s" in timing log lines).
// Any thread.
std::uint64_t moduleStartNanos() noexcept;
// Replaces the module start time: the start-up routine takes it again as its first step; tests set
// it together with a fake clock.
void setModuleStartNanos(std::uint64_t nanos) noexcept;

// A manually advanced clock that installs itself for its lifetime.
class FakeClock {
public:
    explicit FakeClock(std::uint64_t startNanos = 1'000'000'000);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    std::uint64_t now() const noexcept { return now_.load(std::memory_order_acquire); }
    void set(std::uint64_t nanos) noexcept { now_.store(nanos, std::memory_order_release); }
    void advance(std::uint64_t nanos) noexcept { now_.fetch_add(nanos, std::memory_order_acq_rel); }

private:
    std::atomic<std::uint64_t> now_;
};

using WallClockSource = std::int64_t (*)(void* context);

// Seconds since the epoch (UTC) of the system's real-time clock, or of the installed test source.
// Any thread.
std::int64_t wallClockSeconds() noexcept;

// Installs a replacement wall clock for tests; a null source restores the system clock.
void setWallClockSource(WallClockSource source, void* context) noexcept;

// A wall clock standing at a set time that installs itself for its lifetime.
class FakeWallClock {
public:
    explicit FakeWallClock(std::int64_t seconds);
    ~FakeWallClock();
    FakeWallClock(const FakeWallClock&) = delete;
    FakeWallClock& operator=(const FakeWallClock&) = delete;

    std::int64_t now() const noexcept { return now_.load(std::memory_order_acquire); }
    void set(std::int64_t seconds) noexcept { now_.store(seconds, std::memory_order_release); }

private:
    std::atomic<std::int64_t> now_;
};

} // namespace kep::platform
