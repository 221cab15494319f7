#pragma once
// Bitmaps with known content for the graphics tests.

#include "Other/CLinearBitmap.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <utility>

namespace glent::test {

using Pixel = std::array<int, 4>;

inline Pixel pixelOf(const kep::CLinearBitmap& bitmap, std::int32_t x, std::int32_t y)
{
    const std::uint8_t* p = bitmap.pixelAt(x, y);
    return {p[0], p[1], p[2], p[3]};
}

inline void setPixel(kep::CLinearBitmap& bitmap, std::int32_t x, std::int32_t y, const Pixel& value)
{
    std::uint8_t* p = bitmap.pixelAt(x, y);
    for (int c = 0; c < 4; ++c) {
        p[c] = static_cast<std::uint8_t>(value[static_cast<std::size_t>(c)]);
    }
}

// Every pixel set to value.
inline void fillAll(kep::CLinearBitmap& bitmap, const Pixel& value)
{
    for (std::int32_t y = 0; y < bitmap.height(); ++y) {
        for (std::int32_t x = 0; x < bitmap.width(); ++x) {
            setPixel(bitmap, x, y, value);
        }
    }
}

// Pixel (x, y) = (x, y, x + y, seed): every pixel differs and tells where it came from.
inline void fillCoordinates(kep::CLinearBitmap& bitmap, int seed)
{
    for (std::int32_t y = 0; y < bitmap.height(); ++y) {
        for (std::int32_t x = 0; x < bitmap.width(); ++x) {
            setPixel(bitmap, x, y, Pixel{x & 255, y & 255, (x + y) & 255, seed & 255});
        }
    }
}

// The pixels (x, y) that differ from background.
using PixelSet = std::set<std::pair<int, int>>;
inline PixelSet changedPixels(const kep::CLinearBitmap& bitmap, const Pixel& background)
{
    PixelSet out;
    for (std::int32_t y = 0; y < bitmap.height(); ++y) {
        for (std::int32_t x = 0; x < bitmap.width(); ++x) {
            if (pixelOf(bitmap, x, y) != background) {
                out.insert({x, y});
            }
        }
    }
    return out;
}

} // namespace glent::test
