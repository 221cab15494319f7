#pragma once
// The coverage rows of one bitmap for anti-aliased brush strokes. A stroke is stamped into the
// mask first, each pixel keeping the largest coverage of all stamps that touch it (so overlapping
// stamps never darken the stroke), then composited into the bitmap in one colour and opacity.
//
// Row layout: int32 first column (-1: the row holds nothing), int32 end column (exclusive), then
// width + 32 coverage bytes. Mask row r and column c stand for bitmap row r - 16 and column c - 16:
// a margin of 16 px on every side lets stamps stick out of the bitmap without per-stamp clipping;
// only segments are clipped. Between first and end column every byte is valid coverage (0 where
// no stamp reached); outside that range bytes are stale.
//
// Stamp positions are fixed point with 20 fraction bits in 64-bit integers.
//
// A mask belongs to one bitmap and is used by the thread drawing that bitmap.

#include "Core/CKepMemAllocator.h"
#include "Other/CIntRect.h"

#include <cmath>
#include <cstdint>

namespace kep {

class CBrush;
class CColor;
class CLinearBitmap;

// Fraction bits of stamp positions.
inline constexpr int kStampFractionBits = 20;

// floor(v x 2^20): a stamp position in fixed point (v is finite and within the mask or clip).
inline std::int64_t toStampFixed(double v) noexcept
{
    return static_cast<std::int64_t>(std::floor(std::ldexp(v, kStampFractionBits)));
}

// Clips the segment (x0, y0)-(x1, y1) to the rectangle (Cohen-Sutherland: left 8, right 4, above 2,
// below 1), moving the end points onto its edges. True when nothing is left; a segment with a
// coordinate that is not finite is rejected whole.
bool clipSegment(double left, double top, double right, double bottom, double& x0, double& y0, double& x1,
                 double& y1);

// Segment i of a polyline (count pairs (x, y)), moved by (ox, oy) and clipped with clipSegment;
// false when nothing is left. seg receives x0, y0, x1, y1.
bool clipPolylineSegment(const double* points, std::int32_t i, double ox, double oy, double left, double top,
                         double right, double bottom, double (&seg)[4]);

class CStrokeMask : public CKepMemAllocator {
public:
    // Most stamps one segment gets: spacing below this serves no visible purpose (only brushes far
    // below a pixel come near it) and keeps a stroke's time bounded.
    static constexpr std::int64_t kMaxSegmentStamps = std::int64_t{1} << 20;

    // Stamps for a segment whose length x density / diameter is q: floor(q), at least 1, at most
    // kMaxSegmentStamps (NaN gives 1).
    static std::int64_t segmentStamps(double q) noexcept
    {
        return q >= 1.0 ? (q < kMaxSegmentStamps ? static_cast<std::int64_t>(q) : kMaxSegmentStamps) : 1;
    }

    CStrokeMask() = default;
    CStrokeMask(const CStrokeMask&) = delete;
    CStrokeMask& operator=(const CStrokeMask&) = delete;
    ~CStrokeMask() override;

    // Sizes the mask for a bitmap of width x height (negative counts as 0); the rows' content is
    // undefined until the next stroke. No memory for 0 x 0.
    void init(std::int32_t width, std::int32_t height);
    // Clears the mask and stamps the polyline (count pairs (x, y)) with the brush, each point moved
    // by (ox, oy) into bitmap pixels: a point with whole coordinates gets a disc centred in its
    // pixel. Each segment gets floor(length x 3.7 / diameter) stamps (at least 1), the last one an
    // end stamp unless it was clipped away. Returns the number of stamps placed.
    std::int64_t strokePolyline(const double* points, std::int32_t count, const CBrush& brush, double ox, double oy);
    // Stamps count discs from (x, y) in steps of (dx, dy), all fixed point, mask coordinates of the
    // stamps' top-left corners. Uses the brush of the last strokePolyline.
    void stampSegment(std::int64_t x, std::int64_t y, std::int64_t dx, std::int64_t dy, std::int64_t count);
    // Blends entry index of the colour (byte 3 255) into the bitmap's clip rectangle by each
    // pixel's coverage m: the rounded blend at m x 128 (full opacity) or m x a, a = round(opacity x
    // 128 x colour opacity) within 0..128. Coverage below 3 leaves the pixel. The mask keeps its
    // content.
    void drawInto(CLinearBitmap& bitmap, const CIntRect& clip, const CColor& color, std::uint32_t index,
                  double opacity) const;

    std::int32_t width() const noexcept { return m_width; }
    std::int32_t height() const noexcept { return m_height; }
    // Coverage of bitmap pixel (x, y) (which may lie in the 16 px margin); 0 outside the row's
    // range.
    std::uint8_t coverageAt(std::int32_t x, std::int32_t y) const noexcept;

private:
    std::uint8_t* rowAt(std::int32_t maskRow) const noexcept
    {
        return m_rows + static_cast<std::ptrdiff_t>(maskRow) * m_rowStride;
    }

    const std::uint8_t* m_table = nullptr;
    std::int32_t m_bandStride = 0;
    std::int32_t m_size = 0;
    std::int32_t m_shift = 0;
    std::int32_t m_subMask = 0;
    std::int32_t m_fractionShift = 0;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::uint8_t* m_rowMemory = nullptr;
    std::uint8_t* m_rows = nullptr;
    std::int32_t m_rowStride = 0;
};

} // namespace kep
