#include "Other/CLinearBitmap.h"

#include "Other/CLayerDraw.h"
#include "Other/GfxRound.h"
#include "Other/PixelBlend.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace kep {

using namespace pixelblend;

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

void CLinearBitmap::drawLayer(const CLayerDraw& draw, std::int32_t x, std::int32_t y, const CIntRect& clipRect)
{
    const CImageLayerData* layer = draw.layerData;
    if (draw.opacity15 <= 0 || layer == nullptr || !layer->isEncoded || layer->pixelData() == nullptr) {
        return;
    }
    const CLayerDraw::SpanCompositor* table = CLayerDraw::compositors(draw.bytesPerPixel, draw.partial);
    if (table == nullptr || draw.bytesPerPixel != layer->bytesPerPixel) {
        return;
    }
    const CIntRect clip = CIntRect::intersect(clipRect, bounds());
    const std::int64_t px = static_cast<std::int64_t>(x) + draw.xOffset;
    const std::int64_t py = static_cast<std::int64_t>(y) + draw.yOffset;
    const std::int64_t w = std::min(draw.width, layer->width);
    const std::int64_t h = std::min(draw.height, layer->height);
    const std::int64_t x0 = std::max<std::int64_t>(px, clip.x);
    const std::int64_t x1 = std::min<std::int64_t>(px + w, static_cast<std::int64_t>(clip.x) + clip.width);
    const std::int64_t y0 = std::max<std::int64_t>(py, clip.y);
    const std::int64_t y1 = std::min<std::int64_t>(py + h, static_cast<std::int64_t>(clip.y) + clip.height);
    if (clip.isEmpty() || x1 <= x0 || y1 <= y0) {
        return;
    }
    const std::int32_t bpp = draw.bytesPerPixel;
    const std::int32_t opaque = bpp == 4 ? 4 : bpp - 1;
    const std::int32_t perPixel[4] = {0, bpp, opaque, 0};
    const std::int32_t perRun[4] = {0, 0, 0, opaque};
    const std::uint8_t* block = layer->pixelData();
    const std::int32_t o15 = draw.opacity15;
    const std::uint8_t* ramp = draw.ramp;

    for (std::int64_t r = y0 - py; r < y1 - py; ++r) {
        std::int32_t offset = 0;
        std::memcpy(&offset, block + 2 + 4 * r, 4);
        if (offset == 0) {
            continue;
        }
        const std::uint8_t* p = block + offset;
        std::uint8_t* row = pixelAt(0, static_cast<std::int32_t>(py + r));
        std::int64_t skip = x0 - px;
        std::int64_t column = x0; // where the visible part starts
        std::int64_t remaining = x1 - x0;
        for (;;) {
            std::uint32_t header = *p++;
            if ((header & 4) != 0) {
                header |= static_cast<std::uint32_t>(*p++) << 8;
            }
            std::int64_t n = header >> 3;
            const std::uint32_t kind = header & 3;
            if (skip > 0) {
                if (n <= skip) {
                    skip -= n;
                    p += n * perPixel[kind] + perRun[kind];
                    continue;
                }
                p += skip * perPixel[kind];
                n -= skip;
                skip = 0;
            }
            std::uint8_t* dst = row + column * 4;
            if (n >= remaining) {
                table[kind](p, dst, static_cast<std::int32_t>(remaining), o15, ramp);
                break;
            }
            table[kind](p, dst, static_cast<std::int32_t>(n), o15, ramp);
            remaining -= n;
            column += n;
            p += n * perPixel[kind] + perRun[kind];
        }
    }
}

} // namespace kep
