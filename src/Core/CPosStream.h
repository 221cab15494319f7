#pragma once
// Streams with a position and a size: signed 64-bit byte offsets from the start of the data.
// CPosStream is always inherited virtually, so that a class which is both a positioned stream and
// a file handle (CFileReader, CFileWriter) holds one of it.

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

#include <cstdint>

namespace kep {

class CPosStream {
public:
    CPosStream() = default;
    CPosStream(const CPosStream&) = delete;
    CPosStream& operator=(const CPosStream&) = delete;
    virtual ~CPosStream() = default;

    // The offset of the next byte.
    virtual CError* getPosition(std::int64_t& position) = 0;
    // Moves to an absolute offset.
    virtual CError* setPosition(std::int64_t position) = 0;
    // The number of bytes of the whole data.
    virtual CError* getSize(std::int64_t& size) = 0;

    // The position or size as a signed 32-bit value; 2 GB and above (or a negative value) is
    // refused and leaves the out value alone.
    CError* getPositionInt(std::int32_t& position);
    CError* getSizeInt(std::int32_t& size);
};

class CPosInputStream : public CInputStream, public virtual CPosStream {};

class CPosOutputStream : public COutputStream, public virtual CPosStream {};

} // namespace kep
