#include "Core/CInputStream.h"

#include "Core/CPosStream.h"

#include <algorithm>

namespace kep {

namespace {

constexpr const char* kSourcePath = "Core/CInputStream";

// The largest scratch buffer of the default skip.
constexpr std::int32_t kSkipBufferBytes = 32768;
// The first step of readBytes on a stream of unknown size; later steps double the buffer.
constexpr std::int32_t kFirstReadStep = 65536;

} // namespace

const std::uint8_t* CInputStream::getDirectData()
{
    return nullptr;
}

CError* CInputStream::skip(std::int32_t count)
{
    if (count < 1) {
        return nullptr;
    }
    // Inline up to 64 bytes, else a pool block.
    CBuffer<std::uint8_t> scratch;
    scratch.alloc(std::min(count, kSkipBufferBytes));
    for (std::int32_t left = count; left > 0;) {
        const std::int32_t n = std::min(left, scratch.size());
        if (CError* err = read(scratch.data(), n)) {
            return makeError(err, kSourcePath, __LINE__);
        }
        left -= n;
    }
    return nullptr;
}

CError* CInputStream::readAvailable(void* dst, std::int32_t& count)
{
    return read(dst, count);
}

CError* CInputStream::readString(CString& string)
{
    string.assignText("");
    std::int32_t count = 0;
    if (CError* err = readValue(count)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    if (count > kMaxStreamStringBytes) {
        return makeError(nullptr, kSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputStream_readString_StringDataTooLong String length %1 too long in readString().",
                         CString::initInt(count));
    }
    if (count < 0) {
        return makeError(nullptr, kSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputStream_readString_NegativeLength Invalid string length %1 in readString().",
                         CString::initInt(count));
    }
    if (count == 0) {
        return nullptr;
    }
    // Short strings need no allocation, so only longer ones are checked against the size.
    if (count > CBuffer<std::uint8_t>::kInlineItems) {
        if (CError* err = checkCount(count)) {
            return makeError(err, kSourcePath, __LINE__);
        }
    }
    CBuffer<std::uint8_t> bytes;
    bytes.alloc(count);
    if (CError* err = read(bytes.data(), count)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    decodeUtf8(string, reinterpret_cast<const char*>(bytes.data()), count);
    return nullptr;
}

CError* CInputStream::readFixedText(std::int32_t count, CString& string)
{
    string.assignText("");
    if (count < 1) {
        return nullptr;
    }
    string.setLength(count, false);
    if (CError* err = read(string.data8(), count)) {
        string.setLength(0, false);
        return makeError(err, kSourcePath, __LINE__);
    }
    std::int32_t length = 0;
    while (length < count && string.data8()[length] != 0) {
        ++length;
    }
    string.setLength(length, true);
    return nullptr;
}

CError* CInputStream::readBuffer(CBuffer<std::uint8_t>& buffer)
{
    std::int32_t count = 0;
    if (CError* err = readValue(count)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    if (CError* err = readBytes(buffer, count)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CInputStream::skipBuffer()
{
    std::int32_t count = 0;
    if (CError* err = readValue(count)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    if (CError* err = checkCount(count)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    return skip(count);
}

CError* CInputStream::readBytes(CBuffer<std::uint8_t>& buffer, std::int32_t count)
{
    const std::int64_t left = bytesLeft();
    if (CError* err = countError(count, left)) {
        return makeError(err, kSourcePath, __LINE__);
    }
    // A count within a known size, or a small one, is taken at once.
    if (count <= kFirstReadStep || left >= 0) {
        buffer.alloc(count);
        if (CError* err = read(buffer.data(), count)) {
            return makeError(err, kSourcePath, __LINE__);
        }
        return nullptr;
    }
    buffer.alloc(kFirstReadStep);
    std::int32_t done = 0;
    while (done < count) {
        const std::int32_t n = buffer.size() - done;
        if (CError* err = read(buffer.data() + done, n)) {
            return makeError(err, kSourcePath, __LINE__);
        }
        done += n;
        if (done < count) {
            buffer.resize(static_cast<std::int32_t>(std::min<std::int64_t>(count, 2 * static_cast<std::int64_t>(done))));
        }
    }
    return nullptr;
}

CError* CInputStream::checkCount(std::int64_t count)
{
    return countError(count, bytesLeft());
}

CError* CInputStream::countError(std::int64_t count, std::int64_t left)
{
    if (count < 0) {
        return makeError(nullptr, kSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputStream_checkCount_Negative Invalid negative byte count %1.",
                         CString::initInt64(count));
    }
    if (left >= 0 && count > left) {
        return makeError(nullptr, kSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputStream_checkCount_BeyondEnd Byte count %1 exceeds the %2 bytes left in the stream.",
                         CString::initInt64(count), CString::initInt64(left));
    }
    return nullptr;
}

std::int64_t CInputStream::bytesLeft()
{
    auto* positioned = dynamic_cast<CPosStream*>(this);
    if (positioned == nullptr) {
        return -1;
    }
    std::int64_t position = 0;
    std::int64_t size = 0;
    CErrorPtr err(positioned->getPosition(position));
    if (!err) {
        err.reset(positioned->getSize(size));
    }
    if (err || position < 0 || size < 0) {
        return -1;
    }
    return size > position ? size - position : 0;
}

} // namespace kep
