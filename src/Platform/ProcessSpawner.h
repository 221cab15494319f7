#pragma once
// Starting helper programs (the file-panel helper, the browser opener) from inside a host.
//
// A program is started from an argument vector, found on PATH, never through a shell, so no text
// from outside is ever parsed as a command. The child gets none of the host's files or sockets
// (every descriptor above 2 is closed in it), default signal actions and an empty signal mask.
// Its standard output can be caught on a non-blocking pipe that the caller polls from its loop.
//
// Children are reaped by waitpid on their own pid (never -1: the host's children are not ours to
// reap), and SIGCHLD is left as the host set it. A child handle that goes away while its process
// still runs sends SIGTERM and reaps it (unless released); terminateAll does the same for every child of the
// process at module unload.
//
// Loop thread, except terminateAll (any thread).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kep::platform {

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    virtual ~ChildProcess() = default;

    virtual pid_t pid() const noexcept = 0;
    // Appends what the child wrote to its standard output since the last call, without waiting.
    // False once the output has ended (or was not caught).
    virtual bool readOutput(std::string& out) = 0;
    // The exit status once the process has ended (it is then reaped): its exit code, or -1 when a
    // signal ended it. None while it runs.
    virtual std::optional<int> poll() = 0;
    // Ends a running process: SIGTERM, then SIGKILL when it has not ended within about a second;
    // reaps it. Nothing when it has ended.
    virtual void terminate() = 0;
    // Lets a running process go on after the handle is gone (a browser started through an opener
    // must outlive the editor): the handle neither ends nor reaps it from now on.
    virtual void release() = 0;
};

class ProcessSpawner {
public:
    ProcessSpawner() = default;
    ProcessSpawner(const ProcessSpawner&) = delete;
    ProcessSpawner& operator=(const ProcessSpawner&) = delete;
    virtual ~ProcessSpawner() = default;

    // Starts argv[0] (looked up on PATH) with argv; captureOutput catches its standard output.
    // Null when it could not start, with the errno value in *error (ENOENT: no such program).
    virtual std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv, bool captureOutput,
                                                int* error) = 0;

    // The spawner of the operating system.
    static ProcessSpawner& system();
    // Any thread. Terminates and reaps every child that system() started and that still runs.
    static void terminateAll();
    // The number of children of system() whose handles are alive.
    static std::size_t liveChildCount();
};

} // namespace kep::platform
