/*
 * Checks what file readers and writers share: locking, size, truncation, handing an open file
 * over, and the standard streams. Locks are tested against another process, which either holds the
 * lock or tries to take it. Failures come back as an error whose text is compared whole, with the
 * file's name and the system's error number. A busy lock is different: it is an error only when a
 * wait was asked for and ran out.
 */
#include "Core/CFileBase.h"

#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/FileTestSupport.h"
#include "Core/StreamTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>

namespace {

using namespace kep;
using glent::test::takeMessage;
using glent::test::TempDir;

// Built from the pointer and the length; it reads the narrow data, so it is for narrow names only.
std::string nameOf(const CFileBase& file)
{
    return std::string(file.name().data8(), static_cast<std::size_t>(file.name().length()));
}

TEST(CFileBase, LockWaitsForAnotherProcessAndTimesOut)
{
    TempDir dir;
    const std::string path = dir.file("locked.bin");
    ASSERT_TRUE(glent::test::writeFile(path, "content"));
    glent::test::ChildLockHolder holder(path);
    ASSERT_TRUE(holder.held());

    CFileReader file;
    ASSERT_EQ(file.open(path.c_str(), true), nullptr);
    // Set to true beforehand, so that false afterwards shows that lock wrote the result.
    bool locked = true;
    EXPECT_EQ(file.lock(locked, 0, 0), nullptr); // one attempt, no error
    EXPECT_FALSE(locked);
    locked = true;
    EXPECT_EQ(file.lock(locked), nullptr);
    EXPECT_FALSE(locked);

    const auto start = std::chrono::steady_clock::now();
    // The wait of 250 milliseconds is reported as 0.250 seconds. Unlike the single attempts above,
    // running out of time is an error.
    EXPECT_EQ(takeMessage(file.lock(locked, 250, 10)), "Lock wait timeout after 0.250 seconds.");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    EXPECT_FALSE(locked);
    EXPECT_FALSE(file.isLocked());

    holder.release();
    ASSERT_EQ(file.lock(locked, -1, 1), nullptr);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(file.isLocked());
    EXPECT_FALSE(glent::test::otherProcessCanLock(path));

    // Closing releases the lock; closing again succeeds.
    ASSERT_EQ(file.close(), nullptr);
    EXPECT_TRUE(glent::test::otherProcessCanLock(path));
    EXPECT_EQ(file.close(), nullptr);
    // Closing also drops the name, so the file object is as if it had not been opened.
    EXPECT_EQ(nameOf(file), "");
}

TEST(CFileBase, LockKeepsThePositionAndNeedsWriteAccess)
{
    TempDir dir;
    const std::string path = dir.file("f.bin");
    ASSERT_TRUE(glent::test::writeFile(path, "0123456789"));
    CFileReader file;
    ASSERT_EQ(file.open(path.c_str(), true), nullptr);
    // Away from the start, so that a lock that moved the position and did not put it back would
    // show.
    ASSERT_EQ(file.setPosition(5), nullptr);
    bool locked = false;
    ASSERT_EQ(file.lock(locked), nullptr);
    EXPECT_TRUE(locked);
    std::int64_t position = 0;
    ASSERT_EQ(file.getPosition(position), nullptr);
    EXPECT_EQ(position, 5);

    CFileReader readOnly;
    ASSERT_EQ(readOnly.open(path.c_str()), nullptr);
    ASSERT_EQ(readOnly.setPosition(3), nullptr);
    // Error 9 is EBADF, which the system gives when a descriptor does not allow the access asked
    // for. locked is still true from the first file, so the next check also shows that a failure
    // resets it.
    EXPECT_EQ(takeMessage(readOnly.lock(locked)), "Unable to lock file '" + path + "' (error 9).");
    EXPECT_FALSE(locked);
    ASSERT_EQ(readOnly.getPosition(position), nullptr);
    EXPECT_EQ(position, 3);
}

TEST(CFileBase, SizeAndTruncation)
{
    TempDir dir;
    const std::string path = dir.file("f.bin");
    ASSERT_TRUE(glent::test::writeFile(path, "0123456789"));
    CFileReader readOnly;
    ASSERT_EQ(readOnly.open(path.c_str()), nullptr);
    EXPECT_EQ(takeMessage(readOnly.truncate()),
              "Unable to truncate file '" + path + "' - file is not writable.");

    CFileReader file;
    ASSERT_EQ(file.open(path.c_str(), true), nullptr);
    ASSERT_EQ(file.setPosition(4), nullptr);
    std::int64_t size = 0;
    ASSERT_EQ(file.getSize(size), nullptr);
    EXPECT_EQ(size, 10);
    std::int64_t position = 0;
    ASSERT_EQ(file.getPosition(position), nullptr);
    EXPECT_EQ(position, 4); // getSize leaves the position alone
    // Truncation cuts at the current position: 4 of the 10 bytes stay.
    ASSERT_EQ(file.truncate(), nullptr);
    ASSERT_EQ(file.getSize(size), nullptr);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(glent::test::readFile(path), "0123");

    CFileReader closed;
    // A file that was never opened has no name, hence the empty quotes, and EBADF as its error.
    EXPECT_EQ(takeMessage(closed.getSize(size)), "Unable to get file's '' size (error 9).");
    EXPECT_EQ(takeMessage(closed.setPosition(7)), "Unable to set file's '' position to 7 (error 9).");
}

TEST(CFileBase, InheritTakesOverAWritableFile)
{
    TempDir dir;
    const std::string path = dir.file("w.bin");
    const std::string otherPath = dir.file("r.bin");
    ASSERT_TRUE(glent::test::writeFile(otherPath, "x"));

    CFileReader receiver;
    CFileWriter closedWriter;
    // The two refusals differ: a closed source has no name to report, an open read-only one is
    // named.
    EXPECT_EQ(takeMessage(receiver.inherit(closedWriter)), "Unable to inherit file - file not open.");
    CFileReader readOnly;
    ASSERT_EQ(readOnly.open(otherPath.c_str()), nullptr);
    EXPECT_EQ(takeMessage(receiver.inherit(readOnly)),
              "Unable to inherit file '" + otherPath + "' - file is not writable.");

    CFileWriter writer;
    ASSERT_EQ(writer.open(path.c_str()), nullptr);
    ASSERT_EQ(writer.write("abc", 3), nullptr);
    bool locked = false;
    ASSERT_EQ(writer.lock(locked), nullptr);
    ASSERT_TRUE(locked);
    // Noted before the handover, because the writer gives its descriptor up.
    const int taken = writer.descriptor();
    // The receiver's own file is closed, not left open.
    ASSERT_EQ(receiver.open(otherPath.c_str()), nullptr);
    const int own = receiver.descriptor();
    ASSERT_EQ(receiver.inherit(writer), nullptr);
    // F_GETFD fails on a closed descriptor. Both files were open at once, so own and taken are
    // different numbers.
    EXPECT_EQ(::fcntl(own, F_GETFD), -1);
    EXPECT_EQ(receiver.descriptor(), taken);
    EXPECT_TRUE(receiver.isWritable());
    EXPECT_TRUE(receiver.isLocked());
    EXPECT_EQ(nameOf(receiver), path);
    std::int64_t position = -1;
    ASSERT_EQ(receiver.getPosition(position), nullptr);
    // The writer stood at 3 after "abc"; the receiver starts at 0.
    EXPECT_EQ(position, 0);
    EXPECT_FALSE(writer.isOpen());
    EXPECT_EQ(nameOf(writer), "");
    // The writer no longer has the file, so this close must neither close the descriptor nor
    // release the lock, as the next check confirms from another process.
    EXPECT_EQ(writer.close(), nullptr);
    EXPECT_FALSE(glent::test::otherProcessCanLock(path));
    ASSERT_EQ(receiver.close(), nullptr);
    EXPECT_TRUE(glent::test::otherProcessCanLock(path));
}

TEST(CFileBase, StandardStreamsStayOpenWhenClosed)
{
    struct Case {
        bool writer;
        const char* name;
        int descriptor;
        const char* stored;
    } cases[] = {{false, "*", 0, "stdin"}, {true, "*", 1, "stdout"}, {true, "*e", 2, "stderr"}};
    // "*" means standard input to a reader and standard output to a writer; "*e" is standard
    // error. The stored name tells which stream was chosen.
    for (const Case& c : cases) {
        CFileReader reader;
        CFileWriter writer;
        CFileBase& file = c.writer ? static_cast<CFileBase&>(writer) : static_cast<CFileBase&>(reader);
        const bool openBefore = ::fcntl(c.descriptor, F_GETFD) != -1; // the test runner may have closed one
        ASSERT_EQ(c.writer ? writer.open(c.name) : reader.open(c.name), nullptr);
        EXPECT_EQ(file.descriptor(), c.descriptor);
        EXPECT_EQ(nameOf(file), c.stored);
        ASSERT_EQ(file.close(), nullptr);
        EXPECT_FALSE(file.isOpen());
        // Compared with the state before the open, so the check also holds where the stream was
        // closed from the start.
        EXPECT_EQ(::fcntl(c.descriptor, F_GETFD) != -1, openBefore) << c.stored;
    }
}

} // namespace
