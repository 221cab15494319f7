#pragma once
// A rectangle of whole pixels: x, y, width, height.

#include <algorithm>
#include <cstdint>

namespace kep {

struct CIntRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool isEmpty() const noexcept { return width <= 0 || height <= 0; }
    bool operator==(const CIntRect&) const = default;

    // The common part of two rectangles; an empty result has width and height 0. Computed in
    // 64 bits, so rectangles near the int32 limits cannot overflow.
    static CIntRect intersect(const CIntRect& a, const CIntRect& b) noexcept
    {
        const std::int64_t left = std::max(a.x, b.x);
        const std::int64_t top = std::max(a.y, b.y);
        const std::int64_t right = std::min(static_cast<std::int64_t>(a.x) + a.width, static_cast<std::int64_t>(b.x) + b.width);
        const std::int64_t bottom = std::min(static_cast<std::int64_t>(a.y) + a.height, static_cast<std::int64_t>(b.y) + b.height);
        if (a.isEmpty() || b.isEmpty() || right <= left || bottom <= top) {
            return CIntRect{};
        }
        return CIntRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                        static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)};
    }
};

} // namespace kep
