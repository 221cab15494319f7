#pragma once
// The ring storage of a paged delay line: K pointers to blocks of N samples taken from a sample
// buffer pool (null while a block was never needed). Room for 8 pointers lives in the object; a
// longer ring keeps its pointers in a memory-pool block. Destroying the object gives every block
// back to the pool.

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

protected:
    // Gives every block back to the pool; the pointers become null, K stays.
    void releaseBlocks() noexcept;
    // Storage for a new pointer array of count entries: a caller's local array of kInlineBlocks
    // entries when it fits there, else a memory-pool block.
    static double** newBlockArray(std::int32_t count, double** local);
    // Makes entries (from newBlockArray) the pointer array; the caller has released or carried over
    // every old block.
    void installBlocks(double** entries, std::int32_t count) noexcept;
    // Frees a separately allocated pointer array, leaving K = 0.
    void freeBlockArray() noexcept;

    CAudioBufferPool* pool_ = nullptr;
    std::int32_t blockCount_ = 0;
    double** blocks_ = inlineBlocks_;
    double* inlineBlocks_[kInlineBlocks] = {};
};

} // namespace kep
