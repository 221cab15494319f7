#pragma once
// A view that shows image 0 of its current image-set range (tag "ui:picture"): aligned in the view
// or in a cropped part of it, optionally tiled, optionally placed where another view's image 0
// would be. Its compact size is the image's size in points. The base of the knob labels.
//
// Plain attributes read once by init: "pic-alignment-h" ("center", "right", else left),
// "pic-alignment-v" ("center", "bottom", else top), "pic-alignment-target" (path of the view whose
// alignment is used), "crop" ("0", or a border text that insets the image slot), "is-tiling-x",
// "is-tiling-y".
//
// Main thread, except draw, which render workers run for several sectors at once; it only reads
// what the area update and prepareDraw left.

#include "Core/CTarget.h"
#include "UI/CImageDraw.h"
#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CPicture : public CView {
public:
    CPicture() = default;
    // Frees the prepared image and ends the target link, then the view part.
    ~CPicture() override;

    // The view's init, then the settings; a crop adds the picture's own image slot.
    CError* init() override;
    // The view's handling, the crop slot and the image position.
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    // Draws the prepared image at its position, clipped to the image slot, tiled as set.
    void draw(CSector* sector) override;
    // Prepares image 0 of the current range; true.
    bool prepareDraw() override;
    // "compact-width" and "compact-height" = the image's size without the window scale.
    CError* updateCompactSize() override;

    std::int32_t getImageX() const noexcept { return m_x; }
    std::int32_t getImageY() const noexcept { return m_y; }
    // 1 (the visible area), or the crop slot.
    std::int32_t getImageSlotIndex() const noexcept { return m_imageSlot; }
    bool isCropped() const noexcept { return m_isCropped; }

private:
    std::int32_t m_x = 0; // window px
    std::int32_t m_y = 0;
    CTarget<CView*> m_alignTarget;
    std::int32_t m_alignH = -1; // -1 left, 0 centre, 1 right
    std::int32_t m_alignV = -1; // -1 top, 0 centre, 1 bottom
    double m_cropBottom = 0.0;  // px
    double m_cropLeft = 0.0;
    double m_cropRight = 0.0;
    double m_cropTop = 0.0;
    CImageDraw m_image;
    bool m_isCropped = false;
    bool m_isTilingX = false;
    bool m_isTilingY = false;
    std::int32_t m_imageSlot = 1;
};

} // namespace kep
