#include "Core/CProfilerList.h"

#include "Core/FileTestSupport.h"
#include "Core/StreamTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace kep;
using glent::test::readFile;
using glent::test::takeMessage;
using glent::test::TempDir;
using glent::test::writeFile;

std::string nameOf(const CProfilerList& list, std::int32_t number)
{
    const CString* name = list.nameOf(number);
    if (name == nullptr) {
        return "<none>";
    }
    CBuffer<char> bytes;
    encodeUtf8(bytes, *name);
    return std::string(bytes.data());
}

std::int32_t numberOf(const CProfilerList& list, const char* name)
{
    std::int32_t number = -99;
    return list.find(name, number) ? number : -99;
}

TEST(CProfilerList, ReadsAndWritesTheListBack)
{
    TempDir dir;
    const std::string path = dir.file("profiler.lst");
    ASSERT_TRUE(writeFile(path, "3;alpha\n7;beta\n"));
    CProfilerList list(path.c_str());
    ASSERT_EQ(list.open(0), nullptr);
    EXPECT_TRUE(list.isHeld());
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.highestNumber(), 7);
    EXPECT_EQ(numberOf(list, "alpha"), 3);
    EXPECT_EQ(nameOf(list, 7), "beta");
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_FALSE(list.isHeld());
    EXPECT_EQ(readFile(path), "3;alpha\n7;beta\n");
}

TEST(CProfilerList, LineFormatEdges)
{
    TempDir dir;
    const std::string path = dir.file("profiler.lst");
    // A repeated name takes the later number while both numbers stay; carriage returns and
    // indentation are dropped; empty lines hold nothing; a number without a name, a name whose
    // number does not parse (0) and fields after the second are kept as the format says; the last
    // line needs no line end; names are UTF-8.
    ASSERT_TRUE(writeFile(path, "3;alpha\r\n4;alpha\n\n  12\n;zero\n9;n;extra;more\n5;caf\xC3\xA9"));
    CProfilerList list(path.c_str());
    ASSERT_EQ(list.open(-1), nullptr);
    EXPECT_FALSE(list.isHeld());
    EXPECT_EQ(numberOf(list, "alpha"), 4);
    EXPECT_EQ(nameOf(list, 3), "alpha");
    EXPECT_EQ(nameOf(list, 12), "");
    EXPECT_EQ(nameOf(list, 0), "zero");
    EXPECT_EQ(nameOf(list, 9), "n");
    EXPECT_EQ(nameOf(list, 5), "caf\xC3\xA9");
    EXPECT_EQ(list.count(), 6);
    EXPECT_EQ(list.highestNumber(), 12);
    // Saving a shorter list over a longer file leaves nothing of the old one behind.
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_EQ(readFile(path), "0;zero\n3;alpha\n4;alpha\n5;caf\xC3\xA9\n9;n\n12;\n");

    // A later open starts afresh.
    ASSERT_TRUE(writeFile(path, "1;one\n"));
    ASSERT_EQ(list.open(-1), nullptr);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.highestNumber(), 1);
    EXPECT_EQ(numberOf(list, "alpha"), -99);
}

TEST(CProfilerList, NewNamesFollowTheHighestNumber)
{
    TempDir dir;
    const std::string path = dir.file("new.lst");
    CProfilerList list(path.c_str());
    ASSERT_EQ(list.open(0), nullptr); // a missing file is created
    EXPECT_EQ(list.highestNumber(), -1);
    std::int32_t number = -1;
    ASSERT_TRUE(list.add("first", number));
    EXPECT_EQ(number, 0);
    ASSERT_TRUE(list.add("second", number));
    EXPECT_EQ(number, 1);
    ASSERT_TRUE(list.add("first", number));
    EXPECT_EQ(number, 0);
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_EQ(readFile(path), "0;first\n1;second\n");

    ASSERT_TRUE(writeFile(path, "2147483647;last\n"));
    ASSERT_EQ(list.open(-1), nullptr);
    EXPECT_FALSE(list.add("beyond", number));
    EXPECT_TRUE(list.add("last", number));
    EXPECT_EQ(number, 2147483647);
}

TEST(CProfilerList, SaveWithoutHoldRewritesTheFile)
{
    TempDir dir;
    const std::string path = dir.file("p.lst");
    ASSERT_TRUE(writeFile(path, "1;a\n"));
    CProfilerList list(path.c_str());
    ASSERT_EQ(list.open(-1), nullptr);
    std::int32_t number = 0;
    ASSERT_TRUE(list.add("b", number));
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_EQ(readFile(path), "1;a\n2;b\n");

    CProfilerList unreachable(dir.file("no/such/folder/p.lst").c_str());
    const CErrorPtr err(unreachable.open(0));
    const auto lines = glent::test::errorLines(err.get());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back().rfind("Core/CProfilerList( ", 0), 0u);
    EXPECT_FALSE(unreachable.isHeld());
    EXPECT_NE(takeMessage(unreachable.save()), "");
}

// Another process holds the lock: the list waits for it, or fails, and never reads half a state.
TEST(CProfilerList, LockAgainstAnotherProcess)
{
    TempDir dir;
    const std::string path = dir.file("shared.lst");
    ASSERT_TRUE(writeFile(path, "1;a\n"));
    CProfilerList list(path.c_str());
    {
        glent::test::ChildLockHolder holder(path);
        ASSERT_TRUE(holder.held());
        EXPECT_EQ(takeMessage(list.open(0)), "File was not locked.");
        EXPECT_FALSE(list.isHeld());
        {
            const CErrorPtr timedOut(list.open(200));
            EXPECT_EQ(glent::test::messageOf(timedOut.get()), "Lock wait timeout after 0.200 seconds.");
            // The list adds one trace line of its own to the file's error.
            const auto lines = glent::test::errorLines(timedOut.get());
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& line) { return line.rfind("Core/CProfilerList( ", 0) == 0; }),
                      1);
        }
        EXPECT_FALSE(list.isHeld());
        EXPECT_EQ(list.count(), 0);

        // A waiting open gets the lock once the other process lets go.
        std::thread releaser([&holder] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            holder.release();
        });
        const auto start = std::chrono::steady_clock::now();
        const CErrorPtr err(list.open(10000));
        releaser.join();
        ASSERT_EQ(err, nullptr);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
        EXPECT_TRUE(list.isHeld());
        EXPECT_EQ(list.count(), 1);
    }
    // While the list holds the file, other processes cannot lock it; save lets them.
    EXPECT_FALSE(glent::test::otherProcessCanLock(path));
    std::int32_t number = 0;
    ASSERT_TRUE(list.add("b", number));
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_TRUE(glent::test::otherProcessCanLock(path));
    EXPECT_EQ(readFile(path), "1;a\n2;b\n");

    // A negative timeout releases the lock right after reading.
    ASSERT_EQ(list.open(-1), nullptr);
    EXPECT_TRUE(glent::test::otherProcessCanLock(path));
    // Destroying a list that holds the file releases it without saving.
    {
        CProfilerList held(path.c_str());
        ASSERT_EQ(held.open(0), nullptr);
        EXPECT_FALSE(glent::test::otherProcessCanLock(path));
    }
    EXPECT_TRUE(glent::test::otherProcessCanLock(path));
}

} // namespace
