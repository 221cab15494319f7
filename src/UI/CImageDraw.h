#pragma once
// An image of a view's image set prepared for drawing at the window scale: one prepared layer draw
// per layer, in drawing order. Owned by the view that prepares it (CView::prepareImage, UI thread);
// the layer draws belong to the window's pool and stay valid for the frame they were prepared in.

#include "Core/CArray.h"

#include <cstdint>

namespace kep {

class CLayerDraw;

struct CImageDraw {
    std::int32_t width = 0;  // px at the window scale
    std::int32_t height = 0;
    CArray<CLayerDraw*, 8> layers; // count 0: nothing to draw
};

} // namespace kep
