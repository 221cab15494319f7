/*
 * Divides a window into a grid of pixel sectors and keeps, for each sector, the views that touch
 * it, its static cache and its dirty state, so that a change reaches only the sectors concerned.
 * build fixes the grid; addView and removeViewAt then turn rectangles into sector ranges and edit
 * the z-index groups there, while the two invalidate methods leave registrations alone. Dirty
 * state lives at three levels: one window rectangle, a map of sector keys and a rectangle in the
 * sector. hitTest reads the same registrations from the top down. Until build has run, only the
 * window rectangle collects changes.
 */
#include "UI/CSectorMap.h"

#include "Core/CError.h"
#include "Core/RoundHalfAway.h"
#include "UI/CView.h"

#include <cmath>

namespace kep {

namespace {

// Coordinates beyond this are clamped before they become integers (far outside any grid).
constexpr double kCoordLimit = 1.0e9;

// Both comparisons are negated so that NaN leaves through the first branch as -1000000000 and does
// not reach the cast, which is undefined for values an int cannot hold. The cast itself cuts
// toward zero, so callers floor, ceil or round first.
std::int32_t toInt(double x) noexcept
{
    if (!(x > -kCoordLimit)) {
        return static_cast<std::int32_t>(-kCoordLimit);
    }
    if (!(x < kCoordLimit)) {
        return static_cast<std::int32_t>(kCoordLimit);
    }
    return static_cast<std::int32_t>(x);
}

// With a count of 6, -2 gives 0 and 9 gives 5. The count must be at least 1: a count of 0 would
// turn index 0 into -1, so getSectorRange checks for an empty grid before it calls this.
std::int32_t clampIndex(std::int32_t v, std::int32_t count) noexcept
{
    return v < 0 ? 0 : (v >= count ? count - 1 : v);
}

// The next multiple of m at or above side, for positive values: 240 with a step of 125 gives 364 -
// 114 = 250, and 240 with a step of 1 stays 240.
std::int32_t roundUpTo(std::int32_t side, std::int32_t m) noexcept
{
    return (side + m - 1) - ((side + m - 1) % m);
}

bool listed(const CArray<CView*, 8>& list, const CView* view) noexcept
{
    for (const CView* v : list) {
        if (v == view) {
            return true;
        }
    }
    return false;
}

// Stops at the first match, so it relies on a view being in a group at most once. A group that
// becomes empty stays in the map, which hitTest passes over without a special case.
void removeFrom(CSector::CViewGroup& group, const CView* view) noexcept
{
    for (std::int32_t i = 0; i < group.count(); ++i) {
        if (group[i] == view) {
            group.removeAt(i);
            return;
        }
    }
}

} // namespace

CSectorMap::~CSectorMap()
{
    destroySectors(m_sectors);
}

// Null entries are allowed, as deleting null does nothing. build depends on this: it nulls the
// entries it takes over and hands the rest to this method.
void CSectorMap::destroySectors(CArray<CSector*, 16>& sectors) noexcept
{
    for (CSector* sector : sectors) {
        delete sector;
    }
    sectors.clear();
}

// The result is the bounding box of both, so it can cover area that neither has: (0, 0, 10, 10)
// and (90, 0, 10, 10) give (0, 0, 100, 10).
void CSectorMap::unite(CRectD& into, const CRectD& rect) noexcept
{
    if (rect.isEmpty()) {
        return;
    }
    // An empty rectangle still has a position. Without this case the result would stretch to that
    // point.
    if (into.isEmpty()) {
        into = rect;
        return;
    }
    const double left = std::fmin(into.x, rect.x);
    const double top = std::fmin(into.y, rect.y);
    const double right = std::fmax(into.x + into.width, rect.x + rect.width);
    const double bottom = std::fmax(into.y + into.height, rect.y + rect.height);
    into = CRectD{left, top, right - left, bottom - top};
}

// The entry is keyed by grid position, so flagging a sector twice leaves one entry and no sector
// pointer is kept. Column 3 in row 2 has the key 3 + 2 * 65536 = 131075.
void CSectorMap::flagDirty(const CSector* sector)
{
    m_dirtySectors.findOrInsert(sector->key())->value = true;
}

// The last index comes from the last pixel inside the rectangle, hence ceil minus 1: with 240 px
// sectors, x from 200 to 480 touches columns 0 and 1, as 479 / 240 is 1. A rectangle wholly
// outside the window does not give an empty range; clamping assigns it to the nearest edge
// sectors, both when a view is registered and when it is removed.
void CSectorMap::getSectorRange(const CRectD& rect, std::int32_t& firstColumn, std::int32_t& lastColumn,
                                std::int32_t& firstRow, std::int32_t& lastRow) const
{
    // With last below first, the callers' loops do not run and inRange is false for each sector,
    // so they need no case of their own for an empty rectangle.
    if (rect.isEmpty() || m_columns <= 0 || m_rows <= 0) {
        firstColumn = 0;
        lastColumn = -1;
        firstRow = 0;
        lastRow = -1;
        return;
    }
    firstColumn = clampIndex(toInt(std::floor(rect.x)) / m_sectorWidth, m_columns);
    lastColumn = clampIndex((toInt(std::ceil(rect.x + rect.width)) - 1) / m_sectorWidth, m_columns);
    firstRow = clampIndex(toInt(std::floor(rect.y)) / m_sectorHeight, m_rows);
    lastRow = clampIndex((toInt(std::ceil(rect.y + rect.height)) - 1) / m_sectorHeight, m_rows);
}

// Has three outcomes. If the grid stays the same, sectors and registrations stay too, and only the
// last column and row may get a new used size. If only the number of columns or rows changes,
// sectors are kept with their bitmaps where both grids have a position. If the sector size
// changes, all sectors are replaced. In the last two cases the registrations are built anew from
// root.
void CSectorMap::build(CView* root, double width, double height, double scale)
{
    if (!std::isfinite(scale) || scale <= 0.0) {
        scale = 1.0;
    }
    m_scale = scale;
    double scaled = roundHalfAwayFromZero(100.0 * scale);
    // Also catches an infinity from the multiplication, so the cast below stays in range.
    if (!(scaled < 1.0e6)) {
        scaled = 1.0e6;
    }
    // The step is the scale in percent, shortened where possible: 1.25 gives 125, 1.5 gives 150
    // and then 15, 2 gives 200 and then 2. That many pixels are 100, 10 and 1 unscaled units, so
    // sector sides rounded up to the step put the sector borders on whole units for such scales.
    std::int32_t m = static_cast<std::int32_t>(scaled);
    if (m % 100 == 0) {
        m /= 100;
    } else if (m % 10 == 0) {
        m /= 10;
    }
    // A scale below 0.005 rounds to a step of 0, which would divide by zero.
    if (m < 1) {
        m = 1;
    }

    // The limits are applied while the value is still a double, because casting one beyond the int
    // range is undefined. NaN and infinity become 1.
    auto side = [](double v) {
        const double r = std::isfinite(v) ? roundHalfAwayFromZero(v) : 1.0;
        return r < 1.0 ? 1 : (r > kMaxSide ? kMaxSide : static_cast<std::int32_t>(r));
    };
    const std::int32_t W = side(width);
    const std::int32_t H = side(height);
    // The unrounded size for the dirty rectangle, within the same limits.
    const double dirtyWidth = std::isfinite(width) ? std::fmin(std::fmax(width, 1.0), kMaxSide) : W;
    const double dirtyHeight = std::isfinite(height) ? std::fmin(std::fmax(height, 1.0), kMaxSide) : H;

    // The long side of a sector follows the long side of the window, and a square window counts as
    // wide. At step 1, going from 800 x 600 to 600 x 800 therefore swaps the sides and replaces
    // all sectors.
    std::int32_t sw = 240;
    std::int32_t sh = 144;
    if (W < H) {
        sw = 144;
        sh = 240;
    }
    sw = roundUpTo(sw, m);
    sh = roundUpTo(sh, m);
    // Division rounded up, so a partly used sector counts: 800 px in sectors of 240 make 1039 /
    // 240 = 4 columns, the last one with 80 px in use.
    const std::int32_t columns = (W + sw - 1) / sw;
    const std::int32_t rows = (H + sh - 1) / sh;

    // Kept because the members are overwritten below, while the old array can only be indexed with
    // the old column count.
    const std::int32_t oldWidth = m_sectorWidth;
    const std::int32_t oldHeight = m_sectorHeight;
    const std::int32_t oldColumns = m_columns;
    const std::int32_t oldRows = m_rows;
    m_scaleStep = m;
    m_windowExtent = CIntRect{0, 0, roundUpTo(W, m), roundUpTo(H, m)};

    if (sw == oldWidth && sh == oldHeight && columns == oldColumns && rows == oldRows) {
        if (columns * rows == 0) {
            return;
        }
        // Only the last column can differ, since the others are used in full. Growing from 800 to
        // 850 px keeps 4 columns of 240 and changes the last width from 80 to 130. Its caches are
        // dropped because they were made for the old used size.
        const std::int32_t lastWidth = W - sw * (columns - 1);
        if (sectorAt(columns - 1, 0)->extent.width != lastWidth) {
            for (std::int32_t r = 0; r < rows; ++r) {
                CSector* s = sectorAt(columns - 1, r);
                s->extent.width = lastWidth;
                s->cachedViews.clear();
                if (s->extent.width > 0 && s->extent.height > 0) {
                    unite(m_dirtyRect, CRectD{double(s->x), double(s->y), double(s->extent.width),
                                              double(s->extent.height)});
                }
                flagDirty(s);
            }
        }
        // Runs after the width step, so the rectangles added here already have the new width. The
        // corner sector may go through both loops, which does no more than clear and flag it
        // twice.
        const std::int32_t lastHeight = H - sh * (rows - 1);
        if (sectorAt(columns - 1, rows - 1)->extent.height != lastHeight) {
            for (std::int32_t c = 0; c < columns; ++c) {
                CSector* s = sectorAt(c, rows - 1);
                s->extent.height = lastHeight;
                s->cachedViews.clear();
                if (s->extent.width > 0 && s->extent.height > 0) {
                    unite(m_dirtyRect, CRectD{double(s->x), double(s->y), double(s->extent.width),
                                              double(s->extent.height)});
                }
                flagDirty(s);
            }
        }
        const CSector* first = m_sectors[0];
        // The first sector can speak for all, because scale and step are set on all sectors
        // together.
        if (first->bitmap.scale() != m_scale || first->bitmap.scaleStep() != m_scaleStep) {
            for (CSector* s : m_sectors) {
                s->bitmap.setScale(m_scale);
                s->bitmap.setScaleStep(m_scaleStep);
            }
        }
        return;
    }

    // New grid. Old sectors of the same nominal size are reused at their own column and row.
    CArray<CSector*, 16> old(m_sectors);
    // A bitmap of another size cannot be reused. Emptying the old list sends each position below
    // to the branch that makes a new sector.
    if (sw != oldWidth || sh != oldHeight) {
        destroySectors(old);
    }
    // Size and counts must be in place before the loops, because registerViewTree finds a view's
    // sectors through getSectorRange, which reads them.
    m_sectorWidth = sw;
    m_sectorHeight = sh;
    m_columns = columns;
    m_rows = rows;
    m_dirtyRect = CRectD{0.0, 0.0, dirtyWidth, dirtyHeight};
    // Keys flagged for the old grid may name positions that no longer exist.
    m_dirtySectors.clear();
    // The array may still hold pointers to sectors destroyed above. The loops write each entry
    // before anything reads it.
    m_sectors.setCount(columns * rows);
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t c = 0; c < columns; ++c) {
            CSector* s = nullptr;
            if (!old.isEmpty() && c < oldColumns && r < oldRows) {
                s = old[r * oldColumns + c];
                // Taking the entry out hands the sector to the new grid. From 4 x 3 to 5 x 2
                // sectors, 8 move over, 2 are made and the 4 left in the old list are deleted at
                // the end.
                old[r * oldColumns + c] = nullptr;
            }
            if (s == nullptr) {
                s = new CSector();
                s->nominalWidth = sw;
                s->nominalHeight = sh;
                // A failed resize is logged and not passed on. The sector still joins the grid,
                // because sectorAt expects an entry at each position.
                if (CError* err = s->bitmap.resize(sw, sh, true)) {
                    logErrors(err);
                    freeError(err);
                }
            }
            m_sectors[r * columns + c] = s;
            s->column = c;
            s->row = r;
            s->extent = CIntRect{0, 0, c == columns - 1 ? W - c * sw : sw, r == rows - 1 ? H - r * sh : sh};
            s->x = c * sw;
            s->y = r * sh;
            s->width = sw;
            s->height = sh;
            s->bitmap.setScale(m_scale);
            s->bitmap.setScaleStep(m);
            s->bitmap.setCoveredArea(CIntRect{s->x, s->y, sw, sh});
            // A reused sector still has the old registrations. They must go first, since
            // registerViewTree adds without looking for duplicates.
            s->cachedViews.clear();
            s->views.clear();
            if (root != nullptr) {
                registerViewTree(s, root);
            }
            flagDirty(s);
        }
    }
    // What is left of the old grid lies outside the new one.
    destroySectors(old);
}

// Walks the tree once per sector, parents before children. Within a z-index the group thus follows
// tree order, and hitTest, which reads groups from the end, meets a child before its parent.
void CSectorMap::registerViewTree(CSector* sector, CView* view)
{
    const CViewArea* area = view->getArea();
    if (area != nullptr && area->isShown() && !area->clipRect().isEmpty()) {
        std::int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
        getSectorRange(area->clipRect(), c0, c1, r0, r1);
        if (inRange(sector, c0, c1, r0, r1)) {
            sector->views.findOrInsert(view->getZIndex())->value.add(view);
        }
    }
    // A hidden view misses only its own entry and its children are still visited, but a child
    // without a parent placement is skipped with its whole subtree.
    for (CObject* child : view->getChildren()) {
        auto* childView = dynamic_cast<CView*>(child);
        if (childView != nullptr && childView->getParentPlacement() != nullptr) {
            registerViewTree(sector, childView);
        }
    }
}

// Sectors in both ranges keep the registration and its place in the group's order. With 240 px
// columns, a view moving from x 0..300 to 300..600 goes from columns 0 and 1 to 1 and 2: column 2
// gains it, column 0 loses it, column 1 keeps it.
void CSectorMap::addView(CView* view, const CRectD& oldRect, const CRectD& newRect)
{
    unite(m_dirtyRect, oldRect);
    unite(m_dirtyRect, newRect);
    std::int32_t oc0 = 0, oc1 = -1, or0 = 0, or1 = -1;
    std::int32_t nc0 = 0, nc1 = -1, nr0 = 0, nr1 = -1;
    getSectorRange(oldRect, oc0, oc1, or0, or1);
    getSectorRange(newRect, nc0, nc1, nr0, nr1);
    const std::int32_t z = view->getZIndex();
    for (std::int32_t r = nr0; r <= nr1; ++r) {
        for (std::int32_t c = nc0; c <= nc1; ++c) {
            CSector* s = sectorAt(c, r);
            if (inRange(s, oc0, oc1, or0, or1)) {
                continue;
            }
            unite(s->dirtyRect, newRect);
            CSector::CViewGroup& group = s->views.findOrInsert(z)->value;
            // The view may already be here, for example through build, which registers the tree by
            // its current areas. A second entry would outlive removeFrom, which takes out one.
            bool present = false;
            for (const CView* v : group) {
                present = present || v == view;
            }
            if (!present) {
                group.add(view);
            }
            flagDirty(s);
        }
    }
    for (std::int32_t r = or0; r <= or1; ++r) {
        for (std::int32_t c = oc0; c <= oc1; ++c) {
            CSector* s = sectorAt(c, r);
            unite(s->dirtyRect, oldRect);
            flagDirty(s);
            if (inRange(s, nc0, nc1, nr0, nr1)) {
                continue;
            }
            auto* group = s->views.find(z);
            if (group == nullptr) {
                continue;
            }
            // The cache is one picture of several views, so a single view cannot be taken out of
            // it and the whole cache goes.
            if (!view->isDynamic() && listed(s->cachedViews, view)) {
                s->cachedViews.clear();
            }
            removeFrom(group->value, view);
        }
    }
}

// Adds nothing to the dirty rectangles of the window or the sectors, unlike invalidateRect.
void CSectorMap::invalidateView(const CRectD& rect, CView* view)
{
    std::int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
    getSectorRange(rect, c0, c1, r0, r1);
    for (std::int32_t c = c0; c <= c1; ++c) {
        for (std::int32_t r = r0; r <= r1; ++r) {
            CSector* s = sectorAt(c, r);
            if (listed(s->cachedViews, view)) {
                s->cachedViews.clear();
            }
            flagDirty(s);
        }
    }
}

void CSectorMap::removeViewAt(CView* view, const CRectD& rect)
{
    unite(m_dirtyRect, rect);
    if (rect.isEmpty() || m_columns <= 0 || m_rows <= 0) {
        return;
    }
    std::int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
    getSectorRange(rect, c0, c1, r0, r1);
    // This must be the z-index the view was registered under. With another one its entry is not
    // found and the pointer stays in the sector.
    const std::int32_t z = view->getZIndex();
    for (std::int32_t c = c0; c <= c1; ++c) {
        for (std::int32_t r = r0; r <= r1; ++r) {
            CSector* s = sectorAt(c, r);
            auto* group = s->views.find(z);
            // Without a group at this z-index the view cannot be registered here, so the sector is
            // not flagged. Where the group exists, the sector is flagged even if the view is not
            // in it.
            if (group == nullptr) {
                continue;
            }
            if (!view->isDynamic() && listed(s->cachedViews, view)) {
                s->cachedViews.clear();
            } else {
                unite(s->dirtyRect, rect);
            }
            flagDirty(s);
            removeFrom(group->value, view);
        }
    }
}

void CSectorMap::invalidateRect(const CRectD& rect, CView* view)
{
    if (rect.isEmpty()) {
        return;
    }
    // Recorded even before there is a grid. The first build then sets this rectangle to the whole
    // window.
    unite(m_dirtyRect, rect);
    if (m_columns <= 0 || m_rows <= 0) {
        return;
    }
    std::int32_t c0 = 0, c1 = -1, r0 = 0, r1 = -1;
    getSectorRange(rect, c0, c1, r0, r1);
    for (std::int32_t c = c0; c <= c1; ++c) {
        for (std::int32_t r = r0; r <= r1; ++r) {
            CSector* s = sectorAt(c, r);
            // A request from a dynamic view, or from a static one that is not in the cache, leaves
            // the cache standing.
            if (!view->isDynamic() && listed(s->cachedViews, view)) {
                s->cachedViews.clear();
            }
            unite(s->dirtyRect, rect);
            flagDirty(s);
        }
    }
}

bool CSectorMap::isViewCached(const CSector* sector, const CView* view) const
{
    return !view->isDynamic() && listed(sector->cachedViews, view);
}

// Looks at one sector only, from the highest z-index down and within a group from the last
// registered view to the first, and returns the first view that passes all tests.
CView* CSectorMap::hitTest(bool hintMode, bool skipClickThrough, double x, double y) const
{
    if (!std::isfinite(x) || !std::isfinite(y) || m_columns <= 0 || m_rows <= 0) {
        return nullptr;
    }
    // The rounded point only picks the sector. The clip test below uses the unrounded one.
    const double rx = roundHalfAwayFromZero(x);
    const double ry = roundHalfAwayFromZero(y);
    if (rx < 0.0 || ry < 0.0) {
        return nullptr;
    }
    const std::int32_t column = toInt(rx) / m_sectorWidth;
    const std::int32_t row = toInt(ry) / m_sectorHeight;
    // A point beyond the window but within the nominal size of the last sector gets through; there
    // the views' clip rectangles decide.
    if (column >= m_columns || row >= m_rows) {
        return nullptr;
    }
    const CSector* sector = sectorAt(column, row);
    for (auto* group = sector->views.last(); group != nullptr; group = CMap<std::int32_t, CSector::CViewGroup>::prev(group)) {
        for (std::int32_t i = group->value.count() - 1; i >= 0; --i) {
            CView* view = group->value[i];
            const CViewArea* area = view->getArea();
            if (area == nullptr || !area->isShown()) {
                continue;
            }
            const double o = view->getEffectiveOpacity();
            // Only an opacity of exactly 0 lets the point through to the views below; at 0.01 a
            // view is still hit.
            if (!std::isfinite(o) || o == 0.0) {
                continue;
            }
            // A decorative view counts only in hint mode and only with a hint of its own; one on a
            // parent is not enough.
            if (view->isDecorative() && !(hintMode && !view->getAttrString("hint").isEmpty())) {
                continue;
            }
            if (skipClickThrough && view->isClickThrough()) {
                continue;
            }
            const CRectD& clip = area->clipRect();
            // Left and top edges belong to the view, right and bottom do not. Of two views that
            // meet at x 100, only the right one contains that point.
            if (!(clip.x <= x && x < clip.x + clip.width && clip.y <= y && y < clip.y + clip.height)) {
                continue;
            }
            if (!hintMode) {
                return view;
            }
            // If nobody up the chain has a hint, the search goes on with the next view below, so
            // the hint may come from a covered view.
            for (CView* v = view; v != nullptr; v = v->getParentView()) {
                if (!v->getAttrString("hint").isEmpty()) {
                    return v;
                }
            }
        }
    }
    return nullptr;
}

} // namespace kep
