/*
 * Checks the console window's line buffer, its use as the target of the global print functions,
 * and its life as a thread. The text read back has a carriage return after each line and one more
 * at the end, so an empty console gives "\r". One test swaps the console that the whole process
 * shares and has to put the previous one back before its own goes out of scope.
 */
#include "Core/CConsoleWindow.h"

#include "Core/TextTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kep;
using glent::test::lowBytes;

// Keeps the last window text it was shown.
class ShownConsole : public CConsoleWindow {
public:
    std::string shown;
    int shows = 0;

protected:
    void show(const CString& text) override
    {
        shown = lowBytes(text);
        ++shows;
    }
};

TEST(CConsoleWindow, KeepsTheLast250Lines)
{
    ShownConsole console;
    EXPECT_EQ(lowBytes(console.getText()), "\r");
    std::string expected;
    for (int i = 1; i <= 251; ++i) {
        console.print(("line " + std::to_string(i)).c_str());
        if (i >= 2) {
            expected += "line " + std::to_string(i) + "\r";
        }
    }
    expected += "\r";
    EXPECT_EQ(console.lineCount(), 250);
    EXPECT_EQ(lowBytes(console.getText()), expected);
    EXPECT_EQ(console.shown, expected);
    EXPECT_EQ(console.shows, 251);

    console.clear();
    EXPECT_EQ(console.lineCount(), 0);
    EXPECT_EQ(lowBytes(console.getText()), "\r");
}

TEST(CConsoleWindow, ReceivesTheLogWhenInstalled)
{
    CConsoleWindow console;
    CConsole* previous = setConsole(&console);
    consolePrint("first", true);
    consolePrint("second", false);
    consoleReset();
    consolePrint("third", true);
    setConsole(previous);
    // The reset dropped "first" and "second"; the second "\r" is the closing one.
    EXPECT_EQ(lowBytes(console.getText()), "third\r\r");
}

TEST(CConsoleWindow, ThreadRunsUntilStopped)
{
    auto* console = new CConsoleWindow();
    EXPECT_EQ(lowBytes(console->getName()), "console");
    ASSERT_EQ(console->runThread(false), nullptr);
    console->sendSignal();
    console->print("while running");
    console->stopThread();
    EXPECT_FALSE(console->isRunning());
    // Started again so that the delete below meets a running thread.
    ASSERT_EQ(console->runThread(false), nullptr);
    // Deleting through the console interface stops the thread and returns the pool block.
    CConsole* asConsole = console;
    delete asConsole;
}

} // namespace
