#pragma once
// The string table of one load of compiled object data: every name, tag and value of the data's
// nodes is an index into it, so a text that occurs many times is stored once.
//
// Layout of the table bytes: stringCount signed 32-bit little-endian offsets, each counted from the
// start of the table, then the strings, each UTF-8 ended by a zero byte (string 0 is the empty
// string). The bytes either lie in the embedded resource (external, not owned) or were read into
// the table's own buffer; decode turns every entry into a CString once, checking each offset and
// terminator against the table so that malformed data is an error and never a read out of bounds.
//
// Reference counted: the loader holds the first reference for the duration of a load and every
// template made from the load holds one more, so the strings live as long as any of its templates.
// The count is atomic because templates of the shared tree may be instantiated from more than one
// thread; the strings themselves are read-only after decode.

#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kep {

class CStringTable {
public:
    // A table with no strings, holding its first reference.
    CStringTable() noexcept = default;
    CStringTable(const CStringTable&) = delete;
    CStringTable& operator=(const CStringTable&) = delete;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // Takes one more reference.
    void addRef() noexcept { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops a reference; dropping the last one frees the table (its own bytes and strings).
    void release() noexcept;
    std::int32_t refCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

    // Points the table at bytes that outlive it (an embedded resource); its own bytes are freed.
    void setExternalBytes(const std::uint8_t* bytes, std::int32_t size, std::int32_t stringCount) noexcept;
    // The table's own buffer, for a reader that fills it; call adoptOwnBytes afterwards.
    CBuffer<std::uint8_t>& ownBytes() noexcept { return m_ownBytes; }
    // Makes the table's bytes the whole own buffer.
    void adoptOwnBytes(std::int32_t stringCount) noexcept;

    // Checks the offsets and decodes every string. Each offset must lie in the string area (after
    // the offsets, inside the table) and each string must end with a zero byte inside it; the
    // strings together may not be longer than that area, which keeps decoding linear in the
    // table's size. On an error the strings are empty.
    CError* decode();

    std::int32_t stringCount() const noexcept { return m_stringCount; }
    std::int32_t tableSize() const noexcept { return m_tableSize; }
    bool isExternal() const noexcept { return m_external; }
    const std::uint8_t* tableBytes() const noexcept { return m_tableBytes; }
    // String index (0 to stringCount - 1; decode must have succeeded).
    const CString& string(std::int32_t index) const noexcept { return *m_strings[index]; }

private:
    ~CStringTable() = default;

    std::atomic<std::int32_t> m_refCount{1};
    std::int32_t m_stringCount = 0;
    std::int32_t m_tableSize = 0;
    const std::uint8_t* m_tableBytes = nullptr; // the offsets and strings
    bool m_external = false;                    // the bytes lie in the embedded resource
    CBuffer<std::uint8_t> m_ownBytes;           // the bytes when they were read
    CStringList m_strings;                      // one per entry, decoded once
};

} // namespace kep
