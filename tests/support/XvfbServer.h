#pragma once
// An X server for tests that need a display: $DISPLAY when the test command set one (CI starts
// Xvfb), else a private Xvfb started for the test's scope on a free display number. ok() is false,
// with reason(), when neither is there; such tests skip with that message.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace glent::test {

class XvfbServer {
public:
    XvfbServer()
    {
        if (const char* display = std::getenv("DISPLAY"); display != nullptr && *display != 0) {
            display_ = display;
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            reason_ = "no pipe for Xvfb";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            pid_ = 0;
            close(fds[0]);
            reason_ = "Xvfb is not installed and DISPLAY is not set: skipped";
            return;
        }
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c = 0;
            const ssize_t n = read(fds[0], &c, 1);
            if (n <= 0 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            reason_ = "Xvfb did not start";
            return;
        }
        display_ = ":" + number;
    }

    ~XvfbServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        }
    }

    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& reason() const { return reason_; }
    // The display name for DISPLAY.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = 0;
    std::string display_;
    std::string reason_;
};

} // namespace glent::test
