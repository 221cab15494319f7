/*
 * Reads and writes a growing block of bytes through one shared position, as a file would. read and
 * write move the position on by what they transferred, and seek may place it past the end. A later
 * read there returns 0 bytes, while a write first fills the gap with zeros.
 */
#include "Vst3/hosting/MemoryStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Steinberg {

namespace {
// Writes that would take the data past this size are refused.
constexpr int64 kMaxSize = std::numeric_limits<int32>::max();
} // namespace

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead) *numBytesRead = 0;
    if (numBytes < 0 || (numBytes > 0 && buffer == nullptr)) {
        return kInvalidArgument;
    }
    // The position may lie past the end: with 10 bytes and position 12 the difference is -2, which
    // counts as nothing available.
    const int64 available = std::max<int64>(0, static_cast<int64>(data_.size()) - position_);
    const auto n = static_cast<int32>(std::min<int64>(numBytes, available));
    if (n > 0) {
        std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
        position_ += n;
    }
    // A short read is still kResultOk, so callers must check the count to notice the end.
    if (numBytesRead) *numBytesRead = n;
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten) *numBytesWritten = 0;
    if (numBytes < 0 || (numBytes > 0 && buffer == nullptr)) {
        return kInvalidArgument;
    }
    // The sum is taken in 64 bits, so it does not wrap before it is compared with the limit.
    if (position_ + numBytes > kMaxSize) {
        return kOutOfMemory;
    }
    try {
        const auto end = static_cast<std::size_t>(position_ + numBytes);
        if (end > data_.size()) {
            // The data grows before the copy and before the position moves, so a failed allocation
            // leaves the stream as it was.
            data_.resize(end, '\0');
        }
    } catch (...) {
        return kOutOfMemory;
    }
    if (numBytes > 0) {
        std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(numBytes));
        position_ += numBytes;
    }
    if (numBytesWritten) *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base = 0;
    switch (mode) {
    case kIBSeekSet: base = 0; break;
    case kIBSeekCur: base = position_; break;
    case kIBSeekEnd: base = static_cast<int64>(data_.size()); break;
    default: return kInvalidArgument;
    }
    // The upper limit is tested by subtraction, since base + pos could overflow for a huge pos.
    // From base 10, -10 leads to 0 and -11 is refused. A refused seek leaves the position
    // unchanged.
    if ((pos < 0 && base + pos < 0) || (pos > 0 && pos > kMaxSize - base)) {
        return kInvalidArgument;
    }
    position_ = base + pos;
    if (result) *result = position_;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos)
{
    if (pos == nullptr) {
        return kInvalidArgument;
    }
    *pos = position_;
    return kResultOk;
}

tresult MemoryStream::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IBStream::iid)) {
        addRef();
        *obj = static_cast<IBStream*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

} // namespace Steinberg
