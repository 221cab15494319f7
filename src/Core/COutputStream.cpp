/*
 * Builds text, strings, buffers and compressed blocks on top of one virtual write, which the
 * derived stream supplies. Text is encoded into a staging area on the stack and passed on piece by
 * piece. Strings, buffers and blocks put their lengths ahead of the payload, so a length that is
 * not known beforehand is found first by encoding into memory. An error part way ends the
 * operation at once, and what was already written is not taken back.
 */
#include "Core/COutputStream.h"

#include "Core/COutputZipStream.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/DRUF.h"

#include <cstring>

namespace kep {

namespace {

constexpr const char* kCOutputStreamSourcePath = "Core/COutputStream";

// The deflate level of every zlib block.
constexpr int kBlockDeflateLevel = 5;

// The 512-byte staging area of the default text writers, held by the call. Before a one-byte
// character it is passed on when full; before a longer one when it has no room for the longest
// sequence of the text's width (2 bytes for 8-bit text, 4 for 32-bit text).
class CStagingArea {
public:
    CStagingArea(COutputStream& target, int longest) : m_target(target), m_longest(longest) {}

    CError* beforeChar(int bytes)
    {
        // For 32-bit text the limit is 508: at 509 bytes a 2-byte character passes the area on
        // although 3 bytes are free, while a 1-byte character still goes in. A character without
        // an encoding has 0 bytes and never causes a pass.
        const bool full = bytes == 1 ? m_used == kBytes : (bytes > 1 && m_used > kBytes - m_longest);
        return full ? pass() : nullptr;
    }
    void put(const std::uint8_t* bytes, int n)
    {
        std::memcpy(m_area + m_used, bytes, static_cast<std::size_t>(n));
        m_used += n;
    }
    CError* terminate()
    {
        // The text may have ended with all 512 bytes in use, and the 0 byte needs a place.
        if (m_used == kBytes) {
            if (CError* err = pass()) {
                return err;
            }
        }
        m_area[m_used++] = 0;
        return nullptr;
    }
    // The last bytes: the target's result as it is.
    CError* finish() { return m_used > 0 ? m_target.write(m_area, m_used) : nullptr; }

private:
    static constexpr int kBytes = 512;

    CError* pass()
    {
        const int n = m_used;
        m_used = 0;
        if (CError* err = m_target.write(m_area, n)) {
            return makeError(err, kCOutputStreamSourcePath, __LINE__);
        }
        return nullptr;
    }

    COutputStream& m_target;
    const int m_longest;
    int m_used = 0;
    std::uint8_t m_area[kBytes];
};

template <typename Char>
CError* writeStaged(COutputStream& target, const Char* text, bool withTerminator)
{
    // An 8-bit character is at most 0xFF, which encodes to 2 bytes.
    CStagingArea area(target, sizeof(Char) == 1 ? 2 : 4);
    // After an error finish is not called, so the bytes still staged are dropped.
    if (CError* err = encodeUtf8Text(text, withTerminator, area)) {
        return err;
    }
    return area.finish();
}

} // namespace

CError* COutputStream::writeText(const char* text, bool withTerminator)
{
    return writeStaged(*this, text, withTerminator);
}

CError* COutputStream::writeTextWide(const char32_t* text, bool withTerminator)
{
    return writeStaged(*this, text, withTerminator);
}

CError* COutputStream::writeString(const CString& string)
{
    // The byte count goes first but is known only after encoding: the single 8-bit character 0xE9
    // becomes C3 A9, so 2 is written ahead of it.
    CWriteSeqBuffer utf8;
    CError* err = string.isWide() ? utf8.writeTextWide(string.data32(), false) : utf8.writeText(string.data8(), false);
    if (err == nullptr) {
        err = writeValue(utf8.getSize());
    }
    if (err != nullptr) {
        return makeError(err, kCOutputStreamSourcePath, __LINE__);
    }
    return utf8.writeTo(*this);
}

CError* COutputStream::writeBuffer(const CBuffer<std::uint8_t>& buffer)
{
    const std::int32_t size = buffer.size();
    if (CError* err = writeValue(size)) {
        return makeError(err, kCOutputStreamSourcePath, __LINE__);
    }
    if (CError* err = write(buffer.data(), size)) {
        return makeError(err, kCOutputStreamSourcePath, __LINE__);
    }
    return nullptr;
}

CError* COutputStream::writeCompressedData(const CBuffer<std::uint8_t>& data, std::uint32_t id)
{
    const auto length = static_cast<std::uint32_t>(data.size());
    // Covers only the 4 bytes of the length, not the id or the data.
    const std::uint32_t checksum = CZipStream::checksum(&length, sizeof(length));
    CError* err = writeValue(id);
    if (err == nullptr) {
        err = writeValue(length);
    }
    if (err == nullptr) {
        err = writeValue(checksum);
    }
    if (err != nullptr) {
        return makeError(err, kCOutputStreamSourcePath, __LINE__);
    }
    COutputZipStream zip;
    if (CError* e = zip.open(*this, kBlockDeflateLevel)) {
        return makeError(e, kCOutputStreamSourcePath, __LINE__);
    }
    if (CError* e = zip.write(data.data(), data.size())) {
        return makeError(e, kCOutputStreamSourcePath, __LINE__);
    }
    // Closed here rather than by the destructor, which would only log an error; the last
    // compressed bytes are written by this call. Empty data still gives a complete zlib stream.
    if (CError* e = zip.close()) {
        return makeError(e, kCOutputStreamSourcePath, __LINE__);
    }
    return nullptr;
}

CError* COutputStream::writeCompressedDataDRUF(const CBuffer<std::uint8_t>& data, std::uint32_t id)
{
    // Encoded before anything is written, so data the encoder refuses leaves the stream as it was.
    const std::int32_t size = data.size();
    CBuffer<std::uint8_t> packed;
    std::int32_t packedSize = 0;
    if (size > 0) {
        const int bound = boundDRUF(size);
        // When the bound is 0 or less, packedSize stays 0 and the test below reports it like a
        // failed encode.
        if (bound > 0) {
            packed.alloc(bound);
            packedSize = encodeDRUF(data.data(), size, packed.data(), bound);
        }
        if (packedSize <= 0) {
            return makeError(
                nullptr, kCOutputStreamSourcePath, __LINE__, emptyString,
                "@kepstr_COutputStream_writeCompressedDataDRUF_Encode Unable to compress %1 bytes of data.",
                CString::initInt(size));
        }
    }
    const std::uint32_t lengths[2] = {static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(packedSize)};
    // Covers both lengths, 8 bytes; with the id and the checksum the block's header is 16 bytes.
    const std::uint32_t checksum = CZipStream::checksum(lengths, sizeof(lengths));
    CError* err = writeValue(id);
    if (err == nullptr) {
        err = write(lengths, sizeof(lengths));
    }
    if (err == nullptr) {
        err = writeValue(checksum);
    }
    if (err == nullptr) {
        err = write(packed.data(), packedSize);
    }
    if (err != nullptr) {
        return makeError(err, kCOutputStreamSourcePath, __LINE__);
    }
    return nullptr;
}

} // namespace kep
