#pragma once
// Where finished bitmaps are shown: a window's drawable in device pixels with its origin at the
// top left. Back-ends convert the pixels to their display's byte order while copying; the drawing
// code always hands over red, green, blue, unused.

#include "Platform/PlatformImage.h"

#include <cstdint>

namespace kep::platform {

class PresentTarget {
public:
    PresentTarget() = default;
    PresentTarget(const PresentTarget&) = delete;
    PresentTarget& operator=(const PresentTarget&) = delete;
    virtual ~PresentTarget() = default;

    // The drawable's size in device pixels; callers keep presented regions inside it.
    virtual std::int32_t width() const noexcept = 0;
    virtual std::int32_t height() const noexcept = 0;

    // UI thread. Shows the width x height pixels of image at (srcX, srcY) at device pixel
    // (deviceX, deviceY). The caller has cut the region to the image and to the drawable.
    virtual void present(const PlatformImage& image, std::int32_t srcX, std::int32_t srcY,
                         std::int32_t width, std::int32_t height, std::int32_t deviceX,
                         std::int32_t deviceY) = 0;
};

} // namespace kep::platform
