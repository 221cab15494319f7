#pragma once
// A view's layout area: its block of cells in the window's layout network, the layout settings of
// the placement attributes, the kinds of its size programs and the rectangles last applied to the
// view. Areas form a tree beside the view tree; the root area (that of a window's root view) owns
// the window's network and scale record.
//
// Units: px are pixels of the window's bitmap (every rectangle and every length cell); pt are px
// divided by the window scale. A length set through setCellScaled is held in pt and follows the
// window scale by itself.
//
// Setters never lay anything out: they change cells (which queues the owning areas for apply) or
// queue rebuild work; the layout pass does the rest.
//
// Main thread only, like the network; nothing is locked. Areas are destroyed children first.

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "UI/CExprNetwork.h"
#include "UI/CExprProgram.h"
#include "UI/CInlineRow.h"
#include "UI/CRectD.h"

#include <cstdint>

namespace kep {

struct CError;
class CViewAreaUpdateHandler;

// The scales of one window, written by the window renderer whenever they change.
struct CWindowScale {
    double pixelScale = 1.0;     // device pixels per point
    double pixelScaleInv = 1.0;  // 1 / pixelScale
    double windowScale = 1.0;    // UI scale x device pixel scale
    double windowScaleInv = 1.0; // 1 / windowScale

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }
};

class CViewArea : public CCheckedObject {
public:
    // The cells of an area; 25 to 30 exist only when the area is scrollable.
    enum Cell : std::int32_t {
        clipX = 0,            // box of the area on the window (px), set by the parent's layout
        clipY,
        clipWidth,            // width program (setWidth family)
        clipHeight,
        innerBorderBottom,    // room between the area's box and its children
        innerBorderLeft,
        innerBorderRight,
        innerBorderTop,
        outerBorderBottom,    // room around the area's box inside its slot
        outerBorderLeft,
        outerBorderRight,
        outerBorderTop,
        flowChildCount,       // shown children placed inline, full, top, bottom, left or right
        compactWidth,         // content size
        compactHeight,
        minWidth,
        minHeight,
        maxWidth,
        maxHeight,
        placeX,               // slot given by the parent's layout
        placeY,
        placeWidth,
        placeHeight,
        availWidth,           // base of full, balanced and relative sizes
        availHeight,
        offsetX,              // share of the content scrolled out at the left / top
        offsetY,
        ratioX,               // visible share of the content
        ratioY,
        scrollerWidth,        // room of the scroll bars
        scrollerHeight,
    };
    static constexpr std::int32_t kCellCount = 25;
    static constexpr std::int32_t kScrollableCellCount = 31;

    // Placement kinds.
    enum Placement : std::int32_t {
        placementNone = 0,
        placementInline = 1,
        placementFull = 2,
        placementTop = 3,
        placementBottom = 4,
        placementLeft = 5,
        placementRight = 6,
        placementOverlay = 7,
        placementWindowOverlay = 8,
        placementMatch = 9,
        placementScrollerH = 10,
        placementScrollerV = 11,
        placementScrollerP = 12,
    };

    // Kinds of the size programs (widthMode and its twins).
    enum SizeMode : std::int32_t {
        sizeNone = 0,
        sizeBalanced = 1,
        sizeCompact = 2,
        sizeCompactFraction = 3,
        sizeFull = 4,
        sizeAbsolute = 5,
        sizeRelative = 6,
    };

    // A child area joins parent (queueing its rebuild) and shares its window; without a parent the
    // area is a window's root and creates the network and the scale record.
    CViewArea(CViewAreaUpdateHandler* owner, CViewArea* parent, bool scrollable);
    // Leaves the queues and the parent, frees the cells; the root also destroys the network and
    // the scale record.
    ~CViewArea() override;
    CViewArea(const CViewArea&) = delete;
    CViewArea& operator=(const CViewArea&) = delete;

    // Root area only: the window scale and the device pixel scale for every program.
    void setScale(double windowScale, double pixelScale);

    // Lengths through setCellScaled (rounded to whole px, following the scale).
    void setInnerBorderBottom(double pt);
    void setInnerBorderLeft(double pt);
    void setInnerBorderRight(double pt);
    void setInnerBorderTop(double pt);
    void setOuterBorderBottom(double px);
    void setOuterBorderLeft(double px);
    void setOuterBorderRight(double px);
    void setOuterBorderTop(double px);
    // A fixed content size (negative as 0); turns the automatic compact size off.
    void setCompactWidth(double px);
    void setCompactHeight(double px);
    void setMinWidth(double px);
    void setMinHeight(double px);
    void setMaxWidth(double px);
    void setMaxHeight(double px);
    // Scrollable areas only.
    void setScrollerWidth(double px);
    void setScrollerHeight(double px);
    // Scrollable areas only; a value that is not finite is ignored.
    void setOffsetX(double offset);
    void setOffsetY(double offset);
    // Scrollable areas only: max(ratio, minimum ratio); a value that is not finite is ignored.
    void setRatioX(double ratio);
    void setRatioY(double ratio);

    // Size programs of clipWidth / clipHeight.
    void setWidthBalanced();
    void setHeightBalanced();
    void setWidthCompact();
    void setHeightCompact();
    // f x the larger of the parent's compact size (the root: its own) and the room left in the
    // slot; rounded only when f is 1.
    void setWidthCompactFraction(double f);
    void setHeightCompactFraction(double f);
    void setWidthFull();
    void setHeightFull();
    // A fixed px length following the scale; on the root it is also written at once into
    // clipRect's width / height.
    void setWidth(double px);
    void setHeight(double px);
    void setWidthRelative(double f);
    void setHeightRelative(double f);
    // Bound programs.
    void setMinWidthBalanced();
    void setMinHeightBalanced();
    void setMinWidthCompact();
    void setMinHeightCompact();
    void setMinWidthRelative(double f);
    void setMinHeightRelative(double f);
    void setMaxWidthRelative(double f);
    void setMaxHeightRelative(double f);

    // Kind 0-12; ignored on the root. Scroller kinds under a parent that does not scroll are logged
    // and become inline (the area stays marked as in a scroller).
    void setPlacement(std::int32_t kind);
    // The area that a match placement follows (null for none).
    void setMatchArea(CViewArea* target);
    void setAlignmentH(std::int32_t alignment);
    void setAlignmentV(std::int32_t alignment);
    void setInlineAlignmentH(std::int32_t alignment);
    void setInlineAlignmentV(std::int32_t alignment);
    void setInlineVertical(bool flag);
    void setNewInlineRow(bool flag);
    // Limited to 0.0001 .. 1; the ratio itself changes only with the next setRatioX / Y.
    void setMinRatioX(double ratio);
    void setMinRatioY(double ratio);
    // Areas with a parent only: own visibility, then updateShown.
    void setVisible(bool flag);
    // shown = visible and the parent shown; on a change the subtree follows and the parent's rebuild
    // is queued.
    void updateShown();
    // Spreads in px (stored in pt); getters give px at the current scale, not rounded.
    void setSpreadBottom(double px);
    void setSpreadLeft(double px);
    void setSpreadRight(double px);
    void setSpreadTop(double px);
    double getSpreadBottom() const noexcept;
    double getSpreadLeft() const noexcept;
    double getSpreadRight() const noexcept;
    double getSpreadTop() const noexcept;
    // Insets (pt) from the clip area to the part drawn fully opaque; queues nothing.
    void setOpaqueBorder(bool flag, double left, double top, double right, double bottom);
    // Shrinks rect (px) by the opaque border at the current window scale.
    void applyOpaqueBorder(CRectD& rect) const noexcept;
    // How the applied rectangles are clipped by the ancestors; forces the next apply.
    void setUnclipLevel(std::int32_t level);
    // Sets the force flag and queues the area, so the next layout pass hands its geometry to the
    // owner even when it did not change.
    void requestApply();
    // Five lines of the area's layout to the log, each starting with prefix.
    void debugDump(const CString& prefix) const;
    // Leaves the apply list being drained that holds the area.
    void detachFromApplyDrain() noexcept;
    // Frees the cells of every inline row and empties the row list.
    void clearInlineRows();

    // The layout pass. Runs the window's pending layout work: rebuilds the queued areas (last
    // request first), applies the queued geometry (ancestors first), asks owners for their content
    // size, and runs again while applying or asking queued new work, at most 64 runs per call (the
    // rest waits for the next call, with one log line). Stops at the first owner failure: the list
    // being drained is dropped and the error returned with "UI/CViewArea" trace lines. Any area of
    // the window may be given.
    CError* processUpdates();
    // Gives every child new placement programs (inline rows, automatic compact size, flow count,
    // slots, positions). Cannot fail.
    void solveArea();
    // Turns the solved cells into the total and clip rectangles, clipped by the ancestors as the
    // unclip level says, and hands them to the owner when they changed (or forceApply is set); a
    // hidden area delivers one zero rectangle twice. Queues the area for redraw on success.
    CError* applyGeometry();
    // flowChildCount = shown children placed inline, full, top, bottom, left or right.
    void updateFlowChildCount();

    // Cells.
    std::int32_t cellIndex(Cell c) const noexcept { return m_cellIndex[c]; }
    double cellValue(Cell c) const noexcept { return *m_cellValue[c]; }
    std::int32_t windowScaleCell() const noexcept { return m_windowScaleCell; }
    std::int32_t pixelScaleCell() const noexcept { return m_pixelScaleCell; }
    double windowScaleValue() const noexcept { return *m_windowScaleValue; }

    // Structure.
    CExprNetwork* network() const noexcept { return m_network; }
    CWindowScale* scale() const noexcept { return m_scale; }
    CViewArea* parent() const noexcept { return m_parent; }
    CViewArea* root() const noexcept { return m_root; }
    CViewAreaUpdateHandler* owner() const noexcept { return m_owner; }
    const CArray<CViewArea*, 8>& children() const noexcept { return m_children; }
    CViewArea* matchArea() const noexcept { return m_matchArea; }
    const CArray<CInlineRow, 1>& inlineRows() const noexcept { return m_inlineRows; }

    // Settings and state.
    const CRectD& clipRect() const noexcept { return m_clipRect; }
    const CRectD& totalRect() const noexcept { return m_totalRect; }
    std::int32_t placement() const noexcept { return m_placement; }
    std::int32_t widthMode() const noexcept { return m_widthMode; }
    std::int32_t heightMode() const noexcept { return m_heightMode; }
    std::int32_t minWidthMode() const noexcept { return m_minWidthMode; }
    std::int32_t minHeightMode() const noexcept { return m_minHeightMode; }
    std::int32_t maxWidthMode() const noexcept { return m_maxWidthMode; }
    std::int32_t maxHeightMode() const noexcept { return m_maxHeightMode; }
    double minRatioX() const noexcept { return m_minRatioX; }
    double minRatioY() const noexcept { return m_minRatioY; }
    std::int32_t alignmentH() const noexcept { return m_alignmentH; }
    std::int32_t alignmentV() const noexcept { return m_alignmentV; }
    std::int32_t inlineAlignmentH() const noexcept { return m_inlineAlignmentH; }
    std::int32_t inlineAlignmentV() const noexcept { return m_inlineAlignmentV; }
    std::int32_t unclipLevel() const noexcept { return m_unclipLevel; }
    bool isScrollable() const noexcept { return m_scrollable != 0; }
    bool isAutoCompactWidth() const noexcept { return m_autoCompactWidth != 0; }
    bool isAutoCompactHeight() const noexcept { return m_autoCompactHeight != 0; }
    bool isInlineVertical() const noexcept { return m_inlineVertical != 0; }
    bool isNewInlineRow() const noexcept { return m_newInlineRow != 0; }
    bool isOpaque() const noexcept { return m_opaque != 0; }
    bool isInScroller() const noexcept { return m_inScroller != 0; }
    bool isForceApply() const noexcept { return m_forceApply != 0; }
    bool isVisible() const noexcept { return m_visible != 0; }
    bool isShown() const noexcept { return m_shown != 0; }
    // The list being drained that holds the area, per kind; null when none.
    CAreaQueue* rebuildDrain() const noexcept { return m_rebuildDrain; }
    CAreaQueue* compactDrain() const noexcept { return m_compactDrain; }
    CAreaQueue* applyDrain() const noexcept { return m_applyDrain; }

private:
    // Sets the cell from a length: 0, infinite and NaN make it the constant 0; otherwise the pt
    // amount (px divided by the window scale when inPixels) is pooled and multiplied by the
    // window-scale cell, rounded when asked.
    void setCellScaled(Cell cell, bool rounding, bool inPixels, double x);
    void setCellValue(Cell cell, double x) { m_network->setValue(m_cellIndex[cell], x); }
    // Queues the parent's / own rebuild unless it is in the rebuild list being drained.
    void queueParentRebuild();
    void queueOwnRebuild();

    // The size and bound programs of one axis.
    struct Axis;
    static const Axis kWidthAxis;
    static const Axis kHeightAxis;
    void setSizeProgram(const Axis& axis, std::int32_t kind, double value);
    void setBoundProgram(const Axis& axis, Cell target, std::int32_t kind, double f);
    void setOffset(Cell cell, double offset);
    // Index of follower in m_matchedBy, or -1.
    std::int32_t findFollower(const CViewArea* follower) const noexcept;
    void setRatio(Cell cell, double ratio, double minRatio);

    // The layout pass (runs once; again is set when it must run anew).
    CError* runPass(bool& again);
    // Drops a list being drained: the areas still in it lose their drain record.
    static void discardDrain(CAreaQueue* queue, CAreaQueue* CViewArea::*drain) noexcept;
    // The clip and total rectangles of the cells, widened by the spreads.
    void computeRects(CRectD& clip, CRectD& total) const;
    // Clips rect by the ancestors; applies first any ancestor still waiting in the apply list
    // being drained and then sets appliedAncestor.
    CError* clipByAncestors(CRectD& rect, bool& appliedAncestor);
    // Clips rect of the descendant child by parent (this).
    void clipChildRect(CRectD& rect, const CViewArea& child) const;

    // The placement programs.
    void buildInlineRows();
    void addInlineRow(std::int32_t firstChild, std::int32_t lastChild);
    void buildCompactWidthProgram();
    void buildCompactHeightProgram();
    void buildCompactProgram(bool horizontal);
    void buildContentPrograms(bool withInnerBorders);
    void resetChildPrograms();
    void placeStackedChildren();
    void placeInlineChildren();
    // Appends the offset of the block of rows across the region of size across (Lc).
    void alignRowBlock(CExprProgram& p, const CExprProgram& across, std::int32_t alignment) const;
    void placeOtherChildren();
    // The last shown child placed full, top, bottom, left or right, or null.
    const CViewArea* lastStackedChild() const noexcept;

    // Fields in the record's order.
    CArray<CViewArea*, 8> m_children;
    CExprProgram m_contentX;
    CExprProgram m_contentY;
    CExprProgram m_contentWidth;
    CExprProgram m_contentHeight;
    CExprNetwork* m_network = nullptr;
    CRectD m_clipRect;
    CArray<CInlineRow, 1> m_inlineRows;
    CViewArea* m_matchArea = nullptr;
    std::int32_t m_maxWidthMode = sizeAbsolute;
    std::int32_t m_maxHeightMode = sizeAbsolute;
    double m_minRatioX = 0.0001;
    double m_minRatioY = 0.0001;
    std::int32_t m_minWidthMode = sizeNone;
    std::int32_t m_minHeightMode = sizeNone;
    CViewAreaUpdateHandler* m_owner = nullptr;
    double m_opaqueBorder[4] = {0.0, 0.0, 0.0, 0.0}; // bottom, left, right, top (pt)
    CViewArea* m_parent = nullptr;
    std::int32_t m_placement = placementNone;
    CViewArea* m_root = nullptr;
    std::int32_t m_widthMode = sizeNone;
    std::int32_t m_heightMode = sizeNone;
    double m_spread[4] = {0.0, 0.0, 0.0, 0.0}; // bottom, left, right, top (pt)
    CRectD m_totalRect;
    std::int32_t m_unclipLevel = 0;
    std::int32_t m_cellIndex[kScrollableCellCount] = {};
    double* m_cellValue[kScrollableCellCount] = {};
    std::int32_t m_windowScaleCell = -1;
    std::int32_t m_pixelScaleCell = -1;
    double* m_windowScaleValue = nullptr;
    double* m_pixelScaleValue = nullptr;
    std::int32_t m_alignmentH = 0;
    std::int32_t m_alignmentV = 0;
    std::int32_t m_inlineAlignmentH = 0;
    std::int32_t m_inlineAlignmentV = 0;
    std::uint8_t m_scrollable = 0;
    std::uint8_t m_autoCompactWidth = 1;
    std::uint8_t m_autoCompactHeight = 1;
    std::uint8_t m_inlineVertical = 0;
    std::uint8_t m_newInlineRow = 0;
    std::uint8_t m_opaque = 0;
    std::uint8_t m_inScroller = 0;
    std::uint8_t m_forceApply = 0;
    std::uint8_t m_visible = 1;
    std::uint8_t m_shown = 1;
    CAreaQueue* m_rebuildDrain = nullptr;
    CAreaQueue* m_compactDrain = nullptr;
    CAreaQueue* m_applyDrain = nullptr;
    CWindowScale* m_scale = nullptr;
    // Areas whose match placement follows this one; they lose their target when it is destroyed.
    CArray<CViewArea*, 2> m_matchedBy;
};

} // namespace kep
