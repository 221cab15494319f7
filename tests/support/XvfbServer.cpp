/*
 * Starts one Xvfb process for the program, on the first question about it, and ends it when the
 * static Server is destroyed. start() learns the display number through a pipe, opens a connection
 * that keeps the server alive, and then publishes the name in display and DISPLAY. A failure on
 * the way leaves display empty and a reason in why.
 */
#include "support/XvfbServer.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace glent::test {

namespace {

constexpr int kChildDisplayFd = 100; // where the server writes its display number

struct Server {
    pid_t pid = -1;
    std::string display;
    std::string why;
    // The server ends when its last client goes (-terminate): this connection keeps it for the
    // program's life, and a crashed program leaves no server behind.
    Display* keeper = nullptr;

    Server() { start(); }
    ~Server()
    {
        if (keeper != nullptr) {
            XCloseDisplay(keeper);
        }
        // pid stays set when the server was spawned but did not answer, so that process is ended
        // and reaped as well.
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }

    void start()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            why = "pipe failed";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // pipe2 marked both ends close-on-exec; the copy made by dup2 lacks the mark and is the
        // one the server inherits.
        posix_spawn_file_actions_adddup2(&actions, fds[1], kChildDisplayFd);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(kChildDisplayFd), "-screen", "0",
                                      "1280x1024x24", "-nolisten", "tcp", "-terminate"};
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Without this close a server that dies early would not end the pipe, and poll would wait
        // its full 20 seconds.
        close(fds[1]);
        if (spawned != 0) {
            pid = -1;
            close(fds[0]);
            why = "Xvfb is not installed (scripts/deps.sh installs it)";
            return;
        }
        // The server writes its display number and a line feed once it accepts connections.
        std::string number;
        for (;;) {
            pollfd descriptor{fds[0], POLLIN, 0};
            if (poll(&descriptor, 1, 20'000) <= 0) {
                break;
            }
            char c = 0;
            // End of file or an error stops the loop like the line feed does; "99" and a line feed
            // give the display ":99".
            if (read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number.push_back(c);
        }
        close(fds[0]);
        if (number.empty()) {
            why = "Xvfb did not start";
            return;
        }
        keeper = XOpenDisplay((":" + number).c_str());
        if (keeper == nullptr) {
            why = "Xvfb started but accepts no connection";
            return;
        }
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
    }
};

Server& server()
{
    // Built once, even with several threads calling; a failed start is kept and not tried again.
    static Server instance;
    return instance;
}

} // namespace

const std::string& XvfbServer::display()
{
    return server().display;
}

const std::string& XvfbServer::why()
{
    return server().why;
}

bool XvfbServer::isRequired()
{
    // CI set to an empty string counts as not set.
    const char* ci = std::getenv("CI");
    return ci != nullptr && ci[0] != '\0';
}

} // namespace glent::test
