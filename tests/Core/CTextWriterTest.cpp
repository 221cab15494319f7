/*
 * Checks which bytes the text writer leaves on disk, when they get there and how failures are
 * reported. Text given to write waits in a buffer until flush, close or the destructor puts it
 * into the file. The first two return their errors, while the destructor can only log its own.
 * Files are read back raw, so encoding and leftover old content both show.
 */
#include "Core/CTextWriter.h"

#include "Core/CFileReader.h"
#include "Core/FileTestSupport.h"
#include "Core/LogCapture.h"
#include "Core/StreamTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kep;
using glent::test::errorLines;
using glent::test::readFile;
using glent::test::TempDir;

TEST(CTextWriter, WritesUtf8LinesWithoutByteOrderMark)
{
    TempDir dir;
    const std::string path = dir.file("out.txt");
    CTextWriter writer;
    ASSERT_EQ(writer.open(path.c_str()), nullptr);
    ASSERT_EQ(writer.write("caf\xE9", true), nullptr); // 8-bit characters 0 to 255
    ASSERT_EQ(writer.write(CString::initWideText(U"\u20AC\U0001F600"), false), nullptr);
    CString withZero("ab");
    // The 0 and the cd after it are not written, but the requested line feed still is.
    withZero.appendChar(0);
    withZero.appendText("cd");
    ASSERT_EQ(writer.write(withZero, true), nullptr); // up to the first 0 character
    // Nothing reaches the file before a flush.
    EXPECT_EQ(readFile(path), "");
    ASSERT_EQ(writer.flush(), nullptr);
    // E9 becomes two bytes, U+20AC three and U+1F600 four. The literal is split before ab, which
    // the hex escape would otherwise take in as digits.
    EXPECT_EQ(readFile(path), "caf\xC3\xA9\n\xE2\x82\xAC\xF0\x9F\x98\x80" "ab\n");
    ASSERT_EQ(writer.close(false), nullptr);
}

TEST(CTextWriter, DestructorPutsBufferedTextIntoTheFile)
{
    TempDir dir;
    const std::string path = dir.file("out.txt");
    ASSERT_TRUE(glent::test::writeFile(path, "old content that is longer"));
    {
        // The inner scope destroys the writer before the file is read back.
        CTextWriter writer;
        ASSERT_EQ(writer.open(path.c_str()), nullptr);
        ASSERT_EQ(writer.write("kept", true), nullptr);
    }
    EXPECT_EQ(readFile(path), "kept\n");
}

TEST(CTextWriter, InheritedFileIsRewrittenFromTheStartAndCut)
{
    TempDir dir;
    const std::string path = dir.file("list.txt");
    ASSERT_TRUE(glent::test::writeFile(path, "a much longer old content\nsecond line\n"));
    CFileReader file;
    ASSERT_EQ(file.open(path.c_str(), true), nullptr);
    // No error does not yet mean the lock is held; the flag tells that, so both are checked.
    bool locked = false;
    ASSERT_EQ(file.lock(locked), nullptr);
    ASSERT_TRUE(locked);
    // Moves the file position to 1. If the writer went on from there, the old a would stay in
    // front of the new text.
    char first = 0;
    ASSERT_EQ(file.read(&first, 1), nullptr);

    CTextWriter writer;
    ASSERT_EQ(writer.inherit(file), nullptr);
    EXPECT_FALSE(file.isOpen());
    // The lock went over with the file.
    EXPECT_FALSE(glent::test::otherProcessCanLock(path));
    ASSERT_EQ(writer.write("new", true), nullptr);
    ASSERT_EQ(writer.close(true), nullptr);
    EXPECT_EQ(readFile(path), "new\n");
    EXPECT_TRUE(glent::test::otherProcessCanLock(path));
}

TEST(CTextWriter, ErrorsCarryTraceLines)
{
    TempDir dir;
    CTextWriter writer;
    const CErrorPtr err(writer.open(dir.file("missing/folder/x.txt").c_str()));
    const auto lines = errorLines(err.get());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unable to open file '" + dir.file("missing/folder/x.txt") + "' for rewriting (error 2).");
    EXPECT_EQ(lines[2].rfind("Core/CTextWriter( ", 0), 0u);

    // The destructor cannot report: a failed flush goes to the log.
    glent::test::LogCapture log;
    {
        // On Linux /dev/full opens normally but refuses data, so write succeeds by filling the
        // buffer and the failure comes at the destructor's flush.
        CTextWriter full;
        ASSERT_EQ(full.open("/dev/full"), nullptr);
        ASSERT_EQ(full.write("lost", false), nullptr);
    }
    EXPECT_NE(log.text().find("'/dev/full'"), std::string::npos);
    EXPECT_NE(log.text().find("Core/CTextWriter( "), std::string::npos);
}

} // namespace
