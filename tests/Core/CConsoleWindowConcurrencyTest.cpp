#include "Core/CConsoleWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kep;

// The text of line i of writer t.
std::string lineText(int t, int i)
{
    std::string text = "t";
    text += std::to_string(t);
    text += ' ';
    text += std::to_string(i);
    return text;
}

// Log lines from several threads, a reader of the window text and the console's own thread at
// once: the console ends with exactly 250 whole lines, all of them lines that were logged.
TEST(CConsoleWindowConcurrency, PrintsFromManyThreads)
{
    CConsoleWindow console;
    ASSERT_EQ(console.runThread(false), nullptr);
    CConsole* previous = setConsole(&console);
    constexpr int kThreads = 4;
    constexpr int kLines = 400;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            const CString text = console.getText();
            EXPECT_LE(console.lineCount(), CConsoleWindow::kMaxLines);
            EXPECT_EQ(text.charAt(text.length() - 1), U'\r');
            console.sendSignal();
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                consolePrint(lineText(t, i).c_str(), true);
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    done = true;
    reader.join();
    setConsole(previous);

    std::set<std::string> logged;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kLines; ++i) {
            logged.insert(lineText(t, i));
        }
    }
    const CString text = console.getText();
    std::istringstream in(std::string(text.data8(), static_cast<std::size_t>(text.length())));
    std::vector<int> lastOfThread(kThreads, -1);
    std::string line;
    std::string lastLine;
    int lines = 0;
    while (std::getline(in, line, '\r') && !line.empty()) {
        ASSERT_EQ(logged.count(line), 1u) << line;
        // Each thread's lines stay in the order it logged them.
        const int t = line[1] - '0';
        const int i = std::stoi(line.substr(3));
        EXPECT_GT(i, lastOfThread[t]) << line;
        lastOfThread[t] = i;
        lastLine = line;
        ++lines;
    }
    EXPECT_EQ(lines, CConsoleWindow::kMaxLines);
    // The line logged last is some thread's last one.
    EXPECT_EQ(lastLine.substr(lastLine.find(' ') + 1), std::to_string(kLines - 1));
}

} // namespace
