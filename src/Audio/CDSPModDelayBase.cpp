#include "Audio/CDSPModDelayBase.h"

#include "Core/CMemPool.h"

#include <cstring>

namespace kep {

CDSPModDelayBase::~CDSPModDelayBase()
{
    releaseBlocks();
    freeBlockArray();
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
        CAudioBufferPool::release(blocks_[i]);
        blocks_[i] = nullptr;
    }
}

double** CDSPModDelayBase::newBlockArray(std::int32_t count, double** local)
{
    if (count <= kInlineBlocks) {
        return local;
    }
    return static_cast<double**>(poolAllocBytes(static_cast<std::size_t>(count) * sizeof(double*)));
}

void CDSPModDelayBase::installBlocks(double** entries, std::int32_t count) noexcept
{
    if (blocks_ != inlineBlocks_) {
        poolFree(blocks_);
    }
    if (count <= kInlineBlocks) {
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
        poolFree(blocks_);
        blocks_ = inlineBlocks_;
    }
    blockCount_ = 0;
}

} // namespace kep
