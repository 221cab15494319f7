/*
 * Exercises the raw item buffer and the growth functions for capacities. A buffer has three
 * states: no storage at all, items in the room inside the object, or items in a pool block.
 * Resizing keeps the items and never goes back from a block to the inline room, while alloc picks
 * the place by size alone. Copies and moves are checked by where the data ends up as well as by
 * its content.
 */
#include "Core/CBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

using namespace kep;

// An item of any chosen size, for sizes that no built-in type has.
template <std::size_t Bytes>
struct Record {
    unsigned char bytes[Bytes];
};

// The count is 64 divided by the item size, rounded down, but at least 1: 24 bytes give 2, 40 give
// 1, and 72 still give 1 although such an item exceeds 64 bytes.
TEST(CBuffer, InlineRoomHoldsSixtyFourBytesOfItemsAndAtLeastOne)
{
    EXPECT_EQ(kBufferInlineItems<std::uint8_t>, 64);
    EXPECT_EQ(kBufferInlineItems<std::int32_t>, 16);
    EXPECT_EQ(kBufferInlineItems<void*>, 8);
    EXPECT_EQ(kBufferInlineItems<double>, 8);
    EXPECT_EQ(kBufferInlineItems<Record<16>>, 4);
    EXPECT_EQ(kBufferInlineItems<Record<24>>, 2);
    EXPECT_EQ(kBufferInlineItems<Record<32>>, 2);
    EXPECT_EQ(kBufferInlineItems<Record<40>>, 1);
    EXPECT_EQ(kBufferInlineItems<Record<56>>, 1);
    EXPECT_EQ(kBufferInlineItems<Record<72>>, 1);
}

TEST(CBuffer, GrowthRuleSequences)
{
    std::vector<std::int32_t> fromEmpty;
    for (std::int32_t c = 0; fromEmpty.size() < 13;) {
        c = arrayNextCapacity(c);
        fromEmpty.push_back(c);
    }
    EXPECT_EQ(fromEmpty, (std::vector<std::int32_t>{1, 2, 4, 7, 12, 20, 33, 54, 88, 144, 235, 382, 621}));
    // The next step depends on the current capacity alone, so starting at 8 gives a sequence of
    // its own: 14 follows 8, while the one from empty goes from 7 to 12.
    std::vector<std::int32_t> fromEight;
    for (std::int32_t c = 8; fromEight.size() < 5;) {
        c = arrayNextCapacity(c);
        fromEight.push_back(c);
    }
    EXPECT_EQ(fromEight, (std::vector<std::int32_t>{14, 23, 38, 62, 101}));
    EXPECT_EQ(arrayGrownCapacity(0, 0), 0);
    // The second argument is the count needed. The rule is stepped until it fits: 1, 2, 4, 7 for
    // five items, and no step at all if the capacity is already enough.
    EXPECT_EQ(arrayGrownCapacity(0, 5), 7);
    EXPECT_EQ(arrayGrownCapacity(8, 8), 8);
    EXPECT_EQ(arrayGrownCapacity(8, 9), 14);
}

TEST(CBuffer, NewBufferHasNoStorageAndResizeZeroUsesTheInlineRoom)
{
    CBuffer<int> b;
    EXPECT_EQ(b.size(), 0);
    EXPECT_EQ(b.data(), nullptr);
    // Even a size of 0 leaves the state without storage: from here on the data is the inline room.
    b.resize(0);
    EXPECT_EQ(b.size(), 0);
    EXPECT_TRUE(b.isInline());
}

TEST(CBuffer, ResizeMovesFromInlineRoomToPoolBlockKeepingTheItems)
{
    CBuffer<std::int32_t> b;
    // Sixteen items of 4 bytes fill the 64 bytes exactly; one more forces the move.
    b.resize(16);
    ASSERT_TRUE(b.isInline());
    for (int i = 0; i < 16; ++i) {
        b[i] = i * 3;
    }
    b.resize(17);
    EXPECT_FALSE(b.isInline());
    EXPECT_EQ(poolBlockSize(b.data()), 80u); // 68 bytes -> class 4
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(b[i], i * 3);
    }
}

TEST(CBuffer, ShrinkingAPoolBlockKeepsAPoolBlock)
{
    CBuffer<std::int32_t> b;
    b.resize(100);
    for (int i = 0; i < 100; ++i) {
        b[i] = i;
    }
    // Two items would fit inline, yet they stay in the pool, in a smaller block: 8 bytes take one
    // of 16.
    b.resize(2);
    EXPECT_FALSE(b.isInline());
    EXPECT_EQ(b.size(), 2);
    EXPECT_EQ(poolBlockSize(b.data()), 16u);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 1);
}

TEST(CBuffer, AllocDropsThePoolBlockForTheInlineRoomWhenItFits)
{
    CBuffer<std::uint8_t> b;
    b.alloc(5000);
    EXPECT_EQ(poolClassByte(b.data()), kLargeBlockClass);
    std::memset(b.data(), 7, 5000);
    // Unlike resize, alloc goes back to the inline room as soon as the size fits, with 64 bytes as
    // the last that does.
    b.alloc(64);
    EXPECT_TRUE(b.isInline());
    EXPECT_EQ(b.size(), 64);
    b.alloc(65);
    EXPECT_FALSE(b.isInline());
    // 65 bytes need the class of 80-byte blocks, the same one that 68 bytes take above.
    EXPECT_EQ(poolClassByte(b.data()), 4);
}

TEST(CBuffer, CopyHoldsExactlyTheSourceSize)
{
    // Item 1 is never written, so the checks leave it out.
    CBuffer<double> small;
    small.resize(3);
    small[0] = 1.5;
    small[2] = -2.0;
    CBuffer<double> smallCopy(small);
    EXPECT_TRUE(smallCopy.isInline());
    EXPECT_EQ(smallCopy.size(), 3);
    EXPECT_EQ(smallCopy[0], 1.5);
    EXPECT_EQ(smallCopy[2], -2.0);

    CBuffer<double> big;
    big.resize(3);
    big.resize(40); // a pool block, from the inline room
    for (int i = 0; i < 40; ++i) {
        big[i] = i;
    }
    CBuffer<double> bigCopy(big);
    EXPECT_FALSE(bigCopy.isInline());
    EXPECT_NE(bigCopy.data(), big.data());
    EXPECT_EQ(bigCopy.size(), 40);
    EXPECT_EQ(std::memcmp(bigCopy.data(), big.data(), 40 * sizeof(double)), 0);

    bigCopy = smallCopy; // gives the pool block back
    EXPECT_TRUE(bigCopy.isInline());
    EXPECT_EQ(bigCopy[2], -2.0);

    // A buffer that never had storage copies to the same state, not to an empty inline one.
    CBuffer<double> never;
    CBuffer<double> neverCopy(never);
    EXPECT_EQ(neverCopy.data(), nullptr);
}

TEST(CBuffer, MoveTakesThePoolBlockOrCopiesTheInlineItems)
{
    CBuffer<std::uint8_t> big;
    big.alloc(300);
    big[299] = 9;
    const std::uint8_t* block = big.data();
    CBuffer<std::uint8_t> moved(std::move(big));
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(moved[299], 9);
    // After giving up its block the source is back in the state of a new buffer.
    EXPECT_EQ(big.size(), 0);
    EXPECT_EQ(big.data(), nullptr);

    CBuffer<std::uint8_t> small;
    small.alloc(4);
    std::memcpy(small.data(), "abcd", 4);
    CBuffer<std::uint8_t> target;
    target.alloc(1000);
    // Inline items lie inside the source object and cannot be handed over, so they are copied, and
    // the target's 1000-byte block gives way to its inline room.
    target = std::move(small);
    EXPECT_TRUE(target.isInline());
    EXPECT_EQ(std::memcmp(target.data(), "abcd", 4), 0);
    EXPECT_EQ(small.data(), nullptr);
}

TEST(CBuffer, CustomInlineRoom)
{
    // The second parameter counts items, not bytes: 12 replaces the 16 that 4-byte items get by
    // default.
    CBuffer<std::int32_t, 12> program;
    program.resize(12);
    EXPECT_TRUE(program.isInline());
    program.resize(13);
    EXPECT_FALSE(program.isInline());
    program.alloc(12);
    EXPECT_TRUE(program.isInline());
}

} // namespace
