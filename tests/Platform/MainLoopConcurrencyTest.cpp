#include "Platform/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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

// A loop made on another thread counts that thread as its own until the first pump. That thread's
// posts and the first pump of the thread that turns the loop are ordered by nothing (a host's UI
// thread starts turning when it will): they share no unsynchronised state (ThreadSanitizer watches
// this), and every call runs.
TEST(MainLoopConcurrency, PostsFromTheThreadThatMadeTheLoopRunWhenAnotherThreadTurnsIt)
{
    constexpr int kCalls = 1000;
    std::unique_ptr<MainLoop> loop;
    std::atomic<bool> made{false};
    // Relaxed on both sides: it orders nothing, so the posts and the first pump stay unordered.
    std::atomic<int> postsMade{0};
    int ran = 0; // touched only on the pumping thread
    std::thread maker([&] {
        loop = std::make_unique<MainLoop>();
        made.store(true, std::memory_order_release);
        for (int i = 0; i < kCalls; ++i) {
            loop->post([&ran] { ++ran; });
            postsMade.store(i + 1, std::memory_order_relaxed);
        }
    });
    while (!made.load(std::memory_order_acquire)) {
        std::this_thread::yield();
    }
    while (postsMade.load(std::memory_order_relaxed) < kCalls / 2) {
        std::this_thread::yield();
    }
    loop->pump();
    maker.join();
    loop->pump();
    EXPECT_EQ(ran, kCalls);
}

// The hook's context lives on the stack of this test; after removeWakeHook returns nothing may
// touch it, however hard other threads post (ThreadSanitizer and AddressSanitizer watch this).
TEST(MainLoopConcurrency, WakeHookSeesEveryPostAndIsNeverCalledAfterItsRemoval)
{
    struct Counter {
        std::atomic<int> calls{0};
        std::atomic<bool> removed{false};
        std::atomic<int> lateCalls{0};
    };
    auto hook = [](void* context) noexcept {
        auto* counter = static_cast<Counter*>(context);
        counter->calls.fetch_add(1);
        if (counter->removed.load()) {
            counter->lateCalls.fetch_add(1);
        }
    };
    MainLoop loop;
    auto counter = std::make_unique<Counter>();
    ASSERT_TRUE(loop.addWakeHook(hook, counter.get()));
    loop.post([] {});
    EXPECT_EQ(counter->calls.load(), 1);

    // Each producer posts a bounded number of calls: three unbounded producers outpace the one
    // pumping thread, and each turn would then take a longer backlog than the one before.
    std::atomic<bool> stop{false};
    std::vector<std::thread> producers;
    for (int t = 0; t < 3; ++t) {
        producers.emplace_back([&] {
            for (int i = 0; i < 20000 && !stop.load(); ++i) {
                loop.post([] {});
            }
        });
    }
    while (counter->calls.load() < 1000) {
        loop.pump();
    }
    loop.removeWakeHook(hook, counter.get());
    counter->removed.store(true);
    const int lateCalls = counter->lateCalls.load();
    counter.reset();
    for (int i = 0; i < 100; ++i) {
        loop.pump();
    }
    stop.store(true);
    for (auto& p : producers) {
        p.join();
    }
    loop.pump();
    EXPECT_EQ(lateCalls, 0);
}

} // namespace
