/*
 * Checks how a pool of reference-counted sample buffers sorts requests into size classes, where
 * new blocks come from and when they go back. Up to 65536 bytes the classes are 512 bytes apart,
 * and longer requests share one list of exact lengths. A released buffer waits on its class's list
 * and serves a later request before a new block is made. AudioHeapFixture counts and refuses the
 * heap requests. It is declared before the pool, so it is destroyed after it and still sees the
 * frees of the pool's destructor.
 */
#include "Audio/CAudioBufferPool.h"

#include "Audio/AudioHeapFixture.h"
#include "Core/CMemPool.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using glent::test::AudioHeapFixture;
using kep::CAudioBufferPool;

struct SizeCase {
    std::int32_t bytes;
    int sizeClass;
    std::int32_t capacity;
};

TEST(CAudioBufferPool, RequestsMapToTheirClassAndCapacity)
{
    AudioHeapFixture heap;
    CAudioBufferPool pool;
    // The class is (bytes - 1) / 512 up to 65536: 512 gives 0, 513 gives 1, and 65536 gives 65535
    // / 512 = 127. Zero bytes still get a full class 0 buffer. From 65537 on the capacity is the
    // requested length, not rounded up.
    const SizeCase cases[] = {
        {8, 0, 512}, {512, 0, 512}, {513, 1, 1024}, {65536, 127, 65536}, {65537, 128, 65537}, {0, 0, 512},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.bytes);
        double* b = CAudioBufferPool::acquire(&pool, c.bytes);
        ASSERT_NE(b, nullptr);
        const kep::CAudioBufferHeader* h = CAudioBufferPool::headerOf(b);
        EXPECT_EQ(h->sizeClass, c.sizeClass);
        EXPECT_EQ(h->capacity, c.capacity);
        EXPECT_EQ(h->refCount, 1);
        EXPECT_EQ(h->pool, &pool);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b) % 16, 0u);
        EXPECT_EQ(static_cast<char*>(static_cast<void*>(b)) - static_cast<char*>(h->rawBlock), 48);
        // Capacity counts bytes and a sample takes 8, so for 512 bytes the last index is 512 / 8 -
        // 1 = 63.
        b[c.capacity / 8 - 1] = 1.0; // the whole capacity is usable
        CAudioBufferPool::release(b);
        EXPECT_EQ(pool.listHead(c.sizeClass), b);
    }
}

TEST(CAudioBufferPool, SmallClassesComeFromTheMemoryPoolsLargerOnesFromTheHeap)
{
    // The inner scope ends the pool while the counting heap is still installed, so the last check
    // sees what the destructor frees.
    AudioHeapFixture heap;
    {
        CAudioBufferPool pool;
        double* class6 = CAudioBufferPool::acquire(&pool, 3584);
        EXPECT_EQ(heap.allocations, 0);
        EXPECT_NE(kep::poolClassByte(CAudioBufferPool::headerOf(class6)->rawBlock), kep::kLargeBlockClass);
        // One byte past 3584 = 7 * 512 moves the request to class 7, the first class whose blocks
        // come from the heap.
        double* class7 = CAudioBufferPool::acquire(&pool, 3585);
        EXPECT_EQ(CAudioBufferPool::headerOf(class7)->capacity, 4096);
        EXPECT_EQ(heap.allocations, 1);
        double* large = CAudioBufferPool::acquire(&pool, 100000);
        EXPECT_EQ(heap.allocations, 2);
        CAudioBufferPool::release(class6);
        CAudioBufferPool::release(class7);
        CAudioBufferPool::release(large);
        EXPECT_EQ(heap.frees, 0) << "released buffers stay on the lists";
    }
    // Only class7 and large count here; class6 goes back to the memory pools, past the counted
    // heap.
    EXPECT_EQ(heap.frees, 2) << "the pool frees its idle buffers when destroyed";
}

TEST(CAudioBufferPool, ReleasedBuffersAreReusedByTheirClass)
{
    AudioHeapFixture heap;
    CAudioBufferPool pool;
    double* a = CAudioBufferPool::acquire(&pool, 1024);
    double* b = CAudioBufferPool::acquire(&pool, 1000);
    EXPECT_NE(a, b);
    CAudioBufferPool::release(a);
    CAudioBufferPool::release(b);
    // Both 1024 and 1000 belong to class 1. The list works as a stack, b on top of a, and 600
    // bytes also map to class 1, so b comes out first.
    EXPECT_EQ(pool.listLength(1), 2);
    EXPECT_EQ(CAudioBufferPool::acquire(&pool, 600), b) << "last released, first reused";
    EXPECT_EQ(CAudioBufferPool::acquire(&pool, 1024), a);
    EXPECT_EQ(pool.listLength(1), 0);
    EXPECT_NE(CAudioBufferPool::acquire(&pool, 512), a) << "another class has its own list";
}

TEST(CAudioBufferPool, ALargeBufferIsReusedOnlyWhenItIsBigEnough)
{
    AudioHeapFixture heap;
    CAudioBufferPool pool;
    double* big = CAudioBufferPool::acquire(&pool, 80000);
    CAudioBufferPool::release(big);
    EXPECT_EQ(CAudioBufferPool::acquire(&pool, 80000), big) << "equal length";
    CAudioBufferPool::release(big);
    EXPECT_EQ(CAudioBufferPool::acquire(&pool, 70000), big) << "smaller length";
    // The header keeps the real capacity of 80000 after serving 70000 bytes; with the smaller
    // figure, a later request for 80000 would replace a buffer that fits.
    EXPECT_EQ(CAudioBufferPool::headerOf(big)->capacity, 80000);
    CAudioBufferPool::release(big);
    EXPECT_EQ(heap.frees, 0);

    double* bigger = CAudioBufferPool::acquire(&pool, 80001);
    EXPECT_EQ(heap.frees, 1) << "the too-small buffer is freed";
    EXPECT_EQ(heap.allocations, 2);
    EXPECT_EQ(CAudioBufferPool::headerOf(bigger)->capacity, 80001);
    EXPECT_EQ(pool.listHead(CAudioBufferPool::kLargeList), nullptr);
    CAudioBufferPool::release(bigger);
}

TEST(CAudioBufferPool, OnlyTheLastReferenceReturnsTheBuffer)
{
    CAudioBufferPool pool;
    double* b = CAudioBufferPool::acquire(&pool, 2048);
    CAudioBufferPool::addRef(b);
    CAudioBufferPool::addRef(b);
    ASSERT_EQ(CAudioBufferPool::refCount(b), 3);
    CAudioBufferPool::release(b);
    EXPECT_EQ(CAudioBufferPool::refCount(b), 2);
    EXPECT_EQ(pool.listLength(3), 0);
    CAudioBufferPool::release(b);
    EXPECT_EQ(pool.listLength(3), 0);
    CAudioBufferPool::release(b);
    // Reading the count after the last release works because the buffer stays allocated on the
    // pool's list.
    EXPECT_EQ(CAudioBufferPool::refCount(b), 1) << "a free buffer keeps count 1";
    EXPECT_EQ(pool.listHead(3), b);
    CAudioBufferPool::release(nullptr); // ignored
}

TEST(CAudioBufferPool, ARefusedHeapRequestGivesNullAndTheNextOneSucceeds)
{
    AudioHeapFixture heap;
    CAudioBufferPool pool;
    // Both sizes are past the classes served by the memory pools, so each request uses up one
    // refusal and the third reaches the real heap.
    heap.refusals = 2;
    EXPECT_EQ(CAudioBufferPool::acquire(&pool, 8192), nullptr);
    EXPECT_EQ(CAudioBufferPool::acquire(&pool, 100000), nullptr);
    double* b = CAudioBufferPool::acquire(&pool, 8192);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CAudioBufferPool::refCount(b), 1);
    CAudioBufferPool::release(b);
}

} // namespace

namespace {

TEST(CAudioBufferPool, SubBlockRequestsBorrowFromTheReserveOfTheLargestSubBlockClass)
{
    AudioHeapFixture heap;
    CAudioBufferPool pool;
    ASSERT_TRUE(pool.reserveSubBlockBuffers(2));
    EXPECT_EQ(pool.listLength(CAudioBufferPool::kSubBlockClass), 2);
    EXPECT_TRUE(pool.reserveSubBlockBuffers(1)) << "a smaller reserve is already there";
    EXPECT_EQ(pool.listLength(CAudioBufferPool::kSubBlockClass), 2);
    const int made = heap.allocations;
    // 800 bytes would be class 1 and 2400 bytes class 4. Both get a kSubBlockClass buffer instead,
    // and the header names that class, which is how release finds the right list.
    double* small = CAudioBufferPool::acquire(&pool, 100 * 8);
    double* odd = CAudioBufferPool::acquire(&pool, 300 * 8);
    EXPECT_EQ(heap.allocations, made) << "both come from the reserve";
    EXPECT_EQ(CAudioBufferPool::headerOf(small)->sizeClass, CAudioBufferPool::kSubBlockClass);
    EXPECT_EQ(pool.subBlockBuffersInUse(), 2);
    CAudioBufferPool::release(small);
    CAudioBufferPool::release(odd);
    EXPECT_EQ(pool.listLength(CAudioBufferPool::kSubBlockClass), 2) << "borrowed buffers go back to their own class";
    EXPECT_EQ(pool.listLength(0), 0);
    EXPECT_EQ(pool.subBlockBuffersInUse(), 0);
    // The peak stays at 2 after both buffers are back, while the in-use count returns to 0.
    EXPECT_EQ(pool.subBlockBuffersPeak(), 2);

    // Only sub-block requests borrow: a larger class makes its own buffer.
    double* large = CAudioBufferPool::acquire(&pool, 4097);
    EXPECT_EQ(CAudioBufferPool::headerOf(large)->sizeClass, 8);
    CAudioBufferPool::release(large);
}

} // namespace
