#pragma once
// The process-wide source of noise seeds: a 64-bit counter, mixed once at load time from the time
// of day and three addresses (a one-byte heap block that lives until unload, the record field that
// holds it and a local variable), so that instances in different processes start apart. Every
// draw returns the next counter value, so no two draws of one process are equal. Gain and bypass
// modules seed their denormal-guard noise from it.
//
// Implementation notes:
// - initInstanceSeed is a start-up step that runs before the log and the memory pools: it uses
//   malloc and nothing of the framework. finalizeInstanceSeed frees the block; both may run again
//   after each other (a module stopped and started in one process).
// - A draw takes a short spin lock (modules are made on the building thread and, when a terminal
//   switches to a fresh module copy, on the audio thread); nothing else is locked.

#include <cstdint>

namespace kep {

class CInstanceSeed {
public:
    CInstanceSeed() = delete;

    // Loading thread, start-up place 2. Mixes the counter from the time of day and the addresses.
    static void initInstanceSeed();
    // Unloading thread. Frees the heap block; the counter stays as it is.
    static void finalizeInstanceSeed() noexcept;

    // Any thread: the next seed (the counter plus one).
    static std::uint64_t draw() noexcept;

    // Any thread, while nothing draws: the counter that the next draw continues from, so that a
    // test or a reproducible render gets known seeds.
    static void restartAt(std::uint64_t counter) noexcept;
    // Whether the heap block is held (between initInstanceSeed and finalizeInstanceSeed).
    static bool isInitialised() noexcept;

    // The mixing of the start-up value: from the time of day (seconds, microseconds), then one
    // address (or any 64-bit value) at a time into it.
    static std::uint64_t mixTime(std::uint64_t seconds, std::uint64_t microseconds) noexcept;
    static std::uint64_t mixValue(std::uint64_t h, std::uint64_t p) noexcept;
};

} // namespace kep
