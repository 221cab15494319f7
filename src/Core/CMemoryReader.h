#pragma once
// Input over a byte range the reader does not own, mostly on the stack of the code that parses a
// block it already holds (a state block, a message, a preset). Positions are 32-bit; a read, skip
// or positioning outside the range fails and leaves the position where it was. Negative counts
// and positions are refused with the same messages.
//
// CMemoryReaderStatic reads bytes that live as long as the module (embedded resources) and so
// hands them out in place through getDirectData.

#include "Core/CPosStream.h"

#include <cstdint>

namespace kep {

class CMemoryReader : public CPosInputStream {
public:
    // Reads size bytes from data (a negative size counts as 0), from position 0.
    CMemoryReader(const void* data, std::int32_t size) noexcept;

    // Reads size bytes from data from now on (a negative size counts as 0), from position 0; for a
    // receiver that points one reader at each block it handles.
    void reset(const void* data, std::int32_t size) noexcept;

    CError* skip(std::int32_t count) override;
    CError* read(void* dst, std::int32_t count) override;
    // Never fails: count becomes min(count, bytes left), 0 at or past the end.
    CError* readAvailable(void* dst, std::int32_t& count) override;
    CError* getPosition(std::int64_t& position) override;
    // Any position from 0 to the size, both included.
    CError* setPosition(std::int64_t position) override;
    CError* getSize(std::int64_t& size) override;

    // The range and the offset of the next byte.
    const std::uint8_t* data() const noexcept { return m_data; }
    std::int32_t size() const noexcept { return m_size; }
    std::int32_t position() const noexcept { return m_position; }

protected:
    const std::uint8_t* m_data;
    std::int32_t m_size;
    std::int32_t m_position = 0;
};

class CMemoryReaderStatic : public CMemoryReader {
public:
    using CMemoryReader::CMemoryReader;

    // The address of the next byte while one is left, else null.
    const std::uint8_t* getDirectData() override;
};

} // namespace kep
