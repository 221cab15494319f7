/*
 * Cuts a copy between image and drawable down to the offsets that are valid in both.
 */
#include "Platform/PresentTarget.h"

#include <algorithm>

namespace kep::platform {

PresentSpan clipPresent(const PlatformImage& image, std::int32_t srcX, std::int32_t srcY, std::int32_t width,
                        std::int32_t height, std::int32_t deviceX, std::int32_t deviceY,
                        std::int32_t targetWidth, std::int32_t targetHeight) noexcept
{
    PresentSpan span;
    // With srcX -3 and deviceX -5 the first column valid on both sides is 5.
    span.left = std::max<std::int64_t>({0, -static_cast<std::int64_t>(srcX), -static_cast<std::int64_t>(deviceX)});
    span.top = std::max<std::int64_t>({0, -static_cast<std::int64_t>(srcY), -static_cast<std::int64_t>(deviceY)});
    // Can end up below left when nothing overlaps; isEmpty covers that, so no clamping is needed.
    span.right = std::min<std::int64_t>({width, static_cast<std::int64_t>(image.width()) - srcX,
                                         static_cast<std::int64_t>(targetWidth) - deviceX});
    span.bottom = std::min<std::int64_t>({height, static_cast<std::int64_t>(image.height()) - srcY,
                                          static_cast<std::int64_t>(targetHeight) - deviceY});
    return span;
}

} // namespace kep::platform
