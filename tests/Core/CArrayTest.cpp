/*
 * Exercises the growing array through its public calls: adding, clearing, inserting, removing,
 * resizing and copying. Capacity moves along the growth rule's steps, and storage starts inside
 * the object and moves to a pool block once the next step no longer fits there. Most tests
 * therefore watch the count, the capacity and the address of the storage together. Nothing here
 * gives storage back: clearing, removing and lowering the count leave the capacity as it was.
 */
#include "Core/CArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace {

using namespace kep;

TEST(CArray, CapacityFollowsTheGrowthRuleFromTheInlineRoomToAPoolBlock)
{
    CArray<void*> a;
    EXPECT_EQ(a.capacity(), 0);
    std::vector<std::int32_t> capacities;
    std::vector<bool> inlineAfterAdd;
    for (std::intptr_t i = 0; i < 40; ++i) {
        const std::int32_t before = a.capacity();
        // The pointers are plain numbers from 1 to 40, compared but never dereferenced.
        a.add(reinterpret_cast<void*>(i + 1));
        if (a.capacity() != before) {
            capacities.push_back(a.capacity());
            inlineAfterAdd.push_back(a.isInline());
        }
    }
    EXPECT_EQ(capacities, (std::vector<std::int32_t>{1, 2, 4, 7, 12, 20, 33, 54}));
    // Eight pointers fit inline, but the step after 7 is 12: the move to a pool block copies 7.
    EXPECT_EQ(inlineAfterAdd, (std::vector<bool>{true, true, true, true, false, false, false, false}));
    for (std::intptr_t i = 0; i < 40; ++i) {
        EXPECT_EQ(a[static_cast<std::int32_t>(i)], reinterpret_cast<void*>(i + 1));
    }
}

TEST(CArray, MoveFromInlineRoomCopiesTheSevenItems)
{
    CArray<std::intptr_t> a;
    for (int i = 0; i < 7; ++i) {
        a.add(100 + i);
    }
    const std::intptr_t* inlineData = a.data();
    a.add(107);
    EXPECT_NE(a.data(), inlineData);
    EXPECT_EQ(a.capacity(), 12);
    // Twelve items of 8 bytes need 96 bytes, which is exactly the size of the block.
    EXPECT_EQ(poolBlockSize(a.data()), 96u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a[i], 100 + i);
    }
}

TEST(CArray, ClearKeepsTheCapacityAndTheStorage)
{
    CArray<int> a;
    for (int i = 0; i < 30; ++i) {
        a.add(i);
    }
    const int* storage = a.data();
    const std::int32_t capacity = a.capacity();
    a.clear();
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.capacity(), capacity);
    // Thirty adds left a capacity of 33, so 33 items go back in without a move; the 34th add has
    // to grow.
    for (int i = 0; i < capacity; ++i) {
        a.add(i);
    }
    EXPECT_EQ(a.data(), storage);
    a.add(0);
    EXPECT_NE(a.capacity(), capacity);
}

TEST(CArray, AddOfAnItemFromTheSameArrayAtGrowthKeepsItsValue)
{
    CArray<std::int64_t> a;
    for (int i = 0; i < 12; ++i) {
        a.add(1000 + i);
    }
    ASSERT_EQ(a.count(), a.capacity()); // the next add moves the storage
    // The argument is an item of the array itself, so its value must survive the replacement of
    // the storage it sits in.
    a.add(a[3]);
    EXPECT_EQ(a[12], 1003);
}

TEST(CArray, InsertAndRemoveShiftTheLaterItems)
{
    CArray<int> a;
    for (int i : {1, 2, 4}) {
        a.add(i);
    }
    a.insertAt(2, 3);
    a.insertAt(0, 0);
    // An index equal to the count is valid and appends.
    a.insertAt(5, 5);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    a.removeAt(0);
    // Each index counts in the already shifted array: 1 2 3 4 5 loses its 3 here, then 1 2 4 5
    // loses its 5.
    a.removeAt(2);
    a.removeAt(3);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(a.capacity(), 7);

    // Several slots at once, past the capacity: the later items keep their order.
    int* slots = a.insertSlots(1, 6);
    std::iota(slots, slots + 6, 10);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 10, 11, 12, 13, 14, 15, 2, 4}));
    a.insertSlots(9, 1)[0] = 9;
    EXPECT_EQ(a[9], 9);
}

TEST(CArray, SetCountGrowsByTheRuleAndShrinksWithoutFreeing)
{
    CArray<int> a;
    a.setCount(13);
    EXPECT_EQ(a.count(), 13);
    // The steps 1, 2, 4, 7, 12, 20 are walked until 13 fits, so the capacity is 20 and not 13.
    EXPECT_EQ(a.capacity(), 20);
    a.setCount(2);
    EXPECT_EQ(a.count(), 2);
    EXPECT_EQ(a.capacity(), 20);
}

TEST(CArray, CopyHoldsExactlyTheItems)
{
    CArray<int> a;
    for (int i = 0; i < 25; ++i) {
        a.add(i * i);
    }
    CArray<int> b(a);
    EXPECT_EQ(b.count(), 25);
    // The source grew to 33 by the rule, while the copy takes just the 25 it needs.
    EXPECT_EQ(b.capacity(), 25);
    EXPECT_EQ(std::vector<int>(b.begin(), b.end()), std::vector<int>(a.begin(), a.end()));
    b[0] = -1;
    EXPECT_EQ(a[0], 0);

    CArray<int> c;
    // The target already holds an item, so the assignment has to replace content and not merely
    // fill an empty array.
    c.add(5);
    c = a;
    EXPECT_EQ(std::vector<int>(c.begin(), c.end()), std::vector<int>(a.begin(), a.end()));
    c = CArray<int>();
    EXPECT_EQ(c.count(), 0);
}

} // namespace
