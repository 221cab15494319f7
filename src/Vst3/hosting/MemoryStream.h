#pragma once
// An IBStream over bytes in memory, for state that a host keeps or that tests hand over.

#include "Vst3/FObject.h"
#include "Vst3/IBStream.h"

#include <string>

namespace Steinberg {

class MemoryStream : public FObject, public IBStream {
public:
    MemoryStream() = default;
    // A stream positioned at 0 over a copy of bytes.
    explicit MemoryStream(std::string bytes) : data_(std::move(bytes)) {}

    // Reads up to numBytes from the position on; fewer (0 at the end) when the data ends.
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead = nullptr) override;
    // Writes at the position, growing the data (a gap after a seek past the end is zero-filled).
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten = nullptr) override;
    // kInvalidArgument for an unknown mode or a position before 0.
    tresult seek(int64 pos, int32 mode, int64* result = nullptr) override;
    tresult tell(int64* pos) override;

    const std::string& bytes() const { return data_; }
    void setBytes(std::string bytes)
    {
        data_ = std::move(bytes);
        position_ = 0;
    }
    int64 position() const { return position_; }

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

private:
    std::string data_;
    int64 position_ = 0;
};

} // namespace Steinberg
