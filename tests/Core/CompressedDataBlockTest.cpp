// Compressed data blocks: the block operations of CInputStream and COutputStream in both kinds
// (zlib and DRUF), over memory, files and streams that cannot tell their size.

#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputBufStream.h"
#include "Core/COutputStream.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/CZipStream.h"
#include "Core/StreamTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::pattern;
using glent::test::RecordingOutput;
using glent::test::takeMessage;
using glent::test::UnsizedInput;

enum class Kind { Zlib, DRUF };

CBuffer<std::uint8_t> toBuffer(const std::string& bytes)
{
    CBuffer<std::uint8_t> buffer;
    buffer.alloc(static_cast<std::int32_t>(bytes.size()));
    if (!bytes.empty()) {
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
    }
    return buffer;
}

std::string toString(const CBuffer<std::uint8_t>& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(buffer.size()));
}

// n bytes that deflate cannot shrink, varied by seed.
std::string noise(std::size_t n, std::uint32_t seed)
{
    std::string out(n, '\0');
    // A linear congruential generator modulo 2^32: the same seed gives the same bytes on each run,
    // so lengths and failures can be repeated.
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        c = static_cast<char>(x >> 24);
    }
    return out;
}

std::string hex(const std::string& bytes)
{
    std::string out;
    char digits[4];
    // Unsigned, since a negative char would be widened and print as FFFFFFxx.
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof(digits), "%02X ", c);
        out += digits;
    }
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

// Copies the value as it lies in memory, which is low byte first on a little-endian host: 50 gives
// 32 00 00 00.
std::string le32(std::uint32_t value)
{
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

std::uint32_t adler(const std::string& bytes)
{
    return CZipStream::checksum(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

CError* writeBlock(COutputStream& stream, Kind kind, const std::string& data, std::uint32_t id)
{
    const CBuffer<std::uint8_t> buffer = toBuffer(data);
    return kind == Kind::Zlib ? stream.writeCompressedData(buffer, id) : stream.writeCompressedDataDRUF(buffer, id);
}

CError* readBlock(CInputStream& stream, Kind kind, CBuffer<std::uint8_t>& out, std::uint32_t id)
{
    return kind == Kind::Zlib ? stream.readCompressedData(out, id) : stream.readCompressedDataDRUF(out, id);
}

// The bytes of one block.
std::string block(Kind kind, const std::string& data, std::uint32_t id)
{
    CWriteSeqBuffer out;
    // EXPECT rather than ASSERT, as ASSERT returns without a value and this function has to return
    // a string.
    EXPECT_EQ(takeMessage(writeBlock(out, kind, data, id)), "");
    CBuffer<std::uint8_t> bytes;
    out.moveTo(bytes);
    return toString(bytes);
}

// The header of a block with the given length fields and a correct checksum.
std::string header(const std::string& lengthFields, std::uint32_t id = kBlockIdPreset)
{
    // The checksum covers the length fields but not the id. zlib blocks have one field, the
    // unpacked length, which makes 12 bytes in all; DRUF blocks have two, unpacked then packed,
    // which makes 16. The offsets used in the tests below follow from this.
    return le32(id) + lengthFields + le32(adler(lengthFields));
}

// Input without a size that hands out at most chunk bytes per readAvailable and fewer only at the
// end, as host streams and pipes do.
class ChunkedInput : public UnsizedInput {
public:
    ChunkedInput(std::string bytes, std::int32_t chunkBytes) : UnsizedInput(std::move(bytes)), chunk(chunkBytes) {}

    CError* readAvailable(void* dst, std::int32_t& count) override
    {
        // On entry count is the room at dst, afterwards the bytes delivered. With a chunk of 4093,
        // requests for 32768 and 10000 bytes of data, the calls yield 4093, 4093, 1814 and then 0.
        // Holding count to what is left means the read below is not asked for more than there is.
        count = static_cast<std::int32_t>(std::min<std::size_t>(
            {static_cast<std::size_t>(count), static_cast<std::size_t>(chunk), data.size() - position}));
        return read(dst, count);
    }

    std::int32_t chunk;
};

TEST(CompressedDataBlock, EmptyBlocksHaveTheirExactBytes)
{
    const std::string zlib = block(Kind::Zlib, "", kBlockIdPreset);
    // Id, unpacked length 0, the Adler-32 of those four zero bytes (first sum 1, second sum 4, so
    // 0x00040001), then a complete zlib stream: two header bytes, an empty final block and the
    // check value 1 with its high byte first.
    EXPECT_EQ(hex(zlib), "61 70 72 73 00 00 00 00 01 00 04 00 78 5E 03 00 00 00 00 01");
    const std::string druf = block(Kind::DRUF, "", kBlockIdImageSet);
    // Id 0, two zero lengths and the checksum 0x00080001 over eight zero bytes; an empty DRUF
    // block ends there, with no payload.
    EXPECT_EQ(hex(druf), "00 00 00 00 00 00 00 00 00 00 00 00 01 00 08 00");

    CMemoryReader zlibReader(zlib.data(), static_cast<std::int32_t>(zlib.size()));
    CBuffer<std::uint8_t> out = toBuffer("old");
    EXPECT_EQ(takeMessage(zlibReader.readCompressedData(out, kBlockIdPreset)), "");
    EXPECT_EQ(out.size(), 0);
    CMemoryReaderStatic drufReader(druf.data(), static_cast<std::int32_t>(druf.size()));
    out = toBuffer("old");
    EXPECT_EQ(takeMessage(drufReader.readCompressedDataDRUF(out, kBlockIdImageSet)), "");
    EXPECT_EQ(out.size(), 0);
    EXPECT_EQ(drufReader.bytesLeft(), 0);
}

TEST(CompressedDataBlock, BlockIdsSpellTheirLetters)
{
    // The ids are stored low byte first, so 0x73727061 appears in a block as 61 70 72 73. Changing
    // a value makes blocks written with the old one fail the id check.
    EXPECT_EQ(kBlockIdPreset, 0x73727061u);
    EXPECT_EQ(kBlockIdBank, 0x6b6e6261u);
    EXPECT_EQ(kBlockIdPresetList, 0x74736c61u);
    EXPECT_EQ(kBlockIdData, 0x74616461u);
    EXPECT_EQ(kBlockIdString, 0x72747364u);
    EXPECT_EQ(kBlockIdImageSet, 0u);
}

// Every kind over every reader: in place from static memory, copied from sized memory, and in
// small chunks from a stream without a size. A second block follows each DRUF block, which must
// be read from where the first one ended.
TEST(CompressedDataBlock, RoundTripsOverEveryReader)
{
    // A single byte, a short pattern, a long run that packs well and noise that does not, so
    // packed sizes fall both far below and near the original.
    const std::string payloads[] = {"x", pattern(100, 1), std::string(70000, 'a') + pattern(3000, 2), noise(200000, 3)};
    for (Kind kind : {Kind::Zlib, Kind::DRUF}) {
        for (const std::string& data : payloads) {
            SCOPED_TRACE(testing::Message() << (kind == Kind::Zlib ? "zlib " : "DRUF ") << data.size());
            std::string bytes = block(kind, data, kBlockIdData);
            // A DRUF header states the packed length, so the reader can stop exactly at the
            // block's end. The zlib header has no such field.
            if (kind == Kind::DRUF) {
                bytes += block(kind, "next", kBlockIdString);
            }
            const auto size = static_cast<std::int32_t>(bytes.size());
            CMemoryReaderStatic inPlace(bytes.data(), size);
            CMemoryReader copied(bytes.data(), size);
            ChunkedInput chunked(bytes, 4093);
            for (CInputStream* reader : std::vector<CInputStream*>{&inPlace, &copied, &chunked}) {
                CBuffer<std::uint8_t> out;
                ASSERT_EQ(takeMessage(readBlock(*reader, kind, out, kBlockIdData)), "");
                // Compared inside EXPECT_TRUE so that a failure does not print up to 200000 bytes.
                EXPECT_TRUE(toString(out) == data);
                if (kind == Kind::DRUF) {
                    ASSERT_EQ(takeMessage(readBlock(*reader, kind, out, kBlockIdString)), "");
                    EXPECT_EQ(toString(out), "next");
                }
            }
        }
    }
}

TEST(CompressedDataBlock, MegabyteRoundTripsThroughAFile)
{
    glent::test::TempDir dir;
    const std::string data = noise(1 << 20, 7) + std::string(1 << 19, 'z');
    for (Kind kind : {Kind::Zlib, Kind::DRUF}) {
        const std::string path = dir.file(kind == Kind::Zlib ? "block.zlib" : "block.druf");
        {
            CFileWriter file;
            ASSERT_EQ(takeMessage(file.open(path.c_str())), "");
            COutputBufStream buffered;
            ASSERT_EQ(takeMessage(buffered.open(&file)), "");
            ASSERT_EQ(takeMessage(writeBlock(buffered, kind, data, kBlockIdBank)), "");
            // Sends on what the stream still holds; without it the last part of the block might
            // not have reached the file when its result is checked.
            ASSERT_EQ(takeMessage(buffered.flush()), "");
        }
        CFileReader file;
        ASSERT_EQ(takeMessage(file.open(path.c_str())), "");
        CBuffer<std::uint8_t> out;
        ASSERT_EQ(takeMessage(readBlock(file, kind, out, kBlockIdBank)), "");
        EXPECT_TRUE(toString(out) == data);
        // The read above has moved the file on, so the check has to start again from position 0.
        // It inflates the stream without handing out a payload.
        if (kind == Kind::Zlib) {
            // Checked whole through many turns of its fixed buffer.
            ASSERT_EQ(takeMessage(file.setPosition(0)), "");
            EXPECT_EQ(takeMessage(file.checkCompressedData(kBlockIdBank)), "");
        }
    }
}

// Header failures come before any payload byte is read: the unsized input records each request.
TEST(CompressedDataBlock, HeaderChecksFailBeforeThePayload)
{
    const std::string zlib = block(Kind::Zlib, pattern(50, 4), kBlockIdPreset);
    const std::string druf = block(Kind::DRUF, pattern(50, 4), kBlockIdPreset);
    std::string zlibFlipped = zlib;
    zlibFlipped[5] ^= 0x10; // unpacked length 50 -> 4146
    std::string drufFlipped = druf;
    drufFlipped[9] ^= 0x01; // packed length + 256
    std::string topBit = header(le32(50));
    // A stored checksum of 0x80000000 must appear as -2147483648 in the message, where checksums
    // are printed as signed 32-bit numbers.
    topBit.replace(8, 4, le32(0x80000000u));
    // One more than the largest signed 32-bit length, with a matching checksum so that only the
    // length can be refused.
    const std::string twoGig = header(le32(0x80000000u)) + zlib.substr(12);
    // 136 unpacked bytes per packed byte, one above the ratio allowed. The ten payload bytes are
    // really there, so the ratio alone is at fault.
    const std::string tooManyPerByte = header(le32(136 * 10) + le32(10)) + std::string(10, '\0');
    const std::string noPayload = header(le32(1) + le32(0));
    // In the checksum messages, "expected" is the stored value and "read" the one computed from
    // the length fields. For the flipped zlib length they are the checksums of 50 (0x00CC0033) and
    // of 4146 (0x00FC0043).
    struct Case {
        const char* what;
        Kind kind;
        std::string bytes;
        std::uint32_t expectedId;
        std::string message;
        // Sizes of the reads asked for. zlib headers take 4 + 4 + 4 bytes and DRUF headers 4 + 8 +
        // 4; a wrong id stops after the first 4. No further entry means that the payload was not
        // touched.
        std::vector<std::int32_t> requests;
    } cases[] = {
        {"zlib wrong id",
         Kind::Zlib,
         zlib,
         kBlockIdBank,
         "Invalid ID encountered when reading compressed data (expected 1802396257, read 1936879713).",
         {4}},
        {"DRUF wrong id",
         Kind::DRUF,
         druf,
         kBlockIdImageSet,
         "Invalid ID encountered when reading compressed data (expected 0, read 1936879713).",
         {4}},
        {"zlib flipped length bit",
         Kind::Zlib,
         zlibFlipped,
         kBlockIdPreset,
         "Invalid CRC encountered when reading compressed data (expected " +
             std::to_string(static_cast<std::int32_t>(adler(le32(50)))) + ", read " +
             std::to_string(static_cast<std::int32_t>(adler(le32(4146)))) + ").",
         {4, 4, 4}},
        {"DRUF flipped length bit", Kind::DRUF, drufFlipped, kBlockIdPreset, "", {4, 8, 4}},
        {"checksum with the top bit",
         Kind::Zlib,
         topBit,
         kBlockIdPreset,
         "Invalid CRC encountered when reading compressed data (expected -2147483648, read " +
             std::to_string(adler(le32(50))) + ").",
         {4, 4, 4}},
        {"zlib length of 2 GB",
         Kind::Zlib,
         twoGig,
         kBlockIdPreset,
         "Invalid uncompressed length 2147483648 when reading compressed data.",
         {4, 4, 4}},
        {"DRUF packed length of 2 GB",
         Kind::DRUF,
         header(le32(1) + le32(0x80000000u)),
         kBlockIdPreset,
         "Invalid lengths when reading compressed data (uncompressed 1, compressed 2147483648).",
         {4, 8, 4}},
        {"DRUF more than 135 bytes per packed byte",
         Kind::DRUF,
         tooManyPerByte,
         kBlockIdPreset,
         "Invalid lengths when reading compressed data (uncompressed 1360, compressed 10).",
         {4, 8, 4}},
        {"DRUF data without payload",
         Kind::DRUF,
         noPayload,
         kBlockIdPreset,
         "Invalid uncompressed data (expected 1 bytes, read -1).",
         {4, 8, 4}},
        {"DRUF data of 2 GB - 1 without payload",
         Kind::DRUF,
         header(le32(0x7FFFFFFFu) + le32(0)),
         kBlockIdPreset,
         "Invalid uncompressed data (expected 2147483647 bytes, read -1).",
         {4, 8, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnsizedInput input(c.bytes);
        CBuffer<std::uint8_t> out;
        const std::string message = takeMessage(readBlock(input, c.kind, out, c.expectedId));
        // An empty message stands for a text that depends on the packed length, which the test
        // does not predict; there only the opening words are compared.
        if (c.message.empty()) {
            EXPECT_EQ(message.rfind("Invalid CRC encountered when reading compressed data (expected ", 0), 0u)
                << message;
        } else {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_EQ(input.requests, c.requests);
    }
}

TEST(CompressedDataBlock, ZlibPayloadFailures)
{
    const std::string data = noise(5000, 5);
    const std::string good = block(Kind::Zlib, data, kBlockIdData);
    // Another length with a matching checksum over the same zlib stream.
    const auto withLength = [&](std::uint32_t length) { return header(le32(length), kBlockIdData) + good.substr(12); };
    std::string corrupt = good;
    // Offset 14 is the first deflate byte, after 12 bytes of block header and 2 of zlib header.
    corrupt[14] = 0x07; // a final block of the reserved type 3
    std::string badCheck = good;
    badCheck.back() = static_cast<char>(badCheck.back() ^ 0x08); // the check value of the data
    // The "more input" behind the 5001 case makes sure that the reader stops at the stream's own
    // end and not for want of bytes. The cuts of 2 and 4 bytes hit only the check value: the 5000
    // bytes of data are complete by then, yet the block is still refused. A stated length of 4999
    // shows that a single surplus byte is noticed.
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"cut short", good.substr(0, good.size() - 40), "Premature end of file."},
        {"stream ends before the stated length", withLength(5001) + "more input",
         "Compressed data ended before the expected length."},
        {"forged length far beyond the data", withLength(0x7FFFFFFF),
         "Compressed data ended before the expected length."},
        {"corrupt deflate data", corrupt, "zlib inflate error -3 (invalid block type)."},
        {"check value wrong", badCheck, "zlib inflate error -3 (incorrect data check)."},
        {"check value cut short", good.substr(0, good.size() - 2), "Premature end of file."},
        {"check value missing", good.substr(0, good.size() - 4), "Premature end of file."},
        {"stream longer than the stated length", withLength(3000),
         "Compressed data is longer than the expected length."},
        {"stream one byte longer than the stated length", withLength(4999),
         "Compressed data is longer than the expected length."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Byte by byte and in large pieces: the message must not depend on how the input arrives.
        for (std::int32_t chunk : {1, 32768}) {
            ChunkedInput input(c.bytes, chunk);
            CBuffer<std::uint8_t> out;
            EXPECT_EQ(takeMessage(input.readCompressedData(out, kBlockIdData)), c.message);
            // The buffer grew with what was inflated, never to the stated length.
            EXPECT_LE(out.size(), 65536);
            // A check without the payload finds the same fault.
            ChunkedInput checked(c.bytes, chunk);
            EXPECT_EQ(takeMessage(checked.checkCompressedData(kBlockIdData)), c.message);
        }
    }

    // Bytes after the zlib stream's end are not its concern.
    const std::string followed = good + "next item";
    CMemoryReader reader(followed.data(), static_cast<std::int32_t>(followed.size()));
    CBuffer<std::uint8_t> out;
    ASSERT_EQ(takeMessage(reader.readCompressedData(out, kBlockIdData)), "");
    EXPECT_TRUE(toString(out) == data);
    CMemoryReader checked(followed.data(), static_cast<std::int32_t>(followed.size()));
    EXPECT_EQ(takeMessage(checked.checkCompressedData(kBlockIdData)), "");
}

TEST(CompressedDataBlock, ALengthAboveTheCallersLimitIsRefusedBeforeInflating)
{
    const std::string data = noise(1000, 9);
    const std::string good = block(Kind::Zlib, data, kBlockIdPreset);
    // The limit is inclusive: 1000 bytes pass a limit of 1000 and fail one of 999. In the last
    // case a reader that went past the header would run out of data and report a different error.
    struct Case {
        std::uint32_t limit;
        std::string bytes;
        std::string message;
    } cases[] = {
        {1000, good, ""},
        {999, good, "Uncompressed length 1000 exceeds the limit of 999 bytes when reading compressed data."},
        // Only the header: nothing of the payload is asked for.
        {16u << 20, header(le32((16u << 20) + 1)),
         "Uncompressed length 16777217 exceeds the limit of 16777216 bytes when reading compressed data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        CMemoryReader reader(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        CBuffer<std::uint8_t> out;
        EXPECT_EQ(takeMessage(reader.readCompressedData(out, kBlockIdPreset, c.limit)), c.message);
        if (c.message.empty()) {
            EXPECT_TRUE(toString(out) == data);
        }
    }
}

TEST(CompressedDataBlock, DRUFPayloadFailures)
{
    const std::string good = block(Kind::DRUF, pattern(300, 6), kBlockIdImageSet);
    std::string unknownFormat = good;
    // Byte 16 is the first of the payload, after a header of 4 + 8 + 4 bytes.
    unknownFormat[16] = 0x35;
    std::string cutShort = good.substr(0, good.size() - 1);
    // The cut block states good.size() - 16 packed bytes while one fewer is left. A reader that
    // knows its size can report that without reaching the end first.
    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"format nibble 3", unknownFormat, "Invalid uncompressed data (expected 300 bytes, read -6)."},
        {"packed length beyond the data", cutShort,
         "Byte count " + std::to_string(good.size() - 16) + " exceeds the " + std::to_string(good.size() - 17) +
             " bytes left in the stream."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemoryReaderStatic inPlace(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        CMemoryReader copied(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        for (CInputStream* reader : std::vector<CInputStream*>{&inPlace, &copied}) {
            CBuffer<std::uint8_t> out;
            EXPECT_EQ(takeMessage(reader->readCompressedDataDRUF(out, kBlockIdImageSet)), c.message);
        }
    }
    // Without a size the payload is read in bounded steps before the output is sized.
    const std::string forged = header(le32(135u * 0x7FFFFFu) + le32(0x7FFFFFu), kBlockIdImageSet) + "abc";
    // The lengths, 1132461945 unpacked from 8388607 packed, sit exactly on the limit of 135 per
    // byte, so the header passes. Only three payload bytes follow, so the read fails first and out
    // must still have size 0.
    UnsizedInput unsized(forged);
    CBuffer<std::uint8_t> out;
    EXPECT_EQ(takeMessage(unsized.readCompressedDataDRUF(out, kBlockIdImageSet)), "end of data");
    EXPECT_EQ(out.size(), 0);
}

TEST(CompressedDataBlock, ZlibPayloadReachesTheTargetInFullBuffers)
{
    RecordingOutput output;
    const std::string data = noise(200000, 8);
    ASSERT_EQ(takeMessage(writeBlock(output, Kind::Zlib, data, kBlockIdData)), "");
    const std::vector<std::size_t> sizes = output.sizes();
    ASSERT_GE(sizes.size(), 5u);
    EXPECT_EQ(std::vector<std::size_t>(sizes.begin(), sizes.begin() + 3), (std::vector<std::size_t>{4, 4, 4}));
    // The last write is left out, since it carries only what remained. Noise of 200000 bytes
    // hardly shrinks, so several full buffers of 32768 are seen.
    for (std::size_t i = 3; i + 1 < sizes.size(); ++i) {
        EXPECT_EQ(sizes[i], 32768u);
    }
    EXPECT_LT(sizes.back(), 32768u);
}

TEST(CompressedDataBlock, WriteFailuresAreReturned)
{
    const std::string data = noise(100000, 10);
    for (Kind kind : {Kind::Zlib, Kind::DRUF}) {
        // Calls 0 to 2 fall in the zlib header and call 3 is its first payload write.
        for (int failAt : {0, 1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << (kind == Kind::Zlib ? "zlib " : "DRUF ") << failAt);
            RecordingOutput output;
            output.failAtCall = failAt;
            EXPECT_EQ(takeMessage(writeBlock(output, kind, data, kBlockIdData)), "write refused");
            // Nothing is written after the failure.
            EXPECT_EQ(output.calls.size(), static_cast<std::size_t>(failAt));
        }
    }
}

} // namespace
