#include "Core/CMemPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace kep;

#if defined(GLENT_THREAD_SANITIZER)
constexpr int kOpsPerThread = 40'000; // the thread sanitizer is an order of magnitude slower
#else
constexpr int kOpsPerThread = 400'000;
#endif

// Fills a block with words derived from its address and a stamp; a block handed to two owners at
// once, or changed while free, no longer matches.
void stamp(void* p, std::size_t bytes, std::uint64_t tag)
{
    auto* words = static_cast<std::uint64_t*>(p);
    for (std::size_t i = 0; i < bytes / 8; ++i) {
        words[i] = tag ^ (reinterpret_cast<std::uintptr_t>(p) + i);
    }
}

bool stampHolds(const void* p, std::size_t bytes, std::uint64_t tag)
{
    const auto* words = static_cast<const std::uint64_t*>(p);
    for (std::size_t i = 0; i < bytes / 8; ++i) {
        if (words[i] != (tag ^ (reinterpret_cast<std::uintptr_t>(p) + i))) {
            return false;
        }
    }
    return true;
}

struct Held {
    void* block;
    std::size_t bytes;
    std::uint64_t tag;
};

// Eight threads allocate, stamp, check and free blocks of a few classes (small, medium, large and
// system-heap sizes) and pass blocks to each other through shared slots, so blocks are freed by
// threads other than their allocator and new chunks are made under contention.
TEST(CMemPoolConcurrency, BlocksAreNeverSharedUnderConcurrentAllocAndFree)
{
    constexpr int kThreads = 8;
    constexpr int kSlots = 16;
    std::atomic<Held*> slots[kSlots] = {};
    std::atomic<int> corrupt{0};
    std::atomic<int> start{0};

    auto worker = [&](int t) {
        std::mt19937_64 rng(static_cast<std::uint64_t>(t) * 7919 + 1);
        const std::size_t sizes[] = {8, 16, 48, 200, 1000, 4080, 6000};
        std::vector<Held> mine;
        start.fetch_add(1);
        while (start.load() < kThreads) {
        }
        for (int op = 0; op < kOpsPerThread; ++op) {
            const auto r = rng();
            if (mine.size() < 32 && (r & 1) == 0) {
                const std::size_t bytes = sizes[(r >> 8) % 7];
                Held h{poolAllocBytes(bytes), bytes, rng()};
                stamp(h.block, h.bytes, h.tag);
                mine.push_back(h);
            } else if (!mine.empty()) {
                const std::size_t i = (r >> 16) % mine.size();
                Held h = mine[i];
                mine[i] = mine.back();
                mine.pop_back();
                if (!stampHolds(h.block, h.bytes, h.tag)) {
                    corrupt.fetch_add(1);
                }
                if ((r & 6) == 0) {
                    // Hand it over: the thread that takes it out of the slot frees it.
                    auto* record = new Held(h);
                    if (Held* previous = slots[(r >> 24) % kSlots].exchange(record)) {
                        if (!stampHolds(previous->block, previous->bytes, previous->tag)) {
                            corrupt.fetch_add(1);
                        }
                        poolFree(previous->block);
                        delete previous;
                    }
                } else {
                    poolFree(h.block);
                }
            }
        }
        for (const Held& h : mine) {
            if (!stampHolds(h.block, h.bytes, h.tag)) {
                corrupt.fetch_add(1);
            }
            poolFree(h.block);
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(worker, t);
    }
    for (auto& th : threads) {
        th.join();
    }
    for (auto& slot : slots) {
        if (Held* h = slot.exchange(nullptr)) {
            EXPECT_TRUE(stampHolds(h->block, h->bytes, h->tag));
            poolFree(h->block);
            delete h;
        }
    }
    EXPECT_EQ(corrupt.load(), 0);
}

// Many threads find one class's free list empty at once: every block handed out is distinct and
// carries the class byte.
TEST(CMemPoolConcurrency, SimultaneousChunkCreationHandsOutDistinctBlocks)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    CMemPool pool;
    poolInit(pool, 96, 5);
    std::vector<std::vector<void*>> got(kThreads);
    std::atomic<int> start{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.fetch_add(1);
            while (start.load() < kThreads) {
            }
            for (int i = 0; i < kPerThread; ++i) {
                void* b = pool.freeList.pop();
                got[static_cast<std::size_t>(t)].push_back(b != nullptr ? b : poolAlloc(pool));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    std::vector<void*> all;
    for (auto& v : got) {
        all.insert(all.end(), v.begin(), v.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    for (void* b : all) {
        EXPECT_EQ(poolClassByte(b), 5);
    }
    while (pool.freeList.pop() != nullptr) {
    }
    poolRelease(pool);
}

} // namespace
