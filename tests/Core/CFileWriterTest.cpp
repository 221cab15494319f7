/*
 * Checks the file writer in two parts: plain opening, writing and closing, then
 * replaceWithCompressedData, which swaps a file's content for one compressed block. A target with
 * one name gets a temporary written beside it and renamed into place. One with several hard links
 * is rewritten in place under a lock, with copies of the contents kept beside it meanwhile. The
 * tests list the folder afterwards, so a leftover fails them. Injected faults, held child
 * processes and a step hook reach the moments in between; faults and hook are static, so scope
 * objects confine them to one block.
 */
#include "Core/CFileWriter.h"

#include "Core/CFileLock.h"
#include "Core/CFileReader.h"
#include "Core/CLeftoverSettler.h"
#include "Core/FileTestSupport.h"
#include "Core/FileWriterTestSupport.h"
#include "Core/StreamTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace kep;
using glent::test::blockContentOf;
using glent::test::byteBufferOf;
using glent::test::sortedNamesIn;
using glent::test::takeMessage;
using glent::test::TempDir;

TEST(CFileWriter, RewritingEmptiesAndAppendingAdds)
{
    struct Case {
        bool append;
        const char* expected;
    } cases[] = {{false, "new"}, {true, "old contentnew"}};
    // The new text is shorter than the old, so a rewrite that did not empty the file would leave a
    // tail. Appending keeps the 11 old bytes and adds 3.
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("f.txt");
        ASSERT_TRUE(glent::test::writeFile(path, "old content"));
        CFileWriter writer;
        ASSERT_EQ(writer.open(path.c_str(), c.append), nullptr);
        ASSERT_EQ(writer.write("new", 3), nullptr);
        // A count of 0 writes nothing, whatever the pointer holds.
        ASSERT_EQ(writer.write("ignored", 0), nullptr);
        ASSERT_EQ(writer.flush(), nullptr);
        ASSERT_EQ(writer.close(), nullptr);
        EXPECT_EQ(glent::test::readFile(path), c.expected);
    }
}

TEST(CFileWriter, OpenFailuresNameTheFileAndTheMode)
{
    TempDir dir;
    const std::string path = dir.path() + "/missing/f.txt";
    CFileWriter writer;
    EXPECT_EQ(takeMessage(writer.open(path.c_str(), false)),
              "Unable to open file '" + path + "' for rewriting (error 2).");
    // The path goes in with backslashes and is reported with slashes, as the reader does.
    EXPECT_EQ(takeMessage(writer.open((dir.path() + "\\missing\\f.txt").c_str(), true)),
              "Unable to open file '" + path + "' for appending (error 2).");
    EXPECT_FALSE(writer.isOpen());
    // After a failed open the writer is closed, and writing to it gives an error.
    EXPECT_NE(takeMessage(writer.write("x", 1)), "");
}

TEST(CFileWriter, WriteErrorsCarryErrno)
{
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    CFileWriter writer;
    ASSERT_EQ(writer.open("/dev/full"), nullptr);
    // Error 28 is ENOSPC, which this device gives for every write. The open succeeds, so a plain
    // writer accepts a device where the reader insists on a regular file.
    EXPECT_EQ(takeMessage(writer.write("abc", 3)), "Unable to write to file '/dev/full' (error 28).");
}

TEST(CFileWriter, TextAndStringsGoThroughTheDefaultEncoders)
{
    TempDir dir;
    const std::string path = dir.file("t.bin");
    {
        CFileWriter writer;
        ASSERT_EQ(writer.open(path.c_str()), nullptr);
        // Each 0xE9 becomes two UTF-8 bytes, so the text takes five, and the flag adds a closing
        // zero. The string after it has a four-byte count and two letters, which makes 12 in all.
        ASSERT_EQ(writer.writeText("\xE9t\xE9", true), nullptr);
        ASSERT_EQ(writer.writeString(CString("ab")), nullptr);
    } // the destructor closes
    EXPECT_EQ(glent::test::readFile(path), std::string("\xC3\xA9t\xC3\xA9\0\x02\0\0\0ab", 12));
}

// A replacement's error as the user is shown it (its first line) and as the log gets it (every line).
struct ReplaceMessage {
    std::string shown;
    std::string logged;
};

// Takes the error over and frees it on return. The result is built before owned goes, so the list
// is still there when its first line is read.
ReplaceMessage replaceMessage(CError* err)
{
    const CErrorPtr owned(err);
    std::string logged;
    for (const std::string& line : glent::test::errorLines(err)) {
        logged += line + "\n";
    }
    return {glent::test::messageOf(err), logged};
}

// What the user is shown of a failed replacement of path: the file named, the reason in words.
std::string couldNotSave(const std::string& path, const std::string& why)
{
    return "\"" + path + "\" could not be saved: " + why + ".";
}

TEST(CFileWriter, ReplacingWritesOneBlockAndLeavesNoTemporary)
{
    TempDir dir;
    const std::string path = dir.file("f.cpf");
    ASSERT_TRUE(glent::test::writeFile(path, "old"));
    ASSERT_EQ(CFileWriter::replaceWithCompressedData(path.c_str(), byteBufferOf("new content"), kBlockIdPreset),
              nullptr);
    EXPECT_EQ(blockContentOf(path, kBlockIdPreset), "new content");
    // A target that did not exist yet.
    ASSERT_EQ(CFileWriter::replaceWithCompressedData(dir.file("g.cbf").c_str(), byteBufferOf("g"), kBlockIdBank),
              nullptr);
    EXPECT_EQ(blockContentOf(dir.file("g.cbf"), kBlockIdBank), "g");
    // The whole folder is compared, so a temporary left by either replacement would show as an
    // extra name.
    EXPECT_EQ(sortedNamesIn(dir.path()), (std::vector<std::string>{"f.cpf", "g.cbf"}));
}

// status follows symbolic links, so for a link this gives the permissions of the file it leads to.
std::filesystem::perms fileWriterPerms(const std::string& path)
{
    return std::filesystem::status(path).permissions();
}

TEST(CFileWriter, AReplacedFileKeepsItsPermissions)
{
    using std::filesystem::perms;
    TempDir dir;
    for (const perms mode : {perms::owner_read | perms::owner_write,
                             perms::owner_read | perms::owner_write | perms::group_read,
                             perms::owner_read | perms::owner_write | perms::group_read | perms::others_read}) {
        const std::string path = dir.file("kept.cpf");
        // The path is used again in each round, so the file goes first: what the round before left
        // has that round's permissions.
        std::filesystem::remove(path);
        ASSERT_TRUE(glent::test::writeFile(path, "old"));
        std::filesystem::permissions(path, mode);
        ASSERT_EQ(CFileWriter::replaceWithCompressedData(path.c_str(), byteBufferOf("new"), kBlockIdPreset), nullptr);
        EXPECT_EQ(fileWriterPerms(path), mode) << static_cast<int>(mode);
        EXPECT_EQ(blockContentOf(path, kBlockIdPreset), "new");
    }
    // A new file gets the mode every written file gets.
    const std::string plain = dir.file("plain");
    {
        // The mode of a new file depends on the process's umask, so a file made by a plain writer
        // serves as the measure instead of a fixed number.
        CFileWriter writer;
        ASSERT_EQ(writer.open(plain.c_str()), nullptr);
        ASSERT_EQ(writer.close(), nullptr);
    }
    const std::string fresh = dir.file("fresh.cpf");
    ASSERT_EQ(CFileWriter::replaceWithCompressedData(fresh.c_str(), byteBufferOf("x"), kBlockIdPreset), nullptr);
    EXPECT_EQ(fileWriterPerms(fresh), fileWriterPerms(plain));
}

TEST(CFileWriter, AFailedReplaceKeepsTheOldFileAndRemovesTheTemporary)
{
    TempDir dir;
    // A folder in the target's place: the temporary is written but cannot be renamed over it.
    std::filesystem::create_directories(dir.file("taken/inside"));
    ReplaceMessage message = replaceMessage(
        CFileWriter::replaceWithCompressedData(dir.file("taken").c_str(), byteBufferOf("x"), kBlockIdPreset));
    EXPECT_EQ(message.shown, couldNotSave(dir.file("taken"), "a folder has its name"));
    // Error 21 is EISDIR. The log carries the system's number, while the user's line puts the same
    // reason in words.
    EXPECT_NE(message.logged.find("Unable to open file '" + dir.file("taken") + "' for rewriting (error 21)"),
              std::string::npos)
        << message.logged;
    EXPECT_EQ(sortedNamesIn(dir.path()), std::vector<std::string>{"taken"});

    // A folder that cannot be written to: the temporary cannot even be made.
    const std::string path = dir.file("kept.cpf");
    ASSERT_TRUE(glent::test::writeFile(path, "old bytes"));
    {
        glent::test::ReadOnlyFolder readOnly(dir.path());
        // A process that may override permissions, such as root, can still write here, and the
        // failure would not happen.
        if (!readOnly.effective()) {
            GTEST_SKIP() << "the folder stays writable";
        }
        message =
            replaceMessage(CFileWriter::replaceWithCompressedData(path.c_str(), byteBufferOf("x"), kBlockIdPreset));
    }
    // Shown: the user's file and why, never the temporary that could not be made; logged: both,
    // with the system's error number.
    EXPECT_EQ(message.shown, couldNotSave(path, "the folder is read-only"));
    // The temporary's name is a dot, the target's name and another dot, then a part that varies,
    // so only its start is compared. It lies in the target's own folder, because a rename works
    // only within one file system.
    EXPECT_NE(message.logged.find("Unable to open file '" + dir.path() + "/.kept.cpf."), std::string::npos)
        << message.logged;
    EXPECT_NE(message.logged.find("for rewriting (error 13)"), std::string::npos) << message.logged;
    EXPECT_EQ(glent::test::readFile(path), "old bytes");
    EXPECT_EQ(sortedNamesIn(dir.path()), (std::vector<std::string>{"kept.cpf", "taken"}));
}

TEST(CFileWriter, ReplacingThroughASymbolicLinkReplacesItsTargetAndKeepsTheLink)
{
    namespace fs = std::filesystem;
    TempDir dir;
    fs::create_directories(dir.file("presets"));
    fs::create_directories(dir.file("shared"));
    const std::string real = dir.file("shared/real.cpf");
    ASSERT_TRUE(glent::test::writeFile(real, "old"));
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A relative link, reached through an absolute one.
    fs::create_symlink("../shared/real.cpf", dir.file("presets/relative.cpf"));
    fs::create_symlink(dir.file("presets/relative.cpf"), dir.file("absolute.cpf"));
    // Each round writes the link's own path as the content, so the second round cannot pass on
    // what the first one wrote. The absolute link leads to the relative one and on to the real
    // file, so two steps are followed.
    for (const char* link : {"presets/relative.cpf", "absolute.cpf"}) {
        SCOPED_TRACE(link);
        ASSERT_EQ(CFileWriter::replaceWithCompressedData(dir.file(link).c_str(), byteBufferOf(link), kBlockIdPreset),
                  nullptr);
        EXPECT_TRUE(fs::is_symlink(dir.file(link)));
        EXPECT_EQ(blockContentOf(real, kBlockIdPreset), link);
        EXPECT_EQ(fileWriterPerms(real), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    // Neither folder has an extra name: the temporary is gone wherever it was made, and the link's
    // folder received no file in the link's place.
    EXPECT_EQ(sortedNamesIn(dir.file("shared")), std::vector<std::string>{"real.cpf"});
    EXPECT_EQ(sortedNamesIn(dir.file("presets")), std::vector<std::string>{"relative.cpf"});

    // A link to a file not there yet creates that file; a loop of links is refused and creates nothing.
    fs::create_symlink("later.cpf", dir.file("dangling.cpf"));
    ASSERT_EQ(
        CFileWriter::replaceWithCompressedData(dir.file("dangling.cpf").c_str(), byteBufferOf("later"), kBlockIdPreset),
        nullptr);
    EXPECT_TRUE(fs::is_symlink(dir.file("dangling.cpf")));
    EXPECT_EQ(blockContentOf(dir.file("later.cpf"), kBlockIdPreset), "later");
    fs::create_symlink("loop-b.cpf", dir.file("loop-a.cpf"));
    fs::create_symlink("loop-a.cpf", dir.file("loop-b.cpf"));
    const ReplaceMessage loop = replaceMessage(
        CFileWriter::replaceWithCompressedData(dir.file("loop-a.cpf").c_str(), byteBufferOf("x"), kBlockIdPreset));
    EXPECT_EQ(loop.shown, couldNotSave(dir.file("loop-a.cpf"), "its symbolic links lead round in a circle"));
    // Error 40 is ELOOP, the system's answer to links that never reach a file.
    EXPECT_NE(loop.logged.find("Unable to open file '" + dir.file("loop-a.cpf") + "' for rewriting (error 40)."),
              std::string::npos)
        << loop.logged;
    EXPECT_EQ(sortedNamesIn(dir.path()), (std::vector<std::string>{"absolute.cpf", "dangling.cpf", "later.cpf",
                                                                   "loop-a.cpf", "loop-b.cpf", "presets", "shared"}));
}

// A rename needs write permission on the folder only, and it puts a regular file over a pipe
// without complaint. A replacement by rename therefore has to check for itself what opening the
// target for writing would have refused.
TEST(CFileWriter, ReplacingRefusesWhatThePlainRewriteWouldRefuse)
{
    TempDir dir;
    // A file its owner made read-only.
    const std::string readOnly = dir.file("read-only.cpf");
    ASSERT_TRUE(glent::test::writeFile(readOnly, "kept"));
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    // A named pipe, nobody reading it, and one with a reader: neither becomes a file, nor waits.
    const std::string fifo = dir.file("pipe.cpf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string readOnlyMessage;
    {
        glent::test::WithoutPermissionOverride noOverride;
        // Without this check a run as root, where permissions do not bind, would replace the file.
        // The result is carried out in a string and compared once the scope has given the override
        // back.
        if (glent::test::WithoutPermissionOverride::effective(readOnly)) {
            readOnlyMessage = takeMessage(
                CFileWriter::replaceWithCompressedData(readOnly.c_str(), byteBufferOf("x"), kBlockIdPreset));
        } else {
            readOnlyMessage = "<skipped>";
        }
    }
    if (readOnlyMessage != "<skipped>") {
        EXPECT_EQ(readOnlyMessage, couldNotSave(readOnly, "the file is read-only"));
    }
    EXPECT_EQ(glent::test::readFile(readOnly), "kept");
    {
        glent::test::FifoWatchdog watchdog(fifo, std::chrono::seconds(5));
        const auto replaceFifo = [&fifo] {
            return takeMessage(CFileWriter::replaceWithCompressedData(fifo.c_str(), byteBufferOf("x"), kBlockIdPreset));
        };
        EXPECT_EQ(replaceFifo(), couldNotSave(fifo, "it is not an ordinary file"));
        // With O_NONBLOCK the reading end opens at once. Now an open for writing would succeed
        // too, so the second refusal has to come from the file's type and not from a missing
        // reader.
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        EXPECT_EQ(replaceFifo(), couldNotSave(fifo, "it is not an ordinary file"));
        ::close(reader);
        EXPECT_FALSE(watchdog.fired());
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_EQ(sortedNamesIn(dir.path()), (std::vector<std::string>{"pipe.cpf", "read-only.cpf"}));
}

TEST(CFileWriter, AFileWithSeveralNamesIsRewrittenInPlaceSoEveryNameShowsTheNewContent)
{
    TempDir dir;
    const std::string first = dir.file("first.cbf");
    const std::string second = dir.file("second.cbf");
    ASSERT_TRUE(glent::test::writeFile(first, std::string(4000, 'o'))); // longer than the new content
    ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(first.c_str(), &before), 0);
    ASSERT_EQ(CFileWriter::replaceWithCompressedData(first.c_str(), byteBufferOf("new bank"), kBlockIdBank), nullptr);
    struct stat after {};
    ASSERT_EQ(::stat(second.c_str(), &after), 0);
    // The same inode with two links shows that the file itself was rewritten. A rename would have
    // given the first name a new file and left the old content under the second.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(blockContentOf(second, kBlockIdBank), "new bank");
    EXPECT_EQ(sortedNamesIn(dir.path()), (std::vector<std::string>{"first.cbf", "second.cbf"}));
}

TEST(CFileWriter, EveryNameTheFileSystemAllowsSavesWithOneNameOrSeveral)
{
    std::string cjk;
    for (int i = 0; i < 83; ++i) {
        cjk += "\xE6\xB7\xB7"; // three bytes each
    }
    // The names are 240, 255 and 253 bytes long, and 255 is the usual limit. A temporary that
    // simply added a dot and a suffix to such a name would not fit, so its name has to be made
    // shorter.
    const std::string names[] = {std::string(236, 'n') + ".cbf", std::string(251, 'n') + ".cbf", cjk + ".cbf"};
    for (const std::string& name : names) {
        for (const bool severalNames : {false, true}) {
            SCOPED_TRACE(std::to_string(name.size()) + " bytes" + (severalNames ? ", several names" : ", one name"));
            TempDir dir;
            const std::string path = dir.file(name);
            ASSERT_TRUE(glent::test::writeFile(path, "old"));
            std::vector<std::string> expected{name};
            if (severalNames) {
                ASSERT_EQ(::link(path.c_str(), dir.file("alias").c_str()), 0);
                // "alias" sorts before both the "n" names and the three-byte characters, so
                // putting it first keeps the list in order.
                expected.insert(expected.begin(), "alias");
            }
            CString target;
            // Decoded explicitly, because a narrow string would count each UTF-8 byte as a
            // character of its own and name a different file.
            decodeUtf8(target, path.data(), static_cast<int>(path.size()));
            EXPECT_EQ(takeMessage(CFileWriter::replaceWithCompressedData(target, byteBufferOf("new"), kBlockIdBank)),
                      "");
            EXPECT_EQ(blockContentOf(path, kBlockIdBank), "new");
            EXPECT_EQ(sortedNamesIn(dir.path()), expected);
        }
    }
}

using glent::test::FileWriterFaults;
using glent::test::FileWriterFaultScope;

TEST(CFileWriter, AFileWithSeveralNamesThatFailsPartWayGetsItsOldContentBackOrKeepsBothBesideIt)
{
    TempDir dir;
    const std::string first = dir.file("first.cbf");
    const std::string second = dir.file("second.cbf");
    // An old file longer than the first chunk a failing device takes, so that a part-way write
    // mixes old and new bytes.
    std::string old(3000, '\0');
    for (std::size_t i = 0; i < old.size(); ++i) {
        old[i] = static_cast<char>('a' + i % 26);
    }
    // Bytes that do not pack, so the block is as long as they are.
    std::string fresh(20000, '\0');
    // A fixed seed gives the same bytes on each run. The top eight bits of each value are used,
    // which vary better than the low ones in a generator of this kind.
    std::uint32_t seed = 12345;
    for (char& c : fresh) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    // The same inode and a link count of 2 mean that both names still lead to one file, and that
    // no third name was left on it.
    const auto oneFileOfTwoNames = [&] {
        struct stat a {};
        struct stat b {};
        return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
               a.st_nlink == 2;
    };
    ASSERT_TRUE(glent::test::writeFile(first, old));
    ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
    // Both names hold the old file byte for byte, and nothing else lies beside it.
    const auto expectOldFileAlone = [&] {
        // Compared inside EXPECT_TRUE, which keeps thousands of bytes out of the failure text.
        EXPECT_TRUE(glent::test::readFile(first) == old);
        EXPECT_TRUE(glent::test::readFile(second) == old);
        EXPECT_TRUE(oneFileOfTwoNames());
        EXPECT_EQ(sortedNamesIn(dir.path()), (std::vector<std::string>{"first.cbf", "second.cbf"}));
    };
    const auto replace = [&] {
        return replaceMessage(CFileWriter::replaceWithCompressedData(first.c_str(), byteBufferOf(fresh), kBlockIdBank));
    };

    // A full small file system: 4 KB left, where the new content takes 20 KB.
    ReplaceMessage message;
    {
        FileWriterFaultScope faults;
        // The block needs about 20000 bytes, so the space runs out while the new content is still
        // being written beside the file. The file itself has not been touched by then, which is
        // why the message says nothing of a part-way failure.
        FileWriterFaults::budget = 4096;
        message = replace();
    }
    EXPECT_EQ(message.shown, couldNotSave(first, "the disk is full"));
    EXPECT_NE(message.logged.find("(error 28)"), std::string::npos) << message.logged;
    expectOldFileAlone();

    // The disk fails once part-way through the file itself: the old content is written back.
    {
        FileWriterFaultScope faults;
        // The last argument makes the fault strike once: the write fails after 1000 bytes, and the
        // one that puts the old content back goes through. With false, further down, that one
        // fails as well.
        ASSERT_TRUE(FileWriterFaults::failFile(first, 1000, true));
        message = replace();
    }
    EXPECT_EQ(message.shown,
              couldNotSave(first, "writing it failed part-way (the disk reported an error); its old content was put back"));
    // The log names the failed write with its number, 5 for EIO, inside the line that tells how
    // the rewrite ended.
    EXPECT_NE(message.logged.find("'" + first + "' could not be rewritten (Unable to write to file '" + first +
                                  "' (error 5)); its old content was put back."),
              std::string::npos)
        << message.logged;
    expectOldFileAlone();

    // The disk keeps failing, so the old content cannot go back either: both contents stay whole
    // beside the file, under names the user sees.
    {
        FileWriterFaultScope faults;
        ASSERT_TRUE(FileWriterFaults::failFile(first, 1000, false));
        message = replace();
    }
    const std::vector<std::string> names = sortedNamesIn(dir.path());
    // Two names of the file and two copies. In sorted order ".new-" comes before ".old-", and
    // "second.cbf" is last.
    ASSERT_EQ(names.size(), 4u) << message.logged;
    EXPECT_EQ(names[0], "first.cbf");
    EXPECT_EQ(names[1].rfind("first.cbf.new-", 0), 0u) << names[1];
    EXPECT_EQ(names[2].rfind("first.cbf.old-", 0), 0u) << names[2];
    EXPECT_EQ(message.shown, couldNotSave(first, "writing it failed part-way (the disk reported an error); its old "
                                                 "content is kept in \"" +
                                                     dir.file(names[2]) + "\" and its new content in \"" +
                                                     dir.file(names[1]) + "\""));
    EXPECT_NE(message.logged.find("'" + first + "' was left partly rewritten (Unable to write to file '" + first +
                                  "' (error 5))"),
              std::string::npos)
        << message.logged;
    // The old copy is the file's raw bytes; the new one is already a finished block and has to be
    // unpacked before it is compared.
    EXPECT_TRUE(glent::test::readFile(dir.file(names[2])) == old) << "byte for byte";
    EXPECT_TRUE(blockContentOf(dir.file(names[1]), kBlockIdBank) == fresh);
    EXPECT_TRUE(oneFileOfTwoNames());
}

// The lock is taken through one name and the replacement asked for through the other. It still
// counts, because an flock belongs to the file and not to the name it was opened by. The message,
// however, uses the name the caller gave.
TEST(CFileWriter, AFileWithSeveralNamesIsNotRewrittenWhileAnotherProgramRewritesIt)
{
    TempDir dir;
    const std::string first = dir.file("first.cbf");
    const std::string second = dir.file("second.cbf");
    ASSERT_TRUE(glent::test::writeFile(first, "the old bank"));
    ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
    std::string message;
    {
        // The other program holds the file's lock for the whole wait.
        glent::test::ChildLockHolder other(first, glent::test::ChildLockHolder::Kind::Flock);
        ASSERT_TRUE(other.held());
        message =
            takeMessage(CFileWriter::replaceWithCompressedData(second.c_str(), byteBufferOf("new bank"), kBlockIdBank));
    }
    EXPECT_EQ(message, couldNotSave(second, "another program is using it"));
    EXPECT_EQ(glent::test::readFile(first), "the old bank");
    EXPECT_EQ(sortedNamesIn(dir.path()), (std::vector<std::string>{"first.cbf", "second.cbf"}));
    // Once it is done, the file is rewritten under all its names.
    ASSERT_EQ(CFileWriter::replaceWithCompressedData(second.c_str(), byteBufferOf("new bank"), kBlockIdBank), nullptr);
    EXPECT_EQ(blockContentOf(first, kBlockIdBank), "new bank");
}

TEST(CFileWriter, WhatAWriterAtWorkKeepsBesideTheFileIsNeitherRemovedNorPutBack)
{
    // Another program's in-place rewrite held while it writes its new content beside the file (the
    // file's own lock still free), or while it copies the old content (that lock held).
    for (const int hidden : {1, 2}) {
        SCOPED_TRACE(hidden == 1 ? "writing its new content" : "copying the old content");
        TempDir dir;
        const std::string first = dir.file("first.cbf");
        ASSERT_TRUE(glent::test::writeFile(first, "the old bank"));
        ASSERT_EQ(::link(first.c_str(), dir.file("second.cbf").c_str()), 0);
        // A real second process, stopped in the middle of its own replacement: at the first or at
        // the second file it writes beside the target.
        glent::test::ChildProcess other([&] {
            glent::test::WriteStop::install("first.cbf", hidden, 4, glent::test::WriteStop::Action::Hold);
            freeError(CFileWriter::replaceWithCompressedData(first.c_str(), byteBufferOf("theirs"), kBlockIdBank));
        });
        // Without this wait the folder might be listed before the other program has made its
        // files.
        ASSERT_TRUE(other.waitHeld(std::chrono::seconds(10)));
        const std::vector<std::string> theirs = sortedNamesIn(dir.path());
        // The two names and the new content make three; a rewrite that has got as far as copying
        // the old content has added a fourth.
        ASSERT_EQ(theirs.size(), hidden == 1 ? 3u : 4u);

        CLeftoverSettler::CRepair repaired;
        // Set to true beforehand, so that false below shows that repair reported that it put
        // nothing back.
        repaired.restored = true;
        ASSERT_EQ(CLeftoverSettler::repair(first.c_str(), repaired), nullptr);
        EXPECT_FALSE(repaired.restored);
        const std::string mine = takeMessage(CFileWriter::replaceWithCompressedData(first.c_str(), byteBufferOf("mine"),
                                                                                    kBlockIdBank, CFileLock::kTryOnly));
        // In the first round the file's lock is still free, so this save succeeds although the
        // other program has begun. In the second the lock is held, and a try-only take is refused
        // at once.
        EXPECT_EQ(mine, hidden == 1 ? "" : couldNotSave(first, "another program is using it"));
        EXPECT_EQ(sortedNamesIn(dir.path()), theirs) << "what the other program keeps stays";

        other.release();
        ASSERT_TRUE(other.waitForEnd(std::chrono::seconds(10)));
        // The last writer wins: in the first round the other program goes on after "mine" was
        // saved and writes over it.
        EXPECT_EQ(blockContentOf(first, kBlockIdBank), "theirs");
        EXPECT_EQ(sortedNamesIn(dir.path()), (std::vector<std::string>{"first.cbf", "second.cbf"}));
    }
}

// Another program that saves the file by renaming its own copy over the same path, at one step of
// an in-place rewrite (once, or at every step, as a folder that never holds still).
struct RenamingProgram {
    // The hook is a static function, so all it needs is static too. RenamingProgramScope sets
    // these before each use, and only one such program can be at work at a time.
    static inline CFileWriter::RewriteStep step = CFileWriter::RewriteStep::Unlocked;
    static inline bool always = false;
    static inline int renames = 0;
    static inline std::string content;

    static void act(CFileWriter::RewriteStep at, const char* target)
    {
        // The hook is called at each step, but only the chosen one counts. In the single mode it
        // acts while renames is 0, so the try that follows runs undisturbed.
        if (at != step || (!always && renames > 0)) {
            return;
        }
        const std::string theirs = std::string(target) + ".theirs";
        // The number at the end tells the saves apart: the first is "their save 0". An ASSERT that
        // fails here leaves only this function, and renames then stays as it was, which the counts
        // in the test show.
        ASSERT_TRUE(glent::test::writeFile(theirs, content + std::to_string(renames)));
        if (always) {
            // A file of two names again, rewritten in place again.
            ASSERT_EQ(::link(theirs.c_str(), (std::string(target) + ".alias-" + std::to_string(renames)).c_str()), 0);
        }
        // The path now leads to a different file. The old one lives on under its other name and
        // through any descriptor already open on it.
        ASSERT_EQ(::rename(theirs.c_str(), target), 0);
        ++renames;
    }
};

// Installs the hook for as long as it lives. The destructor has to remove it, or later
// replacements in this process would have their files renamed over too.
class RenamingProgramScope {
public:
    RenamingProgramScope(CFileWriter::RewriteStep step, bool always)
    {
        RenamingProgram::step = step;
        RenamingProgram::always = always;
        RenamingProgram::renames = 0;
        RenamingProgram::content = "their save ";
        CFileWriter::setRewriteStepHook(&RenamingProgram::act);
    }
    ~RenamingProgramScope() { CFileWriter::setRewriteStepHook(nullptr); }
    RenamingProgramScope(const RenamingProgramScope&) = delete;
    RenamingProgramScope& operator=(const RenamingProgramScope&) = delete;
};

TEST(CFileWriter, AFileRenamedOverWhileItIsRewrittenInPlaceNeverGetsAnotherProgramsContent)
{
    using Step = CFileWriter::RewriteStep;
    // Bytes that do not pack, so that a device failing after 1000 bytes fails the in-place write.
    std::string fresh(20000, '\0');
    std::uint32_t seed = 777;
    for (char& c : fresh) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    const std::string old(3000, 'o');
    struct Case {
        const char* what;
        Step step;
        bool writeFails;
        std::string message; // the first line of the error, empty: none
        bool firstIsNew;     // else it holds the other program's save
        bool secondIsNew;    // the file that lost the name keeps its other one; else old
    };
    // Before the lock, the rewrite notices the new file and turns to it, so the old one keeps its
    // content under the second name. Under the lock, the writing has already gone to the old file:
    // if it succeeds, both files end up new; if it fails, the old file gets its content back and
    // the path keeps "their save 0".
    const Case cases[] = {
        // The path is looked at once the lock is held: the rewrite starts over on the file there now.
        {"renamed before the lock", Step::Unlocked, false, "", true, false},
        {"renamed before the lock, the old file's disk failing", Step::Unlocked, true, "", true, false},
        // Renamed once the lock is held: the old content comes from the file being written, and the
        // path is looked at again once it is written.
        {"renamed under the lock", Step::Locked, false, "", true, true},
        {"renamed under the lock, the write failing", Step::Locked, true, "put back", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string first = dir.file("first.cbf");
        const std::string second = dir.file("second.cbf");
        ASSERT_TRUE(glent::test::writeFile(first, old));
        ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
        std::string message;
        {
            FileWriterFaultScope faults;
            if (c.writeFails) {
                // Set while the path still leads to the old file, so the fault belongs to that
                // one. In the second case the rewrite moves on to the other program's file, never
                // meets the fault, and ends without an error.
                ASSERT_TRUE(FileWriterFaults::failFile(first, 1000, true));
            }
            RenamingProgramScope other(c.step, false);
            message =
                takeMessage(CFileWriter::replaceWithCompressedData(first.c_str(), byteBufferOf(fresh), kBlockIdBank));
            // Shows that the step was reached; otherwise the case would pass without any rename.
            EXPECT_EQ(RenamingProgram::renames, 1);
        }
        if (c.message.empty()) {
            EXPECT_EQ(message, "");
        } else {
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
        if (c.firstIsNew) {
            EXPECT_TRUE(blockContentOf(first, kBlockIdBank) == fresh) << "the new content is at the path";
        } else {
            EXPECT_EQ(glent::test::readFile(first), "their save 0");
        }
        // The second name is the only one left to the file that lost the path, so it tells what
        // was written to that file.
        if (c.secondIsNew) {
            EXPECT_TRUE(blockContentOf(second, kBlockIdBank) == fresh);
        } else {
            EXPECT_TRUE(glent::test::readFile(second) == old) << "the old file keeps its own content, byte for byte";
        }
        EXPECT_EQ(sortedNamesIn(dir.path()), (std::vector<std::string>{"first.cbf", "second.cbf"}));
    }

    // A path that another program replaces at every try: refused after a few, with nothing left over.
    TempDir dir;
    const std::string first = dir.file("first.cbf");
    ASSERT_TRUE(glent::test::writeFile(first, old));
    ASSERT_EQ(::link(first.c_str(), dir.file("second.cbf").c_str()), 0);
    std::string message;
    {
        RenamingProgramScope other(Step::Unlocked, true);
        message = takeMessage(CFileWriter::replaceWithCompressedData(first.c_str(), byteBufferOf("new"), kBlockIdBank));
        // More than one rename means that the rewrite tried again, and fewer than 20 that it gave
        // up. The exact number of tries is left open.
        EXPECT_GT(RenamingProgram::renames, 1);
        EXPECT_LT(RenamingProgram::renames, 20);
    }
    EXPECT_NE(message.find("another program kept replacing it"), std::string::npos) << message;
    // The content is numbered before renames goes up, so the last save has one less than the
    // count. It is still whole: the refused replacement did not write over it.
    EXPECT_EQ(glent::test::readFile(first), "their save " + std::to_string(RenamingProgram::renames - 1));
    // The aliases made at each try stay in the folder, so the names are searched for temporaries
    // instead of being compared with a fixed list.
    for (const std::string& name : sortedNamesIn(dir.path())) {
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

} // namespace
