#pragma once
// The framework's abstract byte input. Every format the system reads is built from three
// encodings: numbers as their raw little-endian bytes (the width of a field is the width of the
// variable that holds it), strings as a signed 32-bit byte count followed by that many bytes of
// UTF-8 (at most 61440 bytes), byte buffers as a signed 32-bit count followed by the bytes.
//
// Counts read from a stream come from outside and are never trusted: a negative count, or one
// beyond the bytes the stream still holds, is refused before anything is allocated. Streams that
// cannot tell how much they hold (zlib input, host streams, pipes) are read in bounded steps, so
// a forged count costs only the bytes actually present.
//
// Every operation returns an error list (null on success, Core/CError.h). A stream object is used
// by one thread at a time and takes no lock.

#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"

#include <bit>
#include <cstdint>
#include <type_traits>

namespace kep {

// The longest string readString accepts, in bytes.
inline constexpr std::int32_t kMaxStreamStringBytes = 61440;
// No limit of a compressed block's unpacked length beyond the 2 GB every block reader refuses.
inline constexpr std::uint32_t kNoUnpackedLimit = 0xFFFFFFFFu;

// A four-letter id (data-set types, compressed-block ids) as the 32-bit value whose bytes in
// memory spell the letters in reading order: makeFourCharId("aprs") == 0x73727061.
constexpr std::uint32_t makeFourCharId(const char (&letters)[5]) noexcept
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(letters[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(letters[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(letters[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(letters[3])) << 24;
}

// Ids of the compressed data blocks: every block carries one and its reader names the one it
// expects.
inline constexpr std::uint32_t kBlockIdPreset = makeFourCharId("aprs");     // one preset, the host state
inline constexpr std::uint32_t kBlockIdBank = makeFourCharId("abnk");       // a bank of presets
inline constexpr std::uint32_t kBlockIdPresetList = makeFourCharId("alst"); // a stored preset list
inline constexpr std::uint32_t kBlockIdData = makeFourCharId("adat");       // raw bytes
inline constexpr std::uint32_t kBlockIdString = makeFourCharId("dstr");     // a string
inline constexpr std::uint32_t kBlockIdImageSet = 0;                        // image set data (DRUF)

class CInputStream {
public:
    CInputStream() = default;
    CInputStream(const CInputStream&) = delete;
    CInputStream& operator=(const CInputStream&) = delete;
    virtual ~CInputStream() = default;

    // The unread bytes at the current position when the stream's whole data lies in memory that
    // outlives the stream (embedded resources), else null. Parsers of large records use it to work
    // in place; they still move the position with skip or read.
    virtual const std::uint8_t* getDirectData();
    // Passes over count bytes; a count below 1 does nothing. Default: reads them through one
    // scratch buffer of at most 32768 bytes.
    virtual CError* skip(std::int32_t count);
    // Reads exactly count bytes into dst, or fails. A count of 0 succeeds without touching dst.
    virtual CError* read(void* dst, std::int32_t count) = 0;
    // Reads up to count bytes and sets count to the number read (0 at the end of the data; the
    // memory and file readers deliver fewer than asked only there). Default: read of the full
    // count, count unchanged.
    virtual CError* readAvailable(void* dst, std::int32_t& count);

    // Replaces the string by one encoded string: 8-bit until a code point above 255 arrives. A
    // count above 61440 or below 0 is an error after only its 4 bytes were read; the string is
    // empty after any failure.
    CError* readString(CString& string);
    // Reads count raw bytes as 8-bit characters; the string ends before the first 0 byte. The
    // string is empty after a failure or for a count below 1.
    CError* readFixedText(std::int32_t count, CString& string);
    // Replaces the buffer by one encoded byte buffer (readBytes of the count read). A refused
    // count leaves the buffer as it was; after a failed read its content is undefined.
    CError* readBuffer(CBuffer<std::uint8_t>& buffer);
    // Passes over one encoded byte buffer; a negative count or one beyond the end is an error.
    CError* skipBuffer();

    // Makes the buffer hold the next count bytes exactly. The count is checked first (checkCount);
    // where the stream cannot tell its size and count is large, the buffer grows in steps from
    // 64 KiB, each step no larger than what was read before it.
    CError* readBytes(CBuffer<std::uint8_t>& buffer, std::int32_t count);
    // Null when count bytes may follow: count is not negative and, where the stream knows its
    // size, at most the bytes left. Else the error, before anything is allocated.
    CError* checkCount(std::int64_t count);
    // The bytes from the current position to the end when the stream is positioned and can tell
    // its position and size (0 at or past the end), else -1.
    std::int64_t bytesLeft();

    // Compressed data blocks. A block is the id (4 bytes), the unpacked length (4), for DRUF the
    // packed length (4), the Adler-32 of the length field(s) (4), then the payload; numbers are
    // unsigned 32-bit little-endian. The id, the lengths and the checksum are checked before any
    // payload is read; a length of 2 GB or more is refused. After a failure out holds undefined
    // content.
    //
    // One zlib block from the current position into out. The zlib stream must be the last item
    // read from this stream: its input is taken in chunks of up to 32768 bytes through
    // readAvailable and the rest of the last chunk is not given back. out grows while inflating
    // (from 64 KiB, doubling), so a forged length costs only what the data unpacks to. The zlib
    // stream must end right after the stated length with its check value right: a stream that
    // holds more data, lacks its end or fails its check value is refused. A stated length above
    // maxUnpacked is refused with the header, before anything is inflated (files chosen by the
    // user, host states and store items are read with a limit; embedded resources without).
    CError* readCompressedData(CBuffer<std::uint8_t>& out, std::uint32_t id,
                               std::uint32_t maxUnpacked = kNoUnpackedLimit);
    // Reads one zlib block from the current position with every check of readCompressedData and
    // keeps nothing of its payload, which is inflated through a buffer of a fixed size: whether the
    // block is whole, at a cost in memory that does not grow with it. Any stated length below 2 GB.
    CError* checkCompressedData(std::uint32_t id);
    // One DRUF block into out; the position ends right after the block. Refused before decoding: a
    // packed length beyond the bytes left (where the stream knows its size) and an unpacked length
    // above 135 times the packed length (the most a DRUF stream can yield). Decoded in place where
    // the stream's bytes lie in memory (getDirectData), else from a copy.
    CError* readCompressedDataDRUF(CBuffer<std::uint8_t>& out, std::uint32_t id);

    // The raw little-endian bytes of a number or enumeration, as a variable of its type holds them.
    template <typename T>
    CError* readValue(T& value)
    {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "numbers travel as their raw bytes");
        static_assert(std::endian::native == std::endian::little, "stream formats are little-endian");
        return read(&value, static_cast<std::int32_t>(sizeof(T)));
    }

private:
    // checkCount against a given number of bytes left (-1: unknown).
    static CError* countError(std::int64_t count, std::int64_t left);
};

} // namespace kep
