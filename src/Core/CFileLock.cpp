/*
 * Takes an exclusive flock on an open descriptor by trying without blocking and sleeping between
 * tries, so that the caller's limit ends the wait.
 */
#include "Core/CFileLock.h"

#include <cerrno>
#include <chrono>
#include <sys/file.h>
#include <thread>

namespace kep {

CFileLock::Result CFileLock::lockExclusive(int descriptor, std::int32_t waitMilliseconds, int& error)
{
    error = 0;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds > 0 ? waitMilliseconds : 0);
    for (;;) {
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
            return Result::Taken;
        }
        const int failure = errno;
        if (failure == EINTR) {
            continue;
        }
        if (failure != EWOULDBLOCK) {
            error = failure;
            return Result::Failed;
        }
        // With a wait of 25 and a poll of 10, tries come at about 0, 10, 20 and 30; the last one
        // reports Busy.
        if (waitMilliseconds <= kTryOnly || std::chrono::steady_clock::now() >= end) {
            return Result::Busy;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
    }
}

} // namespace kep
