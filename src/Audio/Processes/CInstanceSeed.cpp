/*
 * Hands out process-wide seeds from one counter guarded by a spin lock. The start-up step folds
 * the time of day and then three addresses into a single 64-bit value, which becomes the counter.
 * After that a draw only increments it, so the mixing cost is paid once. The heap block serves two
 * ends: its address goes into the mix, and its pointer tells whether start-up has run.
 */
#include "Audio/Processes/CInstanceSeed.h"

#include "Platform/SpinLock.h"

#include <chrono>
#include <cstdlib>

namespace kep {

namespace {

struct SeedSource {
    platform::SpinLock lock;
    std::uint64_t counter = 0;
    void* heapBlock = nullptr;
};

// Constant-initialised: a draw before the start-up step (a test without start-up) counts from 0.
SeedSource source;

// The full 128-bit product of a and b.
void multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& lo, std::uint64_t& hi) noexcept
{
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    lo = static_cast<std::uint64_t>(p);
    hi = static_cast<std::uint64_t>(p >> 64);
}

std::uint64_t address(const void* p) noexcept
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

} // namespace

std::uint64_t CInstanceSeed::mixTime(std::uint64_t seconds, std::uint64_t microseconds) noexcept
{
    const std::uint64_t a = seconds ^ 0x01d2ee0ae40a48dcULL;
    const std::uint64_t b = microseconds ^ 0x4ef2e8526fea8bc9ULL;
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    multiply(a, b, lo, hi);
    // Adding the high half back in carries the upper 64 bits of the product on; lo alone would
    // drop them.
    const std::uint64_t x = hi + 0x4ef2e8526fea8bc9ULL;
    std::uint64_t y = lo ^ x ^ 1;
    multiply(y, x, lo, hi);
    const std::uint64_t z = hi + x;
    y = lo ^ z;
    multiply(y, z, lo, hi);
    return (hi + z) ^ lo;
}

std::uint64_t CInstanceSeed::mixValue(std::uint64_t h, std::uint64_t p) noexcept
{
    // The mask 0x5555... keeps the even bits of h for this factor and 0xaaaa... the odd bits for
    // the other: h = 3 gives 1 here and 2 there, before the XORs.
    const std::uint64_t t = (h & 0x5555555555555555ULL) ^ 0x243f6a8885a308d3ULL;
    const std::uint64_t s = (h & 0xaaaaaaaaaaaaaaaaULL) ^ 0x452821e638d01377ULL;
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
    multiply(t, s, lo, hi);
    const std::uint64_t z = hi + s;
    // p enters here, between the first and second product, so two further multiplications spread
    // its bits.
    std::uint64_t y = lo ^ p ^ z;
    multiply(z ^ 1, y, lo, hi);
    const std::uint64_t z2 = hi + z;
    y = lo ^ z2;
    multiply(y, z2, lo, hi);
    return (hi + z2) ^ lo;
}

void CInstanceSeed::initInstanceSeed()
{
    source.lock.unlock();
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    // Only the remainder below one second is taken: 5.25 s since the epoch gives 5 and 250000.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch - seconds);
    std::uint64_t h = mixTime(static_cast<std::uint64_t>(seconds.count()), static_cast<std::uint64_t>(micros.count()));

    // A second start without a stop between keeps one block, not two.
    std::free(source.heapBlock);
    // Only the address of this byte matters; its content is not read.
    source.heapBlock = std::malloc(1);
    const int local = 0;
    h = mixValue(h, address(source.heapBlock));
    h = mixValue(h, address(&source.heapBlock));
    h = mixValue(h, address(&local));
    // The mixing is finished before the lock is taken, so a concurrent draw waits for no more than
    // this store.
    platform::SpinLockGuard guard(source.lock);
    source.counter = h;
}

void CInstanceSeed::finalizeInstanceSeed() noexcept
{
    std::free(source.heapBlock);
    // With the pointer cleared, isInitialised turns false, and a repeated stop or a later start
    // frees null, which does nothing.
    source.heapBlock = nullptr;
}

std::uint64_t CInstanceSeed::draw() noexcept
{
    platform::SpinLockGuard guard(source.lock);
    // The increment comes first: after restartAt(10) the next draw returns 11. Past the largest
    // value the unsigned counter wraps to 0.
    return ++source.counter;
}

void CInstanceSeed::restartAt(std::uint64_t counter) noexcept
{
    platform::SpinLockGuard guard(source.lock);
    source.counter = counter;
}

bool CInstanceSeed::isInitialised() noexcept
{
    return source.heapBlock != nullptr;
}

} // namespace kep
