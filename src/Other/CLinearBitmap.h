#pragma once
// The drawing surface of the editor: 4-byte pixels (red, green, blue, alpha; straight, not
// premultiplied; alpha is not shown) in rows from top to bottom, stride = width x 4.
//
// Opacities become o15 = round(opacity x 32768) before any pixel is touched: below 129 nothing is
// drawn, from 32640 (255 x 128) on the operation writes or copies without arithmetic, in between
// each byte is blended as d + floor(((s - d) x o15 + 16384) / 32768) (the rounded blend).
//
// Every rectangle operation intersects its rectangle with the bitmaps involved before touching a
// pixel, so a wrong rectangle draws less, never outside.
//
// A bitmap is written by one thread at a time and holds no lock.

#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CKepMemAllocator.h"
#include "Other/CColor.h"
#include "Other/CIntRect.h"

#include <cstdint>

namespace kep {

// The fixed-point opacity limits of the rectangle operations.
inline constexpr std::int32_t kO15Invisible = 129; // below: nothing is drawn
inline constexpr std::int32_t kO15Opaque = 32640;  // at or above: plain write

// The rounded blend of one byte.
inline std::uint8_t blendByteRounded(std::uint8_t d, std::uint8_t s, std::int32_t o15) noexcept
{
    const std::int32_t diff = static_cast<std::int32_t>(s) - static_cast<std::int32_t>(d);
    // An arithmetic shift is floor division by 32768.
    std::int32_t v = static_cast<std::int32_t>(d) + ((diff * o15 + 16384) >> 15);
    v = v < 0 ? 0 : (v > 255 ? 255 : v);
    return static_cast<std::uint8_t>(v);
}

class CLayerDraw;
class CStrokeMask;
struct CPolylineDraw;

class CLinearBitmap : public CKepMemAllocator {
public:
    CLinearBitmap() = default;
    CLinearBitmap(const CLinearBitmap&) = delete;
    CLinearBitmap& operator=(const CLinearBitmap&) = delete;
    ~CLinearBitmap() override;

    // Gives the bitmap a new size (negative sizes count as 0); the content is not kept, and with
    // clear the pixels are zero. The same size keeps the block. Never fails.
    virtual CError* resize(std::int32_t width, std::int32_t height, bool clear);

    // Fills the rectangle with entry index of the colour (white without a ramp or beyond 255) at
    // opacity x the colour's opacity; byte 3 is written as 255 or blended toward it.
    void fillRect(const CIntRect& rect, const CColor& color, std::uint32_t index, double opacity);
    // XORs bytes 0 to 3 of every pixel of the rectangle with r, g, b and a.
    void xorRect(const CIntRect& rect, std::uint8_t a, std::uint8_t r, std::uint8_t g, std::uint8_t b);
    // Becomes a copy of the source, size included.
    void copyFrom(const CLinearBitmap& source);
    // Takes the source's size, then copies the rectangle from the source to the same place.
    void copyRectFrom(const CLinearBitmap& source, const CIntRect& rect);
    // Copies the source rectangle to (x + dx, y + dy) of this bitmap, clipped to both bitmaps.
    void blitFrom(const CLinearBitmap& source, std::int32_t dx, std::int32_t dy, const CIntRect& sourceRect);
    // Blends the whole source over this bitmap; nothing unless both have the same size.
    void blendFrom(const CLinearBitmap& source, double opacity);
    // Blends the source's rectangle over the same rectangle; nothing unless both have the same size.
    void blendRectFrom(const CLinearBitmap& source, const CIntRect& rect, double opacity);
    // Raises every byte (byte 3 included) below 240 by 16.
    void lighten();
    // Drawing thread. Composites the prepared layer with its image origin at (x, y); only pixels
    // inside both the clip rectangle and the bitmap change. Run-length layers only.
    void drawLayer(const CLayerDraw& draw, std::int32_t x, std::int32_t y, const CIntRect& clip);

    // First byte of row 0; null when the bitmap is empty.
    std::uint8_t* pixels() noexcept { return m_pixels; }
    const std::uint8_t* pixels() const noexcept { return m_pixels; }
    std::int32_t width() const noexcept { return m_width; }
    std::int32_t height() const noexcept { return m_height; }
    std::int32_t stride() const noexcept { return m_stride; }
    // The whole bitmap as a rectangle at (0, 0).
    CIntRect bounds() const noexcept { return CIntRect{0, 0, m_width, m_height}; }
    // Address of pixel (x, y), which must lie inside.
    std::uint8_t* pixelAt(std::int32_t x, std::int32_t y) noexcept
    {
        return m_pixels + static_cast<std::ptrdiff_t>(y) * m_stride + static_cast<std::ptrdiff_t>(x) * 4;
    }
    const std::uint8_t* pixelAt(std::int32_t x, std::int32_t y) const noexcept
    {
        return m_pixels + static_cast<std::ptrdiff_t>(y) * m_stride + static_cast<std::ptrdiff_t>(x) * 4;
    }

    // Polyline draw operations (CPolylineDraw::operation); drawing thread. The offset turns the
    // draw's window coordinates into bitmap pixels; only pixels inside the clip rectangle change.
    // Fewer than two points, no colour, or (brush operations) no usable brush draw nothing.
    //
    // Strokes the points with the draw's brush through the stroke mask (sized to this bitmap on
    // first use and after a resize), then composites the mask with the colour's opacity too.
    void drawBrushPolyline(const CPolylineDraw& draw, std::int32_t ox, std::int32_t oy, const CIntRect& clip);
    // The same for a graph, with only the points whose stamps can reach the clip rectangle.
    void drawBrushGraph(const CPolylineDraw& draw, std::int32_t ox, std::int32_t oy, const CIntRect& clip);
    // Stamps the brush straight into the bitmap (overlapping stamps add up): floor(length x 3 /
    // diameter) stamps per segment from its start, none at its end; one point gets one stamp.
    void stampPolyline(const CPolylineDraw& draw, std::int32_t ox, std::int32_t oy, const CIntRect& clip);
    // One-pixel Bresenham polyline in the draw's colour at its opacity alone, ending with the last
    // point's pixel.
    void drawThinPolyline(const CPolylineDraw& draw, std::int32_t ox, std::int32_t oy, const CIntRect& clip);
    // One-pixel graph: point k in column floor(x0) + ox + k, row trunc(y + 0.5) + oy; each column
    // draws one vertical span that meets its neighbours half way.
    void drawThinGraph(const CPolylineDraw& draw, std::int32_t ox, std::int32_t oy, const CIntRect& clip);
    // The area under the graph (or between two graphs) with a vertical gradient that peaks at the
    // baseline and falls to the ends value at the view's top and bottom, scaling the colour or the
    // opacity; per-row values go through the column buffer.
    void fillGraph(const CPolylineDraw& draw, std::int32_t ox, std::int32_t oy, const CIntRect& clip);

    // The points of a graph (first x, count) that a draw needs for the x range [left, right): start
    // and number of points. A graph starting left of left skips (left - floor(x)) points and takes
    // at most right - left; false when fewer than two points are left.
    static bool graphRange(double firstX, std::int32_t count, std::int64_t left, std::int64_t right,
                           std::int32_t& start, std::int32_t& taken) noexcept;

    // Spans and lines in (r, g, b, 255); pixels outside the bitmap are left out. Spans include both
    // ends and are written at o15 >= 32640, else blended by the rounded blend; x1 < x0 draws nothing.
    void drawHLine(std::int32_t x0, std::int32_t x1, std::int32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                   std::int32_t o15);
    void drawVLine(std::int32_t x, std::int32_t y0, std::int32_t y1, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                   std::int32_t o15);
    // Opaque Bresenham line without its end pixel, unless that lies in the bitmap's first or last
    // column (x-major) or row (y-major).
    void drawLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t r, std::uint8_t g,
                  std::uint8_t b);
    // The same pixels, each given d + floor((s - d) x o15 / 32768) on bytes 0 to 2; byte 3 stays.
    void blendLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t r, std::uint8_t g,
                   std::uint8_t b, std::int32_t o15);

    // Column steps of the graph fill: column x, rows y0 to y1 - 1 (nothing when y1 <= y0), row
    // y0 + k reading entry k of the per-row arrays; rounded blends. Colours are pixel bytes
    // (R, G, B, A) in a 32-bit value.
    // Colour at (factors[k] x (f0 + k x df)) >> 15.
    void blendColumnScaled(const std::int32_t* factors, std::int32_t f0, std::int32_t df, std::uint8_t r,
                           std::uint8_t g, std::uint8_t b, std::int32_t x, std::int32_t y0, std::int32_t y1);
    // colours[k] at f0 + k x df.
    void blendColumnColors(const std::int32_t* colors, std::int32_t f0, std::int32_t df, std::int32_t x,
                           std::int32_t y0, std::int32_t y1);
    // Colour at f0 + k x ((f1 - f0) / (rows - 1)), the step truncated (divisor 1 for one row).
    void blendColumnLinear(std::int32_t f0, std::int32_t f1, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                           std::int32_t x, std::int32_t y0, std::int32_t y1);
    // Colour at factors[k].
    void blendColumnFactors(const std::int32_t* factors, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                            std::int32_t x, std::int32_t y0, std::int32_t y1);
    // colours[k] written at o15 >= 32640, else blended at o15.
    void drawColumnColors(const std::int32_t* colors, std::int32_t o15, std::int32_t x, std::int32_t y0,
                          std::int32_t y1);

    // The coverage rows of brush strokes; null before the first one.
    const CStrokeMask* strokeMask() const noexcept { return m_strokeMask; }

    // Per-row values of the graph fill; starts empty.
    CBuffer<std::int32_t, 16>& columnBuffer() noexcept { return m_columnBuffer; }

protected:
    std::uint8_t* m_pixels = nullptr;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_stride = 0;
    CStrokeMask* m_strokeMask = nullptr; // owned
    CBuffer<std::int32_t, 16> m_columnBuffer;

private:
    // The stroke mask, made or re-sized for this bitmap's size.
    CStrokeMask& ensureStrokeMask();
    // Rows [y0, y1) of column x cut to the bitmap: false when nothing is left, else the cut range
    // and the index of its first row in the caller's per-row arrays.
    bool columnRange(std::int32_t x, std::int32_t& y0, std::int32_t& y1, std::int32_t& k0) const noexcept;

    // The rectangle cut to this bitmap and the source.
    CIntRect clipToBoth(const CIntRect& rect, const CLinearBitmap& source) const noexcept;
    // Blends the rectangle of the source over the same place at o15 (129..32639).
    void blendRect(const CLinearBitmap& source, const CIntRect& rect, std::int32_t o15);
    // Copies the rectangle of the source to the same place, both of the same size.
    void copyRect(const CLinearBitmap& source, const CIntRect& rect);
};

} // namespace kep
