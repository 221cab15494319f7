#pragma once
// Counts system-heap allocations made through operator new, and frees made through operator
// delete, per thread. Linking this helper replaces every form of the global operator new and
// delete of the test binary with counting forms over malloc and free.

#include <cstdint>

namespace glent::test {

// operator new calls made by the calling thread so far.
std::uint64_t heapAllocationsOnThisThread() noexcept;
// operator delete calls with a block (not null) made by the calling thread so far.
std::uint64_t heapFreesOnThisThread() noexcept;

} // namespace glent::test
