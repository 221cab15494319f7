/*
 * Builds the decoding of strings, byte buffers and compressed blocks on the one operation a stream
 * must supply, read. Larger byte counts taken from the stream go through countError, which
 * compares them with what bytesLeft can find out, before memory for them is requested. The block
 * readers first consume a header through readBlockHeader, then either inflate the payload with a
 * CInputZipStream set on this same stream or hand it to decodeDRUF. Reading runs forward and
 * nothing here rewinds, so after an error the position stays where the last read left it.
 */
#include "Core/CInputStream.h"

#include "Core/CInputZipStream.h"
#include "Core/CPosStream.h"
#include "Core/DRUF.h"

#include <algorithm>
#include <cstring>

namespace kep {

namespace {

// Goes into makeError together with __LINE__. A caller that passes on a failure hands the inner
// error in as the first argument, so the list shows the path the failure took.
constexpr const char* kCInputStreamSourcePath = "Core/CInputStream";

// The largest scratch buffer of the default skip.
constexpr std::int32_t kSkipBufferBytes = 32768;
// The first step of readBytes on a stream of unknown size; later steps double the buffer.
constexpr std::int32_t kFirstReadStep = 65536;
// The most output one DRUF byte can stand for: a reference of 4 bytes yields at most 540.
constexpr std::int64_t kMaxDRUFRatio = 135;

// A block id or checksum as the messages print it: a signed 32-bit decimal.
CString signedText(std::uint32_t value)
{
    // Values from 0x80000000 up come out negative, 0xFFFFFFFF as -1; the id "aprs" (0x73727061)
    // prints as 1936879713.
    return CString::initInt(static_cast<std::int32_t>(value));
}

// The unsigned 32-bit number at bytes.
std::uint32_t loadU32(const std::uint8_t* bytes)
{
    std::uint32_t value = 0;
    // Copied rather than read through a cast pointer, because a position in a byte array need not
    // be aligned for a 32-bit load.
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// The messages of a block reader's header checks, with %1 expected and %2 found.
struct CBlockHeaderMessages {
    const char* invalidId;
    // Here "expected" is the checksum stored in the stream and "found" the one computed from the
    // fields.
    const char* invalidChecksum;
};

// Reads a block's id, its length fields (n bytes into fields) and their checksum, and checks the
// id against the expected one and the checksum against the fields.
CError* readBlockHeader(CInputStream& stream, std::uint32_t id, std::uint8_t* fields, std::int32_t n,
                        const CBlockHeaderMessages& messages)
{
    std::uint32_t readId = 0;
    if (CError* err = stream.readValue(readId)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    // A wrong id ends the check after 4 bytes; the length fields are still unread then. An id of 0
    // is a regular value (kBlockIdImageSet), not a sign of a missing one.
    if (readId != id) {
        return makeError(nullptr, kCInputStreamSourcePath, __LINE__, emptyString, messages.invalidId, signedText(id),
                         signedText(readId));
    }
    std::uint32_t stored = 0;
    if (CError* err = stream.read(fields, n)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    if (CError* err = stream.readValue(stored)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    // The checksum covers the n length bytes alone, neither the id before them nor the payload
    // after them. A match therefore says that the lengths are intact and nothing about the data.
    const std::uint32_t computed = CZipStream::checksum(fields, static_cast<std::uint32_t>(n));
    if (computed != stored) {
        return makeError(nullptr, kCInputStreamSourcePath, __LINE__, emptyString, messages.invalidChecksum, signedText(stored),
                         signedText(computed));
    }
    return nullptr;
}

} // namespace

const std::uint8_t* CInputStream::getDirectData()
{
    // Null sends callers to read instead; readCompressedDataDRUF then decodes from a copy.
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
        // A skip of 100000 bytes takes three reads of 32768 and a last one of 1696. Since read
        // delivers exactly n bytes or fails, skipping past the end is an error here and not a
        // short skip.
        const std::int32_t n = std::min(left, scratch.size());
        if (CError* err = read(scratch.data(), n)) {
            return makeError(err, kCInputStreamSourcePath, __LINE__);
        }
        left -= n;
    }
    return nullptr;
}

// With this default a source holding less than count fails instead of delivering a shorter piece,
// because read is all or nothing. A stream that feeds CInputZipStream and may end within a chunk
// has to override it.
CError* CInputStream::readAvailable(void* dst, std::int32_t& count)
{
    return read(dst, count);
}

CError* CInputStream::readString(CString& string)
{
    // Emptied before the first read, so that each early return below leaves an empty string and
    // not the old text.
    string.assignText("");
    std::int32_t count = 0;
    if (CError* err = readValue(count)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    // A length of exactly 61440 passes, 61441 does not. The limit also holds on streams of unknown
    // size, where checkCount could not refuse a large length.
    if (count > kMaxStreamStringBytes) {
        return makeError(nullptr, kCInputStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputStream_readString_StringDataTooLong String length %1 too long in readString().",
                         CString::initInt(count));
    }
    if (count < 0) {
        return makeError(nullptr, kCInputStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputStream_readString_NegativeLength Invalid string length %1 in readString().",
                         CString::initInt(count));
    }
    if (count == 0) {
        return nullptr;
    }
    // Short strings need no allocation, so only longer ones are checked against the size.
    if (count > CBuffer<std::uint8_t>::kInlineItems) {
        if (CError* err = checkCount(count)) {
            return makeError(err, kCInputStreamSourcePath, __LINE__);
        }
    }
    // The encoded bytes go to a buffer of their own, and the string is filled only after the whole
    // read has succeeded. They carry no terminating 0, so decodeUtf8 gets the length.
    CBuffer<std::uint8_t> bytes;
    bytes.alloc(count);
    if (CError* err = read(bytes.data(), count)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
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
    // The characters are read straight into the string's own 8-bit storage, which must have room
    // for count bytes before read starts.
    string.setLength(count, false);
    if (CError* err = read(string.data8(), count)) {
        string.setLength(0, false);
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    std::int32_t length = 0;
    // The bound is tested before the byte, so a field filled to its last byte, with no 0 in it,
    // ends at count. A field of 8 bytes holding "abc" and then zeros gives length 3, and the
    // stream has still moved by 8.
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
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    // No check of the count is needed before this call: readBytes refuses a negative or too large
    // one before it touches the buffer.
    if (CError* err = readBytes(buffer, count)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CInputStream::skipBuffer()
{
    std::int32_t count = 0;
    if (CError* err = readValue(count)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    // Must come before skip, which treats a count below 1 as nothing to do: a stored count of -5
    // would otherwise pass as an empty buffer.
    if (CError* err = checkCount(count)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    return skip(count);
}

CError* CInputStream::readBytes(CBuffer<std::uint8_t>& buffer, std::int32_t count)
{
    // Asked once and used twice: to check the count and to choose between one read and growing
    // steps.
    const std::int64_t left = bytesLeft();
    if (CError* err = countError(count, left)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    // A count within a known size, or a small one, is taken at once.
    if (count <= kFirstReadStep || left >= 0) {
        buffer.alloc(count);
        if (CError* err = read(buffer.data(), count)) {
            return makeError(err, kCInputStreamSourcePath, __LINE__);
        }
        return nullptr;
    }
    buffer.alloc(kFirstReadStep);
    std::int32_t done = 0;
    // The buffer is filled to its end, then enlarged to twice what has been read, but never beyond
    // count. For 200000 bytes of unknown supply the sizes are 65536, 131072 and 200000, and the
    // last read takes 68928. A source that ends early fails in read before the next enlargement.
    while (done < count) {
        const std::int32_t n = buffer.size() - done;
        if (CError* err = read(buffer.data() + done, n)) {
            return makeError(err, kCInputStreamSourcePath, __LINE__);
        }
        done += n;
        if (done < count) {
            // Doubled in 64 bits, since twice 1073741824 no longer fits a signed 32-bit number;
            // the minimum with count brings the result back into range. The resize has to keep the
            // bytes already read, as the next read continues behind them.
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
        return makeError(nullptr, kCInputStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputStream_checkCount_Negative Invalid negative byte count %1.",
                         CString::initInt64(count));
    }
    // A negative left means the size is unknown and turns this test off, leaving it to read to
    // find the end. A count equal to left passes, so data may reach exactly to the end.
    if (left >= 0 && count > left) {
        return makeError(nullptr, kCInputStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputStream_checkCount_BeyondEnd Byte count %1 exceeds the %2 bytes left in the stream.",
                         CString::initInt64(count), CString::initInt64(left));
    }
    return nullptr;
}

std::int64_t CInputStream::bytesLeft()
{
    // Position and size belong to a separate interface, so the object itself is asked at run time
    // whether it also implements CPosStream.
    auto* positioned = dynamic_cast<CPosStream*>(this);
    if (positioned == nullptr) {
        return -1;
    }
    std::int64_t position = 0;
    std::int64_t size = 0;
    // The error is owned here and dropped on return: a stream that cannot tell its position or
    // size counts as one of unknown size, not as a failed operation.
    CErrorPtr err(positioned->getPosition(position));
    if (!err) {
        err.reset(positioned->getSize(size));
    }
    if (err || position < 0 || size < 0) {
        return -1;
    }
    // Clamped to 0 because a negative result has another meaning: position 101 in 100 bytes would
    // give -1, and countError would then accept a count of whatever size.
    return size > position ? size - position : 0;
}

namespace {

// Reads the header of a zlib block (readCompressedData) and checks it: length receives the
// unpacked length, which is at most maxUnpacked.
CError* readZlibHeader(CInputStream& stream, std::uint32_t id, std::uint32_t maxUnpacked, std::uint32_t& length)
{
    static constexpr CBlockHeaderMessages messages{
        "@kepstr_CInputStream_readCompressedData_InvalidData Invalid ID encountered when reading compressed data "
        "(expected %1, read %2).",
        "@kepstr_CInputStream_readCompressedData_HeadCRC Invalid CRC encountered when reading compressed data "
        "(expected %1, read %2)."};
    std::uint8_t lengthField[4];
    if (CError* err = readBlockHeader(stream, id, lengthField, sizeof(lengthField), messages)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    length = loadU32(lengthField);
    // Callers cast the length to a signed 32-bit count, which relies on this bound. It is checked
    // apart from maxUnpacked, whose default lies above it and would let such a length through.
    if (length > static_cast<std::uint32_t>(INT32_MAX)) {
        return makeError(nullptr, kCInputStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputStream_readCompressedData_TooLong Invalid uncompressed length %1 when reading "
                         "compressed data.",
                         CString::initInt64(length));
    }
    if (length > maxUnpacked) {
        return makeError(nullptr, kCInputStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputStream_readCompressedData_OverLimit Uncompressed length %1 exceeds the limit "
                         "of %2 bytes when reading compressed data.",
                         CString::initInt64(length), CString::initInt64(maxUnpacked));
    }
    return nullptr;
}

// The end of a zlib block whose stated length has been inflated: only a stream that ends there,
// with its check value right, is the data that was written, so a damaged block never passes for a
// whole one.
CError* endZlibPayload(CInputZipStream& zip)
{
    // Has to run before close, which merely releases zlib's state and does not look at the check
    // value. If it fails, the stream stays open and its destructor closes it.
    if (CError* err = zip.readEnd()) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    if (CError* err = zip.close()) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    return nullptr;
}

} // namespace

CError* CInputStream::readCompressedData(CBuffer<std::uint8_t>& out, std::uint32_t id, std::uint32_t maxUnpacked)
{
    std::uint32_t length = 0;
    if (CError* err = readZlibHeader(*this, id, maxUnpacked, length)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    CInputZipStream zip;
    // Opening already takes the first chunk from this stream, so the header must have been read
    // completely by now.
    if (CError* err = zip.open(*this)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    // CInputZipStream reports no size, so a length above 64 KiB takes the growing path of
    // readBytes. A length of 0 inflates nothing here, and endZlibPayload still checks that an
    // empty zlib stream follows.
    if (CError* err = zip.readBytes(out, static_cast<std::int32_t>(length))) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    if (CError* err = endZlibPayload(zip)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CInputStream::checkCompressedData(std::uint32_t id)
{
    std::uint32_t length = 0;
    // No limit is needed, as the length decides how long the loop below runs and not how much
    // memory it takes.
    if (CError* err = readZlibHeader(*this, id, kNoUnpackedLimit, length)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    CInputZipStream zip;
    if (CError* err = zip.open(*this)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    CBuffer<std::uint8_t> scratch;
    scratch.alloc(CInputZipStream::kBufferBytes);
    for (std::uint32_t left = length; left > 0;) {
        // Each pass overwrites the one before. A length of 70000 is inflated as 32768, 32768 and
        // 4464 bytes.
        const std::int32_t step = static_cast<std::int32_t>(std::min<std::uint32_t>(left, scratch.size()));
        if (CError* err = zip.read(scratch.data(), step)) {
            return makeError(err, kCInputStreamSourcePath, __LINE__);
        }
        left -= static_cast<std::uint32_t>(step);
    }
    if (CError* err = endZlibPayload(zip)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CInputStream::readCompressedDataDRUF(CBuffer<std::uint8_t>& out, std::uint32_t id)
{
    static constexpr CBlockHeaderMessages messages{
        "@kepstr_CInputStream_readCompressedDataDRUF_InvalidData Invalid ID encountered when reading compressed "
        "data (expected %1, read %2).",
        "@kepstr_CInputStream_readCompressedDataDRUF_HeadCRC Invalid CRC encountered when reading compressed data "
        "(expected %1, read %2)."};
    // The unpacked length comes first, the packed length second, and a single checksum covers
    // both.
    std::uint8_t lengthFields[8];
    if (CError* err = readBlockHeader(*this, id, lengthFields, sizeof(lengthFields), messages)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    const std::uint32_t unpacked = loadU32(lengthFields);
    const std::uint32_t packed = loadU32(lengthFields + 4);
    const auto invalidData = [](std::uint32_t expected, int read) {
        return makeError(nullptr, kCInputStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputStream_readCompressedDataDRUF_InvalidData2 Invalid uncompressed data "
                         "(expected %1 bytes, read %2).",
                         CString::initInt64(expected), CString::initInt(read));
    };
    // Data without payload is what the decoder refuses: its answer, before anything is allocated.
    if (packed == 0 && unpacked != 0 && unpacked <= static_cast<std::uint32_t>(INT32_MAX)) {
        return invalidData(unpacked, decodeDRUF(nullptr, 0, nullptr, static_cast<std::int32_t>(unpacked)));
    }
    // Checked before anything is allocated: the lengths come from outside.
    if (unpacked > static_cast<std::uint32_t>(INT32_MAX) || packed > static_cast<std::uint32_t>(INT32_MAX) ||
        unpacked > kMaxDRUFRatio * packed) {
        return makeError(nullptr, kCInputStreamSourcePath, __LINE__, emptyString,
                         "@kepstr_CInputStream_readCompressedDataDRUF_Lengths Invalid lengths when reading compressed "
                         "data (uncompressed %1, compressed %2).",
                         CString::initInt64(unpacked), CString::initInt64(packed));
    }
    const auto packedCount = static_cast<std::int32_t>(packed);
    const auto unpackedCount = static_cast<std::int32_t>(unpacked);
    // Needed for decoding in place, which does not pass through readBytes and its own check.
    if (CError* err = checkCount(packedCount)) {
        return makeError(err, kCInputStreamSourcePath, __LINE__);
    }
    // The payload is at hand before out is sized: where the stream cannot tell its size, only
    // reading proves the packed length. In place only where the size is known, so the decoder
    // cannot be sent past the data.
    const std::uint8_t* direct = bytesLeft() >= 0 ? getDirectData() : nullptr;
    CBuffer<std::uint8_t> payload;
    if (direct == nullptr) {
        if (CError* err = readBytes(payload, packedCount)) {
            return makeError(err, kCInputStreamSourcePath, __LINE__);
        }
    }
    out.alloc(unpackedCount);
    const int result = decodeDRUF(direct != nullptr ? direct : payload.data(), packedCount, out.data(), unpackedCount);
    // Decoding in place did not move the stream, so the payload is passed over now. This comes
    // before the result is judged, so the position is behind the block even when the decoder's
    // answer is refused; the copy has already moved it.
    if (direct != nullptr) {
        if (CError* err = skip(packedCount)) {
            return makeError(err, kCInputStreamSourcePath, __LINE__);
        }
    }
    // The decoder must fill out exactly; fewer bytes than stated are an error, not a shorter
    // result.
    if (result != unpackedCount) {
        return invalidData(unpacked, result);
    }
    return nullptr;
}

} // namespace kep
