#include "Core/CMemPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace kep;

std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(CMemPool, RequestSizesMapToTheirClasses)
{
    struct Case {
        std::size_t request;
        int classByte;
        std::size_t usable;
    };
    const Case cases[] = {
        {0, 0, 16}, {1, 0, 16}, {16, 0, 16}, {17, 1, 32}, {32, 1, 32}, {33, 2, 48},
        {4079, 254, 4080}, {4080, 254, 4080}, {4081, 255, 4081}, {100'000, 255, 100'000},
    };
    for (const Case& c : cases) {
        void* p = poolAllocBytes(c.request);
        EXPECT_EQ(poolClassByte(p), c.classByte) << c.request;
        EXPECT_EQ(poolBlockSize(p), c.usable) << c.request;
        EXPECT_EQ(address(p) % 16, 0u) << c.request;
        std::memset(p, 0xAB, c.usable); // the whole usable size is ours to write
        poolFree(p);
    }
}

// Sizes of successive chunks of one class, made by draining the free list after each slow-path
// allocation (a private record, so other tests' blocks do not interfere).
std::vector<std::uint64_t> chunkSizes(std::size_t blockSize, std::uint8_t classIndex, int chunks)
{
    CMemPool pool;
    poolInit(pool, blockSize, classIndex);
    std::vector<std::uint64_t> sizes;
    for (int i = 0; i < chunks; ++i) {
        void* first = poolAlloc(pool);
        EXPECT_EQ(poolClassByte(first), classIndex);
        std::uint64_t count = 1;
        while (void* b = pool.freeList.pop()) {
            EXPECT_EQ(poolClassByte(b), classIndex);
            EXPECT_EQ(address(b) % 16, 0u);
            ++count;
        }
        sizes.push_back(count);
    }
    poolRelease(pool);
    EXPECT_EQ(pool.chunks, nullptr);
    return sizes;
}

TEST(CMemPool, ChunksGrowByFiveEighthsUntilTheirClassCap)
{
    EXPECT_EQ(chunkSizes(16, 0, 14),
              (std::vector<std::uint64_t>{4, 6, 9, 14, 22, 35, 56, 91, 147, 238, 386, 627, 627, 627}));
    EXPECT_EQ(chunkSizes(240, 14, 12),
              (std::vector<std::uint64_t>{4, 6, 9, 14, 22, 35, 56, 91, 147, 238, 386, 386}));
    EXPECT_EQ(chunkSizes(496, 30, 9), (std::vector<std::uint64_t>{4, 6, 9, 14, 22, 35, 56, 91, 91}));
    EXPECT_EQ(chunkSizes(4080, 254, 9), (std::vector<std::uint64_t>{4, 6, 9, 14, 22, 35, 56, 56, 56}));
}

TEST(CMemPool, FirstChunkHandsOutBlockOneThenTheHighestBlock)
{
    CMemPool pool;
    poolInit(pool, 16, 0);
    EXPECT_EQ(pool.stride, 32u);
    EXPECT_EQ(pool.cap, 512u);
    void* first = poolAlloc(pool);
    EXPECT_EQ(pool.blocksPerChunk, 6u);
    // The chunk's first 8 bytes link to the previous chunk (none); block 1 starts at
    // (chunk + 25) rounded down to 16, the others follow at the stride.
    EXPECT_EQ(*static_cast<void**>(pool.chunks), nullptr);
    EXPECT_EQ(address(first), (address(pool.chunks) + 25) & ~std::uintptr_t{15});
    EXPECT_EQ(address(pool.freeList.pop()), address(first) + 3 * 32);
    EXPECT_EQ(address(pool.freeList.pop()), address(first) + 2 * 32);
    EXPECT_EQ(address(pool.freeList.pop()), address(first) + 1 * 32);
    EXPECT_EQ(pool.freeList.pop(), nullptr);
    poolRelease(pool);
}

TEST(CMemPool, LastFreedBlockIsFirstReused)
{
    void* a = poolAllocBytes(64);
    void* b = poolAllocBytes(64);
    poolFree(a);
    poolFree(b);
    EXPECT_EQ(poolAllocBytes(64), b);
    EXPECT_EQ(poolAllocBytes(64), a);
    poolFree(a);
    poolFree(b);
}

// Start-up must not strand what was allocated before it: chunks made and blocks freed earlier stay
// with their record (a lost chunk is a leak for the life of the host).
TEST(CMemPool, StartUpKeepsBlocksAllocatedBeforeIt)
{
    void* early = poolAllocBytes(200);
    CMemPool& record = memPools[poolClassOf(200)];
    void* const chunks = record.chunks;
    ASSERT_NE(chunks, nullptr);
    poolFree(early);
    poolSetUp();
    EXPECT_EQ(record.chunks, chunks);
    EXPECT_EQ(poolAllocBytes(200), early);
    poolFree(early);
}

// Header bytes of a large block are poisoned in AddressSanitizer builds; the test reads them as
// the pool does.
GLENT_NO_SANITIZE_ADDRESS std::uint8_t headerByte(const std::uint8_t* block, int offset)
{
    return block[offset];
}

TEST(CMemPool, LargeBlockHeaderLocatesTheSystemAllocation)
{
    for (std::size_t n : {4081u, 5000u, 65'537u}) {
        auto* p = static_cast<std::uint8_t*>(largeAlloc(n));
        EXPECT_EQ(address(p) % 16, 0u);
        EXPECT_EQ(headerByte(p, -1), 255);
        std::uint64_t stored = 0;
        for (int i = -2; i >= -9; --i) {
            stored = (stored << 8) | headerByte(p, i);
        }
        EXPECT_EQ(stored, n);
        const std::size_t offset = headerByte(p, -10);
        EXPECT_LT(offset, 16u);
        const std::uint8_t* start = p - 10 - offset;
        EXPECT_GE(p - start, 10);
        EXPECT_LE(p - start, 25);
        std::memset(p, 0x5A, n);
        poolFree(p); // the sanitizer build checks that the exact system pointer is freed
    }
}

TEST(CMemPool, ReallocKeepsTheBlockOnlyWhenTheSizeIsUnchanged)
{
    auto* p = static_cast<char*>(poolAllocBytes(16));
    std::memcpy(p, "0123456789abcdef", 16);
    EXPECT_EQ(poolRealloc(p, 16), p);

    auto* smaller = static_cast<char*>(poolRealloc(p, 10));
    EXPECT_NE(smaller, p);
    EXPECT_EQ(std::memcmp(smaller, "0123456789", 10), 0);

    // 10 bytes live in a 16-byte block: asking for 16 again is a size change in the caller's
    // terms but the old size is the block's 16, so the block stays.
    EXPECT_EQ(poolRealloc(smaller, 16), smaller);

    auto* grown = static_cast<char*>(poolRealloc(smaller, 5000));
    EXPECT_EQ(poolClassByte(grown), 255);
    EXPECT_EQ(std::memcmp(grown, "0123456789", 10), 0);
    auto* shrunk = static_cast<char*>(poolRealloc(grown, 4080));
    EXPECT_EQ(poolClassByte(shrunk), 254);
    EXPECT_EQ(std::memcmp(shrunk, "0123456789", 10), 0);
    EXPECT_EQ(poolRealloc(shrunk, 4080), shrunk);
    poolFree(shrunk);

    void* fresh = poolRealloc(nullptr, 17);
    EXPECT_EQ(poolClassByte(fresh), 1);
    poolFree(fresh);
}

TEST(CMemPoolDeathTest, ExhaustedSystemHeapStopsWithAMessage)
{
    EXPECT_DEATH(largeAlloc(SIZE_MAX - 10), "the system heap is exhausted");
}

#if defined(GLENT_POOL_CHECKED)
TEST(CMemPoolDeathTest, PooledBlockFreedTwiceStopsInDebugBuilds)
{
    EXPECT_DEATH(
        {
            void* p = poolAllocBytes(48);
            poolFree(p);
            poolFree(p);
        },
        "freed twice");
}

TEST(CMemPool, ReusedBlockCanBeFreedAgain)
{
    // The free-block marker is cleared when a block is handed out again, even when the new owner
    // never writes over it.
    void* p = poolAllocBytes(48);
    poolFree(p);
    void* again = poolAllocBytes(48);
    ASSERT_EQ(again, p);
    poolFree(again);
}

TEST(CMemPool, NoDataInABlockLooksLikeAFreedBlock)
{
    // Whatever its owner wrote, every byte value and the block's own address among it, a live
    // block is freed once without complaint.
    for (int value = 0; value < 256; ++value) {
        auto* p = static_cast<std::uint8_t*>(poolAllocBytes(48));
        std::memset(p, value, 48);
        std::memcpy(p + 8, &p, sizeof(p));
        poolFree(p);
    }
    // Text that the fuzzer once made stop a debug build as a double free.
    const std::uint8_t found[] = {0x2F, 0x2A, 0x2A, 0x62, 0x6C, 0x6F, 0x63, 0x6B, 0xEE, 0xF4,
                                  0xAD, 0xDE, 0x0C, 0xB1, 0xEE, 0xF4, 0x20, 0x2A, 0x2F};
    for (std::size_t offset = 0; offset < 4; ++offset) {
        auto* p = static_cast<std::uint8_t*>(poolAllocBytes(48));
        std::memcpy(p + offset, found, sizeof(found));
        poolFree(p);
    }
}
#endif

#if defined(GLENT_POOL_ASAN)
// Writes through volatile pointers so that the accesses are not optimised away.
void touch(void* p, std::ptrdiff_t offset)
{
    static_cast<volatile char*>(p)[offset] = 1;
}

TEST(CMemPoolDeathTest, UseAfterFreeInsideAPooledBlockIsCaught)
{
    EXPECT_DEATH(
        {
            void* p = poolAllocBytes(64);
            poolFree(p);
            touch(p, 16);
        },
        "use-after-poison");
}

TEST(CMemPoolDeathTest, OverflowIntoTheGapAfterAPooledBlockIsCaught)
{
    EXPECT_DEATH(
        {
            void* p = poolAllocBytes(64);
            touch(p, 64);
        },
        "use-after-poison");
}

TEST(CMemPoolDeathTest, UnderflowIntoALargeBlockHeaderIsCaught)
{
    EXPECT_DEATH(
        {
            void* p = poolAllocBytes(5000);
            touch(p, -1);
        },
        "use-after-poison");
}
#endif

} // namespace
