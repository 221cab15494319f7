#include "Core/CFileLock.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using glent::test::TempDir;
using kep::CFileLock;

// An open file description of its own: its flock excludes every other one, in this process too.
struct OpenFile {
    explicit OpenFile(const std::string& path) : descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}
    ~OpenFile()
    {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int descriptor;
};

TEST(CFileLock, ATryOnlyTakeNeverWaitsAndAWaitingOneGivesUpWhenItsWaitIsOver)
{
    TempDir dir;
    const std::string path = dir.file("f");
    OpenFile mine(path);
    ASSERT_GE(mine.descriptor, 0);
    for (const int held : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(held == LOCK_EX ? "exclusive holder" : "shared holder");
        OpenFile other(path);
        ASSERT_EQ(::flock(other.descriptor, held | LOCK_NB), 0);
        int error = -1;
        EXPECT_EQ(CFileLock::lockExclusive(mine.descriptor, CFileLock::kTryOnly, error), CFileLock::Result::Busy);
        EXPECT_EQ(error, 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(CFileLock::lockExclusive(mine.descriptor, 100, error), CFileLock::Result::Busy);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    }
    // Free: taken at the first try, and held against the others.
    int error = -1;
    EXPECT_EQ(CFileLock::lockExclusive(mine.descriptor, CFileLock::kTryOnly, error), CFileLock::Result::Taken);
    OpenFile other(path);
    EXPECT_NE(::flock(other.descriptor, LOCK_SH | LOCK_NB), 0);
    // What the system refuses is no wait.
    EXPECT_EQ(CFileLock::lockExclusive(-1, 5000, error), CFileLock::Result::Failed);
    EXPECT_EQ(error, EBADF);
}

} // namespace
