#pragma once
// A watch of one folder for what other programs (and this one) do to the files in it: a file
// written and closed, moved in or out, made or removed. The system reports each to a thread of the
// watch's own, which sleeps in the system until something happens or the watch stops (nothing
// polls, nothing wakes while nothing changes), and calls onChange there with the names of the files
// reported since the last call (each once, in the order first reported), one call per wake-up; an
// empty name means that the system lost count (its queue overflowed), so any file may have
// changed.
//
// The watch follows the folder's path, not the folder first found there: when the folder goes
// (removed, renamed, or its name given to another folder or to a link), the watch waits, asleep as
// ever, for a folder to be at the path again (watching the nearest folder above it that is there)
// and then watches that one, reporting an empty name, since anything may have changed in it.
//
// Threads: start and stop on any one thread at a time, never from inside onChange; onChange runs
// on the watch's thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kep::platform {

class FolderWatch {
public:
    using Callback = std::function<void(const std::vector<std::string>& names)>;

    FolderWatch() = default;
    // Stops.
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Watches folder (a path ending with '/' or not) from now on, after stopping a watch that runs;
    // while no folder is at the path, the watch waits for one. False, with nothing started, when
    // the system gives no watch (none left for this user, a folder on the path that may not be
    // read).
    bool start(const std::string& folder, Callback onChange);
    // Ends the watch and waits for its thread; nothing is called afterwards.
    void stop();
    // True from a start that succeeded until stop.
    bool isRunning() const noexcept { return thread_.joinable(); }
    // How many times the watch's thread woke up: once per batch of reports, and for the stop.
    std::uint64_t wakeCount() const noexcept { return wakes_.load(std::memory_order_acquire); }

private:
    // How the path is watched.
    enum class Watching { Folder, WaitingForIt, Failed };

    void run(Callback onChange);
    // Watches the folder at the path again, or, while there is none, the nearest folder above it
    // that is there, for the one at the path to come. Only start and the watch's thread call it.
    Watching watchPath();
    void removeWatches();

    std::string folder_;
    int notify_ = -1; // the system's watch
    int stop_ = -1;   // readable once stop is asked for
    int folderWatch_ = -1; // the system's watch of the folder; -1 while there is none
    int aboveWatch_ = -1;  // of the nearest folder above it that is there, while there is none
    std::thread thread_;
    std::atomic<std::uint64_t> wakes_{0};
};

} // namespace kep::platform
