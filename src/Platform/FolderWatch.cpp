#include "Platform/FolderWatch.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace kep::platform {

namespace {

constexpr std::uint32_t kWatchedEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// While the folder is not there, its nearest folder above that is: a name made or moved in there
// may be the folder (or the next folder on its path), and that folder itself may go.
constexpr std::uint32_t kAboveEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// What tells that a watched folder is no longer at its path (or no longer watched).
constexpr std::uint32_t kGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

bool isMissing(int error)
{
    return error == ENOENT || error == ENOTDIR;
}

// Watches the folder at path for mask; -1 with errno set when there is none. A watch that the
// system gave a folder while it was being removed would never report anything: the folder must be
// the same before and after, else it counts as missing.
int addWatch(int notify, const std::string& path, std::uint32_t mask)
{
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        return -1;
    }
    const int watch = ::inotify_add_watch(notify, path.c_str(), mask);
    if (watch < 0) {
        return -1;
    }
    struct stat after {};
    if (::stat(path.c_str(), &after) != 0 || after.st_ino != before.st_ino || after.st_dev != before.st_dev ||
        after.st_nlink == 0) {
        ::inotify_rm_watch(notify, watch);
        errno = ENOENT;
        return -1;
    }
    return watch;
}

void closeDescriptor(int& fd) noexcept
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

FolderWatch::~FolderWatch()
{
    stop();
}

bool FolderWatch::start(const std::string& folder, Callback onChange)
{
    stop();
    folder_ = folder;
    while (folder_.size() > 1 && folder_.back() == '/') {
        folder_.pop_back();
    }
    notify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (notify_ < 0 || stop_ < 0 || watchPath() == Watching::Failed) {
        removeWatches();
        closeDescriptor(notify_);
        closeDescriptor(stop_);
        return false;
    }
    thread_ = std::thread([this, callback = std::move(onChange)] { run(callback); });
    return true;
}

void FolderWatch::stop()
{
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
        thread_.join();
    }
    removeWatches();
    closeDescriptor(notify_);
    closeDescriptor(stop_);
}

void FolderWatch::removeWatches()
{
    // A watch the system already dropped (its folder went) is refused here, which does no harm.
    for (int* watch : {&folderWatch_, &aboveWatch_}) {
        if (*watch >= 0 && notify_ >= 0) {
            ::inotify_rm_watch(notify_, *watch);
        }
        *watch = -1;
    }
}

FolderWatch::Watching FolderWatch::watchPath()
{
    removeWatches();
    for (int round = 0; round < 2; ++round) {
        folderWatch_ = addWatch(notify_, folder_, kWatchedEvents);
        if (folderWatch_ >= 0) {
            if (aboveWatch_ >= 0 && aboveWatch_ != folderWatch_) {
                ::inotify_rm_watch(notify_, aboveWatch_);
            }
            aboveWatch_ = -1;
            return Watching::Folder;
        }
        if (!isMissing(errno) || round == 1) {
            return isMissing(errno) ? Watching::WaitingForIt : Watching::Failed;
        }
        // The nearest folder above that is there ("/" always is); then the folder is looked for
        // once more, as it may have come before that watch began.
        std::string above = folder_;
        int watch = -1;
        while (watch < 0) {
            const std::size_t slash = above.rfind('/');
            above = slash == std::string::npos || slash == 0 ? std::string("/") : above.substr(0, slash);
            watch = addWatch(notify_, above, kAboveEvents);
            if (watch < 0 && (!isMissing(errno) || above == "/")) {
                return Watching::Failed;
            }
        }
        aboveWatch_ = watch;
    }
    return Watching::WaitingForIt;
}

void FolderWatch::run(Callback onChange)
{
    // Room for at least one report of the longest name; reports never straddle two reads.
    alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1 + 4096];
    for (;;) {
        pollfd fds[2] = {{notify_, POLLIN, 0}, {stop_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        wakes_.fetch_add(1, std::memory_order_acq_rel);
        if (ready < 0 || (fds[1].revents & POLLIN) != 0 || (fds[0].revents & (POLLERR | POLLNVAL)) != 0) {
            return;
        }
        std::vector<std::string> names;
        std::unordered_set<std::string> seen;
        const auto report = [&](std::string name) {
            if (seen.insert(name).second) {
                names.push_back(std::move(name));
            }
        };
        bool lookAgain = false;
        for (;;) {
            const ssize_t got = ::read(notify_, buffer, sizeof buffer);
            if (got <= 0) {
                break; // drained (EAGAIN), or interrupted: poll again
            }
            for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                const char* name = buffer + at + sizeof event;
                at += sizeof event + event.len;
                if ((event.mask & IN_Q_OVERFLOW) != 0) {
                    // Lost count: of the files, and maybe of the folder's going.
                    report(std::string());
                    lookAgain = true;
                } else if (event.wd == aboveWatch_ && aboveWatch_ >= 0) {
                    lookAgain = true;
                } else if (event.wd == folderWatch_ && folderWatch_ >= 0) {
                    if ((event.mask & kGoneEvents) != 0) {
                        lookAgain = true;
                    } else if (event.len != 0) {
                        report(std::string(name, ::strnlen(name, event.len)));
                    }
                }
                // Anything else comes from a watch dropped before: nothing to tell.
            }
        }
        if (lookAgain) {
            // The folder at the path now, or a wait for one; a new folder may hold anything.
            const int before = folderWatch_;
            if (watchPath() == Watching::Folder && folderWatch_ != before) {
                report(std::string());
            }
        }
        if (!names.empty()) {
            onChange(names);
        }
    }
}

} // namespace kep::platform
