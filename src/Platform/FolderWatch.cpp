#include "Platform/FolderWatch.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace kep::platform {

namespace {

constexpr std::uint32_t kWatchedEvents =
    IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_ONLYDIR;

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
    notify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stop_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (notify_ < 0 || stop_ < 0 || ::inotify_add_watch(notify_, folder.c_str(), kWatchedEvents) < 0) {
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
    closeDescriptor(notify_);
    closeDescriptor(stop_);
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
        bool folderGone = false;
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
                std::string changed;
                if ((event.mask & (IN_DELETE_SELF | IN_IGNORED)) != 0) {
                    folderGone = true;
                    continue;
                }
                if ((event.mask & IN_Q_OVERFLOW) == 0) {
                    if (event.len == 0) {
                        continue;
                    }
                    changed.assign(name, ::strnlen(name, event.len));
                }
                if (seen.insert(changed).second) {
                    names.push_back(std::move(changed));
                }
            }
        }
        if (!names.empty()) {
            onChange(names);
        }
        if (folderGone) {
            return; // the thread stays joinable until stop
        }
    }
}

} // namespace kep::platform
