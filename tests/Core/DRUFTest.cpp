/*
 * Checks a byte compressor and its two stream formats with hand-written streams, malformed input,
 * bad arguments and generated data. For generated data, expectRoundTrip drives the flow: encode
 * makes a stream, expectEncoderShape checks its structure through tokensOf, a separate reader of
 * format 2, and decode runs the decoders against fenced output. The high half of a stream's first
 * byte selects the format, so several tests replay one body under 0x15 and 0x25. Each round-trip
 * test draws its inputs from one seeded generator, so the order of sources and sizes determines
 * the data.
 */
#include "Core/DRUF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kep;
using ByteVector = std::vector<std::uint8_t>;

ByteVector drufBytesOf(const std::string& text)
{
    return ByteVector(text.begin(), text.end());
}

ByteVector concat(std::initializer_list<ByteVector> parts)
{
    ByteVector all;
    for (const ByteVector& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Allocates boundDRUF bytes, because encodeDRUF refuses a smaller capacity, then trims to the
// returned length. A refusal returns 0 and so gives an empty vector, which expectRoundTrip asserts
// against.
ByteVector encode(const ByteVector& input)
{
    ByteVector out(static_cast<std::size_t>(boundDRUF(static_cast<int>(input.size()))));
    const int length =
        encodeDRUF(input.data(), static_cast<int>(input.size()), out.data(), static_cast<int>(out.size()));
    out.resize(static_cast<std::size_t>(std::max(length, 0)));
    return out;
}

// Dispatch lets decodeDRUF choose by the stream's first byte; the other two call one format's
// decoder directly.
enum class DrufDecoder { Dispatch, Format1, Format2 };

struct Decoded {
    int result = 0;
    // Stays -1 unless decodeDRUF2 is called directly, so a test can tell "not reported" from a
    // reported 0.
    int written = -1; // format 2 only
    ByteVector out;
};

// Decodes from an exactly sized copy of the stream into dstLen bytes fenced by guard bytes on
// both sides, and fails the test if any guard byte changed.
Decoded decode(DrufDecoder decoder, const ByteVector& stream, int dstLen)
{
    constexpr std::size_t kGuard = 64;
    // Also fills the output area before decoding, so bytes a decoder leaves untouched read back as
    // 0xA5; the format 1 overflow test relies on that.
    constexpr std::uint8_t kGuardByte = 0xA5;
    // The copy drops spare capacity, so a read past the stream's end leaves the vector's elements,
    // which a tool such as AddressSanitizer can report.
    const ByteVector src(stream);
    // A negative dstLen is clamped for the buffer size but still passed on unchanged to the
    // decoder. With dstLen 0 the output pointer is non-null and points straight at the rear guard.
    ByteVector buffer(kGuard + static_cast<std::size_t>(std::max(dstLen, 0)) + kGuard, kGuardByte);
    std::uint8_t* dst = buffer.data() + kGuard;
    Decoded d;
    switch (decoder) {
    case DrufDecoder::Dispatch:
        d.result = decodeDRUF(src.data(), static_cast<int>(src.size()), dst, dstLen);
        break;
    case DrufDecoder::Format1:
        // The direct decoders take both pointers first and then both lengths, unlike decodeDRUF,
        // which pairs each pointer with its length.
        d.result = decodeDRUF1(src.data(), dst, static_cast<int>(src.size()), dstLen);
        break;
    case DrufDecoder::Format2:
        d.result = decodeDRUF2(src.data(), dst, static_cast<int>(src.size()), dstLen, &d.written);
        break;
    }
    const auto guardIntact = [&](std::size_t from) {
        return std::all_of(buffer.begin() + static_cast<std::ptrdiff_t>(from),
                           buffer.begin() + static_cast<std::ptrdiff_t>(from + kGuard),
                           [](std::uint8_t b) { return b == kGuardByte; });
    };
    EXPECT_TRUE(guardIntact(0)) << "write before the output";
    EXPECT_TRUE(guardIntact(buffer.size() - kGuard)) << "write past dstLen";
    d.out.assign(dst, dst + std::max(dstLen, 0));
    return d;
}

// The tokens of a format-2 stream as the encoder writes it (it ends exactly with its last token).
struct Token {
    bool literal;
    std::size_t length;
    // Distance back from the current end of the output; 0 for a literal block.
    std::size_t offset;
};

// Walks the stream without producing output, keeping the same carry state a decoder needs. Reads
// go through at(), so a stream cut inside a header or an extension throws std::out_of_range
// instead of reading beyond the vector.
std::vector<Token> tokensOf(const ByteVector& s)
{
    std::vector<Token> tokens;
    // Skips the format byte.
    std::size_t ip = 1;
    // cv holds low offset bits that earlier tokens supplied for the next reference, and csh says
    // how many of them there are. Both must survive a literal block, since its header adds to
    // them.
    std::uint32_t cv = 0;
    unsigned csh = 0;
    while (ip < s.size()) {
        const unsigned h = s.at(ip++);
        // Bits 4 and 5 give the number of offset bytes; 0 marks a literal block.
        const unsigned t = (h >> 4) & 3;
        if (t == 0) {
            std::size_t count = h & 15;
            if (count == 0) {
                std::size_t ext = 0;
                // The extension comes in groups of 7 bits, lowest first, with bit 7 set while more
                // follow. A block of 300 bytes has ext 284, stored as 0x9C 0x02: 28 + (2 << 7).
                for (unsigned shift = 0;; shift += 7) {
                    const unsigned b = s.at(ip++);
                    ext |= static_cast<std::size_t>(b & 0x7F) << shift;
                    if ((b & 0x80) == 0) {
                        break;
                    }
                }
                count = 16 + ext;
            }
            ip += count;
            // The two top header bits go above bits already carried. After a 3-byte reference csh
            // is 3, so they land in bits 3 and 4 and the next offset is shifted by 5.
            cv |= (h >> 6) << csh;
            csh += 2;
            tokens.push_back({true, count, 0});
            continue;
        }
        std::uint32_t v = 0;
        for (unsigned i = 0; i < t; ++i) {
            v |= static_cast<std::uint32_t>(s.at(ip++)) << (8 * i);
        }
        // The offset bytes are little-endian and the header's top bits sit below them. For 0x8A,
        // ten literals, then 0x96 0x00: the literal carries 2, field is 0 * 4 + 2 = 2, and the
        // offset is (2 << 2) | 2 = 10.
        const std::uint32_t field = (t == 3 ? (v & 0x1FFFFF) : v) * 4 + (h >> 6);
        const std::size_t offset = (static_cast<std::size_t>(field) << csh) | cv;
        // A 3-byte reference uses 21 of its 24 bits and hands the top three to the next offset. A
        // 1- or 2-byte reference clears the carry, so stale bits cannot reach a later offset.
        cv = t == 3 ? v >> 21 : 0;
        csh = t == 3 ? 3 : 0;
        // A nonzero low half gives lengths 5 to 19. Zero means 20 plus a byte, and a byte of 255
        // adds one more: 254 gives 274, 255 then 0 gives 275, and the largest length is 20 + 255 +
        // 255 = 530.
        std::size_t length = (h & 15) + 4;
        if ((h & 15) == 0) {
            const unsigned e1 = s.at(ip++);
            length = 20 + e1 + (e1 == 255 ? s.at(ip++) : 0);
        }
        tokens.push_back({false, length, offset});
    }
    // A literal count that runs past the end shows up here, since the loop merely advances ip over
    // the literal bytes.
    EXPECT_EQ(ip, s.size()) << "the last token must end at the stream end";
    return tokens;
}

// What every stream of the encoder keeps to: a literal block first and last (the last one of at
// least 6 bytes), never two literal blocks in a row, references of offset 8 or more and never
// longer than their offset.
void expectEncoderShape(const ByteVector& stream, std::size_t inputSize)
{
    // A failed ASSERT returns from this helper alone; expectRoundTrip still goes on to decode the
    // stream.
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(stream[0], 0x25);
    const std::vector<Token> tokens = tokensOf(stream);
    ASSERT_FALSE(tokens.empty());
    EXPECT_TRUE(tokens.front().literal);
    EXPECT_TRUE(tokens.back().literal);
    EXPECT_GE(tokens.back().length, std::min<std::size_t>(6, inputSize));
    std::size_t produced = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.literal) {
            EXPECT_TRUE(i == 0 || !tokens[i - 1].literal) << "literal blocks in a row at token " << i;
        } else {
            EXPECT_GE(t.offset, 8u) << "token " << i;
            EXPECT_LE(t.length, t.offset) << "token " << i;
            // produced is the output size before this token, so a larger offset would point before
            // the first output byte.
            EXPECT_LE(t.offset, produced) << "token " << i;
        }
        produced += t.length;
    }
    EXPECT_EQ(produced, inputSize);
}

// Encodes, checks the stream's shape and bound, decodes with the exact size, one byte less and
// one byte more.
void expectRoundTrip(const ByteVector& input, const std::string& what)
{
    SCOPED_TRACE(what + ", " + std::to_string(input.size()) + " bytes");
    const ByteVector stream = encode(input);
    ASSERT_FALSE(stream.empty());
    EXPECT_LE(stream.size(), static_cast<std::size_t>(boundDRUF(static_cast<int>(input.size()))));
    // Shorter inputs are padded with zeros to an 8-byte stream, and tokensOf would take the
    // padding for another literal header.
    if (input.size() >= 6) {
        expectEncoderShape(stream, input.size());
    }
    const int n = static_cast<int>(input.size());
    const Decoded exact = decode(DrufDecoder::Dispatch, stream, n);
    EXPECT_EQ(exact.result, n);
    EXPECT_TRUE(exact.out == input) << "decoded bytes differ";
    // Format 2 is called directly here because decodeDRUF has no way to report the written count.
    const Decoded longer = decode(DrufDecoder::Format2, stream, n + 1);
    EXPECT_EQ(longer.result, kDRUFLengthMismatch);
    EXPECT_EQ(longer.written, n);
    // For a 1-byte input dstLen is 0, which decodeDRUF refuses as a bad argument while decodeDRUF2
    // reports an overflow with 0 bytes written.
    const Decoded shorter = decode(DrufDecoder::Format2, stream, n - 1);
    EXPECT_EQ(shorter.result, kDRUFOutputOverflow);
    EXPECT_EQ(shorter.written, n - 1);
    EXPECT_TRUE(std::equal(shorter.out.begin(), shorter.out.end(), input.begin())) << "what fits is copied";
}

// ---------------------------------------------------------------------------------------------
// Exact streams

TEST(DRUF, EncodesShortInputsAsOneLiteralBlock)
{
    // Streams of inputs under 6 bytes are filled up with zeros to 8 bytes, the least format 2
    // accepts. From 6 bytes on, two header bytes and the data reach that size unaided.
    EXPECT_EQ(encode({0x41}), (ByteVector{0x25, 0x01, 0x41, 0, 0, 0, 0, 0}));
    EXPECT_EQ(encode(drufBytesOf("abcde")), (ByteVector{0x25, 0x05, 'a', 'b', 'c', 'd', 'e', 0}));
    for (std::size_t n = 6; n <= 15; ++n) {
        const ByteVector input = drufBytesOf(std::string("repeatrepeatrep").substr(0, n));
        EXPECT_EQ(encode(input), concat({{0x25, static_cast<std::uint8_t>(n)}, input})) << n;
    }
    // 16 is the first count that does not fit the header's low half: the half is 0 and the
    // extension byte holds 16 - 16 = 0.
    const ByteVector sixteen = drufBytesOf("0123456789abcdef");
    EXPECT_EQ(encode(sixteen), concat({{0x25, 0x00, 0x00}, sixteen}));
    for (const ByteVector& input : {ByteVector{0x41}, drufBytesOf("abcde"), sixteen}) {
        expectRoundTrip(input, "short");
    }
}

TEST(DRUF, CarriesOffsetBitsInTheLiteralHeader)
{
    const ByteVector input = drufBytesOf("0123456789012345678901234567890123456789");
    const ByteVector expected =
        concat({{0x25, 0x8A}, drufBytesOf("0123456789"), {0x96, 0x00, 0x1A, 0x05, 0x06}, drufBytesOf("456789")});
    // After ten literals come a reference of length 10 at offset 10 and one of length 14 at offset
    // 20 (0x05 * 4), then the six closing literals: 10 + 10 + 14 + 6 = 40.
    EXPECT_EQ(encode(input), expected);
    expectRoundTrip(input, "digits");
    // Format 1 reads the same tokens the same way here.
    ByteVector format1 = expected;
    format1[0] = 0x15;
    const Decoded d = decode(DrufDecoder::Dispatch, format1, 40);
    EXPECT_EQ(d.result, 40);
    EXPECT_EQ(d.out, input);
}

TEST(DRUF, Format2CarriesBitsThroughA3ByteReferenceAndALiteralBlock)
{
    // Literal block (carry 1), 3-byte reference whose top 3 bits (5) carry into the next offset,
    // literal block (carry 2), 1-byte reference: offset ((0 * 4 + 0) << 5) | 5 | 2 << 3 = 21.
    const ByteVector stream = concat({{0x25, 0x40, 0x00},
                                 drufBytesOf("ABCDEFGHIJKLMNOP"),
                                 {0xF1, 0x00, 0x00, 0xA0},
                                 {0x82},
                                 drufBytesOf("xy"),
                                 {0x12, 0x00},
                                 {0x06},
                                 drufBytesOf("qrstuv")});
    // The first reference has field 0 * 4 + 3 and carry 1, so its offset is (3 << 2) | 1 = 13 and
    // it copies "DEFGH" from position 3. The second starts at 23 - 21 = 2 and copies "CDEFGH".
    const Decoded d = decode(DrufDecoder::Dispatch, stream, 35);
    EXPECT_EQ(d.result, 35);
    EXPECT_EQ(d.out, drufBytesOf("ABCDEFGHIJKLMNOPDEFGHxyCDEFGHqrstuv"));
    EXPECT_EQ(d.written, -1);
    // The format-1 reading uses all 24 offset bits and finds the reference out of range.
    ByteVector format1 = stream;
    format1[0] = 0x15;
    EXPECT_EQ(decode(DrufDecoder::Dispatch, format1, 35).result, kDRUFBadReference);
}

// Format 1 differs in three places: literal extensions add up whole bytes while they are 255, a
// 3-byte reference uses its header's top bits as the next carry instead of as offset bits, and a
// length has a single extension byte.
TEST(DRUF, Format1ReadsItsOwnExtensionsAndCarry)
{
    ByteVector pattern(300);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    const ByteVector stream = concat({
        {0x15, 0x00, 0xFF, 0x1D},
        pattern,                        // literal block of 16 + 255 + 29 bytes; carry 0, 2 bits
        {0x70, 0x4B, 0x00, 0x00, 0x0A}, // 3-byte reference: offset 75 << 2 = 300, length 30; next carry 1
        {0xD3, 0x12},                   // offset ((18 * 4 + 3) << 2) | 1 = 301, length 7
        {0x41, 'Z'},                    // literal block, carry 1
        {0x10, 0x00, 0xFF},             // offset 1, one length byte: 5 + 15 + 255 = 275
        {0x06},
        drufBytesOf("tail!!"),
    });
    ByteVector expected = pattern;
    expected.insert(expected.end(), pattern.begin(), pattern.begin() + 30);
    // The output holds 330 bytes when the reference at offset 301 starts, so it copies from
    // position 29.
    expected.insert(expected.end(), pattern.begin() + 29, pattern.begin() + 36);
    expected.insert(expected.end(), 276, 'Z');
    const ByteVector tail = drufBytesOf("tail!!");
    expected.insert(expected.end(), tail.begin(), tail.end());
    const Decoded d = decode(DrufDecoder::Dispatch, stream, static_cast<int>(expected.size()));
    EXPECT_EQ(d.result, static_cast<int>(expected.size()));
    EXPECT_EQ(d.out, expected);
}

// The encoder keeps references no longer than their offset, so these overlapping ones need
// hand-made streams. A block copy would read bytes the same reference has yet to write: length 12
// from 2 back must repeat "ab" six times.
TEST(DRUF, CopiesReferencesLongerThanTheirOffsetByteByByte)
{
    for (std::uint8_t format : {0x15, 0x25}) {
        SCOPED_TRACE(format);
        // "ab" carrying offset 2, then length 12 from 2 back; "abc" and offset 1 as a run.
        const ByteVector twoBack = concat({{format, 0x82, 'a', 'b', 0x18, 0x00, 0x06}, drufBytesOf("zzzzzz")});
        Decoded d = decode(DrufDecoder::Dispatch, twoBack, 20);
        EXPECT_EQ(d.result, 20);
        EXPECT_EQ(d.out, drufBytesOf("abababababababzzzzzz"));
        const ByteVector run = concat({{format, 0x43, 'a', 'b', 'c', 0x10, 0x00, 0x28, 0x06}, drufBytesOf("zzzzzz")});
        d = decode(DrufDecoder::Dispatch, run, 3 + 60 + 6);
        EXPECT_EQ(d.result, 69);
        EXPECT_EQ(d.out, concat({drufBytesOf("ab"), ByteVector(61, 'c'), drufBytesOf("zzzzzz")}));
    }
}

TEST(DRUF, Format2LiteralCountReadsAtMostFiveExtensionBytes)
{
    // Five extension bytes with bit 7 set: the fifth one ends the count anyway (16 + 0).
    const ByteVector data = drufBytesOf("0123456789abcdef");
    const ByteVector stream = concat({{0x25, 0x00, 0x80, 0x80, 0x80, 0x80, 0x80}, data});
    const Decoded d = decode(DrufDecoder::Dispatch, stream, 16);
    EXPECT_EQ(d.result, 16);
    EXPECT_EQ(d.out, data);
    // A count of 16 + 0x7FFFFFFF (kept to 31 bits) runs past the stream.
    const ByteVector huge = concat({{0x25, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, data});
    EXPECT_EQ(decode(DrufDecoder::Dispatch, huge, 16).result, kDRUFTruncated);
}

// ---------------------------------------------------------------------------------------------
// Refusals

TEST(DRUF, DecodersReturnTheirErrorCodes)
{
    const ByteVector tail = drufBytesOf("zzzzzz");
    // Each body runs under both format bytes. Where a bad reference is tested, dstLen equals the
    // full token total, such as 1 + 10 + 6 = 17, so that the output size cannot be what causes the
    // error. Zeros at the end bring short bodies to the least stream size, 8 bytes in format 2 and
    // 7 in format 1.
    struct Case {
        const char* what;
        ByteVector body; // the stream without its first byte
        int dstLen;
        int format2;
        int format1;
    };
    const Case cases[] = {
        {"six bytes", {0x01, 'a', 0, 0, 0}, 1, kDRUFTruncated, kDRUFTruncated},
        {"seven bytes", {0x01, 'a', 0, 0, 0, 0}, 1, kDRUFTruncated, 1},
        {"literal past the end", {0x0F, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 15, kDRUFTruncated, kDRUFTruncated},
        {"long literal past the end",
         {0x00, 0x05, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'},
         21,
         kDRUFTruncated,
         kDRUFTruncated},
        {"literal past the output",
         {0x08, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0},
         7,
         kDRUFOutputOverflow,
         kDRUFOutputOverflow},
        {"reference past the output", concat({{0x82, 'a', 'b', 0x1A, 0x00, 0x06}, tail}), 10, kDRUFOutputOverflow,
         kDRUFOutputOverflow},
        {"reference before the start", concat({{0x01, 'a', 0x16, 0x05, 0x06}, tail}), 17, kDRUFBadReference,
         kDRUFBadReference},
        {"reference with offset 0", concat({{0x01, 'a', 0x11, 0x00, 0x06}, tail}), 12, kDRUFBadReference,
         kDRUFBadReference},
        {"reference first", concat({{0x11, 0x01, 0x06}, tail}), 11, kDRUFBadReference, kDRUFBadReference},
        {"literal block after a literal block",
         {0x01, 'a', 0x01, 'b', 0, 0, 0, 0, 0},
         2,
         kDRUFBadReference,
         kDRUFBadReference},
        {"output shorter than dstLen", concat({{0x06}, tail}), 7, kDRUFLengthMismatch, kDRUFLengthMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ByteVector f2 = concat({{0x25}, c.body});
        const ByteVector f1 = concat({{0x15}, c.body});
        // Going through the dispatcher and the direct call shows that decodeDRUF passes the
        // format's own error code through.
        EXPECT_EQ(decode(DrufDecoder::Dispatch, f2, c.dstLen).result, c.format2);
        EXPECT_EQ(decode(DrufDecoder::Format2, f2, c.dstLen).result, c.format2);
        EXPECT_EQ(decode(DrufDecoder::Dispatch, f1, c.dstLen).result, c.format1);
        EXPECT_EQ(decode(DrufDecoder::Format1, f1, c.dstLen).result, c.format1);
    }
    // The low half stays 5 and the high half is neither 1 nor 2, so the refusal comes from the
    // format number. The unary plus prints the byte as a number, not as a character.
    for (std::uint8_t first : {0x05, 0x35, 0xF5}) {
        EXPECT_EQ(decode(DrufDecoder::Dispatch, concat({{first, 0x06}, tail}), 6).result, kDRUFUnknownFormat) << +first;
    }
}

// The count in written covers partial tokens: the literal block of 8 stops after 5 bytes, and the
// reference adds 7 bytes to the 2 literals to reach 9.
TEST(DRUF, Format2CopiesWhatFitsBeforeReportingAnOverflow)
{
    const ByteVector literal = concat({{0x25, 0x08}, drufBytesOf("abcdefgh"), {0}});
    Decoded d = decode(DrufDecoder::Format2, literal, 5);
    EXPECT_EQ(d.result, kDRUFOutputOverflow);
    EXPECT_EQ(d.written, 5);
    EXPECT_EQ(d.out, drufBytesOf("abcde"));
    // A reference of length 14 from 2 back, cut at 9 bytes in all.
    const ByteVector reference = concat({{0x25, 0x82, 'a', 'b', 0x1A, 0x00, 0x06}, drufBytesOf("zzzzzz")});
    d = decode(DrufDecoder::Format2, reference, 9);
    EXPECT_EQ(d.result, kDRUFOutputOverflow);
    EXPECT_EQ(d.written, 9);
    EXPECT_EQ(d.out, drufBytesOf("ababababa"));
    // Format 1 copies nothing of the token that does not fit.
    ByteVector format1 = reference;
    format1[0] = 0x15;
    d = decode(DrufDecoder::Format1, format1, 9);
    EXPECT_EQ(d.result, kDRUFOutputOverflow);
    EXPECT_EQ(d.out, concat({drufBytesOf("ab"), ByteVector(7, 0xA5)}));
    // Short streams and bad arguments write nothing.
    EXPECT_EQ(decode(DrufDecoder::Format2, {0x25, 0x01, 'a', 0, 0, 0, 0}, 1).written, 0);
}

TEST(DRUF, DecodeChecksItsArguments)
{
    const ByteVector stream = {0x25, 0x01, 'a', 0, 0, 0, 0, 0};
    std::uint8_t out[4] = {};
    std::uint8_t inPlace[8] = {0x25, 0x01, 'a', 0, 0, 0, 0, 0};
    EXPECT_EQ(decodeDRUF(stream.data(), 8, out, 1), 1);
    EXPECT_EQ(decodeDRUF(stream.data(), -1, out, 1), kDRUFBadArguments);
    EXPECT_EQ(decodeDRUF(stream.data(), 0, out, 1), kDRUFBadArguments);
    // Nothing decoded into nothing is a success, even with null pointers; an empty stream with
    // room for output, as in the call before, is an error.
    EXPECT_EQ(decodeDRUF(nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(decodeDRUF(nullptr, 8, out, 1), kDRUFBadArguments);
    EXPECT_EQ(decodeDRUF(stream.data(), 8, nullptr, 1), kDRUFBadArguments);
    EXPECT_EQ(decodeDRUF(stream.data(), 8, out, 0), kDRUFBadArguments);
    EXPECT_EQ(decodeDRUF(stream.data(), 8, out, -4), kDRUFBadArguments);
    // Decoding in place is refused, because output would overwrite stream bytes still to be read.
    EXPECT_EQ(decodeDRUF(inPlace, 8, inPlace, 1), kDRUFBadArguments);
    EXPECT_EQ(decodeDRUF1(nullptr, out, 8, 1), kDRUFBadArguments);
    EXPECT_EQ(decodeDRUF2(stream.data(), out, 8, -1), kDRUFBadArguments);
    EXPECT_EQ(decodeDRUF2(stream.data(), nullptr, 8, 1), kDRUFBadArguments);
}

// A refusal returns 0, and the 0xEE fill shows that the refused calls on this buffer wrote nothing
// into it.
TEST(DRUF, EncodeRefusesWhatItCannotWrite)
{
    const ByteVector input = drufBytesOf("some input that is long enough");
    const int n = static_cast<int>(input.size());
    ByteVector out(static_cast<std::size_t>(boundDRUF(n)), 0xEE);
    const int cap = static_cast<int>(out.size());
    EXPECT_EQ(encodeDRUF(input.data(), 0, out.data(), cap), 0);
    EXPECT_EQ(encodeDRUF(input.data(), -3, out.data(), cap), 0);
    EXPECT_EQ(encodeDRUF(nullptr, n, out.data(), cap), 0);
    EXPECT_EQ(encodeDRUF(input.data(), n, nullptr, cap), 0);
    // One byte under the bound is refused whatever the stream's real size, so callers must size
    // the buffer by boundDRUF and not by the expected result.
    EXPECT_EQ(encodeDRUF(input.data(), n, out.data(), cap - 1), 0);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0xEE; }));
    ByteVector shared(input);
    shared.resize(static_cast<std::size_t>(cap) + input.size());
    EXPECT_EQ(encodeDRUF(shared.data(), n, shared.data() + 4, cap), 0);
    // The input's first byte is the output's last, the smallest possible overlap; starting one
    // byte later, in the next call, is accepted.
    EXPECT_EQ(encodeDRUF(shared.data() + cap - 1, n, shared.data(), cap), 0);
    EXPECT_GT(encodeDRUF(shared.data() + cap, n, shared.data(), cap), 0) << "adjacent is not shared";
}

TEST(DRUF, BoundFollowsItsFormula)
{
    struct Case {
        int n;
        int bound;
    };
    // Negative sizes get the bound of size 0, and INT_MAX, whose bound cannot fit an int, gives
    // -1.
    const Case cases[] = {{-7, 16}, {0, 16}, {1, 19}, {15, 33}, {16, 34}, {21, 38}, {1000, 1065}, {INT_MAX, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(boundDRUF(c.n), c.bound) << c.n;
    }
}

// ---------------------------------------------------------------------------------------------
// Round trips

using Generator = std::function<ByteVector(std::size_t, std::mt19937&)>;

// Takes one draw per byte. The generators reduce raw draws themselves instead of using the
// standard distributions, whose results vary between libraries, while std::mt19937 yields a fixed
// sequence for a seed.
ByteVector randomBytes(std::size_t n, std::mt19937& rng)
{
    ByteVector b(n);
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(rng());
    }
    return b;
}

// Words from a small vocabulary: many short and medium matches at near offsets.
ByteVector text(std::size_t n, std::mt19937& rng)
{
    static const char* const words[] = {"the ",   "reverb ", "tail ",  "decays ", "slowly ",      "in ",      "a ",
                                        "large ", "hall, ",  "while ", "early ",  "reflections ", "arrive.\n"};
    std::string s;
    while (s.size() < n) {
        s += words[rng() % std::size(words)];
    }
    // The last word may run past n, so it is cut to return exactly n bytes.
    return drufBytesOf(s.substr(0, n));
}

// Rows of 32-bit pixels: gradients, flat areas and a little noise, like the image sets.
ByteVector image(std::size_t n, std::mt19937& rng)
{
    ByteVector b(n);
    const std::size_t row = 4 * 97;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t x = (i % row) / 4;
        const std::size_t y = i / row;
        const std::size_t channel = i % 4;
        // Every fourth byte is a constant 255. The other three stay at 30 for the first 40 pixels
        // of a row, then rise at a different slope per channel and wrap modulo 256.
        std::uint8_t v = channel == 3 ? 255 : static_cast<std::uint8_t>(x < 40 ? 30 : x * (channel + 1) + y);
        if (rng() % 16 == 0) {
            v = static_cast<std::uint8_t>(v + rng() % 3);
        }
        b[i] = v;
    }
    return b;
}

// Short periods, long runs of one byte and runs of zeros.
ByteVector runs(std::size_t n, std::mt19937& rng)
{
    ByteVector b;
    while (b.size() < n) {
        // Periods run from 1 to 9. Those below 8 are under the least offset the encoder may use,
        // so it has to refer back by a multiple, such as 9 for a period of 3.
        const std::size_t period = 1 + rng() % 9;
        const std::size_t length = rng() % 700;
        const ByteVector unit = randomBytes(period, rng);
        for (std::size_t i = 0; i < length; ++i) {
            b.push_back(unit[i % period]);
        }
    }
    b.resize(n);
    return b;
}

// Random segments that repeat earlier ones at any distance, far ones included (3-byte offsets and
// the carry that comes with them).
ByteVector segments(std::size_t n, std::mt19937& rng)
{
    // The random start keeps b non-empty, which the modulo by b.size() below needs.
    ByteVector b = randomBytes(std::min<std::size_t>(n, 64), rng);
    while (b.size() < n) {
        const std::size_t length = 1 + rng() % 300;
        if (rng() % 3 == 0) {
            const ByteVector fresh = randomBytes(length, rng);
            b.insert(b.end(), fresh.begin(), fresh.end());
        } else {
            const std::size_t from = rng() % b.size();
            for (std::size_t i = 0; i < length; ++i) {
                // Appending byte by byte keeps from + i inside b even when the segment is longer
                // than what follows from. With 64 bytes, from 60 and length 10, the last four
                // bytes repeat as a run of period 4.
                b.push_back(b[from + i]);
            }
        }
    }
    b.resize(n);
    return b;
}

// A random head, zeros, and the head again at the end: offsets up to the largest the format allows
// (the zeros keep to one bucket of the hash table, so the head's entries survive).
ByteVector farRepeat(std::size_t n, std::mt19937& rng)
{
    // A quarter at most keeps the two copies from overlapping. They lie n - length apart: 8388608
    // - 100000 = 8288608 bytes for the 8 MiB test. Below 4 bytes the head is empty and the result
    // is all zeros.
    const std::size_t length = std::min<std::size_t>(n / 4, 100000);
    ByteVector b(n, 0);
    const ByteVector head = randomBytes(length, rng);
    std::copy(head.begin(), head.end(), b.begin());
    std::copy(head.begin(), head.end(), b.end() - static_cast<std::ptrdiff_t>(length));
    return b;
}

// make must return exactly the requested number of bytes. RoundTrips8MiB looks entries up by name,
// so a renamed source must be renamed there too.
struct Source {
    const char* name;
    Generator make;
};

const Source sources[] = {
    {"random", randomBytes},
    {"zeros", [](std::size_t n, std::mt19937&) { return ByteVector(n, 0); }},
    {"text", text},
    {"image", image},
    {"runs", runs},
    {"segments", segments},
    {"far repeat", farRepeat},
};

TEST(DRUF, RoundTripsEverySizeUpTo300)
{
    std::mt19937 rng(1234);
    for (const Source& source : sources) {
        // Starts at 1 because encodeDRUF returns 0 for an empty input, which expectRoundTrip
        // counts as a failure.
        for (std::size_t n = 1; n <= 300; ++n) {
            expectRoundTrip(source.make(n, rng), source.name);
        }
    }
}

TEST(DRUF, RoundTripsLargerInputs)
{
    std::mt19937 rng(98765);
    for (const Source& source : sources) {
        for (std::size_t n : {1000u, 4097u, 65536u, 300001u, 1048576u}) {
            expectRoundTrip(source.make(n, rng), source.name);
        }
    }
}

TEST(DRUF, RoundTrips8MiB)
{
    std::mt19937 rng(4242);
    constexpr std::size_t kSize = 8u << 20;
    for (const char* name : {"random", "segments", "far repeat"}) {
        // The result is dereferenced without a check against the end, so each listed name has to
        // exist in sources.
        const auto source = std::find_if(std::begin(sources), std::end(sources),
                                         [&](const Source& s) { return std::string(s.name) == name; });
        expectRoundTrip(source->make(kSize, rng), name);
    }
}

// For random data one literal block suffices: the format byte, a header and three count bytes add
// 5 bytes to 100000, inside the allowance of 8.
TEST(DRUF, CompressesRedundantData)
{
    std::mt19937 rng(7);
    // A reference covers at most 530 bytes and then takes at least 4, so 100000 zeros need about
    // 190 references or 760 bytes. The limit leaves room for the start, where short offsets force
    // short references.
    EXPECT_LT(encode(ByteVector(100000, 0)).size(), 1000u);
    EXPECT_LT(encode(text(100000, rng)).size(), 40000u);
    // Incompressible data grows by a few bytes only.
    EXPECT_LE(encode(randomBytes(100000, rng)).size(), 100000u + 8u);
}

} // namespace
