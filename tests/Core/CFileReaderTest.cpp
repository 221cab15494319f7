/*
 * Checks reading from files and pipes: exact reads, reads of what is available, skipping, name
 * conversion and which paths may be opened. read must deliver every byte asked for or fail, while
 * readAvailable changes its count to what it got and treats the end as no error. Both go on after
 * a short transfer. Opening by path accepts regular files only, while "*" takes standard input
 * whatever it is, which is how one test feeds the reader through a pipe.
 */
#include "Core/CFileReader.h"

#include "Core/FileTestSupport.h"
#include "Core/StreamTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace kep;
using glent::test::takeMessage;
using glent::test::TempDir;

TEST(CFileReader, ReadsExactlyOrReportsWhatWasThere)
{
    TempDir dir;
    const std::string path = dir.file("ten.bin");
    ASSERT_TRUE(glent::test::writeFile(path, "0123456789"));
    CFileReader reader;
    ASSERT_EQ(reader.open(path.c_str()), nullptr);
    EXPECT_EQ(reader.getDirectData(), nullptr);
    EXPECT_EQ(reader.bytesLeft(), 10);
    char out[16];
    EXPECT_EQ(takeMessage(reader.read(out, 16)),
              "Unable to read from file '" + path + "' (required 16 bytes, read 10 bytes).");

    // The failed read used up the ten bytes; opening again starts from the beginning.
    ASSERT_EQ(reader.open(path.c_str()), nullptr);
    // count goes in as the room in the buffer and comes out as the bytes read: 16 becomes 10, and
    // at the end of the file 0.
    std::int32_t count = 16;
    ASSERT_EQ(reader.readAvailable(out, count), nullptr);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(std::string(out, 10), "0123456789");
    count = 16;
    ASSERT_EQ(reader.readAvailable(out, count), nullptr);
    EXPECT_EQ(count, 0);
    // Reading nothing succeeds even at the end of the file.
    EXPECT_EQ(reader.read(out, 0), nullptr);
}

TEST(CFileReader, SkipSeeksAndRefusesToGoBack)
{
    TempDir dir;
    const std::string path = dir.file("ten.bin");
    ASSERT_TRUE(glent::test::writeFile(path, "0123456789"));
    CFileReader reader;
    ASSERT_EQ(reader.open(path.c_str()), nullptr);
    ASSERT_EQ(reader.skip(7), nullptr);
    char out[3];
    ASSERT_EQ(reader.read(out, 3), nullptr);
    EXPECT_EQ(std::string(out, 3), "789");
    // Error 22 is EINVAL.
    EXPECT_EQ(takeMessage(reader.skip(-2)),
              "Unable to increment file's '" + path + "' position by -2 (error 22).");
    ASSERT_EQ(reader.skip(5), nullptr); // past the end: the next read fails
    // The position is now 15 in a file of 10 bytes; what is left is reported as 0, not as -5.
    EXPECT_EQ(reader.bytesLeft(), 0);
    EXPECT_NE(takeMessage(reader.read(out, 1)), "");
}

TEST(CFileReader, NamesWithBackslashesUseSlashes)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("a/b"));
    ASSERT_TRUE(glent::test::writeFile(dir.file("a/b/c.bin"), "abc"));
    CFileReader reader;
    // The folder part keeps its slashes while the rest has backslashes, so the path is mixed.
    ASSERT_EQ(reader.open((dir.path() + "\\a\\b\\c.bin").c_str()), nullptr);
    EXPECT_TRUE(reader.name() == (dir.path() + "/a/b/c.bin").c_str());

    const std::string missing = dir.path() + "/a/b/missing.bin";
    EXPECT_EQ(takeMessage(reader.open((dir.path() + "\\a\\b\\missing.bin").c_str())),
              "Unable to open file '" + missing + "' for reading (error 2).");
    EXPECT_FALSE(reader.isOpen());
    EXPECT_TRUE(reader.name() == missing.c_str()); // a failed open keeps the name
}

TEST(CFileReader, WritableOpenCreatesTheFile)
{
    TempDir dir;
    const std::string path = dir.file("new.bin");
    CFileReader reader;
    // The writable flag decides this: without it, a missing file is error 2, as in the test above.
    ASSERT_EQ(reader.open(path.c_str(), true), nullptr);
    EXPECT_TRUE(reader.isWritable());
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::owner_write);
}

// Standard input ("*") may be a pipe, whose data arrives in pieces.
TEST(CFileReader, ShortTransfersAreContinued)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Kept so that the real standard input can be put back for the tests that follow.
    const int savedStdin = ::dup(STDIN_FILENO);
    ASSERT_GE(savedStdin, 0);
    ASSERT_EQ(::dup2(fds[0], STDIN_FILENO), STDIN_FILENO);
    // Writes 100 bytes in ten pieces and then closes its end. That close is what gives the reader
    // an end of input; without it readAvailable would go on waiting.
    std::thread producer([fd = fds[1]] {
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            (void)!::write(fd, "0123456789", 10);
        }
        ::close(fd);
    });
    {
        CFileReader reader;
        ASSERT_EQ(reader.open("*"), nullptr);
        char out[64];
        EXPECT_EQ(reader.read(out, 64), nullptr); // arrives in pieces of 10
        std::int32_t count = 64;
        EXPECT_EQ(reader.readAvailable(out, count), nullptr);
        // 100 bytes less the 64 already read. Byte 64 of the repeated digits is a 4, which is
        // where the text below starts.
        EXPECT_EQ(count, 36); // fewer only at the end
        EXPECT_EQ(std::string(out, 6), "456789");
    }
    producer.join();
    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    ::close(fds[0]);
}

// Opening a named pipe normally waits until its other end is opened too, so a reader that opened
// first and looked at the type later could hang here. The watchdog reports such a wait.
TEST(CFileReader, RefusesWhatIsNoRegularFileWithoutWaitingForAWriter)
{
    TempDir dir;
    const std::string fifo = dir.file("pipe.cpf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_directories(dir.file("folder"));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A path that leads to a pipe already open in this process, so the type has to be checked on
    // what the path reaches.
    const std::string pipeEnd = "/dev/fd/" + std::to_string(fds[0]);
    struct Case {
        std::string path;
        bool writable;
    };
    const Case cases[] = {{fifo, false}, {fifo, true}, {pipeEnd, false}, {"/dev/null", false},
                          {"/dev/null", true}, {dir.file("folder"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.writable ? " writable" : ""));
        glent::test::FifoWatchdog watchdog(fifo, std::chrono::seconds(5));
        CFileReader reader;
        EXPECT_EQ(takeMessage(reader.open(c.path.c_str(), c.writable)),
                  "Unable to open file '" + c.path + "' for reading: it is not a regular file.");
        EXPECT_FALSE(reader.isOpen());
        EXPECT_FALSE(watchdog.fired()) << "the open waited for a writer";
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

} // namespace
