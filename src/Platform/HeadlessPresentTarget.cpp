/*
 * Keeps the shown picture in memory: each present call is logged, cut to the image and the
 * surface, and copied row by row into a vector of 32-bit pixels, which clear resets together with
 * the log.
 */
#include "Platform/HeadlessPresentTarget.h"

#include <algorithm>
#include <cstring>

namespace kep::platform {

HeadlessPresentTarget::HeadlessPresentTarget(std::int32_t width, std::int32_t height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)),
      surface_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0)
{
}

void HeadlessPresentTarget::present(const PlatformImage& image, std::int32_t srcX, std::int32_t srcY,
                                    std::int32_t width, std::int32_t height, std::int32_t deviceX,
                                    std::int32_t deviceY)
{
    // Logged before the cut, so a call that copies nothing still appears in calls() with its
    // arguments as they came.
    calls_.push_back(Call{srcX, srcY, width, height, deviceX, deviceY});
    // The arguments come from a caller we test: cut against both rectangles.
    const PresentSpan span = clipPresent(image, srcX, srcY, width, height, deviceX, deviceY, width_, height_);
    if (span.isEmpty()) {
        return;
    }
    // The span counts from the region's own corner, so one offset serves both sides: with srcX 2,
    // deviceX -3 and left 3, a row starts at image column 5 and surface column 0.
    const std::int64_t left = span.left;
    const std::int64_t top = span.top;
    const std::int64_t right = span.right;
    const std::int64_t bottom = span.bottom;
    const std::size_t rowBytes = static_cast<std::size_t>(right - left) * 4;
    for (std::int64_t row = top; row < bottom; ++row) {
        const std::uint8_t* src = image.pixels() + (srcY + row) * image.stride() + (srcX + left) * 4;
        std::memcpy(&surface_[index(static_cast<std::int32_t>(deviceX + left), static_cast<std::int32_t>(deviceY + row))],
                    src, rowBytes);
    }
}

void HeadlessPresentTarget::clear(std::uint32_t value)
{
    std::fill(surface_.begin(), surface_.end(), value);
    calls_.clear();
}

} // namespace kep::platform
