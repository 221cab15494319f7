#include "support/RenameFaults.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> noReplaceRefused{false};
// The rival's prefix and content are set before it is armed and read only by the call that
// disarms it; the name it took is set before taken is.
std::atomic<bool> rivalArmed{false};
std::atomic<bool> rivalTaken{false};
std::string rivalPrefix;
std::string rivalContent;
std::string rivalName;
// The prefix of the files that may not be removed, set while no call runs that reads it.
std::atomic<bool> removalRefused{false};
std::atomic<int> removalsRefused{0};
std::string removalPrefix;

bool refusesRemoval(const char* path)
{
    if (path == nullptr || !removalRefused.load(std::memory_order_acquire) ||
        std::string(path).rfind(removalPrefix, 0) != 0) {
        return false;
    }
    removalsRefused.fetch_add(1, std::memory_order_acq_rel);
    errno = EPERM;
    return true;
}

// The rival takes path when it is armed for it and the name is free.
void rivalTakes(const char* path)
{
    if (!rivalArmed.load(std::memory_order_acquire) || std::string(path).rfind(rivalPrefix, 0) != 0) {
        return;
    }
    if (!rivalArmed.exchange(false, std::memory_order_acq_rel)) {
        return;
    }
    const int saved = errno;
    const int descriptor = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0) {
        rivalArmed.store(true, std::memory_order_release); // taken already: the next free one
    } else {
        (void)!::write(descriptor, rivalContent.data(), rivalContent.size());
        ::close(descriptor);
        rivalName = path;
        rivalTaken.store(true, std::memory_order_release);
    }
    errno = saved;
}

} // namespace

namespace glent::test {

void RenameFaults::refuseNoReplace(bool refused) noexcept
{
    noReplaceRefused.store(refused, std::memory_order_release);
}

void RenameFaults::armRival(const std::string& prefix, const std::string& content)
{
    rivalArmed.store(false, std::memory_order_release);
    rivalTaken.store(false, std::memory_order_release);
    rivalPrefix = prefix;
    rivalContent = content;
    rivalName.clear();
    rivalArmed.store(true, std::memory_order_release);
}

std::string RenameFaults::rivalPath()
{
    return rivalTaken.load(std::memory_order_acquire) ? rivalName : std::string();
}

void RenameFaults::refuseRemoval(const std::string& prefix)
{
    removalRefused.store(false, std::memory_order_release);
    removalPrefix = prefix;
    removalsRefused.store(0, std::memory_order_release);
    removalRefused.store(!prefix.empty(), std::memory_order_release);
}

int RenameFaults::refusedRemovals() noexcept
{
    return removalsRefused.load(std::memory_order_acquire);
}

void RenameFaults::reset() noexcept
{
    noReplaceRefused.store(false, std::memory_order_release);
    rivalArmed.store(false, std::memory_order_release);
    removalRefused.store(false, std::memory_order_release);
}

} // namespace glent::test

// The linker sends the program's calls of each function here (--wrap) and __real_ names the
// system's own.
extern "C" {

int __real_renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags);
int __real_lstat(const char* path, struct stat* status);
int __real_linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags);
int __real_remove(const char* path);
int __real_unlink(const char* path);

int __wrap_renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    if ((flags & RENAME_NOREPLACE) != 0 && noReplaceRefused.load(std::memory_order_acquire)) {
        errno = EINVAL;
        return -1;
    }
    if (refusesRemoval(from)) {
        return -1;
    }
    return __real_renameat2(fromFolder, from, toFolder, to, flags);
}

int __wrap_lstat(const char* path, struct stat* status)
{
    const int result = __real_lstat(path, status);
    if (result != 0 && errno == ENOENT) {
        rivalTakes(path);
    }
    return result;
}

int __wrap_linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    rivalTakes(to);
    return __real_linkat(fromFolder, from, toFolder, to, flags);
}

int __wrap_remove(const char* path)
{
    return refusesRemoval(path) ? -1 : __real_remove(path);
}

int __wrap_unlink(const char* path)
{
    return refusesRemoval(path) ? -1 : __real_unlink(path);
}

} // extern "C"
