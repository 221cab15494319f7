// The brush cache shared by drawing threads: racing first requests of the same diameters build one
// brush each, and every thread strokes with a complete one.

#include "Other/CBrushCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace kep;

TEST(CBrushCacheConcurrency, RacingRequestsShareOneBrushPerDiameter)
{
    for (int round = 0; round < 10; ++round) {
        CBrushCache cache;
        constexpr int kThreads = 6;
        const double diameters[] = {1.5, 2.0, 3.0, 4.25};
        std::atomic<int> ready{0};
        std::vector<std::vector<CBrush*>> results(kThreads);
        std::vector<int> sums(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                }
                for (int i = 0; i < 4; ++i) {
                    CBrush* brush = cache.getBrush(diameters[(i + t) % 4]);
                    results[static_cast<std::size_t>(t)].push_back(brush);
                    // Read the whole table, as a stroke would.
                    for (std::int32_t k = 0; k < brush->tableLength(); ++k) {
                        sums[static_cast<std::size_t>(t)] += brush->table()[k];
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(cache.count(), 4);
        for (int t = 0; t < kThreads; ++t) {
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(results[static_cast<std::size_t>(t)][static_cast<std::size_t>(i)],
                          cache.getBrush(diameters[(i + t) % 4]));
            }
            EXPECT_EQ(sums[static_cast<std::size_t>(t)], sums[0]);
        }
    }
}

} // namespace
