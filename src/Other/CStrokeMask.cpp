/*
 * Collects the coverage of a brush stroke in a byte mask and then blends one colour through it
 * into a bitmap. init sizes the mask, strokePolyline clears the row headers, clips each segment
 * and lays brush stamps along it through stampSegment, and drawInto or coverageAt reads the
 * result. Overlapping stamps keep the larger coverage, so a stroke does not grow denser where it
 * crosses itself. The row headers record which columns are valid; bytes outside that range may be
 * left from an earlier stroke, so strokePolyline must run before the mask is read.
 */
#include "Other/CStrokeMask.h"

#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/GfxRound.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kep {

namespace {

// The mask's margin on every side and the bytes of a row's header.
constexpr std::int32_t kMargin = 16;
// The header holds two int32 values in mask columns: the first covered column, or -1 for an empty
// row, and the column after the last covered one.
constexpr std::int32_t kRowHeader = 8;

// Row headers sit at any byte offset (the stride is width + 40), so they are copied, not cast.
std::int32_t loadInt(const std::uint8_t* p) noexcept
{
    std::int32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

void storeInt(std::uint8_t* p, std::int32_t v) noexcept
{
    std::memcpy(p, &v, 4);
}

// dst[i] = max(dst[i], src[i]), 16 bytes at a time.
void maxBytes(std::uint8_t* dst, const std::uint8_t* src, std::int32_t count) noexcept
{
    std::int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_max_epu8(d, s));
    }
    for (; i < count; ++i) {
        dst[i] = std::max(dst[i], src[i]);
    }
}

// One bit per side the point lies beyond: 8 left, 4 right, 2 above, 1 below. Points exactly on an
// edge count as inside, which lets an end that was moved onto an edge settle.
int outCode(double left, double top, double right, double bottom, double x, double y) noexcept
{
    int code = 0;
    if (x < left) {
        code |= 8;
    } else if (x > right) {
        code |= 4;
    }
    if (y < top) {
        code |= 2;
    } else if (y > bottom) {
        code |= 1;
    }
    return code;
}

} // namespace

// Returns true when nothing of the segment is left to draw, and otherwise moves the ends onto the
// rectangle in place. After a true result the ends may already have been moved.
bool clipSegment(double left, double top, double right, double bottom, double& x0, double& y0, double& x1, double& y1)
{
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
        return true;
    }
    int c0 = outCode(left, top, right, bottom, x0, y0);
    int c1 = outCode(left, top, right, bottom, x1, y1);
    // Each move puts one end on an edge line; a handful of moves settles any segment, and the
    // bound only guards against rounding that would keep flipping a code.
    for (int moves = 0; moves < 16; ++moves) {
        if ((c0 | c1) == 0) {
            return false;
        }
        // Both ends lie beyond the same side, so the segment cannot reach the rectangle.
        if ((c0 & c1) != 0) {
            return true;
        }
        const bool first = c0 != 0;
        const int code = first ? c0 : c1;
        double x = 0.0;
        double y = 0.0;
        if ((code & 8) != 0) {
            // The other end does not share this side's bit, so the two x values differ and the
            // division is defined. For left = 0, the segment (-5, 0) to (5, 10) is cut at y = 0 +
            // 10 * 5 / 10 = 5.
            y = y0 + (y1 - y0) * (left - x0) / (x1 - x0);
            x = left;
        } else if ((code & 4) != 0) {
            y = y0 + (y1 - y0) * (right - x0) / (x1 - x0);
            x = right;
        } else if ((code & 2) != 0) {
            x = x0 + (x1 - x0) * (top - y0) / (y1 - y0);
            y = top;
        } else {
            x = x0 + (x1 - x0) * (bottom - y0) / (y1 - y0);
            y = bottom;
        }
        if (first) {
            x0 = x;
            y0 = y;
            c0 = outCode(left, top, right, bottom, x0, y0);
        } else {
            x1 = x;
            y1 = y;
            c1 = outCode(left, top, right, bottom, x1, y1);
        }
    }
    return true;
}

// Shifts the segment from point i to point i + 1 by the offset and clips it. The result is the
// reverse of clipSegment's: true means there is something to draw. Point i + 1 must exist.
bool clipPolylineSegment(const double* points, std::int32_t i, double ox, double oy, double left, double top,
                         double right, double bottom, double (&seg)[4])
{
    const double* p = points + 2 * static_cast<std::ptrdiff_t>(i);
    seg[0] = p[0] + ox;
    seg[1] = p[1] + oy;
    seg[2] = p[2] + ox;
    seg[3] = p[3] + oy;
    return !clipSegment(left, top, right, bottom, seg[0], seg[1], seg[2], seg[3]);
}

CStrokeMask::~CStrokeMask()
{
    memFree(m_rowMemory);
}

void CStrokeMask::init(std::int32_t width, std::int32_t height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    memFree(m_rowMemory);
    m_rowMemory = nullptr;
    m_rows = nullptr;
    m_width = width;
    m_height = height;
    m_rowStride = 0;
    if (width == 0 && height == 0) {
        return;
    }
    // In 64 bits: (width + 40) x (height + 32) passes 2^31 long before a bitmap's own block does.
    const std::int64_t stride = static_cast<std::int64_t>(width) + 2 * kMargin + kRowHeader;
    const std::int64_t bytes = stride * (static_cast<std::int64_t>(height) + 2 * kMargin);
    // Such a mask is left without rows, which the other methods treat as nothing to draw or read;
    // the check also keeps the later cast of the stride exact.
    if (stride > INT32_MAX) {
        m_width = m_height = 0;
        return;
    }
    m_rowMemory = static_cast<std::uint8_t*>(memAlloc(static_cast<std::size_t>(bytes)));
    m_rows = m_rowMemory;
    m_rowStride = static_cast<std::int32_t>(stride);
}

// Takes bitmap coordinates, so -16 is the first margin column or row. Columns need no check
// against the width because the row's recorded range already bounds them.
std::uint8_t CStrokeMask::coverageAt(std::int32_t x, std::int32_t y) const noexcept
{
    const std::int64_t r = static_cast<std::int64_t>(y) + kMargin;
    const std::int64_t c = static_cast<std::int64_t>(x) + kMargin;
    if (m_rows == nullptr || r < 0 || r >= static_cast<std::int64_t>(m_height) + 2 * kMargin) {
        return 0;
    }
    const std::uint8_t* row = rowAt(static_cast<std::int32_t>(r));
    if (loadInt(row) < 0 || c < loadInt(row) || c >= loadInt(row + 4)) {
        return 0;
    }
    return row[kRowHeader + c];
}

std::int64_t CStrokeMask::strokePolyline(const double* points, std::int32_t count, const CBrush& brush, double ox,
                                         double oy)
{
    m_table = brush.table();
    m_size = brush.size();
    m_shift = brush.shift();
    m_subMask = (1 << std::clamp(m_shift, 0, kBrushMaxShift)) - 1;
    // A table row holds the stamp's row for every horizontal sub-pixel position side by side: size
    // 8 with 4 positions gives 32 bytes.
    m_bandStride = m_size * (m_subMask + 1);
    m_fractionShift = kStampFractionBits - m_shift;
    if (m_rows == nullptr) {
        return 0;
    }
    for (std::int32_t r = 0; r < m_height + 2 * kMargin; ++r) {
        // Only the headers are reset. The old coverage bytes stay and are cleared by stampSegment
        // as a row's range grows.
        storeInt(rowAt(r), -1);
    }
    if (m_table == nullptr || points == nullptr || count < 2) {
        return 0;
    }
    const double left = 0.00001;
    const double top = 0.00001;
    // The limits apply to a stamp's top left corner, so the whole stamp stays inside the mask. A
    // width of 100 and a size of 8 give just under 124, and 123 + 8 is within the 132 columns. A
    // stamp too large for the mask puts right below left, and every segment is rejected.
    const double right = m_width - m_size + 2 * kMargin - 0.00001;
    const double bottom = m_height - m_size + 2 * kMargin - 0.00001;
    // Moves points from the caller's coordinates to the stamp's corner in mask coordinates.
    const double mx = ox + kMargin - brush.stampOffset();
    const double my = oy + kMargin - brush.stampOffset();
    const double diameter = brush.diameter();
    std::int64_t stamps = 0;
    bool lastPassed = false;
    double endX = 0.0;
    double endY = 0.0;
    for (std::int32_t i = 0; i + 1 < count; ++i) {
        double seg[4];
        lastPassed = !clipPolylineSegment(points, i, mx, my, left, top, right, bottom, seg);
        if (lastPassed) {
            continue;
        }
        const double dx = seg[2] - seg[0];
        const double dy = seg[3] - seg[1];
        // The stamp count grows with length over diameter: a length of 100 with a diameter of 10
        // gives q = 37.
        const double q = std::sqrt(dx * dx + dy * dy) * 3.7 / diameter;
        const std::int64_t m = segmentStamps(q);
        // The stamps start at the segment's beginning and stop one step short of its end, so a
        // joint is not stamped twice; the next segment's first stamp or the closing stamp below
        // covers it.
        stampSegment(toStampFixed(seg[0]), toStampFixed(seg[1]), roundToInt64(std::ldexp(dx, kStampFractionBits) / m),
                     roundToInt64(std::ldexp(dy, kStampFractionBits) / m), m);
        stamps += m;
        endX = seg[2];
        endY = seg[3];
    }
    // lastPassed means the last segment was clipped away. Only when it was drawn does its end
    // still need a stamp.
    if (!lastPassed) {
        stampSegment(toStampFixed(endX), toStampFixed(endY), 0, 0, 1);
        ++stamps;
    }
    return stamps;
}

void CStrokeMask::stampSegment(std::int64_t x, std::int64_t y, std::int64_t dx, std::int64_t dy, std::int64_t count)
{
    if (m_table == nullptr || m_rows == nullptr) {
        return;
    }
    const std::int32_t size = m_size;
    // Rounded steps can drift a stamp a little past a clipped end; the corner is kept where the
    // whole stamp lies inside the mask.
    const std::int64_t maxX = static_cast<std::int64_t>(m_width) + 2 * kMargin - size;
    const std::int64_t maxY = static_cast<std::int64_t>(m_height) + 2 * kMargin - size;
    const std::int64_t bandBytes = static_cast<std::int64_t>(size) * m_bandStride;
    for (std::int64_t s = 0; s < count; ++s, x += dx, y += dy) {
        // Clamping needs a stamp no larger than the mask, which the clipping in strokePolyline
        // ensures for its own calls.
        const std::int32_t X = static_cast<std::int32_t>(std::clamp<std::int64_t>(x >> kStampFractionBits, 0, maxX));
        const std::int32_t Y = static_cast<std::int32_t>(std::clamp<std::int64_t>(y >> kStampFractionBits, 0, maxY));
        // The fraction bits just below the whole pixel choose the pre-shifted stamp: with a shift
        // of 2, a fraction of 0.75 selects position 3.
        const std::int64_t sx = (x >> m_fractionShift) & m_subMask;
        const std::int64_t sy = (y >> m_fractionShift) & m_subMask;
        const std::uint8_t* stamp = m_table + sy * bandBytes + sx * size;
        for (std::int32_t j = 0; j < size; ++j, stamp += m_bandStride) {
            std::uint8_t* row = rowAt(Y + j);
            std::uint8_t* cov = row + kRowHeader;
            const std::int32_t first = loadInt(row);
            if (first < 0) {
                // The first stamp in a row is copied, because the old bytes there must not enter a
                // maximum.
                std::memcpy(cov + X, stamp, static_cast<std::size_t>(size));
                storeInt(row, X);
                storeInt(row + 4, X + size);
                continue;
            }
            const std::int32_t end = loadInt(row + 4);
            // Bytes joining the row's range start at 0, so stale coverage of an earlier stroke never
            // takes part in the maximum.
            if (X < first) {
                std::memset(cov + X, 0, static_cast<std::size_t>(first - X));
                storeInt(row, X);
            }
            if (X + size > end) {
                // Clearing starts at the old end, so a gap before the stamp is zeroed as well: end
                // 20, X 30 and size 8 clear columns 20 to 37.
                std::memset(cov + end, 0, static_cast<std::size_t>(X + size - end));
                storeInt(row + 4, X + size);
            }
            maxBytes(cov + X, stamp, size);
        }
    }
}

void CStrokeMask::drawInto(CLinearBitmap& bitmap, const CIntRect& clipRect, const CColor& color, std::uint32_t index,
                           double opacity) const
{
    if (m_rows == nullptr) {
        return;
    }
    const double scaled = opacity * 128.0 * color.opacity();
    // Opacity becomes an integer from 0 to 128, so 0.5 with an opaque colour gives 64. The inner
    // limit of 256 keeps the rounding in range, and NaN fails the test and draws nothing.
    const std::int32_t a =
        scaled > 0.0 ? static_cast<std::int32_t>(std::min<std::int64_t>(roundToInt64(std::min(scaled, 256.0)), 128))
                     : 0;
    if (a == 0) {
        return;
    }
    const CIntRect clip =
        CIntRect::intersect(CIntRect::intersect(clipRect, bitmap.bounds()), CIntRect{0, 0, m_width, m_height});
    if (clip.isEmpty()) {
        return;
    }
    std::uint8_t value[4];
    std::memcpy(value, color.entry(index), 4);
    // The fourth byte blends towards 255 whatever the colour entry holds there.
    value[3] = 255;
    for (std::int32_t y = clip.y; y < clip.y + clip.height; ++y) {
        const std::uint8_t* row = rowAt(y + kMargin);
        const std::int32_t first = loadInt(row);
        if (first < 0) {
            continue;
        }
        // Header columns count from the margin, so a first column of 20 is bitmap x = 4. The cov
        // pointer below includes the same shift and can be indexed by bitmap x.
        const std::int32_t x0 = std::max(clip.x, first - kMargin);
        const std::int32_t x1 = std::min(loadInt(row + 4) - kMargin, clip.x + clip.width);
        const std::uint8_t* cov = row + kRowHeader + kMargin;
        std::uint8_t* p = bitmap.pixelAt(0, y);
        for (std::int32_t x = x0; x < x1; ++x) {
            const std::int32_t m = cov[x];
            if (m < 3) {
                continue;
            }
            // The blend factor reaches at most 255 * 128 = 32640.
            const std::int32_t f = m * a;
            std::uint8_t* px = p + static_cast<std::ptrdiff_t>(x) * 4;
            for (int c = 0; c < 4; ++c) {
                px[c] = blendByteRounded(px[c], value[c], f);
            }
        }
    }
}

} // namespace kep
