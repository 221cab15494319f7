/*
 * Software drawing on a bitmap with four bytes per pixel in the order red, green, blue, alpha. The
 * drawing code clips its work to the bitmap before it forms pixel addresses, then writes straight
 * into m_pixels through pixelAt. Opacities given as doubles become 15-bit integer factors; near
 * the ends of that scale many routines skip the work or switch to a plain copy. Graph drawing
 * picks the visible points with graphRange, turns them into row spans per column and passes those
 * to the column helpers. Brush strokes go through a stroke mask kept between calls, or are stamped
 * directly.
 */
#include "Other/CLinearBitmap.h"

#include "Other/CBrush.h"
#include "Other/CLayerDraw.h"
#include "Other/CPolylineDraw.h"
#include "Other/CStrokeMask.h"
#include "Other/GfxRound.h"
#include "Other/PixelBlend.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kep {

using namespace pixelblend;

// The bitmap owns both members: the pixel block comes from memAlloc and so goes back through
// memFree, while the mask was made with new in ensureStrokeMask.
CLinearBitmap::~CLinearBitmap()
{
    memFree(m_pixels);
    delete m_strokeMask;
}

// Replaces the pixel block rather than scaling or keeping its content. Negative sizes count as 0,
// and a 0 on either side gives the empty state: null pixels with width, height and stride all 0. A
// call with the current size returns at once and leaves the pixels as they are, whatever clear
// says.
CError* CLinearBitmap::resize(std::int32_t width, std::int32_t height, bool clear)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_width && height == m_height) {
        return nullptr;
    }
    memFree(m_pixels);
    // Cleared before the early returns below, so that the empty state never holds a pointer to the
    // freed block.
    m_pixels = nullptr;
    if (width == 0 || height == 0) {
        m_width = m_height = m_stride = 0;
        return nullptr;
    }
    // The row length fits int32 only up to 536870911 pixels; the block size is computed in 64 bits.
    const std::int64_t stride = static_cast<std::int64_t>(width) * 4;
    const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    // Rows longer than int32 can hold end in the same empty state as a zero size, with no error
    // object, so callers have to look at the pixels or the size.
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
    // The entry's own fourth byte is dropped: opacity acts only through o15, and the alpha written
    // or blended toward is 255.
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

// XOR is its own inverse, so a second call with the same arguments restores the pixels if nothing
// was drawn in between. A mask byte of 0 leaves its channel alone; pass a = 0 to keep alpha.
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
            // i counts bytes from the left edge of the clipped rectangle, which is a pixel
            // boundary, so i & 3 picks the channel.
            p[i] ^= mask[i & 3];
        }
    }
}

// Makes this bitmap an equal-sized copy of source, reallocating only when the sizes differ. The
// new block is not cleared, since the copy overwrites it.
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
    // Covers an empty source, for which the resize above has left this bitmap empty too.
    if (m_pixels == nullptr || source.m_pixels == nullptr) {
        return;
    }
    // Equal strides allow one block copy; otherwise only the pixel bytes of each row are copied
    // and any bytes past them stay untouched.
    if (m_stride == source.m_stride) {
        std::memcpy(m_pixels, source.m_pixels, static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(m_height));
        return;
    }
    for (std::int32_t row = 0; row < m_height; ++row) {
        std::memcpy(pixelAt(0, row), source.pixelAt(0, row), static_cast<std::size_t>(m_width) * 4);
    }
}

// The result is valid as coordinates in both bitmaps, which is what lets copyRect and blendRect
// use the same x and row for source and target.
CIntRect CLinearBitmap::clipToBoth(const CIntRect& rect, const CLinearBitmap& source) const noexcept
{
    return CIntRect::intersect(CIntRect::intersect(rect, bounds()), source.bounds());
}

// Copies a rectangle to the same position and never changes the size of this bitmap; copyRectFrom
// is the variant that first takes over the source's size.
void CLinearBitmap::copyRect(const CLinearBitmap& source, const CIntRect& rect)
{
    const CIntRect r = clipToBoth(rect, source);
    if (r.isEmpty() || &source == this) {
        return;
    }
    // r lies within the bounds, so having the full width and height means that it starts at the
    // origin. The whole block can then go in one copy.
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

// Copies with an offset: source pixel (x, y) lands on (x + dx, y + dy). Neither bitmap is resized,
// and parts that fall outside either one are dropped.
void CLinearBitmap::blitFrom(const CLinearBitmap& source, std::int32_t dx, std::int32_t dy, const CIntRect& sourceRect)
{
    // Cut the source rectangle to the source first, then its image at the offset to this bitmap.
    const CIntRect src = CIntRect::intersect(sourceRect, source.bounds());
    if (src.isEmpty()) {
        return;
    }
    // The sums are formed in 64 bits and then limited, because a large offset would overflow
    // int32.
    const CIntRect moved{static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(src.x) + dx, INT32_MIN, INT32_MAX)),
                         static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(src.y) + dy, INT32_MIN, INT32_MAX)),
                         src.width, src.height};
    const CIntRect dst = CIntRect::intersect(moved, bounds());
    if (dst.isEmpty()) {
        return;
    }
    // Whatever the target's edges cut off at the left or top must be skipped in the source as
    // well. With src.x = 0, width 10 and dx = -3, moved.x is -3 and dst.x is 0, so reading starts
    // at source column 3 and 7 pixels are copied.
    const std::int32_t srcX = src.x + (dst.x - moved.x);
    const std::int32_t srcY = src.y + (dst.y - moved.y);
    for (std::int32_t row = 0; row < dst.height; ++row) {
        // memmove rather than memcpy, since the two spans of a row may overlap when source is this
        // bitmap.
        std::memmove(pixelAt(dst.x, dst.y + row), source.pixelAt(srcX, srcY + row), static_cast<std::size_t>(dst.width) * 4);
    }
}

// Shared core of blendFrom and blendRectFrom, which have already dealt with the invisible and
// opaque cases. Alpha is blended like the colour bytes, hence the length of four bytes per pixel.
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

// Blends only between bitmaps of equal size and otherwise does nothing. Full opacity becomes a
// copy; because the sizes already match, that copy does not reallocate.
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

// Same rules as blendFrom, limited to a rectangle. The size check comes first, so copyRectFrom
// cannot resize this bitmap from here.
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

// Adds 16 to the bytes that can take it without wrapping, alpha included. 239 becomes 255, while
// 240 and above stay as they are. The vector loop handles 16 bytes at a time and the scalar loop
// the rest of the row, with the same result per byte.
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

// Composites a run-length encoded layer. For each visible row it looks up where the row's data
// starts, steps over the runs left of the clip, and hands the visible part of each run to the
// compositor for its kind.
void CLinearBitmap::drawLayer(const CLayerDraw& draw, std::int32_t x, std::int32_t y, const CIntRect& clipRect)
{
    const CImageLayerData* layer = draw.layerData;
    if (draw.opacity15 <= 0 || layer == nullptr || !layer->isEncoded || layer->pixelData() == nullptr) {
        return;
    }
    const CLayerDraw::SpanCompositor* table = CLayerDraw::compositors(draw.bytesPerPixel, draw.partial);
    // The run data is walked with the draw's pixel size, so a layer stored with another size would
    // put the read pointer out of step.
    if (table == nullptr || draw.bytesPerPixel != layer->bytesPerPixel) {
        return;
    }
    const CIntRect clip = CIntRect::intersect(clipRect, bounds());
    // Positions are kept in 64 bits, so adding offsets and widths near the int32 limits cannot
    // wrap before the clip is applied.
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
    // Run data sizes by kind: kind 0 has none, kind 1 has bpp bytes per pixel, kind 2 has the
    // smaller size per pixel, and kind 3 has one value of that smaller size for the whole run.
    // Kind 3 therefore counts in perRun and not in perPixel.
    const std::int32_t perPixel[4] = {0, bpp, opaque, 0};
    const std::int32_t perRun[4] = {0, 0, 0, opaque};
    const std::uint8_t* block = layer->pixelData();
    const std::int32_t o15 = draw.opacity15;
    const std::uint8_t* ramp = draw.ramp;

    for (std::int64_t r = y0 - py; r < y1 - py; ++r) {
        std::int32_t offset = 0;
        // The table of row offsets starts 2 bytes into the block, so its entries are not aligned
        // for int32 and are read with memcpy. Offsets count from the start of the block, and 0
        // marks a row without data.
        std::memcpy(&offset, block + 2 + 4 * r, 4);
        if (offset == 0) {
            continue;
        }
        const std::uint8_t* p = block + offset;
        std::uint8_t* row = pixelAt(0, static_cast<std::int32_t>(py + r));
        std::int64_t skip = x0 - px;
        std::int64_t column = x0; // where the visible part starts
        std::int64_t remaining = x1 - x0;
        // The row has no end marker here: the loop ends only when the visible columns are used up.
        // The stored runs must therefore reach at least to column x1 - px of the layer.
        for (;;) {
            std::uint32_t header = *p++;
            // Bits 0 and 1 are the kind, bit 2 says that a second byte follows, and the rest is
            // the length. One byte holds lengths up to 31, two bytes up to 8191. The bytes 29 and
            // 1 form 285: kind 1 and 285 >> 3 = 35 pixels.
            if ((header & 4) != 0) {
                header |= static_cast<std::uint32_t>(*p++) << 8;
            }
            std::int64_t n = header >> 3;
            const std::uint32_t kind = header & 3;
            if (skip > 0) {
                // A run that ends exactly at the clip edge is also passed over whole, so the next
                // run starts with skip at 0.
                if (n <= skip) {
                    skip -= n;
                    p += n * perPixel[kind] + perRun[kind];
                    continue;
                }
                // The clip edge falls inside this run. For kind 3 the pointer stays put, since its
                // single value serves the remaining pixels too; perRun moves past it later.
                p += skip * perPixel[kind];
                n -= skip;
                skip = 0;
            }
            std::uint8_t* dst = row + column * 4;
            // The last visible run is cut to what is left. The read pointer need not advance,
            // because the next row finds its own start through the offset table.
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


// ---- Brush strokes, lines, graphs and graph fills ----

namespace {

// Rows and coordinates from doubles are kept within this range, so that NaN or far-off points cost
// nothing but an empty or clipped span.
constexpr double kCoordLimit = 1099511627776.0; // 2^40

std::int64_t clampedCoord(double v) noexcept
{
    // Written as a negated comparison so that NaN, which fails any ordering, takes this branch.
    // Converting NaN or an out-of-range double to an integer would be undefined. The limit also
    // leaves ample room in int64 for adding int32 offsets later.
    if (!(v > -kCoordLimit)) {
        return -static_cast<std::int64_t>(kCoordLimit);
    }
    return v < kCoordLimit ? static_cast<std::int64_t>(v) : static_cast<std::int64_t>(kCoordLimit);
}

// floor(v), kept within the coordinate range.
std::int64_t floorCoord(double v) noexcept
{
    return clampedCoord(std::floor(v));
}

// trunc(y + 0.5): the row of a graph point.
std::int64_t graphRow(double y) noexcept
{
    return clampedCoord(y + 0.5);
}

// round(v) within 0..limit; NaN gives 0.
std::int32_t roundWithin(double v, std::int32_t limit) noexcept
{
    if (!(v > 0.0)) {
        return 0;
    }
    // The limit is tested before the conversion, so infinities and huge values never reach
    // roundToInt32.
    return v >= limit ? limit : roundToInt32((v));
}

// d + floor((s - d) x f / 2^shift) on bytes 0 to 2; byte 3 stays.
void floorBlendPixel(std::uint8_t* p, const std::uint8_t* value, std::int64_t f, int shift) noexcept
{
    for (int c = 0; c < 3; ++c) {
        const std::int64_t d = p[c];
        p[c] = static_cast<std::uint8_t>(d + (((static_cast<std::int64_t>(value[c]) - d) * f) >> shift));
    }
}

// The rounded blend of all four bytes at f (kept within 0..32768).
void roundedBlendPixel(std::uint8_t* p, const std::uint8_t* value, std::int64_t f) noexcept
{
    const std::int32_t o = static_cast<std::int32_t>(std::clamp<std::int64_t>(f, 0, 32768));
    for (int c = 0; c < 4; ++c) {
        p[c] = blendByteRounded(p[c], value[c], o);
    }
}

void colorBytes(const CColor& color, std::uint32_t index, std::uint8_t out[4]) noexcept
{
    std::memcpy(out, color.entry(index), 4);
    out[3] = 255;
}

// Visits the pixels of the Bresenham line from (x0, y0) toward (x1, y1): the start, then one per
// step of the major axis (x when |dx| > |dy|); the end only when it lies on the first or last
// column (x-major) or row (y-major) of a width x height bitmap.
template <typename Plot>
void bresenham(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::int32_t width,
               std::int32_t height, Plot plot)
{
    const std::int64_t adx = std::llabs(x1 - x0);
    const std::int64_t ady = std::llabs(y1 - y0);
    const std::int64_t sx = x1 >= x0 ? 1 : -1;
    const std::int64_t sy = y1 >= y0 ? 1 : -1;
    const bool xMajor = adx > ady;
    const std::int64_t major = xMajor ? adx : ady;
    const std::int64_t minor = xMajor ? ady : adx;
    // Leaving out the end lets joined segments share a point without blending it twice, as the
    // next segment begins there. Equal start and end give 0 or -1 steps, so just the start is
    // plotted.
    const bool endOnEdge = xMajor ? (x1 == 0 || x1 == width - 1) : (y1 == 0 || y1 == height - 1);
    const std::int64_t steps = endOnEdge ? major : major - 1;
    std::int64_t x = x0;
    std::int64_t y = y0;
    // The sign of err tells when to step on the minor axis. From (0, 0) to (5, 2), with column 5
    // not on the edge, err starts at -1 and the pixels are (0,0), (1,0), (2,1), (3,1), (4,2).
    std::int64_t err = 2 * minor - major;
    plot(x, y);
    for (std::int64_t i = 0; i < steps; ++i) {
        if (xMajor) {
            x += sx;
        } else {
            y += sy;
        }
        if (err >= 0) {
            if (xMajor) {
                y += sy;
            } else {
                x += sx;
            }
            err += 2 * minor - 2 * major;
        } else {
            err += 2 * minor;
        }
        plot(x, y);
    }
}

// The rows of graph point k (of n taken points) with its neighbours' shares: rows between two
// neighbours are split half and half (the nearer half to each), equal rows give each column that
// row; the first point starts with its own row and the last point is its own neighbour.
// Inclusive range.
void graphSpan(const double* ys, std::int32_t stride, std::int32_t n, std::int32_t k, std::int64_t oy,
               std::int64_t& top, std::int64_t& bottom) noexcept
{
    const std::int64_t y = graphRow(ys[static_cast<std::ptrdiff_t>(k) * stride]) + oy;
    top = bottom = y;
    if (k > 0) {
        // This point's share toward its left neighbour: the m - m/2 rows nearest it.
        const std::int64_t a = graphRow(ys[static_cast<std::ptrdiff_t>(k - 1) * stride]) + oy;
        const std::int64_t m = std::llabs(y - a) + 1;
        const std::int64_t own = m == 1 ? 1 : m - m / 2;
        if (a < y) {
            top = std::min(top, y - (own - 1));
        } else {
            bottom = std::max(bottom, y + (own - 1));
        }
    }
    if (k + 1 < n) {
        // Its share toward the right neighbour: the m/2 rows nearest it.
        const std::int64_t b = graphRow(ys[static_cast<std::ptrdiff_t>(k + 1) * stride]) + oy;
        const std::int64_t m = std::llabs(b - y) + 1;
        const std::int64_t own = m == 1 ? 1 : m / 2;
        if (b > y) {
            bottom = std::max(bottom, y + (own - 1));
        } else {
            top = std::min(top, y - (own - 1));
        }
    }
}

// [y0, y1) cut to the clip's rows; false when nothing is left.
bool cutRows(const CIntRect& clip, std::int64_t& y0, std::int64_t& y1) noexcept
{
    y0 = std::max<std::int64_t>(y0, clip.y);
    y1 = std::min<std::int64_t>(y1, static_cast<std::int64_t>(clip.y) + clip.height);
    return y1 > y0;
}

// The common start of the line and fill draws: a colour, points and at least minCount of them,
// the clip cut to the bitmap and not empty; then value holds entry index of the colour (byte 3 255).
bool startDraw(const CPolylineDraw& draw, std::int32_t minCount, const CIntRect& clipRect, const CIntRect& bounds,
               CIntRect& clip, std::uint8_t value[4]) noexcept
{
    if (draw.color == nullptr || draw.points == nullptr || draw.count < minCount) {
        return false;
    }
    clip = CIntRect::intersect(clipRect, bounds);
    if (clip.isEmpty()) {
        return false;
    }
    colorBytes(*draw.color, draw.rampIndex, value);
    return true;
}

// The graph points whose columns, widened by margin on both sides, meet the clip's columns.
bool visibleGraph(const CPolylineDraw& draw, std::int32_t ox, std::int64_t margin, const CIntRect& clip,
                  std::int32_t& start, std::int32_t& taken) noexcept
{
    return CLinearBitmap::graphRange(draw.points[0], draw.count, static_cast<std::int64_t>(clip.x) - ox - margin,
                                     static_cast<std::int64_t>(clip.x) + clip.width - ox + margin, start, taken);
}

} // namespace

// Creates the mask on first use and keeps it for later strokes. resize does not touch it, so its
// size is compared here and it is set up again when the bitmap has changed.
CStrokeMask& CLinearBitmap::ensureStrokeMask()
{
    if (m_strokeMask == nullptr) {
        m_strokeMask = new CStrokeMask();
        m_strokeMask->init(m_width, m_height);
    } else if (m_strokeMask->width() != m_width || m_strokeMask->height() != m_height) {
        m_strokeMask->init(m_width, m_height);
    }
    return *m_strokeMask;
}

// Works out which points of a graph fall into the columns left..right (right excluded) without
// reading them: point i is taken to lie at column floor(firstX) + i. With firstX 2, 100 points and
// columns 10..30, start is 8 and taken is 20, that is columns 10 to 29. Fewer than two points
// count as nothing to draw, and start and taken are then 0.
bool CLinearBitmap::graphRange(double firstX, std::int32_t count, std::int64_t left, std::int64_t right,
                               std::int32_t& start, std::int32_t& taken) noexcept
{
    start = taken = 0;
    if (count < 2 || !std::isfinite(firstX)) {
        return false;
    }
    const std::int64_t f = floorCoord(firstX);
    if (f >= right) {
        return false;
    }
    std::int64_t first = 0;
    std::int64_t n = 0;
    // The graph begins left of the range, so the points before it are skipped; otherwise it starts
    // at point 0 and only its right end may be cut.
    if (f < left) {
        first = left - f;
        if (count - first < 2) {
            return false;
        }
        n = std::min<std::int64_t>(count - first, right - left);
    } else {
        n = std::min<std::int64_t>(count, right - f);
    }
    if (n < 2) {
        return false;
    }
    start = static_cast<std::int32_t>(first);
    taken = static_cast<std::int32_t>(n);
    return true;
}

// Strokes all points into the mask first and then lets the mask colour this bitmap within the
// clip, so the two calls must keep this order. The pixel check also prevents a mask from being
// made for an empty bitmap.
void CLinearBitmap::drawBrushPolyline(const CPolylineDraw& draw, std::int32_t ox, std::int32_t oy, const CIntRect& clip)
{
    if (draw.brush == nullptr || draw.brush->isEmpty() || draw.color == nullptr || draw.points == nullptr ||
        draw.count < 2 || m_pixels == nullptr) {
        return;
    }
    CStrokeMask& mask = ensureStrokeMask();
    mask.strokePolyline(draw.points, draw.count, *draw.brush, ox, oy);
    mask.drawInto(*this, clip, *draw.color, draw.rampIndex, draw.opacity);
}

void CLinearBitmap::drawBrushGraph(const CPolylineDraw& draw, std::int32_t ox, std::int32_t oy, const CIntRect& clip)
{
    if (draw.brush == nullptr || draw.brush->isEmpty() || draw.color == nullptr || draw.points == nullptr ||
        draw.count < 2 || m_pixels == nullptr) {
        return;
    }
    std::int32_t start = 0;
    std::int32_t taken = 0;
    // The brush size as margin keeps points whose column is outside the clip but whose stroke may
    // still reach in.
    if (!visibleGraph(draw, ox, draw.brush->size(), clip, start, taken)) {
        return;
    }
    CStrokeMask& mask = ensureStrokeMask();
    // Points are stored as x, y pairs, hence the factor 2 in front of the start index.
    mask.strokePolyline(draw.points + 2 * static_cast<std::ptrdiff_t>(start), taken, *draw.brush, ox, oy);
    mask.drawInto(*this, clip, *draw.color, draw.rampIndex, draw.opacity);
}

// Draws with prepared brush stamps placed along the segments, without the stroke mask. Since each
// stamp blends into the bitmap at once, overlapping stamps add up. A single point is allowed and
// gives one stamp.
void CLinearBitmap::stampPolyline(const CPolylineDraw& draw, std::int32_t ox, std::int32_t oy, const CIntRect& clipRect)
{
    const CBrush* brush = draw.brush;
    CIntRect clip;
    std::uint8_t value[4];
    if (brush == nullptr || brush->isEmpty() || !startDraw(draw, 1, clipRect, bounds(), clip, value)) {
        return;
    }
    const std::int32_t o15 = scaledToO15(draw.opacity * 32768.0 * draw.color->opacity());
    const std::int32_t size = brush->size();
    const std::int32_t shift = brush->shift();
    // Leaves just the top shift bits of the fraction after the right shift, which choose the stamp
    // drawn for that sub-pixel position.
    const std::int32_t fractionShift = kStampFractionBits - shift;
    const std::int64_t subMask = (std::int64_t{1} << shift) - 1;
    const std::int32_t bandStride = size << shift;
    const std::uint8_t* table = brush->table();
    const std::int64_t clipRight = static_cast<std::int64_t>(clip.x) + clip.width;
    const std::int64_t clipBottom = static_cast<std::int64_t>(clip.y) + clip.height;

    // Each stamp is composited at once, cut to the clip rectangle.
    const auto stampAt = [&](std::int64_t x, std::int64_t y) {
        const std::int64_t X = x >> kStampFractionBits;
        const std::int64_t Y = y >> kStampFractionBits;
        // The table holds bands of size rows, one band per vertical sub-position, with the stamps
        // for the horizontal sub-positions side by side in it. With size 8 and shift 2 a table row
        // is 32 bytes, so vertical 1 and horizontal 3 start at 1 x 8 x 32 + 3 x 8 = 280.
        const std::uint8_t* stamp = table + ((y >> fractionShift) & subMask) * size * bandStride +
                                    ((x >> fractionShift) & subMask) * size;
        // j and k are cut to the part of the stamp inside the clip, so the address formed below
        // stays within the bitmap. An empty range simply skips the loops.
        const std::int64_t j0 = std::max<std::int64_t>(0, clip.y - Y);
        const std::int64_t j1 = std::min<std::int64_t>(size, clipBottom - Y);
        const std::int64_t k0 = std::max<std::int64_t>(0, clip.x - X);
        const std::int64_t k1 = std::min<std::int64_t>(size, clipRight - X);
        for (std::int64_t j = j0; j < j1; ++j) {
            const std::uint8_t* cov = stamp + j * bandStride;
            std::uint8_t* row = pixelAt(0, static_cast<std::int32_t>(Y + j));
            for (std::int64_t k = k0; k < k1; ++k) {
                std::uint8_t* p = row + (X + k) * 4;
                if (o15 < kO15Opaque) {
                    // The factor is a 15-bit opacity times an 8-bit coverage, so the shift is 15 +
                    // 8 = 23. At full opacity the coverage alone is used with shift 8.
                    floorBlendPixel(p, value, static_cast<std::int64_t>(o15) * cov[k], 23);
                } else {
                    floorBlendPixel(p, value, cov[k], 8);
                }
            }
        }
    };
    // Segments are clipped to a widened rectangle, so points a little outside the clip still place
    // stamps that reach into it; stampAt then does the exact cut.
    const double margin = 15.99999;
    const double left = clip.x - margin;
    const double top = clip.y - margin;
    const double right = static_cast<double>(clipRight) + margin;
    const double bottom = static_cast<double>(clipBottom) + margin;
    // A stamp's top-left corner lies at its point minus the stamp offset.
    const double so = brush->stampOffset();
    if (draw.count == 1) {
        double x = draw.points[0] + ox;
        double y = draw.points[1] + oy;
        double x1 = x;
        double y1 = y;
        // A segment of no length serves as a test for the point. Mind the return values: here
        // false means draw, while clipPolylineSegment below returns true for a segment to draw.
        if (!clipSegment(left, top, right, bottom, x, y, x1, y1)) {
            stampAt(toStampFixed(x - so), toStampFixed(y - so));
        }
        return;
    }
    for (std::int32_t i = 0; i + 1 < draw.count; ++i) {
        double seg[4];
        if (!clipPolylineSegment(draw.points, i, ox, oy, left, top, right, bottom, seg)) {
            continue;
        }
        const double dx = seg[2] - seg[0];
        const double dy = seg[3] - seg[1];
        // Spacing aims at three stamps per brush diameter: a length of 10 with diameter 6 gives q
        // = 5.
        const double q = std::sqrt(dx * dx + dy * dy) * 3.0 / brush->diameter();
        const std::int64_t m = CStrokeMask::segmentStamps(q);
        const std::int64_t stepX = roundToInt64(std::ldexp(dx, kStampFractionBits) / m);
        const std::int64_t stepY = roundToInt64(std::ldexp(dy, kStampFractionBits) / m);
        std::int64_t x = toStampFixed(seg[0] - so);
        std::int64_t y = toStampFixed(seg[1] - so);
        // Steps are added in fixed point, so each stamp costs only two additions. The segment's
        // end gets no stamp; in an unclipped polyline the next segment begins there.
        for (std::int64_t s = 0; s < m; ++s, x += stepX, y += stepY) {
            stampAt(x, y);
        }
    }
}

// Both ends are included, so x0 = x1 draws one pixel. A reversed range draws nothing instead of
// being swapped.
void CLinearBitmap::drawHLine(std::int32_t x0, std::int32_t x1, std::int32_t y, std::uint8_t r, std::uint8_t g,
                              std::uint8_t b, std::int32_t o15)
{
    if (x1 < x0 || y < 0 || y >= m_height) {
        return;
    }
    x0 = std::max(x0, 0);
    x1 = std::min(x1, m_width - 1);
    if (x1 < x0) {
        return;
    }
    const std::uint8_t value[4] = {r, g, b, 255};
    if (o15 >= kO15Opaque) {
        fillValue(pixelAt(x0, y), value, x1 - x0 + 1);
    } else {
        blendValue(pixelAt(x0, y), value, x1 - x0 + 1, std::max(o15, 0));
    }
}

// Both ends are included here too. If clipping leaves no rows, y1 is below y0 and the loop does
// not run. A negative o15 needs no check, as roundedBlendPixel limits it.
void CLinearBitmap::drawVLine(std::int32_t x, std::int32_t y0, std::int32_t y1, std::uint8_t r, std::uint8_t g,
                              std::uint8_t b, std::int32_t o15)
{
    if (y1 < y0 || x < 0 || x >= m_width) {
        return;
    }
    y0 = std::max(y0, 0);
    y1 = std::min(y1, m_height - 1);
    const std::uint8_t value[4] = {r, g, b, 255};
    for (std::int32_t y = y0; y <= y1; ++y) {
        if (o15 >= kO15Opaque) {
            std::memcpy(pixelAt(x, y), value, 4);
        } else {
            roundedBlendPixel(pixelAt(x, y), value, o15);
        }
    }
}

// The walk itself is not clipped, so each pixel is tested against the bitmap. The bitmap's size
// also decides whether the end pixel is drawn, see bresenham.
void CLinearBitmap::drawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t r,
                             std::uint8_t g, std::uint8_t b)
{
    const std::uint8_t value[4] = {r, g, b, 255};
    bresenham(x0, y0, x1, y1, m_width, m_height, [&](std::int64_t x, std::int64_t y) {
        if (x >= 0 && x < m_width && y >= 0 && y < m_height) {
            std::memcpy(pixelAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)), value, 4);
        }
    });
}

// Follows the same pixels as drawLine but blends with the flooring variant, which leaves alpha
// unchanged.
void CLinearBitmap::blendLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t r,
                              std::uint8_t g, std::uint8_t b, std::int32_t o15)
{
    const std::uint8_t value[4] = {r, g, b, 255};
    bresenham(x0, y0, x1, y1, m_width, m_height, [&](std::int64_t x, std::int64_t y) {
        if (x >= 0 && x < m_width && y >= 0 && y < m_height) {
            floorBlendPixel(pixelAt(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)), value, o15, 15);
        }
    });
}

void CLinearBitmap::drawThinPolyline(const CPolylineDraw& draw, std::int32_t ox, std::int32_t oy, const CIntRect& clipRect)
{
    CIntRect clip;
    std::uint8_t value[4];
    if (!startDraw(draw, 2, clipRect, bounds(), clip, value)) {
        return;
    }
    const std::int32_t o15 = opacityToO15(draw.opacity);
    const bool opaque = o15 >= kO15Opaque;
    // The small inset keeps clipped ends strictly inside the rectangle. With clip.x = 0 and width
    // 100, a segment cut at the right ends at 99.99999 and floors to column 99; cut at 100 it
    // would land one column outside.
    const double left = clip.x + 0.00001;
    const double top = clip.y + 0.00001;
    const double right = static_cast<double>(clip.x) + clip.width - 0.00001;
    const double bottom = static_cast<double>(clip.y) + clip.height - 0.00001;
    bool lastPassed = false;
    std::int32_t endX = 0;
    std::int32_t endY = 0;
    for (std::int32_t i = 0; i + 1 < draw.count; ++i) {
        double seg[4];
        lastPassed = !clipPolylineSegment(draw.points, i, ox, oy, left, top, right, bottom, seg);
        if (lastPassed) {
            continue;
        }
        // Clipped ends lie inside the clip rectangle, so their pixels do too.
        const auto px = [](double v) { return static_cast<std::int32_t>(std::floor(v)); };
        endX = px(seg[2]);
        endY = px(seg[3]);
        if (opaque) {
            drawLine(px(seg[0]), px(seg[1]), endX, endY, value[0], value[1], value[2]);
        } else {
            blendLine(px(seg[0]), px(seg[1]), endX, endY, value[0], value[1], value[2], o15);
        }
    }
    // The line walk normally leaves its end pixel to the next segment. The last segment has none,
    // so its end is set here, unless clipping dropped that segment.
    if (!lastPassed) {
        std::uint8_t* p = pixelAt(endX, endY);
        if (opaque) {
            std::memcpy(p, value, 3);
        } else {
            floorBlendPixel(p, value, o15, 15);
        }
    }
}

// Draws the graph as one vertical run per column, taken from graphSpan. Runs in different columns
// cannot overlap, so a translucent graph blends a pixel at most once.
void CLinearBitmap::drawThinGraph(const CPolylineDraw& draw, std::int32_t ox, std::int32_t oy, const CIntRect& clipRect)
{
    CIntRect clip;
    std::uint8_t value[4];
    std::int32_t start = 0;
    std::int32_t n = 0;
    if (!startDraw(draw, 2, clipRect, bounds(), clip, value) || !visibleGraph(draw, ox, 1, clip, start, n)) {
        return;
    }
    const std::int32_t o15 = opacityToO15(draw.opacity);
    const double* ys = draw.points + 2 * static_cast<std::ptrdiff_t>(start) + 1;
    const std::int64_t column0 = floorCoord(draw.points[0]) + ox + start;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int64_t x = column0 + k;
        if (x < clip.x) {
            continue;
        }
        if (x >= static_cast<std::int64_t>(clip.x) + clip.width) {
            break;
        }
        std::int64_t top = 0;
        std::int64_t bottom = 0;
        graphSpan(ys, 2, n, k, oy, top, bottom);
        // cutRows works on half-open ranges while graphSpan and drawVLine include the last row,
        // hence the + 1 here and the - 1 below.
        std::int64_t y1 = bottom + 1;
        if (cutRows(clip, top, y1)) {
            drawVLine(static_cast<std::int32_t>(x), static_cast<std::int32_t>(top), static_cast<std::int32_t>(y1 - 1),
                      value[0], value[1], value[2], o15);
        }
    }
}

// Prepares one table entry per clip row, either a 15-bit blend factor or a colour already scaled
// by the gradient. It then goes column by column, drawing the optional faded edge and after it the
// body. With two curves the body is the gap between them; otherwise it runs to the clip's bottom
// for colours, or to the baseline for factors.
void CLinearBitmap::fillGraph(const CPolylineDraw& draw, std::int32_t ox, std::int32_t oy, const CIntRect& clipRect)
{
    CIntRect clip;
    std::uint8_t color[4];
    std::int32_t start = 0;
    std::int32_t n = 0;
    if ((draw.twoCurves && draw.secondPoints == nullptr) || !startDraw(draw, 2, clipRect, bounds(), clip, color) ||
        !visibleGraph(draw, ox, 1, clip, start, n)) {
        return;
    }

    // The gradient: peak p at the baseline row B (from the clip's top), ends value e at the view's
    // top and bottom edges. A height that is not finite and positive gives a flat gradient.
    const double H = draw.gradientHeight;
    const double f = draw.baseline;
    const double p = draw.gradientPeak;
    const double e = draw.gradientEnds;
    double slopeAbove = 0.0;
    double slopeBelow = 0.0;
    if (std::isfinite(H) && H > 0.0) {
        // A baseline on the view's top or bottom edge has no height on that side, and the guards
        // avoid dividing by it. With H = 100, f = 0.5, p = 1 and e = 0 the slope above is 0.02, so
        // 25 rows above the baseline the value is 0.5.
        slopeAbove = f > 0.0 ? (p - e) / (H * f) : 0.0;
        slopeBelow = f < 1.0 ? (e - p) / ((1.0 - f) * H) : 0.0;
    }
    const double baselineRow = oy - clip.y + draw.gradientTop + H * f;
    const std::int64_t B =
        std::isfinite(baselineRow) ? roundToInt64(std::clamp(baselineRow, -kCoordLimit, kCoordLimit)) : 0;
    const std::int64_t baselineY = clip.y + B; // bitmap row

    const std::int32_t fillO15 = roundWithin(draw.opacity * 32768.0, 32767);
    // The buffer is a member that is only ever grown here, so repeated fills reuse it. It may be
    // longer than the clip; only the first clip.height entries belong to this call.
    if (m_columnBuffer.size() < clip.height) {
        m_columnBuffer.resize(arrayGrownCapacity(m_columnBuffer.size(), clip.height));
    }
    std::int32_t* table = m_columnBuffer.data();
    for (std::int32_t k = 0; k < clip.height; ++k) {
        const double v = k <= B ? p - slopeAbove * static_cast<double>(B - k) : p + slopeBelow * static_cast<double>(k - B);
        if (draw.opacityGradient) {
            table[k] = roundWithin(v * draw.opacity * 32768.0, 32767);
        } else {
            const std::uint8_t row[4] = {static_cast<std::uint8_t>(roundWithin(v * color[0], 255)),
                                         static_cast<std::uint8_t>(roundWithin(v * color[1], 255)),
                                         static_cast<std::uint8_t>(roundWithin(v * color[2], 255)), 255};
            // The four colour bytes are packed into one entry by memcpy, so their order in memory
            // is that of a pixel. The column helpers unpack them the same way.
            std::memcpy(&table[k], row, 4);
        }
    }
    // Row y's entry of the table.
    const auto at = [&](std::int64_t y) { return table + (y - clip.y); };
    const std::int32_t peakO15 = roundWithin(p * fillO15, 32767);
    const std::int32_t endsO15 = roundWithin(e * fillO15, 32767);

    const double* ys = draw.points + 2 * static_cast<std::ptrdiff_t>(start) + 1;
    // The second curve is read with the first one's start and count, so it needs at least as many
    // points, and its own x values are not used.
    const double* ys2 = draw.twoCurves ? draw.secondPoints + 2 * static_cast<std::ptrdiff_t>(start) + 1 : nullptr;
    const std::int64_t column0 = floorCoord(draw.points[0]) + ox + start;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int64_t x64 = column0 + k;
        if (x64 < clip.x) {
            continue;
        }
        if (x64 >= static_cast<std::int64_t>(clip.x) + clip.width) {
            break;
        }
        const std::int32_t x = static_cast<std::int32_t>(x64);
        std::int64_t s0 = 0;
        std::int64_t s1 = 0;
        graphSpan(ys, 2, n, k, oy, s0, s1);
        ++s1; // half-open
        std::int64_t t0 = 0;
        std::int64_t t1 = 0;
        if (ys2 != nullptr) {
            graphSpan(ys2, 2, n, k, oy, t0, t1);
            ++t1;
        }

        if (draw.fadeEdge) {
            // The curve's own rows, one longer toward the body, faded in from the outside.
            const bool above = s0 < baselineY;
            const std::int64_t length = s1 - s0 + 1;
            const std::int32_t A = draw.opacityGradient ? 32767 : fillO15;
            // Above the baseline, a curve on rows 10..12 has length 4, and with A = 32767 the step
            // is 8191. Rows 9..12 then get the factors 0, 8191, 16382 and 24573.
            const std::int64_t step = A / length;
            std::int64_t y0 = above ? s0 - 1 : s0;
            std::int64_t y1 = above ? s1 : s1 + 1;
            const std::int64_t f0 = above ? 0 : A;
            const std::int64_t df = above ? step : -step;
            const std::int64_t first = y0;
            if (cutRows(clip, y0, y1)) {
                // Rows cut off at the top still count for the ramp, so the fade does not shift
                // when the clip moves.
                const std::int32_t fc = static_cast<std::int32_t>(f0 + df * (y0 - first));
                if (draw.opacityGradient) {
                    blendColumnScaled(at(y0), fc, static_cast<std::int32_t>(df), color[0], color[1], color[2], x,
                                      static_cast<std::int32_t>(y0), static_cast<std::int32_t>(y1));
                } else {
                    blendColumnColors(at(y0), fc, static_cast<std::int32_t>(df), x, static_cast<std::int32_t>(y0),
                                      static_cast<std::int32_t>(y1));
                }
            }
        }

        // The body's rows.
        std::int64_t y0 = 0;
        std::int64_t y1 = 0;
        // The curves may cross, so which one is upper is decided anew for each column.
        const bool firstUpper = ys2 == nullptr || s0 <= t0;
        if (ys2 != nullptr) {
            y0 = (firstUpper ? s0 : t0) + 1;
            y1 = firstUpper ? t1 : s1;
        } else if (!draw.opacityGradient) {
            y0 = s1;
            y1 = static_cast<std::int64_t>(clip.y) + clip.height;
        } else if (s0 < baselineY) {
            y0 = s1;
            y1 = baselineY;
        } else {
            y0 = baselineY;
            y1 = s0;
        }
        // Saved before cutRows changes y0 and y1; the linear gradient below needs the whole gap.
        const std::int64_t first = y0;
        const std::int64_t rows = y1 - y0;
        if (!cutRows(clip, y0, y1)) {
            continue;
        }
        const std::int32_t a = static_cast<std::int32_t>(y0);
        const std::int32_t b = static_cast<std::int32_t>(y1);
        if (!draw.opacityGradient) {
            drawColumnColors(at(y0), fillO15, x, a, b);
        } else if (ys2 == nullptr) {
            blendColumnFactors(at(y0), color[0], color[1], color[2], x, a, b);
        } else {
            // Linear across the whole gap from the first curve's side (peak) to the second's
            // (ends); a cut gap keeps the steps of the whole one.
            const std::int64_t fTop = firstUpper ? peakO15 : endsO15;
            const std::int64_t fBottom = firstUpper ? endsO15 : peakO15;
            const std::int64_t step = (fBottom - fTop) / std::max<std::int64_t>(rows - 1, 1);
            // With fTop 30000, fBottom 0 and 101 rows the step is -300. If the clip hides the
            // first 10 rows, f0 is 27000. blendColumnLinear derives the same step again from f0
            // and f1.
            const std::int64_t f0 = fTop + step * (y0 - first);
            const std::int64_t f1 = f0 + step * (y1 - y0 - 1);
            blendColumnLinear(static_cast<std::int32_t>(f0), static_cast<std::int32_t>(f1), color[0], color[1],
                              color[2], x, a, b);
        }
    }
}

// Cuts a half-open column range to the bitmap in place. k0 is the number of rows lost at the top:
// y0 = -3 becomes 0 with k0 = 3, so tables and ramps that begin at the original y0 stay aligned
// with their rows.
bool CLinearBitmap::columnRange(std::int32_t x, std::int32_t& y0, std::int32_t& y1, std::int32_t& k0) const noexcept
{
    if (x < 0 || x >= m_width || y1 <= y0) {
        return false;
    }
    k0 = y0 < 0 ? -y0 : 0;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, m_height);
    return y1 > y0;
}

// Multiplies a factor per row with a linear ramp. Both are 15-bit fractions, so the product is
// shifted back by 15: 16384 x 16384 >> 15 = 8192, half of a half being a quarter.
void CLinearBitmap::blendColumnScaled(const std::int32_t* factors, std::int32_t f0, std::int32_t df, std::uint8_t r,
                                      std::uint8_t g, std::uint8_t b, std::int32_t x, std::int32_t y0, std::int32_t y1)
{
    std::int32_t k = 0;
    if (!columnRange(x, y0, y1, k)) {
        return;
    }
    const std::uint8_t value[4] = {r, g, b, 255};
    for (std::int32_t y = y0; y < y1; ++y, ++k) {
        const std::int64_t ramp = static_cast<std::int64_t>(f0) + static_cast<std::int64_t>(k) * df;
        roundedBlendPixel(pixelAt(x, y), value, (static_cast<std::int64_t>(factors[k]) * ramp) >> 15);
    }
}

// Each row has its own colour, and the ramp alone gives the strength. factors and colours share
// one int32 buffer type, so the caller has to match the helper to what the table holds.
void CLinearBitmap::blendColumnColors(const std::int32_t* colors, std::int32_t f0, std::int32_t df, std::int32_t x,
                                      std::int32_t y0, std::int32_t y1)
{
    std::int32_t k = 0;
    if (!columnRange(x, y0, y1, k)) {
        return;
    }
    for (std::int32_t y = y0; y < y1; ++y, ++k) {
        std::uint8_t value[4];
        std::memcpy(value, &colors[k], 4);
        roundedBlendPixel(pixelAt(x, y), value, static_cast<std::int64_t>(f0) + static_cast<std::int64_t>(k) * df);
    }
}

void CLinearBitmap::blendColumnLinear(std::int32_t f0, std::int32_t f1, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                      std::int32_t x, std::int32_t y0, std::int32_t y1)
{
    const std::int64_t rows = static_cast<std::int64_t>(y1) - y0;
    // Computed from the full range before columnRange shortens it, otherwise the gradient would
    // change at the bitmap's edge. From 0 to 100 over 5 rows the step is 25. The lower bound of 1
    // covers a single row, which just gets f0.
    const std::int64_t step = (static_cast<std::int64_t>(f1) - f0) / std::max<std::int64_t>(rows - 1, 1);
    std::int32_t k = 0;
    if (!columnRange(x, y0, y1, k)) {
        return;
    }
    const std::uint8_t value[4] = {r, g, b, 255};
    for (std::int32_t y = y0; y < y1; ++y, ++k) {
        roundedBlendPixel(pixelAt(x, y), value, f0 + step * k);
    }
}

// The factors are used as they stand, so any opacity must already be in them, as it is in the
// table fillGraph builds.
void CLinearBitmap::blendColumnFactors(const std::int32_t* factors, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                       std::int32_t x, std::int32_t y0, std::int32_t y1)
{
    std::int32_t k = 0;
    if (!columnRange(x, y0, y1, k)) {
        return;
    }
    const std::uint8_t value[4] = {r, g, b, 255};
    for (std::int32_t y = y0; y < y1; ++y, ++k) {
        roundedBlendPixel(pixelAt(x, y), value, factors[k]);
    }
}

// One opacity for the whole column with a colour per row. In the opaque case the entry is copied
// as a complete pixel, so its fourth byte becomes the alpha; fillGraph stores 255 there.
void CLinearBitmap::drawColumnColors(const std::int32_t* colors, std::int32_t o15, std::int32_t x, std::int32_t y0,
                                     std::int32_t y1)
{
    std::int32_t k = 0;
    if (!columnRange(x, y0, y1, k)) {
        return;
    }
    for (std::int32_t y = y0; y < y1; ++y, ++k) {
        if (o15 >= kO15Opaque) {
            std::memcpy(pixelAt(x, y), &colors[k], 4);
        } else {
            std::uint8_t value[4];
            std::memcpy(value, &colors[k], 4);
            roundedBlendPixel(pixelAt(x, y), value, o15);
        }
    }
}

} // namespace kep
