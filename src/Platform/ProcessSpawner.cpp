/*
 * Starts programs with posix_spawnp and keeps a handle for each, through which their output is
 * read without blocking and their end is noticed. A handle enters a shared list when constructed
 * and leaves it when destroyed, which lets terminateAll reach children owned elsewhere. One mutex
 * covers the list and the handles' changing state, so slow work under it, such as ending a
 * stubborn child, holds up calls on the other handles too.
 */
#include "Platform/ProcessSpawner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kep::platform {

namespace {

class PosixChild;

// Every live child handle of the system spawner; the mutex also guards each child's state, so
// terminateAll from another thread never races a poll.
std::mutex& childMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::vector<PosixChild*>& liveChildren()
{
    static std::vector<PosixChild*> children;
    return children;
}

int decodeStatus(int status)
{
    // An exit with code 3 gives 3; a child ended by a signal gives -1, the same value as an
    // unknown status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Owns the read end of the output pipe and the duty to reap the child. A child starts as neither
// reaped nor released and reaches at most one of the two, for good.
class PosixChild final : public ChildProcess {
public:
    PosixChild(pid_t pid, int outputFd) : pid_(pid), outputFd_(outputFd)
    {
        std::lock_guard<std::mutex> lock(childMutex());
        liveChildren().push_back(this);
    }
    ~PosixChild() override
    {
        std::lock_guard<std::mutex> lock(childMutex());
        // Ending the child, closing the pipe and leaving the list happen under one lock, so
        // terminateAll cannot meet a handle that is half destroyed. This may block for the grace
        // period unless the child was reaped or released before.
        terminateLocked();
        closeOutput();
        auto& list = liveChildren();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }

    // Needs no lock: the pid is not changed after construction.
    pid_t pid() const noexcept override { return pid_; }

    bool readOutput(std::string& out) override
    {
        std::lock_guard<std::mutex> lock(childMutex());
        if (outputFd_ < 0) {
            return false;
        }
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(outputFd_, buffer, sizeof buffer);
            if (n > 0) {
                out.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The pipe is empty for now but still open; what was read before is already in
                // out.
                return true;
            }
            closeOutput(); // end of the output, or a read error
            return false;
        }
    }

    std::optional<int> poll() override
    {
        std::lock_guard<std::mutex> lock(childMutex());
        // waitpid can report a child's end only once, so after that the stored status answers.
        if (!reaped_ && !released_) {
            int status = 0;
            pid_t r;
            do {
                r = ::waitpid(pid_, &status, WNOHANG);
            } while (r < 0 && errno == EINTR);
            if (r == pid_) {
                markReaped(decodeStatus(status));
            } else if (r < 0) {
                // Reaped by someone else (a host waiting on -1): it has ended; the pid may be
                // another process's by now, so it is never signalled again.
                markReaped(-1);
            }
        }
        return reaped_ ? std::optional<int>(exitStatus_) : std::nullopt;
    }

    void terminate() override
    {
        std::lock_guard<std::mutex> lock(childMutex());
        terminateLocked();
    }

    void release() override
    {
        std::lock_guard<std::mutex> lock(childMutex());
        if (!reaped_) {
            // From here on neither poll, terminate nor the destructor waits for or signals the
            // child, while its output stays readable until the handle goes. A child already reaped
            // keeps its status.
            released_ = true;
        }
    }

    // Under childMutex.
    void terminateLocked()
    {
        // Once reaped, the pid may belong to a different process, so no signal may be sent to it.
        if (reaped_ || released_) {
            return;
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        // The child gets a second to end by itself, looked at about every 5 ms, before it is
        // killed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        for (;;) {
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                markReaped(decodeStatus(status));
                return;
            }
            if (r < 0 && errno != EINTR) {
                markReaped(-1);
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(pid_, SIGKILL);
        pid_t r;
        do {
            // May wait without a limit of its own, since SIGKILL can be neither caught nor
            // ignored.
            r = ::waitpid(pid_, &status, 0);
        } while (r < 0 && errno == EINTR);
        markReaped(r == pid_ ? decodeStatus(status) : -1);
    }

private:
    void markReaped(int status)
    {
        reaped_ = true;
        exitStatus_ = status;
    }
    void closeOutput()
    {
        if (outputFd_ >= 0) {
            ::close(outputFd_);
            outputFd_ = -1;
        }
    }

    pid_t pid_;
    int outputFd_;
    bool reaped_ = false;
    bool released_ = false;
    int exitStatus_ = -1;
};

class PosixSpawner final : public ProcessSpawner {
public:
    std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv, bool captureOutput, int* error) override
    {
        auto fail = [error](int code) -> std::unique_ptr<ChildProcess> {
            if (error != nullptr) {
                *error = code;
            }
            return nullptr;
        };
        if (argv.empty() || argv[0].empty()) {
            return fail(EINVAL);
        }
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& a : argv) {
            // The pointers refer to the caller's strings, which outlive the spawn call; the cast
            // only meets its signature.
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);

        int pipeFds[2] = {-1, -1};
        if (captureOutput) {
            // Close-on-exec keeps both ends out of programs that other threads start meanwhile;
            // the child's copy on standard output, made by dup2, does not carry the flag.
            if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
                return fail(errno);
            }
            ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
        }
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        if (captureOutput) {
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        }
        // The host's files and sockets stay the host's.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        // Ignored signals and the signal mask survive an exec, so without these two settings a
        // child could inherit a blocked or ignored SIGTERM from the host and sit out the grace
        // period.
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        pid_t pid = 0;
        // Returns the error number itself instead of setting errno, and searches PATH when the
        // name has no slash.
        const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        // While this process held a write end open, reading would never reach the end of the
        // output, even after the child has gone.
        if (captureOutput) {
            ::close(pipeFds[1]);
        }
        if (rc != 0) {
            if (captureOutput) {
                ::close(pipeFds[0]);
            }
            return fail(rc);
        }
        // The handle takes over the read end; with -1 readOutput returns false at once.
        return std::make_unique<PosixChild>(pid, captureOutput ? pipeFds[0] : -1);
    }
};

} // namespace

ProcessSpawner& ProcessSpawner::system()
{
    static PosixSpawner spawner;
    return spawner;
}

void ProcessSpawner::terminateAll()
{
    std::lock_guard<std::mutex> lock(childMutex());
    // Children are ended one after another, so several stubborn ones add up their grace periods.
    // The handles stay listed and their owners still destroy them.
    for (PosixChild* child : liveChildren()) {
        child->terminateLocked();
    }
}

std::size_t ProcessSpawner::liveChildCount()
{
    std::lock_guard<std::mutex> lock(childMutex());
    return liveChildren().size();
}

} // namespace kep::platform
