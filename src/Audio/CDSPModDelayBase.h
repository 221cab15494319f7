#pragma once
// The ring storage of a paged delay line: K pointers to blocks of N samples taken from a sample
// buffer pool (null while a block was never needed). Room for 8 pointers lives in the object; a
// longer ring keeps its pointers in a memory-pool block. Destroying the object gives every block
// back to the pool.
//
// A reserve (reserveBlocks, off the audio thread) keeps blocks and pointer room for rings of up to
// a given K in the object itself: blocks the ring gives up wait there instead of going back to the
// pool, and a ring growing within the reserve takes memory from neither pool.

#include "Audio/CAudioBufferPool.h"
#include "Core/CCheckedObject.h"

#include <cstdint>

namespace kep {

class CDSPModDelayBase : public CCheckedObject {
public:
    static constexpr int kInlineBlocks = 8;

    CDSPModDelayBase() noexcept = default;
    // Releases every block and frees the pointer array.
    ~CDSPModDelayBase() override;
    CDSPModDelayBase(const CDSPModDelayBase&) = delete;
    CDSPModDelayBase& operator=(const CDSPModDelayBase&) = delete;

    // Number of blocks in the ring (K).
    std::int32_t blockCount() const noexcept { return blockCount_; }
    // Block i of the ring (0 to K - 1), null while it was never needed.
    const double* blockAt(std::int32_t i) const noexcept { return blocks_[i]; }
    // Number of blocks that hold memory.
    std::int32_t heldBlockCount() const noexcept;

    // Blocks waiting in the reserve.
    std::int32_t spareBlockCount() const noexcept { return spareCount_; }

protected:
    // Gives every block back (to the reserve while it has room, else to the pool); the pointers
    // become null, K stays.
    void releaseBlocks() noexcept;
    // A block of blockSize samples (contents undefined): from the reserve, else from the pool;
    // null when the pool refused it.
    double* takeBlock(std::int32_t blockSize) noexcept;
    // Gives one block back: to the reserve while it has room, else to the pool. Null is ignored.
    void giveBlock(double* block) noexcept;
    // Off the audio thread: holds blocks of blockSize samples and pointer room for rings of up to
    // count blocks (ring blocks held count). False when memory was refused (what was had stays).
    bool reserveBlocks(std::int32_t count, std::int32_t blockSize);
    // Gives the reserve's blocks back to the pool and frees its arrays.
    void dropReserve() noexcept;
    // Storage for a new pointer array of count entries: a caller's local array of kInlineBlocks
    // entries when it fits there, else the reserve's array not in use when it fits there, else a
    // memory-pool block.
    double** newBlockArray(std::int32_t count, double** local);
    // Makes entries (from newBlockArray) the pointer array; the caller has released or carried over
    // every old block.
    void installBlocks(double** entries, std::int32_t count) noexcept;
    // Frees a separately allocated pointer array, leaving K = 0.
    void freeBlockArray() noexcept;

    CAudioBufferPool* pool_ = nullptr;
    std::int32_t blockCount_ = 0;
    double** blocks_ = inlineBlocks_;
    double* inlineBlocks_[kInlineBlocks] = {};

private:
    bool isReservedArray(double** entries) const noexcept
    {
        return entries != nullptr && (entries == reservedArrays_[0] || entries == reservedArrays_[1]);
    }

    // The reserve: spare blocks, and two pointer arrays of reservedCount_ entries (for K above 8)
    // that a resize fills one from the other.
    double** spares_ = nullptr;
    std::int32_t spareCount_ = 0;
    std::int32_t reservedCount_ = 0;
    double** reservedArrays_[2] = {nullptr, nullptr};
};

} // namespace kep
