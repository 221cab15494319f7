#pragma once
// The compiled content of one run-time template, owned by the object of tag "template" that holds
// it. Objects made from the template (CObject::addChild with templates enabled) are created by the
// creator of the base tag and replay the bytes during their initialisation.
//
// The bytes start with the template's u32 tag index, followed by the element node of the template's
// root; they lie in the embedded resource (in place) or in the record's own buffer. Their string
// indices refer to the string table of the load that made the record, of which the record holds a
// reference.

#include "Core/CBuffer.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/CStringTable.h"

#include <cstddef>
#include <cstdint>

namespace kep {

struct CTemplateData {
    CTemplateData() noexcept = default;
    CTemplateData(const CTemplateData&) = delete;
    CTemplateData& operator=(const CTemplateData&) = delete;
    // Drops the string-table reference.
    ~CTemplateData()
    {
        if (stringTable != nullptr) {
            stringTable->release();
        }
    }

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
    std::int32_t templateSize = 0;              // bytes of the content
    std::int64_t sourceOffset = 0;              // offset of the content in its resource (for messages)
    CString baseTag;                            // tag of the objects the template makes
    CStringTable* stringTable = nullptr;        // a counted reference; null for data made by code
};

} // namespace kep
