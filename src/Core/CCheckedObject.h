#pragma once
// Base of framework classes made with new: their objects live in the memory pools.

#include "Core/CMemPool.h"

#include <cstddef>
#include <new>

namespace kep {

class CCheckedObject {
public:
    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void* operator new[](std::size_t size) { return poolAllocBytes(size); }
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }
    static void operator delete[](void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }
    static void operator delete(void*, void*) noexcept {}
};

} // namespace kep
