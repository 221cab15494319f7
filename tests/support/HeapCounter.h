#pragma once
// Counts system-heap allocations made through operator new, per thread. Linking this helper
// replaces the global operator new and delete of the test binary with counting forms over malloc
// and free (every other form of new and delete of the standard library ends in these two).

#include <cstdint>

namespace glent::test {

// operator new calls made by the calling thread so far.
std::uint64_t heapAllocationsOnThisThread() noexcept;

} // namespace glent::test
