/*
 * Checks the host's parameter change list, which hands out one queue per parameter id and keeps
 * each queue's points sorted by offset. Both have a fixed capacity, set at construction, and
 * refuse what goes beyond it. clear empties the list for the next use.
 */
#include "Vst3/hosting/ParameterChanges.h"

#include <gtest/gtest.h>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(ParameterChanges, QueuesKeepPointsInOffsetOrderWithinTheirRoom)
{
    // Two queues with room for three points each.
    auto changes = IPtr<ParameterChanges>::adopt(new ParameterChanges(2, 3));
    int32 index = -1;
    IParamValueQueue* gain = changes->addParameterData(5, index);
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changes->addParameterData(5, index), gain) << "one queue per parameter";
    ASSERT_NE(changes->addParameterData(6, index), nullptr);
    EXPECT_EQ(changes->addParameterData(7, index), nullptr) << "no room for a third queue";

    gain->addPoint(40, 0.4, index);
    gain->addPoint(10, 0.1, index);
    EXPECT_EQ(index, 0);
    // The queue holds 10 and 40; this replaces the point at 40 without using up the third place,
    // which 20 then takes.
    gain->addPoint(40, 0.5, index);
    EXPECT_EQ(gain->getPointCount(), 2) << "a second point at an offset replaces the first";
    gain->addPoint(20, 0.2, index);
    EXPECT_EQ(gain->addPoint(30, 0.3, index), kResultFalse) << "the queue is full";

    int32 offset = 0;
    ParamValue value = 0;
    std::vector<int32> offsets;
    for (int32 i = 0; i < gain->getPointCount(); ++i) {
        ASSERT_EQ(gain->getPoint(i, offset, value), kResultTrue);
        offsets.push_back(offset);
    }
    EXPECT_EQ(offsets, (std::vector<int32>{10, 20, 40}));
    EXPECT_EQ(gain->getPoint(3, offset, value), kResultFalse);

    changes->clear();
    EXPECT_EQ(changes->getParameterCount(), 0);
    EXPECT_EQ(changes->getParameterData(0), nullptr);
    IParamValueQueue* reused = changes->addParameterData(9, index);
    ASSERT_NE(reused, nullptr);
    // The queue carries the new id and none of the points that were added for 5, even when storage
    // is reused.
    EXPECT_EQ(reused->getParameterId(), 9u);
    EXPECT_EQ(reused->getPointCount(), 0);
}

} // namespace
