#pragma once
// A bitmap whose pixels belong to a presentable image of the platform layer, so that a finished
// region goes to the window's drawable without an extra copy in the drawing code. The owner (the
// sector map) sets the scale, the scale step and the covered area whenever it rebuilds its sectors.

#include "Other/CLinearBitmap.h"
#include "Platform/PlatformImage.h"
#include "Platform/PresentTarget.h"

#include <cstdint>
#include <optional>

namespace kep {

class CLinearBitmapDC : public CLinearBitmap {
public:
    // What one drawToView call hands to the target: a rectangle of the bitmap and the device pixel
    // of its top-left corner.
    struct PresentRegion {
        std::int32_t srcX, srcY, width, height, deviceX, deviceY;
        bool operator==(const PresentRegion&) const = default;
    };

    CLinearBitmapDC() = default;
    ~CLinearBitmapDC() override;

    // New pixels in a new platform image (the clear flag is ignored: the content is undefined).
    // A size of 0, or an image the platform cannot make, leaves the bitmap empty.
    CError* resize(std::int32_t width, std::int32_t height, bool clear) override;
    // Drops the platform image; the bitmap becomes empty.
    void releaseImage() noexcept;

    // UI thread. Presents the part of the bitmap inside clip (window pixels), widened to the scale
    // step, at its window position; a null target draws nothing.
    void drawToView(platform::PresentTarget* target, const CIntRect& clip);

    // The region drawToView presents: clip cut to the covered area, widened outward to multiples
    // of the scale step, then cut to the bitmap and to a target of the given size; none when
    // nothing is left. Pure: no state is read.
    static std::optional<PresentRegion> presentRegion(const CIntRect& clip, const CIntRect& coveredArea,
                                                      std::int32_t scaleStep, std::int32_t bitmapWidth,
                                                      std::int32_t bitmapHeight, std::int32_t targetWidth,
                                                      std::int32_t targetHeight) noexcept;

    // Bitmap pixels per view point.
    double scale() const noexcept { return m_scale; }
    void setScale(double scale) noexcept { m_scale = scale; }
    // Granularity in bitmap pixels to which a presented region is widened (values below 1 count as 1).
    std::int32_t scaleStep() const noexcept { return m_scaleStep; }
    void setScaleStep(std::int32_t step) noexcept { m_scaleStep = step; }
    // The window rectangle, in bitmap pixels, that this bitmap holds.
    const CIntRect& coveredArea() const noexcept { return m_coveredArea; }
    void setCoveredArea(const CIntRect& area) noexcept { m_coveredArea = area; }
    // The platform image holding the pixels; null while empty.
    const platform::PlatformImage* image() const noexcept { return m_image; }

private:
    double m_scale = 1.0;
    std::int32_t m_scaleStep = 1;
    CIntRect m_coveredArea;
    platform::PlatformImage* m_image = nullptr;
};

} // namespace kep
