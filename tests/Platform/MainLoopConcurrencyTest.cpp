#include "Platform/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using kep::platform::MainLoop;

TEST(MainLoopConcurrency, CallsPostedFromFourThreadsRunOnceInOrderOnThePumpingThread)
{
    constexpr int kThreads = 4;
    constexpr int kCallsPerThread = 20'000;
    MainLoop loop;
    std::vector<std::vector<int>> received(kThreads); // touched only on the pumping thread
    std::atomic<int> wrongThread{0};
    std::atomic<int> producersDone{0};
    const auto pumpThread = std::this_thread::get_id();

    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kCallsPerThread; ++i) {
                loop.post([&, t, i] {
                    if (std::this_thread::get_id() != pumpThread) {
                        wrongThread.fetch_add(1);
                    }
                    received[t].push_back(i);
                });
            }
            producersDone.fetch_add(1);
        });
    }
    while (producersDone.load() < kThreads) {
        loop.pump();
    }
    for (auto& p : producers) {
        p.join();
    }
    loop.pump();

    EXPECT_EQ(wrongThread.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(received[t].size(), static_cast<std::size_t>(kCallsPerThread)) << "thread " << t;
        for (int i = 0; i < kCallsPerThread; ++i) {
            ASSERT_EQ(received[t][i], i) << "thread " << t << " out of order";
        }
    }
}

} // namespace
