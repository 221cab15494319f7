/*
 * Gives tests scratch folders and environment changes that are undone when their object goes, runs
 * child programs and captures what they print, and reads and writes whole files. The scoped types
 * do their work in the constructor and reverse it in the destructor. runProgram goes through a
 * fixed order: pipe, spawn, read to the end, then wait.
 */
#include "support/TestSupport.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace glent::test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "glent-test-XXXXXX").string();
    // mkdtemp replaces the X's inside the buffer it is given, so path_ takes the name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error code a failed removal is reported there; an exception leaving a destructor
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name))
{
    if (const char* old = std::getenv(name_.c_str())) {
        // Copied at once, as setenv below may invalidate the pointer getenv returned.
        previous_ = old;
    }
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv()
{
    if (previous_) {
        setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ProcessResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>* env)
{
    ProcessResult result;
    if (argv.empty()) {
        result.output = "nothing to run";
        return result;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        result.output = std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& a : args) {
        argp.push_back(a.data());
    }
    argp.push_back(nullptr);
    std::vector<std::string> vars = env != nullptr ? *env : std::vector<std::string>{};
    std::vector<char*> envp;
    for (std::string& v : vars) {
        envp.push_back(v.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), env != nullptr ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end has to go before the read loop, or read would never report the end of
    // the output.
    close(fds[1]);
    char buffer[4096];
    ssize_t n = 0;
    // Reading comes before waitpid: a child that fills the pipe blocks until someone reads, and
    // would not exit.
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fds[0]);
    // posix_spawn returns its error number; no child exists then, so status stays -1.
    if (spawned != 0) {
        result.output = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGKILL (9) gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace glent::test
