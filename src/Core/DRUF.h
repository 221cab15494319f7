#pragma once
// DRUF: the framework's byte-oriented LZ77 format, the payload of the compressed data blocks that
// hold image sets.
//
// A stream starts with one byte: the format in bits 4-7 (1 or 2) and the reference length the
// length codes count from ("mref") in bits 0-3. Tokens follow, each led by a header byte whose
// bits 4-5 give the type: 0 a literal block, 1-3 a reference with that many offset bytes. The low
// bits of a reference's offset may travel ahead of it, in the header of the literal block before
// it and in the top bits of the last offset byte of a preceding 3-byte reference (the carry).
// Format 1 is only read; the encoder writes format 2 with the first byte 0x25.
//
// The decoders take untrusted input: they never read outside the srcLen source bytes, never write
// outside the dstLen output bytes, always end (every token consumes input) and report every
// malformed stream with a negative code. A literal block must be followed by a reference (except
// as the last token); one followed by another literal block is refused as a bad reference.
// References longer than their offset are copied byte by byte (the copy repeats the last bytes).
//
// All functions are reentrant and keep no state between calls; any thread.

#include <cstdint>

namespace kep {

// Decoder results besides success (which returns dstLen):
// -1 bad arguments; -2 the stream is below the minimum size or a literal block runs past its end;
// -3 a token would run past dstLen; -4 a reference's offset is 0 or beyond the output so far, or a
// literal block stands where a reference must; -5 the stream ended with an output length other than
// dstLen; -6 the first byte's high nibble is neither 1 nor 2.
inline constexpr int kDRUFBadArguments = -1;
inline constexpr int kDRUFTruncated = -2;
inline constexpr int kDRUFOutputOverflow = -3;
inline constexpr int kDRUFBadReference = -4;
inline constexpr int kDRUFLengthMismatch = -5;
inline constexpr int kDRUFUnknownFormat = -6;

// Decodes a whole stream of srcLen bytes into exactly dstLen bytes; returns dstLen or a negative
// code. 0 when srcLen and dstLen are both 0. kDRUFBadArguments for a negative srcLen, srcLen 0 with
// any other dstLen, a null src or dst, dstLen <= 0 or src == dst; kDRUFUnknownFormat when the
// format nibble is not 1 or 2. The content of dst is unspecified after a failure.
int decodeDRUF(const std::uint8_t* src, int srcLen, std::uint8_t* dst, int dstLen);

// Format 1 decoder (the first byte's format nibble is not looked at). Returns dstLen or -1 to -5
// (-1 for a null buffer or a negative length). An output overflow copies nothing of the token.
int decodeDRUF1(const std::uint8_t* src, std::uint8_t* dst, int srcLen, int dstLen);

// Format 2 decoder (the first byte's format nibble is not looked at). Returns dstLen or -1 to -5
// (-1 for a null buffer or a negative length). An output overflow first copies what fits.
// When written is not null it receives the number of output bytes produced: dstLen on success and
// after an overflow, 0 when the stream is below the minimum size or the arguments are bad, else
// the bytes produced before the fault.
int decodeDRUF2(const std::uint8_t* src, std::uint8_t* dst, int srcLen, int dstLen, int* written = nullptr);

// The largest stream encodeDRUF writes for n input bytes: 16 when n < 1, else
// n + 2 * floor((n - 5 * floor(n / 21) + 15) / 16) - floor(n / 21) + 16. Returns -1 when that does
// not fit in an int (such an input cannot be encoded).
int boundDRUF(int n);

// Writes a format-2 stream of the n bytes at src into dst and returns its length, or 0 when
// nothing was written: n < 1, a null buffer, src and dst overlapping, dstCap below boundDRUF(n),
// or no memory for the hash table (up to 8 MiB, taken from the system heap for the call).
int encodeDRUF(const std::uint8_t* src, int n, std::uint8_t* dst, int dstCap);

} // namespace kep
