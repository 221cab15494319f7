#pragma once
// One image slot of a view: a pixel rectangle where the view may draw. Slot 0 is the view's visible
// rectangle, slot 1 its whole rectangle (with the opaque part of it, when known), slots 2 and up
// are placed by controls; every slot after slot 0 is clipped to slot 0.
//
// Written on the UI thread (layout deliveries); read by the drawing threads.

#include "Core/CMemPool.h"
#include "Other/CIntRect.h"
#include "UI/CRectD.h"

#include <cstddef>
#include <cstdint>

namespace kep {

struct CSector;

struct CImageSlot {
    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // rect := fullRect clipped to the parent's rect (a slot without parent keeps fullRect). An
    // empty intersection keeps x and y and has width and height 0.
    void clipToParent() noexcept;

    std::uint8_t hasOpaqueRect = 0;
    CImageSlot* parent = nullptr; // slot 0 for every later slot
    CIntRect opaqueRect;          // the fully opaque part (slot 1 only), window px
    CIntRect rect;                // drawable: fullRect clipped to the parent's rect
    CIntRect fullRect;            // before clipping
};

// One edge in whole pixels: rounded to 1/128 first, then to the pixel (half away from zero both).
std::int32_t snapEdge(double v) noexcept;
// A rectangle of doubles in whole pixels: edges snapped, sizes the differences of the edges.
CIntRect snapRect(const CRectD& r) noexcept;
// The slot's rect relative to the sector's origin, intersected with the sector's clipRect; false
// (out untouched) when empty.
bool clipSlotToSector(const CImageSlot& slot, const CSector& sector, CIntRect& out) noexcept;
// The slot's opaque rectangle relative to the sector's origin when it has one; the flag.
bool getSlotRectInSector(const CImageSlot& slot, const CSector& sector, CIntRect& out) noexcept;

} // namespace kep
