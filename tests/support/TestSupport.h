#pragma once
// Helpers shared by the tests.

#include <optional>
#include <string>
#include <vector>

namespace glent::test {

// True in a build with AddressSanitizer or ThreadSanitizer, whose code runs several times slower:
// tests that repeat a sequence many times to catch a rare ordering repeat it less there, where
// each run is checked for memory and thread errors instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// A fresh folder under the system's temporary folder, removed with everything in it at the end
// of the scope. path() has no trailing slash.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative.
    std::string file(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable for the scope, then restores it.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

struct ProcessResult {
    int status = -1;    // the exit status; 128 + the signal's number when a signal ended it
    std::string output; // stdout and stderr together
};

// Runs argv (argv[0] a full path, no shell) and waits for it. env: its whole environment; null for
// this process's.
ProcessResult runProgram(const std::vector<std::string>& argv, const std::vector<std::string>* env = nullptr);

// Whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes bytes to a file, replacing it; false on failure.
bool writeFile(const std::string& path, const std::string& bytes);

} // namespace glent::test
