#pragma once
// Where finished bitmaps are shown: a window's drawable in device pixels with its origin at the
// top left. Back-ends convert the pixels to their display's byte order while copying; the drawing
// code always hands over red, green, blue, unused.

#include "Platform/PlatformImage.h"

#include <cstdint>

namespace kep::platform {

// The part of a present call that lies inside both the image and the drawable, as offsets from
// the call's own origin: columns [left, right) and rows [top, bottom). Empty when nothing does.
struct PresentSpan {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool isEmpty() const noexcept { return right <= left || bottom <= top; }
};
// Cuts in 64 bits, so arguments of any value cannot make a copy leave either rectangle.
PresentSpan clipPresent(const PlatformImage& image, std::int32_t srcX, std::int32_t srcY, std::int32_t width,
                        std::int32_t height, std::int32_t deviceX, std::int32_t deviceY,
                        std::int32_t targetWidth, std::int32_t targetHeight) noexcept;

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
