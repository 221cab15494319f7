// The host notice queue: first in, first out across the wrap of its cells, and a full queue drops
// and counts instead of waiting.

#include "Audio/VST/CHostNoticeQueue.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kep::CHostNotice;
using kep::CHostNoticeQueue;

TEST(CHostNoticeQueue, KeepsOrderAcrossLapsAndDropsWhenFull)
{
    auto queue = std::make_unique<CHostNoticeQueue>();
    CHostNotice out;
    EXPECT_FALSE(queue->pop(out));
    // Three laps of partial fills cross the end of the cell array.
    std::uint32_t next = 0;
    std::uint32_t expected = 0;
    for (int lap = 0; lap < 3; ++lap) {
        for (std::size_t i = 0; i < CHostNoticeQueue::kCapacity - 7; ++i, ++next) {
            ASSERT_TRUE(queue->push({CHostNotice::Kind::PerformEdit, next, next * 0.5}));
        }
        while (queue->pop(out)) {
            ASSERT_EQ(out.id, expected);
            ASSERT_EQ(out.value, expected * 0.5);
            ++expected;
        }
    }
    EXPECT_EQ(expected, next);
    EXPECT_EQ(queue->takeDropped(), 0u);

    for (std::size_t i = 0; i < CHostNoticeQueue::kCapacity; ++i) {
        ASSERT_TRUE(queue->push({CHostNotice::Kind::BeginEdit, 1, 0.}));
    }
    EXPECT_FALSE(queue->push({CHostNotice::Kind::EndEdit, 2, 0.}));
    EXPECT_FALSE(queue->push({CHostNotice::Kind::EndEdit, 3, 0.}));
    EXPECT_EQ(queue->takeDropped(), 2u);
    EXPECT_EQ(queue->takeDropped(), 0u);
    ASSERT_TRUE(queue->pop(out));
    EXPECT_EQ(out.kind, CHostNotice::Kind::BeginEdit);
    EXPECT_TRUE(queue->push({CHostNotice::Kind::EndEdit, 4, 0.})) << "a freed cell takes the next notice";
}

} // namespace
