/*
 * Checks that CPagedArray allocates storage in pages of 2048 items and that growing it never moves
 * an item. Callers may therefore keep pointers to items while the array grows, which a contiguous
 * array could not offer.
 */
#include "Core/CPagedArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace kep;

// A record of the size the drawing code keeps in its paged array (nine words).
struct PagedRecord {
    std::int64_t words[9];
};

TEST(CPagedArray, GrowsAndShrinksInWholePagesOfLargeBlocks)
{
    CPagedArray<PagedRecord> a;
    EXPECT_EQ(a.capacity(), 0);
    a.setCount(1);
    EXPECT_EQ(a.pageCount(), 1);
    EXPECT_EQ(a.capacity(), 2048);
    EXPECT_EQ(poolClassByte(&a[0]), kLargeBlockClass);
    // One page is a single block of 2048 * 72 = 147456 bytes that starts at its first item.
    EXPECT_EQ(poolBlockSize(&a[0]), 2048 * sizeof(PagedRecord));
    a.setCount(2048);
    EXPECT_EQ(a.pageCount(), 1);
    a.setCount(2049);
    EXPECT_EQ(a.pageCount(), 2);
    EXPECT_EQ(a.capacity(), 4096);
    a.setCount(0);
    EXPECT_EQ(a.pageCount(), 0);
    EXPECT_EQ(a.capacity(), 0);
}

TEST(CPagedArray, ItemsKeepTheirAddressAndContentAsTheArrayGrowsOneItemAtATime)
{
    CPagedArray<PagedRecord> a;
    std::vector<const PagedRecord*> addresses;
    // Grown as its user does (capacity + 1 at a time), past the page table's inline room of 8.
    while (a.pageCount() < 20) {
        const std::int32_t first = a.capacity();
        a.setCount(first + 1);
        EXPECT_EQ(a.capacity(), first + 2048);
        // The whole new page is filled, although the count covers just its first item. The first
        // and last words are marked, so overlapping records would spoil each other's values.
        for (std::int32_t i = first; i < a.capacity(); ++i) {
            a[i].words[0] = i;
            a[i].words[8] = -i;
        }
        addresses.push_back(&a[first]);
        for (std::int32_t page = 0; page < a.pageCount(); ++page) {
            ASSERT_EQ(&a[page * 2048], addresses[static_cast<std::size_t>(page)]);
        }
    }
    // The step of 97 shares no factor with 2048, so the samples fall on changing offsets within
    // the pages.
    for (std::int32_t i = 0; i < a.capacity(); i += 97) {
        EXPECT_EQ(a[i].words[0], i);
        EXPECT_EQ(a[i].words[8], -i);
        EXPECT_EQ(&a[i], addresses[static_cast<std::size_t>(i / 2048)] + i % 2048);
    }
    // 6139 items still need three pages, so item 4103 on the third page keeps its address and
    // value.
    a.setCount(3 * 2048 - 5);
    EXPECT_EQ(a.pageCount(), 3);
    EXPECT_EQ(&a[2 * 2048], addresses[2]);
    EXPECT_EQ(a[2 * 2048 + 7].words[0], 2 * 2048 + 7);
}

} // namespace
