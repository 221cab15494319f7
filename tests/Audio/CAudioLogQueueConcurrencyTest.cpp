#include "Audio/CAudioLogQueue.h"

#include "Core/LogCapture.h"
#include "Platform/MainLoop.h"
#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace {

using kep::CAudioLogQueue;

// Two producers post numbered records while the main thread drains: each producer's records reach
// the log in its own order, every record is either written or counted as dropped, and posting never
// touches the system heap.
TEST(CAudioLogQueueConcurrency, TwoPostingThreadsKeepTheirOrderAndNeverAllocate)
{
    constexpr int kPerThread = 20000;
    glent::test::LogCapture log;
    auto queue = std::make_unique<CAudioLogQueue>();
    std::atomic<int> running{2};
    std::uint64_t allocations[2] = {};

    auto producer = [&](int id) {
        const char* text = id == 0 ? "A" : "B";
        const std::uint64_t before = glent::test::heapAllocationsOnThisThread();
        for (int i = 0; i < kPerThread; ++i) {
            queue->post(text, {static_cast<double>(i)});
            if (i % 64 == 0) {
                std::this_thread::yield();
            }
        }
        allocations[id] = glent::test::heapAllocationsOnThisThread() - before;
        running.fetch_sub(1);
    };
    std::thread a(producer, 0);
    std::thread b(producer, 1);
    int written = 0;
    while (running.load() > 0) {
        written += queue->drain();
    }
    a.join();
    b.join();
    written += queue->drain();

    const std::uint64_t probe = glent::test::heapAllocationsOnThisThread();
    ::operator delete(::operator new(16));
    ASSERT_EQ(glent::test::heapAllocationsOnThisThread(), probe + 1) << "the counter must see allocations";
    EXPECT_EQ(allocations[0], 0u);
    EXPECT_EQ(allocations[1], 0u);

    std::istringstream lines(log.text());
    std::string line;
    int last[2] = {-1, -1};
    int seen = 0;
    long long dropped = 0;
    while (std::getline(lines, line)) {
        if (line.starts_with("Audio log: ")) {
            dropped += std::stoll(line.substr(11));
            continue;
        }
        ASSERT_GE(line.size(), 3u) << line;
        const int id = line[0] == 'A' ? 0 : 1;
        const int n = std::stoi(line.substr(2));
        EXPECT_GT(n, last[id]) << line;
        last[id] = n;
        ++seen;
    }
    EXPECT_EQ(seen, written);
    EXPECT_EQ(seen + dropped, 2 * kPerThread);
}

// A drainer that sleeps whenever a drain leaves nothing, as the process's drain timer does, misses
// no post: each record, posted while the drainer may be falling asleep, wakes it or is seen by it,
// and reaches the log before the next is posted; posting allocates nothing.
TEST(CAudioLogQueueConcurrency, ADrainerThatSleepsWhenNothingWaitsMissesNoPost)
{
    constexpr int kRecords = 10000;
    glent::test::LogCapture log;
    auto queue = std::make_unique<CAudioLogQueue>();
    kep::platform::MainLoop loop;
    std::atomic<int> written{0};
    std::atomic<int> lost{-1};
    std::atomic<bool> done{false};
    kep::platform::MainLoop::TimerId timer = 0;
    timer = loop.addTimer(50'000, [&] {
        written.fetch_add(queue->drain());
        if (queue->sleepUntilPosted(loop)) {
            loop.pauseTimer(timer);
        }
    });
    std::uint64_t allocations = 0;
    std::thread producer([&] {
        const std::uint64_t before = glent::test::heapAllocationsOnThisThread();
        for (int i = 0; i < kRecords && lost.load() < 0; ++i) {
            queue->post("R", {static_cast<double>(i)});
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (written.load() <= i && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            if (written.load() <= i) {
                lost.store(i);
            }
        }
        allocations = glent::test::heapAllocationsOnThisThread() - before;
        done.store(true);
    });
    while (!done.load()) {
        if (loop.hasWorkNow()) {
            loop.pump();
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_EQ(lost.load(), -1) << "the record of this post never reached the log";
    EXPECT_EQ(written.load(), kRecords);
    EXPECT_EQ(allocations, 0u);
}

} // namespace
