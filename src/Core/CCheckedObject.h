#pragma once
// The root base of the framework's polymorphic classes: a virtual destructor (which also gives its
// objects run-time type information) and class-specific new and delete on the memory pools, so
// objects made with new live in the pools and deleting one through any base returns its block.

#include "Core/CMemPool.h"

#include <cstddef>
#include <new>

namespace kep {

class CCheckedObject {
public:
    CCheckedObject() = default;
    CCheckedObject(const CCheckedObject&) = default;
    CCheckedObject& operator=(const CCheckedObject&) = default;
    virtual ~CCheckedObject() = default;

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
