/*
 * Sends each log text first to the installed console, then to a log file that is opened, written
 * and closed within the call. The console pointer and the path flag are atomics read without a
 * lock, while the path and the first-write flag are used only under one mutex, which also keeps
 * file output of concurrent calls apart. Setting a path or resetting the log makes the next file
 * write truncate. The profiling slots are formatted here and go out the same way.
 */
#include "Core/CConsole.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kep {

namespace {

// The log state. Every item is constant-initialised; none has a destructor that could run before
// a late log call.
constinit std::atomic<CConsole*> installedConsole{nullptr};
constinit std::mutex logMutex;
// Set while logPath holds a path: lets a product without a log file skip the mutex.
constinit std::atomic<bool> hasLogPath{false};
// Guarded by logMutex.
constinit char logPath[PATH_MAX] = {};
constinit bool firstWrite = true;

// Writes the pieces in order, going on after short writes and interrupted calls; gives up on any
// other failure (the log has no failure path).
void writeAll(int fd, iovec* pieces, int count)
{
    while (count > 0) {
        const ssize_t written = ::writev(fd, pieces, count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        auto left = static_cast<std::size_t>(written);
        // Passes over the pieces written whole, then trims the one cut short. With pieces of 5 and
        // 1 bytes, a write of 3 leaves the last 2 bytes of the first piece, and a write of 5
        // leaves only the line feed. An empty piece is passed over as well, since 0 >= 0.
        while (count > 0 && left >= pieces->iov_len) {
            left -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
            pieces->iov_len -= left;
        }
    }
}

} // namespace

constinit BenchSlot benchSlots[kBenchSlotCount] = {};

void consolePrint(const char* text, bool newline)
{
    if (CConsole* console = installedConsole.load(std::memory_order_acquire)) {
        console->print(text);
    }
    if (!hasLogPath.load(std::memory_order_acquire)) {
        return;
    }
    std::lock_guard<std::mutex> lock(logMutex);
    // The flag was read before the lock was taken, so setLogPath may have emptied the path in
    // between.
    if (logPath[0] == 0) {
        return;
    }
    const int mode = firstWrite ? O_TRUNC : O_APPEND;
    firstWrite = false;
    const int fd = ::open(logPath, O_WRONLY | O_CREAT | O_CLOEXEC | mode, 0644);
    if (fd < 0) {
        return;
    }
    char lineFeed = '\n';
    // writev only reads through iov_base, so casting const away does not let the text change.
    iovec pieces[2] = {{const_cast<char*>(text), std::strlen(text)}, {&lineFeed, 1}};
    writeAll(fd, pieces, newline ? 2 : 1);
    ::close(fd);
}

void consoleReset()
{
    if (CConsole* console = installedConsole.load(std::memory_order_acquire)) {
        console->clear();
    }
    std::lock_guard<std::mutex> lock(logMutex);
    firstWrite = true;
}

CConsole* setConsole(CConsole* console) noexcept
{
    return installedConsole.exchange(console, std::memory_order_acq_rel);
}

bool setLogPath(const char* path) noexcept
{
    const std::size_t length = path != nullptr ? std::strlen(path) : 0;
    // Strictly less, because the closing zero must fit too: the longest path taken has PATH_MAX -
    // 1 bytes.
    const bool fits = length < sizeof logPath;
    std::lock_guard<std::mutex> lock(logMutex);
    if (fits && length > 0) {
        std::memcpy(logPath, path, length + 1);
    } else {
        logPath[0] = 0;
    }
    firstWrite = true;
    // Stored while the mutex is still held, so two concurrent calls cannot leave the flag
    // disagreeing with the path.
    hasLogPath.store(logPath[0] != 0, std::memory_order_release);
    return fits;
}

bool hasLogFile() noexcept
{
    return hasLogPath.load(std::memory_order_acquire);
}

void printBench(int index)
{
    const BenchSlot& slot = benchSlots[index];
    // Also keeps the divisions by calls below from dividing by zero.
    if (slot.calls == 0) {
        return;
    }
    constexpr double kTicksPerSecond = 3.5e9;
    const double calls = static_cast<double>(slot.calls);
    const double total = static_cast<double>(slot.totalTicks);
    // For example, 7,000,000 ticks in 2 calls are 2 ms in total, 1 ms and 3,500,000 ticks per
    // call.
    const double milliseconds = total / kTicksPerSecond * 1000.0;
    char line[1024];
    std::snprintf(line, sizeof line, "BENCH %i: %6.1f msec, %7.0f calls, %.8f ms/call, %4.0f tk/call, peak %4.0f tk",
                  index, milliseconds, calls, milliseconds / calls, total / calls,
                  static_cast<double>(slot.peakTicks));
    consolePrint(line, true);
}

void printBenchSlots()
{
    for (int i = kBenchSlotCount - 1; i >= 0; --i) {
        printBench(i);
    }
}

} // namespace kep
