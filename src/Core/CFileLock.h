#pragma once
// The exclusive lock (flock) of an open file between programs. It belongs to the open file
// description: it excludes every other opening of the file, in this process as in any other, and
// all the names of a file with several names (hard links) share it. It is never waited for inside
// the system: a take tries without blocking, and a caller that may wait tries again every
// kPollMilliseconds until its wait is over. A caller that must not wait for another program (the
// UI thread, a caller holding a mutex that others wait for) tries once (kTryOnly).
//
// Any thread; the lock is released by closing the descriptor.

#include <cstdint>

namespace kep {

class CFileLock {
public:
    // What a take met.
    enum class Result {
        Taken,  // the lock is held through the descriptor
        Busy,   // another holder kept it for the whole wait
        Failed, // the system refused it (error tells why)
    };

    // How often a waiting take tries again (milliseconds).
    static constexpr std::int32_t kPollMilliseconds = 10;
    // The wait of a take that tries once.
    static constexpr std::int32_t kTryOnly = 0;

    // Takes the exclusive lock of the open file descriptor, waiting up to waitMilliseconds while
    // another holder keeps it (kTryOnly or less: one try). error receives the errno of Failed, else
    // 0.
    static Result lockExclusive(int descriptor, std::int32_t waitMilliseconds, int& error);
};

} // namespace kep
