// Seeds drawn on several threads at once are all different.

#include "Audio/Processes/CInstanceSeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using kep::CInstanceSeed;

// Four threads each draw 20000 seeds into a vector of their own, and the merged, sorted draws must
// be exactly the run of numbers after the restart value.
TEST(InstanceSeedConcurrency, ThreadsDrawingAtOnceNeverGetTheSameSeed)
{
    constexpr int kThreads = 4;
    constexpr int kDraws = 20000;
    CInstanceSeed::restartAt(5000);
    // Sized before any thread starts, so the outer vector does not reallocate while the threads
    // write to their own elements.
    std::vector<std::vector<std::uint64_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&drawn, t] {
            drawn[t].reserve(kDraws);
            for (int i = 0; i < kDraws; ++i) {
                drawn[t].push_back(CInstanceSeed::draw());
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::vector<std::uint64_t> all;
    for (const auto& d : drawn) {
        all.insert(all.end(), d.begin(), d.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kDraws));
    EXPECT_EQ(all.front(), 5001u);
    EXPECT_EQ(all.back(), 5000u + kThreads * kDraws) << "every value drawn once: none lost, none twice";
    // With 80000 values between 5001 and 85000 and no equal neighbours, no number is missing.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

} // namespace
