#include "Platform/LockFreeStack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace {

using kep::platform::LockFreeStack;

// A block as the pool would use it: the first 8 bytes are the stack's link.
struct alignas(16) Block {
    void* link;
    std::atomic<int> inUse;
    std::uint64_t id;
};

#if defined(GLENT_THREAD_SANITIZER)
constexpr int kStackOpsPerThread = 100'000; // the thread sanitizer is an order of magnitude slower
#else
constexpr int kStackOpsPerThread = 1'000'000;
#endif

TEST(LockFreeStackConcurrency, EightThreadsLoseAndDuplicateNothing)
{
    constexpr int kThreads = 8;
    constexpr int kBlocks = 64; // fewer blocks than threads x 8 keeps the head contended
    std::vector<Block> blocks(kBlocks);
    LockFreeStack stack;
    for (int i = 0; i < kBlocks; ++i) {
        blocks[i].inUse = 0;
        blocks[i].id = static_cast<std::uint64_t>(i);
        stack.push(&blocks[i]);
    }

    std::atomic<int> duplicates{0};
    std::atomic<long> pops{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            std::vector<Block*> held;
            for (int op = 0; op < kStackOpsPerThread; ++op) {
                // Alternate between holding up to two blocks and giving them back, so pushes and
                // pops interleave in every order.
                if (held.size() < 2 && (op & 1) == 0) {
                    if (auto* b = static_cast<Block*>(stack.pop())) {
                        if (b->inUse.exchange(1) != 0) {
                            duplicates.fetch_add(1);
                        }
                        held.push_back(b);
                        pops.fetch_add(1, std::memory_order_relaxed);
                    }
                } else if (!held.empty()) {
                    Block* b = held.back();
                    held.pop_back();
                    b->inUse.store(0);
                    stack.push(b);
                }
            }
            for (Block* b : held) {
                b->inUse.store(0);
                stack.push(b);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }

    EXPECT_EQ(duplicates.load(), 0);
    EXPECT_GT(pops.load(), kThreads * (kStackOpsPerThread / 4));
    std::set<std::uint64_t> seen;
    while (auto* b = static_cast<Block*>(stack.pop())) {
        EXPECT_TRUE(seen.insert(b->id).second) << "block " << b->id << " came back twice";
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kBlocks));
    EXPECT_TRUE(stack.empty());
}

} // namespace
