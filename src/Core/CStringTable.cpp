/*
 * Turns a block of table bytes into CStrings and frees the table when its last reference goes.
 * Either setExternalBytes or adoptOwnBytes first records where the bytes lie, how long they are
 * and how many strings they hold; decode then works from those three fields and fills m_strings. A
 * failure comes back as a CError, with the strings cleared.
 */
#include "Core/CStringTable.h"

#include "Core/CObjArray.h"

#include <algorithm>
#include <cstring>

namespace kep {

namespace {

constexpr const char* kCStringTableSourcePath = "Core/CStringTable";

// Built byte by byte, so p needs no alignment and the host's byte order does not matter. Bytes 08
// 00 00 00 give 8; FF FF FF FF give -1, which decode rejects as an offset.
std::int32_t readI32(const std::uint8_t* p) noexcept
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 |
                                     static_cast<std::uint32_t>(p[3]) << 24);
}

CString number(std::int64_t value)
{
    return CString::initInt64(value);
}

} // namespace

void CStringTable::release() noexcept
{
    // fetch_sub returns the count before the drop, so 1 means this was the last reference.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete this;
    }
}

void CStringTable::setExternalBytes(const std::uint8_t* bytes, std::int32_t size, std::int32_t stringCount) noexcept
{
    m_ownBytes.alloc(0);
    m_tableBytes = bytes;
    m_tableSize = size;
    m_stringCount = stringCount;
    m_external = true;
}

void CStringTable::adoptOwnBytes(std::int32_t stringCount) noexcept
{
    // Pointer and size are taken as they are now, so the buffer must be filled first and not
    // resized afterwards.
    m_tableBytes = m_ownBytes.data();
    m_tableSize = m_ownBytes.size();
    m_stringCount = stringCount;
    m_external = false;
}

CError* CStringTable::decode()
{
    m_strings.clear();
    const std::int64_t count = m_stringCount;
    const std::int64_t size = m_tableSize;
    // Both values are 64-bit, so count * 4 cannot overflow.
    if (count < 0 || count * 4 > size) {
        return makeError(nullptr, kCStringTableSourcePath, __LINE__, emptyString,
                         "@kepstr_CStringTable_decode_Count Malformed object data: %1 strings do not fit into a "
                         "string table of %2 bytes.",
                         number(count), number(size));
    }
    const std::int64_t areaStart = count * 4;
    // Bytes the strings may still take, terminators included.
    std::int64_t budget = size - areaStart;
    m_strings.setCount(static_cast<std::int32_t>(count));
    for (std::int32_t i = 0; i < m_stringCount; ++i) {
        const std::int64_t offset = readI32(m_tableBytes + 4 * static_cast<std::size_t>(i));
        if (offset < areaStart || offset >= size) {
            m_strings.clear();
            return makeError(nullptr, kCStringTableSourcePath, __LINE__, emptyString,
                             "@kepstr_CStringTable_decode_Offset Malformed object data: string %1 starts at byte %2 "
                             "of the string table, outside its strings (bytes %3 to %4).",
                             number(i), number(offset), number(areaStart), number(size - 1));
        }
        // The budget stops many offsets from sharing one long text. With 2 strings in 11 bytes the
        // strings start at 8 and the budget is 3: an empty string at 8 leaves 2, "a" at 9 leaves
        // 0.
        const std::int64_t room = std::min(size - offset, budget);
        const auto* start = m_tableBytes + offset;
        const void* zero = std::memchr(start, 0, static_cast<std::size_t>(room));
        if (zero == nullptr) {
            m_strings.clear();
            return makeError(nullptr, kCStringTableSourcePath, __LINE__, emptyString,
                             "@kepstr_CStringTable_decode_End Malformed object data: string %1 has no end inside the "
                             "string table, or the strings overlap.",
                             number(i));
        }
        const auto length = static_cast<const std::uint8_t*>(zero) - start;
        budget -= length + 1;
        decodeUtf8(*m_strings[i], reinterpret_cast<const char*>(start), static_cast<int>(length));
    }
    return nullptr;
}

} // namespace kep
