/*
 * Copies bytes out of a borrowed range through one cursor, m_position. skip, read and setPosition
 * work out the new position first, refuse a bad one with an error while nothing has changed, and
 * store it when it lies within the range. The cursor thus stays between 0 and m_size, so m_data +
 * m_position points into the range or just behind it.
 */
#include "Core/CMemoryReader.h"

#include <algorithm>
#include <cstring>

namespace kep {

namespace {

constexpr const char* kCMemoryReaderSourcePath = "Core/CMemoryReader";

} // namespace

CMemoryReader::CMemoryReader(const void* data, std::int32_t size) noexcept
    : m_data(static_cast<const std::uint8_t*>(data)), m_size(std::max(size, 0))
{
}

void CMemoryReader::reset(const void* data, std::int32_t size) noexcept
{
    m_data = static_cast<const std::uint8_t*>(data);
    m_size = std::max(size, 0);
    m_position = 0;
}

CError* CMemoryReader::skip(std::int32_t count)
{
    // The sum is made in 64 bits: position 10 with count 2147483647 gives 2147483657 and is
    // refused, where a 32-bit sum would overflow.
    const std::int64_t end = static_cast<std::int64_t>(m_position) + count;
    if (count < 0 || end > m_size) {
        return makeError(nullptr, kCMemoryReaderSourcePath, __LINE__, emptyString,
                         "@kepstr_CMemoryReader_skip_EOF Premature end of memory resource while skipping (pos %1, count %2, size %3).",
                         CString::initInt(m_position), CString::initInt(count), CString::initInt(m_size));
    }
    m_position = static_cast<std::int32_t>(end);
    return nullptr;
}

CError* CMemoryReader::read(void* dst, std::int32_t count)
{
    const std::int64_t end = static_cast<std::int64_t>(m_position) + count;
    if (count < 0 || end > m_size) {
        return makeError(nullptr, kCMemoryReaderSourcePath, __LINE__, emptyString,
                         "@kepstr_CMemoryReader_read_EOF Premature end of memory resource while reading (pos %1, count %2, size %3).",
                         CString::initInt(m_position), CString::initInt(count), CString::initInt(m_size));
    }
    // With count 0 memcpy is left out, since it needs valid pointers even for no bytes, and an
    // empty reader may hold null.
    if (count > 0) {
        std::memcpy(dst, m_data + m_position, static_cast<std::size_t>(count));
        m_position = static_cast<std::int32_t>(end);
    }
    return nullptr;
}

CError* CMemoryReader::readAvailable(void* dst, std::int32_t& count)
{
    // With size 10 and position 8, a request for 5 becomes 2 and a negative one becomes 0.
    count = std::clamp(count, 0, std::max(m_size - m_position, 0));
    if (count > 0) {
        std::memcpy(dst, m_data + m_position, static_cast<std::size_t>(count));
        m_position += count;
    }
    return nullptr;
}

CError* CMemoryReader::getPosition(std::int64_t& position)
{
    position = m_position;
    return nullptr;
}

CError* CMemoryReader::setPosition(std::int64_t position)
{
    if (position < 0 || position > m_size) {
        return makeError(nullptr, kCMemoryReaderSourcePath, __LINE__, emptyString,
                         "@kepstr_CMemoryReader_setPosition_seek Positioning beyond memory resource end (newpos %1, size %2).",
                         CString::initInt64(position), CString::initInt(m_size));
    }
    m_position = static_cast<std::int32_t>(position);
    return nullptr;
}

CError* CMemoryReader::getSize(std::int64_t& size)
{
    size = m_size;
    return nullptr;
}

const std::uint8_t* CMemoryReaderStatic::getDirectData()
{
    return m_position < m_size ? m_data + m_position : nullptr;
}

} // namespace kep
