/*
 * Keeps the pixels of a bitmap in an image of the platform layer and presents parts of it to a
 * target. resize swaps the image and copies its pixel pointer, size and stride into the fields the
 * base class draws through; releaseImage clears them together. drawToView lets presentRegion work
 * out the source rectangle and the device position, then hands both to the target.
 */
#include "Other/CLinearBitmapDC.h"

#include <algorithm>
#include <cstring>

namespace kep {

namespace {

std::int64_t floorToMultiple(std::int64_t v, std::int64_t step) noexcept
{
    // The remainder takes the sign of v, so negative values need one more step down: -5 with step
    // 4 gives r = -1 and -5 + 1 - 4 = -8, while 7 gives 4.
    const std::int64_t r = v % step;
    return r < 0 ? v - r - step : v - r;
}

std::int64_t ceilToMultiple(std::int64_t v, std::int64_t step) noexcept
{
    return floorToMultiple(v + step - 1, step);
}

} // namespace

CLinearBitmapDC::~CLinearBitmapDC()
{
    // Runs before the base destructor, which then finds m_pixels null; the pixels belong to the
    // image.
    releaseImage();
}

void CLinearBitmapDC::releaseImage() noexcept
{
    m_width = m_height = m_stride = 0;
    platform::PlatformImage::destroy(m_image);
    m_image = nullptr;
    m_pixels = nullptr;
}

CError* CLinearBitmapDC::resize(std::int32_t width, std::int32_t height, bool clear)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == m_width && height == m_height) {
        return nullptr;
    }
    releaseImage();
    // The stride must fit an int32. A refused size leaves the bitmap at 0 x 0 after the release
    // above, so asking for the same size later tries again.
    if (width == 0 || height == 0 || static_cast<std::int64_t>(width) * 4 > INT32_MAX) {
        return nullptr;
    }
    m_image = platform::PlatformImage::create(width, height);
    if (m_image == nullptr) {
        return nullptr;
    }
    m_pixels = m_image->pixels();
    m_width = width;
    m_height = height;
    m_stride = m_image->stride();
    if (clear) {
        std::memset(m_pixels, 0, static_cast<std::size_t>(m_stride) * static_cast<std::size_t>(m_height));
    }
    return nullptr;
}

std::optional<CLinearBitmapDC::PresentRegion> CLinearBitmapDC::presentRegion(
    const CIntRect& clip, const CIntRect& coveredArea, std::int32_t scaleStep, std::int32_t bitmapWidth,
    std::int32_t bitmapHeight, std::int32_t targetWidth, std::int32_t targetHeight) noexcept
{
    const CIntRect inside = CIntRect::intersect(clip, coveredArea);
    if (inside.isEmpty()) {
        return std::nullopt;
    }
    const std::int64_t step = std::max(scaleStep, 1);
    // With step 4 the span [5, 11) becomes [4, 12). The sums are done in 64 bits so that x + width
    // plus the rounding cannot overflow.
    std::int64_t x0 = floorToMultiple(inside.x, step);
    std::int64_t y0 = floorToMultiple(inside.y, step);
    std::int64_t x1 = ceilToMultiple(static_cast<std::int64_t>(inside.x) + inside.width, step);
    std::int64_t y1 = ceilToMultiple(static_cast<std::int64_t>(inside.y) + inside.height, step);
    // Widening may reach past the bitmap (and the covered area); then past the drawable.
    x0 = std::max({x0, static_cast<std::int64_t>(coveredArea.x), std::int64_t{0}});
    y0 = std::max({y0, static_cast<std::int64_t>(coveredArea.y), std::int64_t{0}});
    x1 = std::min({x1, static_cast<std::int64_t>(coveredArea.x) + bitmapWidth, static_cast<std::int64_t>(targetWidth)});
    y1 = std::min({y1, static_cast<std::int64_t>(coveredArea.y) + bitmapHeight, static_cast<std::int64_t>(targetHeight)});
    if (x1 <= x0 || y1 <= y0) {
        return std::nullopt;
    }
    // Source coordinates count from the corner of the covered area: device column 104 with
    // coveredArea.x = 100 reads bitmap column 4.
    return PresentRegion{static_cast<std::int32_t>(x0 - coveredArea.x), static_cast<std::int32_t>(y0 - coveredArea.y),
                         static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0),
                         static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)};
}

void CLinearBitmapDC::drawToView(platform::PresentTarget* target, const CIntRect& clip)
{
    if (target == nullptr || m_image == nullptr) {
        return;
    }
    const std::optional<PresentRegion> region = presentRegion(clip, m_coveredArea, m_scaleStep, m_width, m_height,
                                                              target->width(), target->height());
    if (region) {
        target->present(*m_image, region->srcX, region->srcY, region->width, region->height, region->deviceX,
                        region->deviceY);
    }
}

} // namespace kep
