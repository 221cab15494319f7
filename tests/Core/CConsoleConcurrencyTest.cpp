/*
 * Prints numbered lines from six threads into one log file, then counts the lines found there.
 * Since each expected line is unique, a torn, lost or repeated one shows up in the counts.
 */
#include "Core/CConsole.h"

#include "Core/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lines logged from several threads at once arrive whole, each exactly once.
TEST(ConsolePrintConcurrency, LinesFromManyThreadsNeverInterleave)
{
    glent::test::LogCapture log;
    constexpr int kThreads = 6;
    constexpr int kLines = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Length and letter differ per thread, so a mix of two threads' text matches no
            // expected line.
            const std::string padding(40 + 13 * t, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i) {
                const std::string line = "thread " + std::to_string(t) + " line " + std::to_string(i) + " " + padding;
                kep::consolePrint(line.c_str(), true);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }

    std::map<std::string, int> seen;
    std::istringstream in(log.text());
    for (std::string line; std::getline(in, line);) {
        ++seen[line];
    }
    // 6 * 300 = 1800 different lines; together with the count of 1 for each expected line this
    // leaves no room for strangers.
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kLines));
    for (int t = 0; t < kThreads; ++t) {
        const std::string padding(40 + 13 * t, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) {
            EXPECT_EQ(seen["thread " + std::to_string(t) + " line " + std::to_string(i) + " " + padding], 1);
        }
    }
}

} // namespace
