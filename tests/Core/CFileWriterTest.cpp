#include "Core/CFileWriter.h"

#include "Core/StreamTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace kep;
using glent::test::takeMessage;
using glent::test::TempDir;

TEST(CFileWriter, RewritingEmptiesAndAppendingAdds)
{
    struct Case {
        bool append;
        const char* expected;
    } cases[] = {{false, "new"}, {true, "old contentnew"}};
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("f.txt");
        ASSERT_TRUE(glent::test::writeFile(path, "old content"));
        CFileWriter writer;
        ASSERT_EQ(writer.open(path.c_str(), c.append), nullptr);
        ASSERT_EQ(writer.write("new", 3), nullptr);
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
    EXPECT_EQ(takeMessage(writer.open((dir.path() + "\\missing\\f.txt").c_str(), true)),
              "Unable to open file '" + path + "' for appending (error 2).");
    EXPECT_FALSE(writer.isOpen());
    EXPECT_NE(takeMessage(writer.write("x", 1)), "");
}

TEST(CFileWriter, WriteErrorsCarryErrno)
{
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    CFileWriter writer;
    ASSERT_EQ(writer.open("/dev/full"), nullptr);
    EXPECT_EQ(takeMessage(writer.write("abc", 3)), "Unable to write to file '/dev/full' (error 28).");
}

TEST(CFileWriter, TextAndStringsGoThroughTheDefaultEncoders)
{
    TempDir dir;
    const std::string path = dir.file("t.bin");
    {
        CFileWriter writer;
        ASSERT_EQ(writer.open(path.c_str()), nullptr);
        ASSERT_EQ(writer.writeText("\xE9t\xE9", true), nullptr);
        ASSERT_EQ(writer.writeString(CString("ab")), nullptr);
    } // the destructor closes
    EXPECT_EQ(glent::test::readFile(path), std::string("\xC3\xA9t\xC3\xA9\0\x02\0\0\0ab", 12));
}

} // namespace
