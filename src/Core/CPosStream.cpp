#include "Core/CPosStream.h"

namespace kep {

namespace {

constexpr const char* kCPosStreamSourcePath = "Core/CPosStream";

// The value of a 64-bit getter as a signed 32-bit one: the getter's error with a trace line, or
// the message for a value outside 0 to 2147483647 (out untouched).
CError* narrowTo32(CError* err, std::int64_t value, std::int32_t& out, const char* message)
{
    if (err != nullptr) {
        return makeError(err, kCPosStreamSourcePath, __LINE__);
    }
    if (value < 0 || value > INT32_MAX) {
        return makeError(nullptr, kCPosStreamSourcePath, __LINE__, emptyString, message);
    }
    out = static_cast<std::int32_t>(value);
    return nullptr;
}

} // namespace

CError* CPosStream::getPositionInt(std::int32_t& position)
{
    std::int64_t value = 0;
    CError* err = getPosition(value);
    return narrowTo32(err, value, position,
                      "@kepstr_CPosStream_getPositionInt_Greater2GB The size of the stream is above allowed 2 GB.");
}

CError* CPosStream::getSizeInt(std::int32_t& size)
{
    std::int64_t value = 0;
    CError* err = getSize(value);
    return narrowTo32(err, value, size,
                      "@kepstr_CPosStream_getSizeInt_Greater2GB The size of the stream is above allowed 2 GB.");
}

} // namespace kep
