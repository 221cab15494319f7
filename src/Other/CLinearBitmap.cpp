#include "Other/CLinearBitmap.h"

#include "Other/GfxRound.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace kep {

namespace {

// The rounded blend of 16 bytes on 16-bit lanes: each (s - d, 1) pair meets (o15, 16384) in one
// multiply-add, which gives (s - d) x o15 + 16384 exactly; the arithmetic shift floors it.
inline __m128i blend16(__m128i d, __m128i s, __m128i weights)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i dLo = _mm_unpacklo_epi8(d, zero);
    const __m128i dHi = _mm_unpackhi_epi8(d, zero);
    const __m128i diffLo = _mm_sub_epi16(_mm_unpacklo_epi8(s, zero), dLo);
    const __m128i diffHi = _mm_sub_epi16(_mm_unpackhi_epi8(s, zero), dHi);
    const __m128i p0 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(diffLo, one), weights), 15);
    const __m128i p1 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(diffLo, one), weights), 15);
    const __m128i p2 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(diffHi, one), weights), 15);
    const __m128i p3 = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(diffHi, one), weights), 15);
    const __m128i lo = _mm_add_epi16(dLo, _mm_packs_epi32(p0, p1));
    const __m128i hi = _mm_add_epi16(dHi, _mm_packs_epi32(p2, p3));
    return _mm_packus_epi16(lo, hi);
}

inline __m128i blendWeights(std::int32_t o15)
{
    return _mm_set1_epi32(static_cast<std::int32_t>((16384u << 16) | static_cast<std::uint32_t>(o15)));
}

// Blends count bytes of src over dst at o15 (below 32768).
void blendBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t count, std::int32_t o15)
{
    const __m128i weights = blendWeights(o15);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), blend16(d, s, weights));
    }
    for (; i < count; ++i) {
        dst[i] = blendByteRounded(dst[i], src[i], o15);
    }
}

// Blends one 4-byte value over count pixels at o15.
void blendValue(std::uint8_t* dst, const std::uint8_t value[4], std::int32_t count, std::int32_t o15)
{
    std::uint32_t v = 0;
    std::memcpy(&v, value, 4);
    const __m128i s = _mm_set1_epi32(static_cast<std::int32_t>(v));
    const __m128i weights = blendWeights(o15);
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), blend16(d, s, weights));
    }
    for (; i < count; ++i) {
        for (int c = 0; c < 4; ++c) {
            dst[i * 4 + c] = blendByteRounded(dst[i * 4 + c], value[c], o15);
        }
    }
}

// Stores one 4-byte value into count pixels, 16 bytes at a time.
void fillValue(std::uint8_t* dst, const std::uint8_t value[4], std::int32_t count)
{
    std::uint32_t v = 0;
    std::memcpy(&v, value, 4);
    const __m128i s = _mm_set1_epi32(static_cast<std::int32_t>(v));
    std::int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), s);
    }
    for (; i < count; ++i) {
        std::memcpy(dst + i * 4, &v, 4);
    }
}

} // namespace

CLinearBitmap::~CLinearBitmap()
{
    memFree(m_pixels);
}

CError* CLinearBitmap::resize(std::int32_t width, std::int32_t height, bool clear)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_width && height == m_height) {
        return nullptr;
    }
    memFree(m_pixels);
    m_pixels = nullptr;
    if (width == 0 || height == 0) {
        m_width = m_height = m_stride = 0;
        return nullptr;
    }
    // The row length fits int32 only up to 536870911 pixels; the block size is computed in 64 bits.
    const std::int64_t stride = static_cast<std::int64_t>(width) * 4;
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    if (stride > INT32_MAX) {
        m_width = m_height = m_stride = 0;
        return nullptr;
    }
    m_pixels = static_cast<std::uint8_t*>(memAlloc(bytes));
    if (clear) {
        std::memset(m_pixels, 0, bytes);
    }
    m_width = width;
    m_height = height;
    m_stride = static_cast<std::int32_t>(stride);
    return nullptr;
}

void CLinearBitmap::fillRect(const CIntRect& rect, const CColor& color, std::uint32_t index, double opacity)
{
    const std::int32_t o15 = scaledToO15(opacity * 32768.0 * color.opacity());
    if (o15 < kO15Invisible) {
        return;
    }
    std::uint8_t value[4];
    std::memcpy(value, color.entry(index), 4);
    value[3] = 255;
    const CIntRect r = CIntRect::intersect(rect, bounds());
    if (r.isEmpty()) {
        return;
    }
    for (std::int32_t row = r.y; row < r.y + r.height; ++row) {
        if (o15 >= kO15Opaque) {
            fillValue(pixelAt(r.x, row), value, r.width);
        } else {
            blendValue(pixelAt(r.x, row), value, r.width, o15);
        }
    }
}

void CLinearBitmap::xorRect(const CIntRect& rect, std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const CIntRect c = CIntRect::intersect(rect, bounds());
    if (c.isEmpty()) {
        return;
    }
    const std::uint8_t mask[4] = {r, g, b, a};
    for (std::int32_t row = c.y; row < c.y + c.height; ++row) {
        std::uint8_t* p = pixelAt(c.x, row);
        for (std::int32_t i = 0; i < c.width * 4; ++i) {
            p[i] ^= mask[i & 3];
        }
    }
}

void CLinearBitmap::copyFrom(const CLinearBitmap& source)
{
    if (&source == this) {
        return;
    }
    if (source.m_width != m_width || source.m_height != m_height) {
        if (CError* err = resize(source.m_width, source.m_height, false)) {
            freeError(err);
            return;
        }
    }
    if (m_pixels == nullptr || source.m_pixels == nullptr) {
        return;
    }
    if (m_stride == source.m_stride) {
        std::memcpy(m_pixels, source.m_pixels, static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(m_height));
        return;
    }
    for (std::int32_t row = 0; row < m_height; ++row) {
        std::memcpy(pixelAt(0, row), source.pixelAt(0, row), static_cast<std::size_t>(m_width) * 4);
    }
}

CIntRect CLinearBitmap::clipToBoth(const CIntRect& rect, const CLinearBitmap& source) const noexcept
{
    return CIntRect::intersect(CIntRect::intersect(rect, bounds()), source.bounds());
}

void CLinearBitmap::copyRect(const CLinearBitmap& source, const CIntRect& rect)
{
    const CIntRect r = clipToBoth(rect, source);
    if (r.isEmpty() || &source == this) {
        return;
    }
    if (m_stride == source.m_stride && r.width == m_width && r.height == m_height) {
        std::memcpy(m_pixels, source.m_pixels, static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(m_height));
        return;
    }
    for (std::int32_t row = r.y; row < r.y + r.height; ++row) {
        std::memcpy(pixelAt(r.x, row), source.pixelAt(r.x, row), static_cast<std::size_t>(r.width) * 4);
    }
}

void CLinearBitmap::copyRectFrom(const CLinearBitmap& source, const CIntRect& rect)
{
    if (source.m_width != m_width || source.m_height != m_height) {
        if (CError* err = resize(source.m_width, source.m_height, false)) {
            freeError(err);
            return;
        }
    }
    copyRect(source, rect);
}

void CLinearBitmap::blitFrom(const CLinearBitmap& source, std::int32_t dx, std::int32_t dy, const CIntRect& sourceRect)
{
    // Cut the source rectangle to the source first, then its image at the offset to this bitmap.
    const CIntRect src = CIntRect::intersect(sourceRect, source.bounds());
    if (src.isEmpty()) {
        return;
    }
    const CIntRect moved{static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(src.x) + dx, INT32_MIN, INT32_MAX)),
                         static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(src.y) + dy, INT32_MIN, INT32_MAX)),
                         src.width, src.height};
    const CIntRect dst = CIntRect::intersect(moved, bounds());
    if (dst.isEmpty()) {
        return;
    }
    const std::int32_t srcX = src.x + (dst.x - moved.x);
    const std::int32_t srcY = src.y + (dst.y - moved.y);
    for (std::int32_t row = 0; row < dst.height; ++row) {
        std::memmove(pixelAt(dst.x, dst.y + row), source.pixelAt(srcX, srcY + row), static_cast<std::size_t>(dst.width) * 4);
    }
}

void CLinearBitmap::blendRect(const CLinearBitmap& source, const CIntRect& rect, std::int32_t o15)
{
    const CIntRect r = clipToBoth(rect, source);
    if (r.isEmpty()) {
        return;
    }
    for (std::int32_t row = r.y; row < r.y + r.height; ++row) {
        blendBytes(pixelAt(r.x, row), source.pixelAt(r.x, row), static_cast<std::size_t>(r.width) * 4, o15);
    }
}

void CLinearBitmap::blendFrom(const CLinearBitmap& source, double opacity)
{
    if (m_width <= 0 || source.m_width != m_width || source.m_height != m_height) {
        return;
    }
    const std::int32_t o15 = opacityToO15(opacity);
    if (o15 < kO15Invisible) {
        return;
    }
    if (o15 >= kO15Opaque) {
        copyFrom(source);
        return;
    }
    blendRect(source, bounds(), o15);
}

void CLinearBitmap::blendRectFrom(const CLinearBitmap& source, const CIntRect& rect, double opacity)
{
    if (rect.width <= 0 || source.m_width != m_width || source.m_height != m_height) {
        return;
    }
    const std::int32_t o15 = opacityToO15(opacity);
    if (o15 < kO15Invisible) {
        return;
    }
    if (o15 >= kO15Opaque) {
        copyRectFrom(source, rect);
        return;
    }
    blendRect(source, rect, o15);
}

void CLinearBitmap::lighten()
{
    if (m_width <= 0 || m_height <= 0) {
        return;
    }
    const __m128i limit = _mm_set1_epi8(static_cast<char>(239));
    const __m128i add = _mm_set1_epi8(16);
    for (std::int32_t row = 0; row < m_height; ++row) {
        std::uint8_t* p = pixelAt(0, row);
        const std::size_t count = static_cast<std::size_t>(m_width) * 4;
        std::size_t i = 0;
        for (; i + 16 <= count; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // Bytes at most 239 are those where min(v, 239) == v.
            const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, limit), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_add_epi8(v, _mm_and_si128(low, add)));
        }
        for (; i < count; ++i) {
            if (p[i] <= 239) {
                p[i] = static_cast<std::uint8_t>(p[i] + 16);
            }
        }
    }
}

} // namespace kep
