#pragma once
// One cell of a window's sector map: its place in the grid and in the window, its pixels, the views
// that touch it grouped by z-index, the cache of its static views and the part of it waiting for a
// redraw. A sector is also the self-contained draw context that a view's draw receives: origin,
// size, clip rectangle, current target and image-set range.
//
// The UI thread changes registrations and dirty state; during a paint one worker thread at a time
// renders a sector and writes only into it.

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Other/CIntRect.h"
#include "Other/CLinearBitmap.h"
#include "Other/CLinearBitmapDC.h"
#include "UI/CRectD.h"

#include <cstddef>
#include <cstdint>

namespace kep {

class CView;

struct CSector {
    using CViewGroup = CArray<CView*, 4>;

    CSector() = default;
    CSector(const CSector&) = delete;
    CSector& operator=(const CSector&) = delete;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // Grid key: column in the low 16 bits, row above them.
    std::int32_t key() const noexcept { return column | (row << 16); }

    std::int32_t nominalWidth = 0;  // px, the map's sector size when the sector was made
    std::int32_t nominalHeight = 0;
    std::int32_t column = 0;
    std::int32_t row = 0;
    CIntRect extent;                // (0, 0, used width, used height), sector coordinates
    std::int32_t x = 0;             // window px of the sector's own origin
    std::int32_t y = 0;
    std::int32_t width = 0;         // px, nominal
    std::int32_t height = 0;
    CIntRect clipRect;              // sector coordinates; the part painted for the current view
    CLinearBitmapDC bitmap;         // the sector's pixels
    CLinearBitmap* target = nullptr; // where drawing goes now: bitmap or a scratch bitmap
    CString imageSetRange;          // range under which the view being painted picks its images
    CLinearBitmap opacityScratch;
    CLinearBitmap oldStateScratch;
    CLinearBitmap newStateScratch;
    CMap<std::int32_t, CViewGroup> views; // z-index -> views in registration order
    CLinearBitmap cacheBitmap;             // pixels after the static views of the last render
    CArray<CView*, 8> cachedViews;         // the static views cacheBitmap holds; empty: no cache
    CRectD dirtyRect;                      // window px invalidated since the last render
    // The renderer's lists of the current frame.
    CArray<CView*, 8> drawViews;
    CArray<CIntRect, 8> drawClips;
    CArray<CIntRect, 8> drawOpaque;
    CArray<CIntRect, 8> regionWork;
    CArray<CIntRect, 8> regionResult;
    CSector* nextTaken = nullptr;
};

} // namespace kep
