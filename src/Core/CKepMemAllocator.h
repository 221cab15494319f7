#pragma once
// Base of the framework classes that keep buffers of their own on the memory pools (compression
// streams, the sequential write buffer, bitmaps): the object itself comes from the pools when made
// with new, and its buffers are taken and given back through these helpers.

#include "Core/CCheckedObject.h"

#include <cstddef>

namespace kep {

class CKepMemAllocator : public CCheckedObject {
protected:
    // A block of at least bytes bytes (a pooled block up to 4080 bytes, a large block above).
    static void* memAlloc(std::size_t bytes) { return poolAllocBytes(bytes); }
    // A block of bytes bytes holding the content of p (which may be null), as poolRealloc.
    static void* memRealloc(void* p, std::size_t bytes) { return poolRealloc(p, bytes); }
    // Gives a block back; null is ignored.
    static void memFree(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }
};

} // namespace kep
