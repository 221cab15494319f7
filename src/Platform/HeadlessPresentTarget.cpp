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
    calls_.push_back(Call{srcX, srcY, width, height, deviceX, deviceY});
    // Cut in 64 bits against both rectangles: the arguments come from a caller we test.
    const std::int64_t left = std::max<std::int64_t>({0, -static_cast<std::int64_t>(srcX), -static_cast<std::int64_t>(deviceX)});
    const std::int64_t top = std::max<std::int64_t>({0, -static_cast<std::int64_t>(srcY), -static_cast<std::int64_t>(deviceY)});
    const std::int64_t right = std::min<std::int64_t>({width, static_cast<std::int64_t>(image.width()) - srcX,
                                                       static_cast<std::int64_t>(width_) - deviceX});
    const std::int64_t bottom = std::min<std::int64_t>({height, static_cast<std::int64_t>(image.height()) - srcY,
                                                        static_cast<std::int64_t>(height_) - deviceY});
    if (right <= left || bottom <= top) {
        return;
    }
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
