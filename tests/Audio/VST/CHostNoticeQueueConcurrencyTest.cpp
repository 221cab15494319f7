// Several threads queue host notices while the main thread takes them: nothing is lost or
// duplicated, and each thread's notices arrive in the order it queued them.

#include "Audio/VST/CHostNoticeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using kep::CHostNotice;
using kep::CHostNoticeQueue;

TEST(CHostNoticeQueueConcurrency, ProducersAndOneConsumerLoseNothing)
{
    constexpr int kProducers = 4;
    constexpr std::uint32_t kEach = 20000;
    auto queue = std::make_unique<CHostNoticeQueue>();
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (std::uint32_t i = 0; i < kEach; ++i) {
                const CHostNotice notice{CHostNotice::Kind::PerformEdit, static_cast<std::uint32_t>(p), double(i)};
                while (!queue->push(notice)) {
                    std::this_thread::yield();
                }
            }
            done.fetch_add(1);
        });
    }
    std::vector<double> last(kProducers, -1.0);
    std::uint64_t received = 0;
    CHostNotice out;
    for (bool finished = false;;) {
        if (queue->pop(out)) {
            ASSERT_LT(out.id, static_cast<std::uint32_t>(kProducers));
            ASSERT_EQ(out.value, last[out.id] + 1.0) << "producer " << out.id;
            last[out.id] = out.value;
            ++received;
        } else if (finished) {
            break; // every push had completed before this empty look
        } else {
            finished = done.load() == kProducers;
            std::this_thread::yield();
        }
    }
    for (std::thread& t : producers) t.join();
    EXPECT_EQ(received, std::uint64_t(kProducers) * kEach);
}

} // namespace
