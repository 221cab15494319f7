#pragma once
// A window's grid of sectors (owned by its root view): which views touch which sector, what needs a
// redraw, and which view lies under a point. The window renderer builds the grid for the window's
// size and pixel scale; views keep their registrations up to date on every layout delivery, on
// hiding and on detach; the renderer adds redraw requests and consumes the dirty state.
//
// Coordinates are window pixels. A rectangle is empty when its width or height is below 0.00001.
// UI thread only; the worker threads of a paint each render one sector and change nothing here.

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Other/CIntRect.h"
#include "UI/CRectD.h"
#include "UI/CSector.h"

#include <cstddef>
#include <cstdint>

namespace kep {

class CView;

class CSectorMap {
public:
    // Window sides beyond this are clamped (px): a broken size must not allocate without bound.
    static constexpr std::int32_t kMaxSide = 8192;

    CSectorMap() = default;
    CSectorMap(const CSectorMap&) = delete;
    CSectorMap& operator=(const CSectorMap&) = delete;
    // Destroys every sector.
    ~CSectorMap();

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // Makes or adapts the grid for a window of width x height px at a pixel scale and registers
    // the view tree in new sectors. Sides are clamped to 1..kMaxSide; a non-finite or non-positive
    // scale counts as 1.
    void build(CView* root, double width, double height, double scale);
    // Moves a view's registration from the sectors of oldRect to those of newRect; both dirty.
    void addView(CView* view, const CRectD& oldRect, const CRectD& newRect);
    // Drops the view from the caches of the rectangle's sectors and flags them dirty.
    void invalidateView(const CRectD& rect, CView* view);
    // Removes the view from the sectors of the rectangle and invalidates it there.
    void removeViewAt(CView* view, const CRectD& rect);
    // A redraw request of the view for a rectangle.
    void invalidateRect(const CRectD& rect, CView* view);
    // The sectors a rectangle touches; empty: first 0, last -1 both ways.
    void getSectorRange(const CRectD& rect, std::int32_t& firstColumn, std::int32_t& lastColumn,
                        std::int32_t& firstRow, std::int32_t& lastRow) const;
    // The topmost view at a point (px), or null. hintMode: the first view up the parent chain
    // with a "hint"; skipClickThrough: click-through views are passed over.
    CView* hitTest(bool hintMode, bool skipClickThrough, double x, double y) const;
    // A static view listed in the sector's cache.
    bool isViewCached(const CSector* sector, const CView* view) const;
    // Registers the view and its descendants in one sector.
    void registerViewTree(CSector* sector, CView* view);

    // The union rule of dirty rectangles: an empty one adds nothing.
    static void unite(CRectD& into, const CRectD& rect) noexcept;

    double scale() const noexcept { return m_scale; }
    std::int32_t sectorWidth() const noexcept { return m_sectorWidth; }
    std::int32_t sectorHeight() const noexcept { return m_sectorHeight; }
    std::int32_t columns() const noexcept { return m_columns; }
    std::int32_t rows() const noexcept { return m_rows; }
    std::int32_t scaleStep() const noexcept { return m_scaleStep; }
    const CIntRect& windowExtent() const noexcept { return m_windowExtent; }
    CSector* sectorAt(std::int32_t column, std::int32_t row) const noexcept
    {
        return m_sectors[row * m_columns + column];
    }
    CRectD& dirtyRect() noexcept { return m_dirtyRect; }
    CMap<std::int32_t, bool>& dirtySectors() noexcept { return m_dirtySectors; }

    // The renderer's working state of the current paint.
    CArray<CSector*, 16>& renderQueue() noexcept { return m_renderQueue; }
    CSector*& firstTaken() noexcept { return m_firstTaken; }
    CSector*& lastTaken() noexcept { return m_lastTaken; }
    std::int64_t& pixelsToPaint() noexcept { return m_pixelsToPaint; }
    std::int32_t& viewsToDraw() noexcept { return m_viewsToDraw; }

private:
    void flagDirty(const CSector* sector);
    static bool inRange(const CSector* sector, std::int32_t c0, std::int32_t c1, std::int32_t r0,
                        std::int32_t r1) noexcept
    {
        return sector->column >= c0 && sector->column <= c1 && sector->row >= r0 && sector->row <= r1;
    }
    void destroySectors(CArray<CSector*, 16>& sectors) noexcept;

    double m_scale = 1.0;
    std::int32_t m_sectorWidth = 256;
    std::int32_t m_sectorHeight = 128;
    std::int32_t m_columns = 0;
    std::int32_t m_rows = 0;
    std::int32_t m_scaleStep = 1;
    CIntRect m_windowExtent;
    CArray<CSector*, 16> m_sectors; // owned; row by row
    CArray<CSector*, 16> m_renderQueue;
    CSector* m_firstTaken = nullptr;
    CSector* m_lastTaken = nullptr;
    std::int64_t m_pixelsToPaint = 0;
    std::int32_t m_viewsToDraw = 0;
    CRectD m_dirtyRect;
    CMap<std::int32_t, bool> m_dirtySectors;
};

} // namespace kep
