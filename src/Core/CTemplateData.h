#pragma once
// The compiled content of one run-time template, owned by the object of tag "template" that holds
// it. Objects made from the template (CObject::addChild with templates enabled) are created by the
// creator of the base tag and replay the bytes during their initialisation.

#include "Core/CBuffer.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>

namespace kep {

struct CTemplateData {
    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    CBuffer<std::uint8_t, 64> ownBytes;         // the bytes when they are not read in place
    bool inPlace = false;                       // the bytes lie in the embedded resource
    const std::uint8_t* templateBytes = nullptr; // start of the template's content
    CString baseTag;                            // tag of the objects the template makes
};

} // namespace kep
