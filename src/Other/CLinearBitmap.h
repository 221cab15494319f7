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

    // Per-row values of the graph fill; starts empty.
    CBuffer<std::int32_t, 16>& columnBuffer() noexcept { return m_columnBuffer; }

protected:
    std::uint8_t* m_pixels = nullptr;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t m_stride = 0;
    CBuffer<std::int32_t, 16> m_columnBuffer;

private:
    // The rectangle cut to this bitmap and the source.
    CIntRect clipToBoth(const CIntRect& rect, const CLinearBitmap& source) const noexcept;
    // Blends the rectangle of the source over the same place at o15 (129..32639).
    void blendRect(const CLinearBitmap& source, const CIntRect& rect, std::int32_t o15);
    // Copies the rectangle of the source to the same place, both of the same size.
    void copyRect(const CLinearBitmap& source, const CIntRect& rect);
};

} // namespace kep
