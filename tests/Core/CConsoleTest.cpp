/*
 * Checks where printed text goes: to a log file, to an installed console, to both or nowhere. The
 * path and the console are global state, so the helpers install them for a scope. The file is
 * emptied at the first write after the path is set or the console is reset, and later writes
 * append. The last test covers the timing report, which prints through the same route.
 */
#include "Core/CConsole.h"

#include "Core/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using glent::test::LogCapture;
using glent::test::TempDir;

// Keeps calls in order, with a clear recorded as "<clear>" between the texts.
class RecordingConsole : public kep::CConsole {
public:
    void clear() override { events.push_back("<clear>"); }
    void print(const char* text) override { events.emplace_back(text); }
    std::vector<std::string> events;
};

// Installs a console for the scope.
class ScopedConsole {
public:
    // Remembers the console that was installed before, so scopes can nest; the given one must
    // outlive the scope.
    explicit ScopedConsole(kep::CConsole* console) { previous_ = kep::setConsole(console); }
    ~ScopedConsole() { kep::setConsole(previous_); }

private:
    kep::CConsole* previous_ = nullptr;
};

TEST(ConsolePrint, WithoutSinksHasNoEffect)
{
    TempDir dir;
    kep::setLogPath(nullptr);
    kep::consolePrint("discarded", true);
    kep::consoleReset();
    kep::consolePrint("discarded", false);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ConsolePrint, FirstWriteEmptiesTheFileLaterWritesAppend)
{
    LogCapture log;
    glent::test::writeFile(log.path(), "left by an earlier run\n");
    kep::consolePrint("A", true);
    kep::consolePrint("B", true);
    EXPECT_EQ(log.text(), "A\nB\n");

    kep::consolePrint("no line feed", false);
    // Empty text with a line feed ends the line left open before it.
    kep::consolePrint("", true);
    EXPECT_EQ(log.text(), "A\nB\nno line feed\n");

    kep::consoleReset();
    kep::consolePrint("C", true);
    EXPECT_EQ(log.text(), "C\n");

    // Setting the path again (as a newly loaded module does) starts the file afresh as well.
    kep::setLogPath(log.path().c_str());
    kep::consolePrint("D", true);
    EXPECT_EQ(log.text(), "D\n");
}

TEST(ConsolePrint, ConsoleReceivesTextWithoutLineFeedsAndClears)
{
    LogCapture log;
    RecordingConsole console;
    {
        ScopedConsole installed(&console);
        kep::consolePrint("one", true);
        kep::consoleReset();
        kep::consolePrint("two", false);
    }
    kep::consolePrint("after uninstall", true);
    EXPECT_EQ(console.events, (std::vector<std::string>{"one", "<clear>", "two"}));
    // The reset emptied the file too, so "one" is gone; "two" had no line feed, so the next text
    // joins it.
    EXPECT_EQ(log.text(), "twoafter uninstall\n");
}

TEST(ConsolePrint, LeavesStandardErrorAlone)
{
    struct stat before = {};
    ASSERT_EQ(fstat(STDERR_FILENO, &before), 0);
    LogCapture log;
    kep::consolePrint("line", true);
    struct stat after = {};
    ASSERT_EQ(fstat(STDERR_FILENO, &after), 0);
    // The same device and inode mean that descriptor 2 still refers to the same file, so logging
    // did not redirect it.
    EXPECT_EQ(before.st_dev, after.st_dev);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(log.text(), "line\n");
}

TEST(ConsolePrint, UnopenableFileDiscardsLines)
{
    TempDir dir;
    const std::string path = dir.file("missing-folder/log.txt");
    // Accepted although the folder is missing: the file is not opened here, and a later print that
    // cannot open it drops its text.
    ASSERT_TRUE(kep::setLogPath(path.c_str()));
    kep::consolePrint("lost", true);
    kep::setLogPath(nullptr);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ConsolePrint, OverlongPathIsRefused)
{
    LogCapture log;
    // PATH_MAX counts the terminating zero, so this many characters are one too many.
    const std::string tooLong(PATH_MAX, 'x');
    EXPECT_FALSE(kep::setLogPath(tooLong.c_str()));
    kep::consolePrint("lost", true);
    // The refusal also ends logging to the earlier path: the line does not land in that file
    // either.
    EXPECT_EQ(log.text(), "");
}

TEST(PrintBench, FormatsSlotsThatHaveCallsLastSlotFirst)
{
    LogCapture log;
    // The fields are calls, total ticks and peak ticks. The report uses 3500000 ticks per
    // millisecond, so 7000000 ticks are 2.0 msec, or 1 ms for each of the two calls.
    kep::benchSlots[3] = {2, 7000000, 4000000};
    kep::benchSlots[7] = {1, 35000000000, 35000000000};
    kep::printBenchSlots();
    // The slots are global, so they are emptied for whatever prints them later; slot 3 then also
    // serves as the case without calls.
    kep::benchSlots[3] = {};
    kep::benchSlots[7] = {};
    kep::printBench(3); // no calls: nothing
    EXPECT_EQ(log.text(),
              "BENCH 7: 10000.0 msec,       1 calls, 10000.00000000 ms/call, 35000000000 tk/call, peak 35000000000 tk\n"
              "BENCH 3:    2.0 msec,       2 calls, 1.00000000 ms/call, 3500000 tk/call, peak 4000000 tk\n");
}

} // namespace
