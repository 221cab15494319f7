#include "Core/CObjectEventRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using kep::CObjectEventRegistry;

// Objects may be attached from several threads at once: every id is handed out exactly once.
TEST(CObjectEventRegistryConcurrency, ObjectIdsAreUniqueAcrossThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    auto* registry = new CObjectEventRegistry();
    std::vector<std::vector<std::int32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            taken[t].reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i) {
                taken[t].push_back(registry->takeObjectId());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<std::int32_t> all;
    for (const auto& ids : taken) {
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())); // each thread sees increasing ids
        all.insert(all.end(), ids.begin(), ids.end());
    }
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(all[i], static_cast<std::int32_t>(i));
    }
    EXPECT_EQ(registry->takeObjectId(), kThreads * kPerThread);
    delete registry;
}

} // namespace
