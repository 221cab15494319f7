#pragma once
// Counts the calling thread's calls into the system's waiting primitives that code can reach
// without the framework's counted locks: pthread mutex locks and read-write lock acquisitions
// (std::mutex, std::shared_mutex, the re-lock of a condition wait's mutex) and sched_yield (which
// std::this_thread::yield ends in). The test programs are linked with these calls wrapped, so every
// call from the program's own code and the libraries built with it counts, whoever made the lock;
// calls inside shared system libraries do not. Try-locks never count.

#include <cstdint>

namespace glent::test {

// Calls made by the calling thread so far.
std::uint64_t systemWaitsOnThisThread() noexcept;

// The calling thread's flock calls so far (wrapped as well): a take of a file lock that tries once
// makes one, one that waits for another holder one every few milliseconds.
std::uint64_t flockCallsOnThisThread() noexcept;

} // namespace glent::test
