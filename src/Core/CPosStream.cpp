#include "Core/CPosStream.h"

namespace kep {

namespace {

constexpr const char* kSourcePath = "Core/CPosStream";

bool fitsInt32(std::int64_t value) noexcept
{
    return value >= 0 && value <= INT32_MAX;
}

} // namespace

CError* CPosStream::getPositionInt(std::int32_t& position)
{
    std::int64_t value = 0;
    if (CError* err = getPosition(value)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    if (!fitsInt32(value)) {
        return makeError(nullptr, kSourcePath, __LINE__, emptyString,
                         "@kepstr_CPosStream_getPositionInt_Greater2GB The size of the stream is above allowed 2 GB.");
    }
    position = static_cast<std::int32_t>(value);
    return nullptr;
}

CError* CPosStream::getSizeInt(std::int32_t& size)
{
    std::int64_t value = 0;
    if (CError* err = getSize(value)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    if (!fitsInt32(value)) {
        return makeError(nullptr, kSourcePath, __LINE__, emptyString,
                         "@kepstr_CPosStream_getSizeInt_Greater2GB The size of the stream is above allowed 2 GB.");
    }
    size = static_cast<std::int32_t>(value);
    return nullptr;
}

} // namespace kep
