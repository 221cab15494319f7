/*
 * Converts view rectangles to whole pixels and cuts them to what may be drawn. Edges are snapped
 * first; a slot is then clipped to its parent, and for drawing it is shifted to a sector's origin
 * and clipped again. The parent's rect must be up to date before its children are clipped, since
 * they read it and not its fullRect.
 */
#include "UI/CImageSlot.h"

#include "Core/RoundHalfAway.h"
#include "UI/CSector.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {

// Pixel coordinates beyond this are clamped: far outside any window.
constexpr double kLimit = 1.0e9;

} // namespace

void CImageSlot::clipToParent() noexcept
{
    if (parent == nullptr) {
        rect = fullRect;
        return;
    }
    const CIntRect& p = parent->rect;
    // The sums are taken in 64 bits because x + width can exceed 32. Spans 10..110 and 50..80 give
    // x 50, width 30.
    const std::int64_t x0 = std::max<std::int64_t>(fullRect.x, p.x);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(fullRect.x) + fullRect.width, std::int64_t(p.x) + p.width);
    const std::int64_t y0 = std::max<std::int64_t>(fullRect.y, p.y);
    const std::int64_t y1 =
        std::min<std::int64_t>(std::int64_t(fullRect.y) + fullRect.height, std::int64_t(p.y) + p.height);
    if (x1 > x0 && y1 > y0) {
        rect = CIntRect{std::int32_t(x0), std::int32_t(y0), std::int32_t(x1 - x0), std::int32_t(y1 - y0)};
    } else {
        rect = CIntRect{fullRect.x, fullRect.y, 0, 0};
    }
}

std::int32_t snapEdge(double v) noexcept
{
    // The first rounding absorbs small arithmetic errors: 2.4999 becomes 2.5 and then 3, where
    // rounding once would give 2.
    double s = roundHalfAwayFromZero(roundHalfAwayFromZero(v * 128.0) / 128.0);
    // Written as a negated test so that NaN also lands on the lower limit before the cast.
    if (!(s > -kLimit)) {
        s = -kLimit;
    } else if (!(s < kLimit)) {
        s = kLimit;
    }
    return static_cast<std::int32_t>(s);
}

CIntRect snapRect(const CRectD& r) noexcept
{
    const std::int32_t left = snapEdge(r.x);
    const std::int32_t top = snapEdge(r.y);
    // Rectangles that share an edge stay flush, as sizes come from snapped edges: x 0.4 with width
    // 1.2 covers 0 to 2.
    return CIntRect{left, top, snapEdge(r.x + r.width) - left, snapEdge(r.y + r.height) - top};
}

bool clipSlotToSector(const CImageSlot& slot, const CSector& sector, CIntRect& out) noexcept
{
    const std::int64_t lx = std::int64_t(slot.rect.x) - sector.x;
    const std::int64_t ly = std::int64_t(slot.rect.y) - sector.y;
    const CIntRect& c = sector.clipRect;
    const std::int64_t x0 = std::max<std::int64_t>(lx, c.x);
    const std::int64_t w = std::min<std::int64_t>(lx + slot.rect.width, std::int64_t(c.x) + c.width) - x0;
    if (w <= 0) {
        return false;
    }
    const std::int64_t y0 = std::max<std::int64_t>(ly, c.y);
    const std::int64_t h = std::min<std::int64_t>(ly + slot.rect.height, std::int64_t(c.y) + c.height) - y0;
    if (h <= 0) {
        return false;
    }
    out = CIntRect{std::int32_t(x0), std::int32_t(y0), std::int32_t(w), std::int32_t(h)};
    return true;
}

bool getSlotRectInSector(const CImageSlot& slot, const CSector& sector, CIntRect& out) noexcept
{
    if (slot.hasOpaqueRect != 0) {
        out = CIntRect{slot.opaqueRect.x - sector.x, slot.opaqueRect.y - sector.y, slot.opaqueRect.width,
                       slot.opaqueRect.height};
    }
    return slot.hasOpaqueRect != 0;
}

} // namespace kep
