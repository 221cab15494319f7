#pragma once
// Other processes for the file-lock tests: a child that holds a file's lock until released, a
// child that tries to take it once, and a child that replaces a file as a store replaces an item.
// The children make only system calls. A child that runs the code it is given, as another program
// of the product would, and may stop at a point until the test lets it go on. A folder that the
// calling thread cannot write to, also when the tests run as root. A watchdog that frees a reader
// stuck on a named pipe.

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace glent::test {

// For its lifetime: the calling thread lacks the capabilities that let root read and write past
// permissions (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH); they stay permitted and return with the
// destructor. Capabilities belong to threads, so other threads keep theirs. Without root it
// changes nothing.
class WithoutPermissionOverride {
public:
    WithoutPermissionOverride()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) == 0) {
            __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
            reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
        }
    }
    ~WithoutPermissionOverride()
    {
        if (dropped_) {
            ::syscall(SYS_capset, &header_, saved_);
        }
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

    // True when a file of mode 0444 really cannot be opened for writing now.
    static bool effective(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd >= 0) {
            ::close(fd);
        }
        return fd < 0;
    }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2] = {};
    bool dropped_ = false;
};

// For its lifetime: the folder at path is read-only (mode 0555) and the calling thread cannot
// write past permissions (WithoutPermissionOverride). effective() tells whether creating a file in
// the folder really fails.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string path) : path_(std::move(path))
    {
        ::chmod(path_.c_str(), 0555); // its owner may, also without the override
        const std::string probe = path_ + "/.read-only-probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        effective_ = fd < 0;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
        }
    }
    ~ReadOnlyFolder() { ::chmod(path_.c_str(), 0755); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool effective() const { return effective_; }

private:
    std::string path_;
    WithoutPermissionOverride noOverride_;
    bool effective_ = false;
};

// A child process holding the whole-file lock of a file from construction until release(): a
// POSIX record lock (lockf) or, with Kind::Flock, the lock of flock, which the application data
// stores use for their items (the file is then created when missing).
class ChildLockHolder {
public:
    enum class Kind { Lockf, Flock };

    explicit ChildLockHolder(const std::string& path, Kind kind = Kind::Lockf)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.c_str(), kind == Kind::Flock ? O_RDWR | O_CREAT : O_RDWR, 0644);
            const char ok =
                fd >= 0 && (kind == Kind::Flock ? ::flock(fd, LOCK_EX) : ::lockf(fd, F_LOCK, 0)) == 0 ? 1 : 0;
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(release[0], &c, 1); // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        releaseFd_ = release[1];
        char ok = 0;
        held_ = ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
    }
    ~ChildLockHolder() { release(); }
    ChildLockHolder(const ChildLockHolder&) = delete;
    ChildLockHolder& operator=(const ChildLockHolder&) = delete;

    bool held() const { return held_; }
    // Lets the child end, which drops its lock, and waits for it.
    void release()
    {
        if (releaseFd_ >= 0) {
            ::close(releaseFd_);
            releaseFd_ = -1;
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

private:
    pid_t pid_ = -1;
    int releaseFd_ = -1;
    bool held_ = false;
};

// A child process (a copy of this one by fork, in which only the calling thread goes on, and which
// keeps none of the open files) that runs body and ends. body may stop at a point with holdHere(), which tells the test
// and waits until release(). Whatever the child's threads are doing, stop() and resume() halt and continue it as a
// whole. The destructor lets it go on and waits for its end (killing it after a few seconds).
class ChildProcess {
public:
    explicit ChildProcess(const std::function<void()>& body)
    {
        // A socket pair rather than a pipe: a message to a child that ended is no signal.
        int channel[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Files of the test's other children (their pipes) stay with the test alone, so that
            // their ends are seen.
            const unsigned keep = static_cast<unsigned>(channel[1]);
            ::close_range(3, keep - 1, 0);
            ::close_range(keep + 1, ~0u, 0);
            childFd() = channel[1];
            body();
            ::_exit(0);
        }
        ::close(channel[1]);
        channel_ = channel[0];
    }
    ~ChildProcess()
    {
        if (channel_ >= 0) {
            ::close(channel_); // a child that holds goes on
        }
        if (pid_ > 0 && !ended_) {
            resume();
            if (!waitForEnd(std::chrono::seconds(10))) {
                ::kill(pid_, SIGKILL);
                waitForEnd(std::chrono::seconds(10));
            }
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // In the child: tells the test that it got here and waits until the test releases it.
    static void holdHere()
    {
        const char c = 1;
        (void)!::send(childFd(), &c, 1, MSG_NOSIGNAL);
        char r;
        (void)!::recv(childFd(), &r, 1, 0);
    }

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // True once the child reached holdHere (within patience).
    bool waitHeld(std::chrono::milliseconds patience)
    {
        pollfd fd{channel_, POLLIN, 0};
        char c;
        return ::poll(&fd, 1, static_cast<int>(patience.count())) == 1 && ::recv(channel_, &c, 1, 0) == 1;
    }
    // Lets a child that holds go on (once per holdHere).
    void release()
    {
        const char c = 1;
        (void)!::send(channel_, &c, 1, MSG_NOSIGNAL);
    }
    void stop() { ::kill(pid_, SIGSTOP); }
    void resume() { ::kill(pid_, SIGCONT); }
    // Waits up to patience for the child's end; true when it ended. status() then tells how.
    bool waitForEnd(std::chrono::milliseconds patience)
    {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (!ended_) {
            const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
            if (done == pid_) {
                ended_ = true;
                break;
            }
            if (done < 0 || std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    int status() const { return status_; }

private:
    static int& childFd()
    {
        static int fd = -1;
        return fd;
    }

    pid_t pid_ = -1;
    int channel_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

// Another process replaces the file at path by bytes as a store replaces an item (a new file beside
// it, renamed over it) and ends; true when it did.
inline bool replaceFileInChildProcess(const std::string& path, const std::string& bytes)
{
    const std::string temp = path + ".child-write";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        const bool closed = fd >= 0 && ::close(fd) == 0;
        ::_exit(written && closed && ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// For its lifetime: when the scope has not ended after the given time, a thread opens the named
// pipe at path for writing and closes it again, which frees a reader that waits in open() or
// read() on it (it then sees the end of the data). fired() tells that it had to.
class FifoWatchdog {
public:
    FifoWatchdog(std::string path, std::chrono::milliseconds patience)
        : path_(std::move(path)), thread_([this, patience] { watch(patience); })
    {
    }
    ~FifoWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    bool fired() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return fired_;
    }

private:
    void watch(std::chrono::milliseconds patience)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, patience, [this] { return done_; })) {
            return;
        }
        fired_ = true;
        // A writer's open succeeds without blocking only while a reader has the pipe open.
        while (!done_) {
            lock.unlock();
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; });
        }
    }

    std::string path_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

// True when another process can take the whole-file lock of path at once.
inline bool otherProcessCanLock(const std::string& path)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        ::_exit(fd >= 0 && ::lockf(fd, F_TLOCK, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace glent::test
