#include "Core/DRUF.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

// Implementation notes: the decoders bound every read by one invariant. A token is only decoded
// when it starts before the last `tail` bytes of the stream (6 for format 2, 5 for format 1), and
// the stream has at least tail + 2 bytes, so the header byte and everything a token holds besides
// its literal data (at most 5 more bytes in format 2, 4 in format 1) lie inside the stream. Only
// the length of literal data is checked against the stream end.

namespace kep {

namespace {

using u8 = std::uint8_t;

std::uint32_t load32(const u8* p) noexcept
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v); // the target is little-endian, as the format
    return v;
}

std::uint64_t load64(const u8* p) noexcept
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Decoding

// Copies count literal bytes. Short blocks move 16 bytes at once when both buffers have room for
// it; the bytes past count are overwritten by later tokens.
inline void copyLiteral(u8* out, const u8* in, std::size_t count, std::size_t outRoom, std::size_t inRoom) noexcept
{
    if (count <= 16 && outRoom >= 16 && inRoom >= 16) {
        std::memcpy(out, in, 16);
    } else {
        std::memcpy(out, in, count);
    }
}

// Copies len bytes from offset bytes back (1 <= offset <= bytes already produced). A copy longer
// than its offset repeats the bytes it has just written, so it runs front to back in pieces no
// longer than the offset.
inline void copyReference(u8* out, std::size_t offset, std::size_t len, std::size_t outRoom) noexcept
{
    const u8* from = out - offset;
    if (offset >= 16 && len <= 16 && outRoom >= 16) {
        std::memcpy(out, from, 16);
        return;
    }
    if (offset >= len) {
        std::memcpy(out, from, len);
        return;
    }
    std::size_t i = 0;
    if (offset >= 8) {
        for (; i + 8 <= len; i += 8) {
            std::memcpy(out + i, from + i, 8);
        }
    }
    for (; i < len; ++i) {
        out[i] = from[i];
    }
}

// One decoder for both formats; they share the token layout and differ in the details marked.
template <bool kFormat2> int decodeStream(const u8* src, u8* dst, int srcLen, int dstLen, int& produced) noexcept
{
    constexpr std::size_t kTail = kFormat2 ? 6 : 5;
    produced = 0;
    if (src == nullptr || dst == nullptr || srcLen < 0 || dstLen < 0) {
        return kDRUFBadArguments;
    }
    const std::size_t end = static_cast<std::size_t>(srcLen);
    if (end < kTail + 2) {
        return kDRUFTruncated;
    }
    const std::size_t room = static_cast<std::size_t>(dstLen);
    const std::size_t mref = src[0] & 15;
    std::size_t ip = 1;
    std::size_t op = 0;
    // Carried low offset bits (cv) and their count (csh). A literal block after a literal block is
    // refused, so csh stays at most 5 and an offset fits in 28 bits.
    std::uint32_t cv = 0;
    unsigned csh = 0;
    bool afterLiteral = false;
    int result = 0;

    do {
        const unsigned h = src[ip++];
        const unsigned type = (h >> 4) & 3;
        if (type == 0) {
            if (afterLiteral) {
                result = kDRUFBadReference;
                break;
            }
            std::uint64_t count = h & 15;
            if (count == 0) {
                if constexpr (kFormat2) {
                    // count - 16 as LEB128, at most 5 bytes, kept to 31 bits.
                    std::uint64_t ext = 0;
                    for (unsigned i = 0; i < 5; ++i) {
                        const unsigned b = src[ip++];
                        ext |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
                        if ((b & 0x80) == 0) {
                            break;
                        }
                    }
                    count = 16 + (ext & 0x7FFFFFFF);
                } else {
                    const unsigned b1 = src[ip++];
                    count = 16 + b1;
                    if (b1 == 255) {
                        count += src[ip++];
                    }
                }
            }
            if (count > end - ip) {
                result = kDRUFTruncated;
                break;
            }
            if (count > room - op) {
                if constexpr (kFormat2) {
                    std::memcpy(dst + op, src + ip, room - op);
                    op = room;
                }
                result = kDRUFOutputOverflow;
                break;
            }
            copyLiteral(dst + op, src + ip, count, room - op, end - ip);
            ip += count;
            op += count;
            if constexpr (kFormat2) {
                cv |= (h >> 6) << csh;
                csh += 2;
            } else {
                cv = h >> 6;
                csh = 2;
            }
            afterLiteral = true;
            continue;
        }

        std::uint32_t v = src[ip];
        if (type >= 2) {
            v |= static_cast<std::uint32_t>(src[ip + 1]) << 8;
        }
        if (type == 3) {
            v |= static_cast<std::uint32_t>(src[ip + 2]) << 16;
        }
        ip += type;
        std::uint64_t offset;
        if constexpr (kFormat2) {
            const std::uint32_t field = (type == 3 ? (v & 0x1FFFFF) : v) * 4 + (h >> 6);
            offset = (static_cast<std::uint64_t>(field) << csh) | cv;
            cv = type == 3 ? v >> 21 : 0;
            csh = type == 3 ? 3 : 0;
        } else if (type == 3) {
            offset = (static_cast<std::uint64_t>(v) << csh) | cv;
            cv = h >> 6;
            csh = 2;
        } else {
            offset = (static_cast<std::uint64_t>(v * 4 + (h >> 6)) << csh) | cv;
            cv = 0;
            csh = 0;
        }
        std::size_t len = h & 15;
        if (len != 0) {
            len += mref - 1;
        } else {
            const unsigned e1 = src[ip++];
            len = mref + 15 + e1;
            if (kFormat2 && e1 == 255) {
                len += src[ip++];
            }
        }
        if (offset == 0 || offset > op) {
            result = kDRUFBadReference;
            break;
        }
        if (len > room - op) {
            if constexpr (kFormat2) {
                copyReference(dst + op, static_cast<std::size_t>(offset), room - op, room - op);
                op = room;
            }
            result = kDRUFOutputOverflow;
            break;
        }
        copyReference(dst + op, static_cast<std::size_t>(offset), len, room - op);
        op += len;
        afterLiteral = false;
    } while (ip < end - kTail);

    if (result == 0) {
        result = op == room ? dstLen : kDRUFLengthMismatch;
    }
    produced = static_cast<int>(op);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Encoding

constexpr unsigned kHeaderFormat2 = 0x25; // format 2, mref 5
constexpr std::size_t kMaxMatch = 529;
constexpr std::size_t kMinOffset = 8;
constexpr std::size_t kMaxOffset = 0x7FFFFF;
constexpr std::size_t kFarOffset = 0x40000; // needs a 3-byte offset field: one more byte
constexpr std::size_t kMinTable = 8192;
constexpr std::size_t kMaxTable = 8388608;
constexpr std::size_t kBucketWords = 16; // 7 (value, position) pairs, 1 unused word, the newest index
constexpr unsigned kNewestWord = 15;
constexpr unsigned kLastPairWord = 12;

std::int64_t packedBound(std::int64_t n) noexcept
{
    if (n < 1) {
        return 16;
    }
    const std::int64_t q = n / 21;
    return n + 2 * ((n - 5 * q + 15) / 16) - q + 16;
}

struct Match {
    std::size_t start = 0;
    std::size_t length = 1;
    std::size_t offset = 0;
};

// The hash table: buckets of 7 entries (the 4 input bytes at a position, that position) and the
// word index of the newest entry. New entries replace the oldest; a scan runs newest first.
class MatchTable {
public:
    MatchTable(std::uint32_t* words, std::size_t bytes, std::uint32_t firstValue) noexcept
        : m_words(words), m_mask((bytes - 1) & ~std::size_t{63})
    {
        for (std::size_t w = 0; w < bytes / 4; w += kBucketWords) {
            for (unsigned e = 0; e <= kLastPairWord; e += 2) {
                m_words[w + e] = firstValue;
                m_words[w + e + 1] = 0;
            }
            m_words[w + 14] = 0; // not used
            m_words[w + kNewestWord] = 0;
        }
    }

    std::uint32_t* bucket(std::uint32_t v, u8 fifthByte) const noexcept
    {
        const std::uint32_t h = (v ^ 0x243F6A88u) * (fifthByte ^ 0x85A308D3u);
        return m_words + (((h >> 8) & m_mask) >> 2);
    }

    static void record(std::uint32_t* bucket, std::uint32_t v, std::size_t pos) noexcept
    {
        const std::uint32_t w = bucket[kNewestWord] == 0 ? kLastPairWord : bucket[kNewestWord] - 2;
        bucket[kNewestWord] = w;
        bucket[w] = v;
        bucket[w + 1] = static_cast<std::uint32_t>(pos);
    }

private:
    std::uint32_t* m_words;
    std::size_t m_mask;
};

// Number of equal bytes at a and b, at least 4 (known equal) and at most cap (> 4).
std::size_t matchLength(const u8* a, const u8* b, std::size_t cap) noexcept
{
    std::size_t len = 4;
    for (; len + 8 <= cap; len += 8) {
        const std::uint64_t diff = load64(a + len) ^ load64(b + len);
        if (diff != 0) {
            return len + static_cast<std::size_t>(__builtin_ctzll(diff)) / 8;
        }
    }
    if (len + 4 <= cap) {
        const std::uint32_t diff = load32(a + len) ^ load32(b + len);
        if (diff != 0) {
            return len + static_cast<std::size_t>(__builtin_ctz(diff)) / 8;
        }
        len += 4;
    }
    while (len < cap && a[len] == b[len]) {
        ++len;
    }
    return len;
}

// Writes tokens and keeps the carry: the byte that receives the low offset bits of the next
// reference (the last offset byte of a 3-byte reference, else a byte that takes nothing) and
// how many bits it takes.
class TokenWriter {
public:
    explicit TokenWriter(u8* out) noexcept : m_out(out) {}
    TokenWriter(const TokenWriter&) = delete;
    TokenWriter& operator=(const TokenWriter&) = delete;

    unsigned carryCount() const noexcept { return m_carryCount; }
    std::size_t written(const u8* start) const noexcept { return static_cast<std::size_t>(m_out - start); }

    // The literal bytes from a to the match's start, then the reference.
    void writeMatch(const u8* src, std::size_t a, const Match& m) noexcept
    {
        std::uint32_t d = static_cast<std::uint32_t>(m.offset);
        *m_carryTarget |= static_cast<u8>(((d << 8) >> m_carryCount) & 0xFF);
        d >>= m_carryCount;
        if (m.start > a) {
            writeLiterals(src + a, m.start - a, (d & 3) << 6);
            d >>= 2;
        }
        const unsigned k = d < 1024 ? 0 : d < 262144 ? 1 : 2;
        const std::size_t code = m.length <= 19 ? m.length - 4 : 0;
        *m_out++ = static_cast<u8>(((d & 3) << 6) | ((k + 1) << 4) | code);
        const std::uint32_t field = d >> 2;
        for (unsigned i = 0; i <= k; ++i) {
            *m_out++ = static_cast<u8>(field >> (8 * i));
        }
        m_carryTarget = m_out - 1;
        m_carryCount = k == 2 ? 3 : 0;
        if (m.length >= 20) {
            if (m.length <= 274) {
                *m_out++ = static_cast<u8>(m.length - 20);
            } else {
                *m_out++ = 255;
                *m_out++ = static_cast<u8>(m.length - 275);
            }
        }
    }

    // A literal block: header (carry bits, count or 0), count - 16 as LEB128 when 16 or more.
    void writeLiterals(const u8* bytes, std::size_t count, unsigned carryBits) noexcept
    {
        if (count < 16) {
            *m_out++ = static_cast<u8>(carryBits | count);
        } else {
            *m_out++ = static_cast<u8>(carryBits);
            std::size_t ext = count - 16;
            do {
                const unsigned low = ext & 0x7F;
                ext >>= 7;
                *m_out++ = static_cast<u8>(ext != 0 ? low | 0x80 : low);
            } while (ext != 0);
        }
        std::memcpy(m_out, bytes, count);
        m_out += count;
    }

private:
    u8* m_out;
    u8 m_noCarry = 0; // target before the first reference: it takes no bits
    u8* m_carryTarget = &m_noCarry;
    unsigned m_carryCount = 0;
};

// Token cost in bytes of a match with `literals` bytes before it, for the lazy choice.
std::size_t matchCost(std::size_t literals, std::size_t offset, unsigned carryCount) noexcept
{
    const std::size_t x = (offset >> carryCount) >> (literals > 0 ? 2 : 0);
    return literals + (literals > 0 ? 1 : 0) + (literals >= 16 ? 1 : 0) + 2 + (x >= 1024 ? 1 : 0) +
           (x >= 262144 ? 1 : 0);
}

std::size_t encodeTokens(const u8* src, std::size_t n, u8* dst, std::uint32_t* words, std::size_t tableBytes)
{
    MatchTable table(words, tableBytes, load32(src));
    TokenWriter writer(dst + 1);
    std::size_t p = 0;
    std::size_t a = 0; // first byte not yet covered by a token
    bool hasPending = false;
    Match pending;

    while (p < n - 15) {
        const std::uint32_t v = load32(src + p);
        std::uint32_t* bucket = table.bucket(v, src[p + 4]);
        const std::size_t maxLen = std::min(kMaxMatch, n - 6 - p);

        Match best;
        best.start = p;
        std::uint32_t w = bucket[kNewestWord];
        for (int i = 0; i < 7; ++i) {
            if (bucket[w] == v) {
                const std::size_t dist = p - bucket[w + 1];
                const std::size_t cap = std::min(maxLen, dist);
                const std::size_t len = cap <= 4 ? cap : matchLength(src + p, src + p - dist, cap);
                if (len > best.length) {
                    best.length = len;
                    best.offset = dist;
                }
            }
            w = w == kLastPairWord ? 0 : w + 2;
        }
        // A match that reaches its own offset (a run) is not recorded: the older position keeps
        // serving the whole run.
        if (best.offset != best.length) {
            MatchTable::record(bucket, v, p);
        }
        if (best.offset < kMinOffset || best.offset > kMaxOffset ||
            best.length < (best.offset >= kFarOffset ? 6u : 5u)) {
            ++p;
            continue;
        }

        // Extend backwards over equal bytes not yet covered by a token.
        const std::size_t back = std::min({std::min(maxLen, best.offset) - best.length, p - a, p - best.offset});
        for (std::size_t i = 0; i < back && src[best.start - 1] == src[best.start - 1 - best.offset]; ++i) {
            --best.start;
            ++best.length;
        }
        ++p;
        if (!hasPending) {
            pending = best;
            hasPending = true;
            continue;
        }

        // Lazy choice: write the match with the lower cost per byte covered (a tie goes to the new one).
        const unsigned c = writer.carryCount();
        const std::size_t cost0 = matchCost(pending.start - a, pending.offset, c);
        const std::size_t cost1 = matchCost(best.start - a, best.offset, c);
        if (cost1 * pending.length > cost0 * best.length) {
            writer.writeMatch(src, a, pending);
            a = pending.start + pending.length;
            if (a <= best.start) {
                pending = best;
            } else {
                hasPending = false;
                p = std::max(p, a);
            }
        } else {
            writer.writeMatch(src, a, best);
            hasPending = false;
            const std::size_t q = best.start + 4;
            const std::uint32_t vq = load32(src + q);
            MatchTable::record(table.bucket(vq, src[q + 4]), vq, q);
            a = p = best.start + best.length;
        }
    }
    if (hasPending) {
        writer.writeMatch(src, a, pending);
        a = pending.start + pending.length;
    }
    writer.writeLiterals(src + a, n - a, 0);
    return 1 + writer.written(dst + 1);
}

} // namespace

int decodeDRUF1(const std::uint8_t* src, std::uint8_t* dst, int srcLen, int dstLen)
{
    int produced = 0;
    return decodeStream<false>(src, dst, srcLen, dstLen, produced);
}

int decodeDRUF2(const std::uint8_t* src, std::uint8_t* dst, int srcLen, int dstLen, int* written)
{
    int produced = 0;
    const int result = decodeStream<true>(src, dst, srcLen, dstLen, produced);
    if (written != nullptr) {
        *written = produced;
    }
    return result;
}

int decodeDRUF(const std::uint8_t* src, int srcLen, std::uint8_t* dst, int dstLen)
{
    if (srcLen < 0) {
        return kDRUFBadArguments;
    }
    if (srcLen == 0) {
        return dstLen == 0 ? 0 : kDRUFBadArguments;
    }
    if (src == nullptr || dst == nullptr || dstLen <= 0 || src == dst) {
        return kDRUFBadArguments;
    }
    switch (src[0] >> 4) {
    case 1:
        return decodeDRUF1(src, dst, srcLen, dstLen);
    case 2:
        return decodeDRUF2(src, dst, srcLen, dstLen);
    default:
        return kDRUFUnknownFormat;
    }
}

int boundDRUF(int n)
{
    const std::int64_t bound = packedBound(n);
    return bound > INT_MAX ? -1 : static_cast<int>(bound);
}

int encodeDRUF(const std::uint8_t* src, int n, std::uint8_t* dst, int dstCap)
{
    if (n < 1 || src == nullptr || dst == nullptr || dstCap < packedBound(n)) {
        return 0;
    }
    const auto srcAddr = reinterpret_cast<std::uintptr_t>(src);
    const auto dstAddr = reinterpret_cast<std::uintptr_t>(dst);
    if (srcAddr < dstAddr + static_cast<std::size_t>(dstCap) && dstAddr < srcAddr + static_cast<std::size_t>(n)) {
        return 0; // the buffers share bytes
    }
    const std::size_t size = static_cast<std::size_t>(n);
    dst[0] = kHeaderFormat2;
    if (size < 16) {
        // One literal block; very short streams are padded to the decoder's minimum size.
        dst[1] = static_cast<std::uint8_t>(size);
        std::memcpy(dst + 2, src, size);
        if (size < 6) {
            std::memset(dst + 2 + size, 0, 6 - size);
            return 8;
        }
        return static_cast<int>(size + 2);
    }
    std::size_t tableBytes = kMinTable;
    while (tableBytes < 4 * size && tableBytes < kMaxTable) {
        tableBytes *= 2;
    }
    auto* words = static_cast<std::uint32_t*>(std::malloc(tableBytes));
    if (words == nullptr) {
        return 0;
    }
    const std::size_t length = encodeTokens(src, size, dst, words, tableBytes);
    std::free(words);
    return static_cast<int>(length);
}

} // namespace kep
