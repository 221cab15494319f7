/*
 * Moves sample blocks between a ring, its spares and the buffer pool, and manages the pointer
 * array behind the ring. takeBlock empties the spares before asking the pool, and giveBlock
 * refills them first. To change the ring's length, a caller gets room from newBlockArray, fills it
 * and passes it to installBlocks. blocks_ may point to the inline array, a reserve array or a
 * memory-pool block, so which one it is decides whether the array may be freed.
 */
#include "Audio/CDSPModDelayBase.h"

#include "Core/CMemPool.h"

#include <cstring>

namespace kep {

// releaseBlocks needs blockCount_, so it runs before freeBlockArray zeroes it. Blocks it parks
// among the spares reach the pool through dropReserve.
CDSPModDelayBase::~CDSPModDelayBase()
{
    releaseBlocks();
    freeBlockArray();
    dropReserve();
}

std::int32_t CDSPModDelayBase::heldBlockCount() const noexcept
{
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < blockCount_; ++i) {
        n += blocks_[i] != nullptr ? 1 : 0;
    }
    return n;
}

void CDSPModDelayBase::releaseBlocks() noexcept
{
    for (std::int32_t i = 0; i < blockCount_; ++i) {
        giveBlock(blocks_[i]);
        blocks_[i] = nullptr;
    }
}

double* CDSPModDelayBase::takeBlock(std::int32_t blockSize) noexcept
{
    // A spare is handed out without a look at blockSize, so the reserve must hold blocks of a
    // single size.
    if (spareCount_ > 0) {
        return spares_[--spareCount_];
    }
    return CAudioBufferPool::acquire(pool_, blockSize * static_cast<std::int32_t>(sizeof(double)));
}

void CDSPModDelayBase::giveBlock(double* block) noexcept
{
    if (block == nullptr) {
        return;
    }
    if (spareCount_ < reservedCount_) {
        spares_[spareCount_++] = block;
    } else {
        CAudioBufferPool::release(block);
    }
}

bool CDSPModDelayBase::reserveBlocks(std::int32_t count, std::int32_t blockSize)
{
    if (count <= reservedCount_) {
        return true;
    }
    const auto bytes = static_cast<std::size_t>(count) * sizeof(double*);
    auto** spares = static_cast<double**>(poolAllocBytes(bytes));
    double** arrays[2] = {nullptr, nullptr};
    if (count > kInlineBlocks) {
        for (double**& a : arrays) {
            a = static_cast<double**>(poolAllocBytes(bytes));
        }
    }
    // The ring may sit in an array about to go: it moves to the new one.
    if (isReservedArray(blocks_)) {
        // A ring in a reserve array has more than 8 blocks but no more than the old
        // reservedCount_, so count is above 8 too and arrays[0] was requested with enough room.
        std::memcpy(static_cast<void*>(arrays[0]), blocks_, static_cast<std::size_t>(blockCount_) * sizeof(double*));
        blocks_ = arrays[0];
    }
    if (spareCount_ > 0) {
        std::memcpy(static_cast<void*>(spares), spares_, static_cast<std::size_t>(spareCount_) * sizeof(double*));
    }
    for (double**& a : reservedArrays_) {
        if (a != nullptr) {
            poolFree(a);
        }
    }
    if (spares_ != nullptr) {
        poolFree(spares_);
    }
    spares_ = spares;
    reservedArrays_[0] = arrays[0];
    reservedArrays_[1] = arrays[1];
    reservedCount_ = count;
    // Blocks in the ring count towards the total: for count 12 with 5 held and 2 spare, 5 more are
    // acquired.
    for (std::int32_t held = heldBlockCount(); held + spareCount_ < count;) {
        double* block = CAudioBufferPool::acquire(pool_, blockSize * static_cast<std::int32_t>(sizeof(double)));
        if (block == nullptr) {
            return false;
        }
        spares_[spareCount_++] = block;
    }
    return true;
}

void CDSPModDelayBase::dropReserve() noexcept
{
    for (std::int32_t i = 0; i < spareCount_; ++i) {
        CAudioBufferPool::release(spares_[i]);
    }
    spareCount_ = 0;
    reservedCount_ = 0;
    if (spares_ != nullptr) {
        poolFree(spares_);
        spares_ = nullptr;
    }
    for (double**& a : reservedArrays_) {
        // An array the ring still uses survives. Once its entry here is null it no longer counts
        // as reserved, so installBlocks or freeBlockArray frees it later.
        if (a != nullptr && a != blocks_) {
            poolFree(a);
        }
        a = nullptr;
    }
}

double** CDSPModDelayBase::newBlockArray(std::int32_t count, double** local)
{
    if (count <= kInlineBlocks) {
        return local;
    }
    if (count <= reservedCount_) {
        // Handing out the array not in use lets the caller read the old pointers while it writes
        // the new ones.
        return blocks_ == reservedArrays_[0] ? reservedArrays_[1] : reservedArrays_[0];
    }
    return static_cast<double**>(poolAllocBytes(static_cast<std::size_t>(count) * sizeof(double*)));
}

void CDSPModDelayBase::installBlocks(double** entries, std::int32_t count) noexcept
{
    if (blocks_ != inlineBlocks_ && !isReservedArray(blocks_)) {
        poolFree(blocks_);
    }
    if (count <= kInlineBlocks) {
        // entries is the caller's local array here, so its pointers must be copied before it goes
        // out of scope.
        std::memcpy(static_cast<void*>(inlineBlocks_), entries, static_cast<std::size_t>(count) * sizeof(double*));
        blocks_ = inlineBlocks_;
    } else {
        blocks_ = entries;
    }
    blockCount_ = count;
}

void CDSPModDelayBase::freeBlockArray() noexcept
{
    if (blocks_ != inlineBlocks_) {
        if (!isReservedArray(blocks_)) {
            poolFree(blocks_);
        }
        blocks_ = inlineBlocks_;
    }
    blockCount_ = 0;
}

} // namespace kep
