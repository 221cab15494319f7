/*
 * Lays out a tree of rectangular areas by writing each size and position as a small stack program
 * whose result lands in a cell of one expression network. The root creates that network and the
 * scale cells, and its descendants share them. Setters store cells, assign programs or queue an
 * area. processUpdates then drains three queues in order: solveArea builds the position programs
 * of an area's children, applyGeometry turns cell values into clipped rectangles for the owner,
 * and updateCompactSize lets owners measure their content again. Measuring can cause new work, so
 * the pass repeats up to a limit.
 */
#include "UI/CViewArea.h"

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/RelativeTolerance.h"
#include "Core/RoundHalfAway.h"
#include "UI/CViewAreaUpdateHandler.h"

#include <cassert>
#include <cmath>
#include <cstdio>

namespace kep {

namespace {

// A fraction counts as 1 within rounding.
bool isOne(double f) noexcept
{
    return nearlyEqual(f, 1.0);
}

// Side indexes of the spread and opaque-border records.
enum Side { sideBottom = 0, sideLeft = 1, sideRight = 2, sideTop = 3 };

using Op = CExprNetwork::Opcode;

} // namespace

// The cells and fields of one axis, so that each size program is written once for both.
struct CViewArea::Axis {
    Cell clip;
    Cell avail;
    Cell outerStart;
    Cell outerEnd;
    Cell innerStart;
    Cell innerEnd;
    Cell compact;
    Cell min;
    Cell max;
    Cell scroller;
    // These three members record which kind of program currently feeds the size, the minimum and
    // the maximum. The parent reads the size mode when it sums its children.
    std::int32_t CViewArea::*mode;
    std::int32_t CViewArea::*minMode;
    std::int32_t CViewArea::*maxMode;
    double CRectD::*size;
};

// The entries follow the member order of Axis. Most of them share the type Cell, so two swapped
// entries would still compile and silently mix up borders or bounds.
const CViewArea::Axis CViewArea::kWidthAxis{
    clipWidth,     availWidth,  outerBorderLeft,          outerBorderRight,        innerBorderLeft,
    innerBorderRight, compactWidth, minWidth,             maxWidth,                scrollerWidth,
    &CViewArea::m_widthMode, &CViewArea::m_minWidthMode, &CViewArea::m_maxWidthMode, &CRectD::width};

const CViewArea::Axis CViewArea::kHeightAxis{
    clipHeight,    availHeight, outerBorderTop,           outerBorderBottom,        innerBorderTop,
    innerBorderBottom, compactHeight, minHeight,          maxHeight,                scrollerHeight,
    &CViewArea::m_heightMode, &CViewArea::m_minHeightMode, &CViewArea::m_maxHeightMode, &CRectD::height};

// A child joins its parent's network, while an area without a parent creates one. The network must
// exist before the cells are allocated, and the scale cells must hold 1 before setCellScaled
// divides by the scale.
CViewArea::CViewArea(CViewAreaUpdateHandler* owner, CViewArea* parent, bool scrollable)
    : m_owner(owner), m_parent(parent), m_scrollable(scrollable ? 1 : 0)
{
    if (parent != nullptr) {
        // The scale pointers lead into the root object and the network belongs to it, so the root
        // has to outlive its descendants.
        m_root = parent->m_root;
        m_scale = parent->m_scale;
        m_network = parent->m_network;
        m_windowScaleCell = m_root->m_windowScaleCell;
        m_pixelScaleCell = m_root->m_pixelScaleCell;
        m_windowScaleValue = m_root->m_windowScaleValue;
        m_pixelScaleValue = m_root->m_pixelScaleValue;
        parent->m_children.add(this);
        // The network pointer is already set here, which the queueing needs. The parent must be
        // solved again because the new child has no position programs yet.
        queueParentRebuild();
        // The flag is copied once, at construction. Descendants of a scroll bar get it only if the
        // bar received its scroller placement before they were created.
        m_inScroller = parent->m_inScroller;
        m_shown = parent->m_shown;
    } else {
        // A root has no parent to place it, and setPlacement ignores it, so this placement stays.
        m_placement = placementFull;
        m_root = this;
        m_scale = new CWindowScale();
        m_network = new CExprNetwork();
        m_windowScaleCell = m_network->allocCell(this, &m_windowScaleValue);
        m_pixelScaleCell = m_network->allocCell(this, &m_pixelScaleValue);
        m_network->setValue(m_windowScaleCell, 1.0);
        m_network->setValue(m_pixelScaleCell, 1.0);
    }
    // Scroller, offset and ratio cells exist only on scrollable areas, so code that touches them
    // has to test m_scrollable first. The destructor uses the same count to free them.
    const std::int32_t cells = scrollable ? kScrollableCellCount : kCellCount;
    for (std::int32_t c = 0; c < cells; ++c) {
        m_cellIndex[c] = m_network->allocCell(this, &m_cellValue[c]);
    }
    // Size programs clamp against the maximum in every mode, so it needs a large finite value from
    // the start. Without it the clamp would have no usable upper bound.
    setCellScaled(maxWidth, true, true, 999999.0);
    setCellScaled(maxHeight, true, true, 999999.0);
    m_maxWidthMode = sizeAbsolute;
    m_maxHeightMode = sizeAbsolute;
    if (scrollable) {
        // A ratio of 1 makes the content exactly as large as the visible part, so there is nothing
        // to scroll at first.
        setCellValue(ratioX, m_minRatioX > 1.0 ? m_minRatioX : 1.0);
        setCellValue(ratioY, m_minRatioY > 1.0 ? m_minRatioY : 1.0);
    }
}

// Unlinks the area from every list that holds a raw pointer to it, then releases its cells. The
// network is needed until the last cell is freed, so the root deletes it at the very end.
CViewArea::~CViewArea()
{
    // A set drain pointer means runPass is walking a list that contains this area. Taking it out
    // here keeps that loop from reaching a destroyed object, for example when an owner callback
    // deletes areas.
    if (m_rebuildDrain != nullptr) {
        m_rebuildDrain->remove(this);
        m_rebuildDrain = nullptr;
    }
    if (m_compactDrain != nullptr) {
        m_compactDrain->remove(this);
        m_compactDrain = nullptr;
    }
    detachFromApplyDrain();
    m_network->removeFromQueues(this);

    // Areas that follow this one keep their last position and are placed anew without a target.
    for (CViewArea* follower : m_matchedBy) {
        follower->m_matchArea = nullptr;
        follower->queueParentRebuild();
    }
    if (m_matchArea != nullptr) {
        // The index is valid because setMatchArea enters this area in the target's list whenever
        // it sets m_matchArea.
        m_matchArea->m_matchedBy.removeAt(m_matchArea->findFollower(this));
        m_matchArea = nullptr;
    }

    if (m_parent != nullptr) {
        for (std::int32_t i = 0; i < m_parent->m_children.count(); ++i) {
            if (m_parent->m_children[i] == this) {
                m_parent->m_children.removeAt(i);
                break;
            }
        }
        // The siblings may have been placed relative to this area's cells, so the parent has to
        // build their programs again.
        queueParentRebuild();
    }
    // Children are destroyed first; one left behind must not point at this area.
    for (CViewArea* child : m_children) {
        child->m_parent = nullptr;
    }
    clearInlineRows();
    // This must be the same count the constructor allocated.
    const std::int32_t cells = m_scrollable ? kScrollableCellCount : kCellCount;
    for (std::int32_t c = 0; c < cells; ++c) {
        m_network->freeCell(m_cellIndex[c]);
    }
    if (m_root == this) {
        delete m_network;
        m_network = nullptr;
        delete m_scale;
        m_scale = nullptr;
    }
}

// Gives -1 when the follower is not listed. Both callers pass the result straight to removeAt, so
// they depend on the rule that an area with a match target is in that target's m_matchedBy list.
std::int32_t CViewArea::findFollower(const CViewArea* follower) const noexcept
{
    for (std::int32_t i = 0; i < m_matchedBy.count(); ++i) {
        if (m_matchedBy[i] == follower) {
            return i;
        }
    }
    return -1;
}

// An area's position programs are written by its parent's solveArea, so changes to placement,
// alignment or visibility queue the parent. If the parent already waits in the list being drained,
// it will be solved there and is not queued twice. A root does nothing.
void CViewArea::queueParentRebuild()
{
    if (m_parent != nullptr && m_parent->m_rebuildDrain == nullptr) {
        m_network->queueAreaRebuild(m_parent);
    }
}

// Used for settings that change how this area arranges its own children. runPass clears the drain
// pointer before it solves an area, so a request raised during that solve is queued for later and
// not lost.
void CViewArea::queueOwnRebuild()
{
    if (m_rebuildDrain == nullptr) {
        m_network->queueAreaRebuild(this);
    }
}

// Only the root may change the scale, because the whole tree reads the same two cells. Scaled
// programs refer to the cell itself, so they follow a new scale without being assigned again.
void CViewArea::setScale(double windowScale, double pixelScale)
{
    if (m_parent != nullptr) {
        return;
    }
    m_network->setValue(m_windowScaleCell, windowScale);
    m_network->setValue(m_pixelScaleCell, pixelScale);
}

// Keeps a length independent of the window scale: a pixel value is divided by the current scale
// and the program multiplies it by the scale cell. For example, 15 pixels set at scale 1.5 are
// stored as 10 and become 20 at scale 2.
void CViewArea::setCellScaled(Cell cell, bool rounding, bool inPixels, double x)
{
    // Zero is the same at every scale and needs no program. NaN and infinity are also stored as 0,
    // so they cannot spread through the programs that read this cell.
    if (!std::isfinite(x) || x == 0.0) {
        setCellValue(cell, 0.0);
        return;
    }
    // Values that are not in pixels are already free of the scale: 10 at scale 1.5 gives 15.
    if (inPixels) {
        x /= *m_windowScaleValue;
    }
    CExprProgram program;
    program.constant(*m_network, x).ref(m_windowScaleCell).op(Op::opMul);
    if (rounding) {
        program.op(Op::opRound);
    }
    program.assignTo(*m_network, m_cellIndex[cell]);
}

// Inner borders are passed in unscaled points, unlike the outer borders, which are passed in
// pixels at the current scale.
void CViewArea::setInnerBorderBottom(double pt)
{
    setCellScaled(innerBorderBottom, true, false, pt);
}

void CViewArea::setInnerBorderLeft(double pt)
{
    setCellScaled(innerBorderLeft, true, false, pt);
}

void CViewArea::setInnerBorderRight(double pt)
{
    setCellScaled(innerBorderRight, true, false, pt);
}

void CViewArea::setInnerBorderTop(double pt)
{
    setCellScaled(innerBorderTop, true, false, pt);
}

// The pixel value is tied to the scale in force at the time of the call and grows or shrinks with
// later scale changes.
void CViewArea::setOuterBorderBottom(double px)
{
    setCellScaled(outerBorderBottom, true, true, px);
}

void CViewArea::setOuterBorderLeft(double px)
{
    setCellScaled(outerBorderLeft, true, true, px);
}

void CViewArea::setOuterBorderRight(double px)
{
    setCellScaled(outerBorderRight, true, true, px);
}

void CViewArea::setOuterBorderTop(double px)
{
    setCellScaled(outerBorderTop, true, true, px);
}

void CViewArea::setCompactWidth(double px)
{
    // Automatic sizing has to be off, or the next solveArea would overwrite this value with one
    // computed from the children.
    m_autoCompactWidth = 0;
    // The comparison is false for NaN too, so both negative values and NaN become 0.
    setCellScaled(compactWidth, true, true, px > 0.0 ? px : 0.0);
}

void CViewArea::setCompactHeight(double px)
{
    m_autoCompactHeight = 0;
    setCellScaled(compactHeight, true, true, px > 0.0 ? px : 0.0);
}

void CViewArea::setMinWidth(double px)
{
    // Recording the absolute mode marks that the bound no longer comes from a balanced, compact or
    // relative program.
    m_minWidthMode = sizeAbsolute;
    setCellScaled(minWidth, true, true, px > 0.0 ? px : 0.0);
}

void CViewArea::setMinHeight(double px)
{
    m_minHeightMode = sizeAbsolute;
    setCellScaled(minHeight, true, true, px > 0.0 ? px : 0.0);
}

// For a practically unlimited width pass a large finite number, as the constructor does. Infinity
// ends up as 0 in setCellScaled and would limit the area to nothing.
void CViewArea::setMaxWidth(double px)
{
    m_maxWidthMode = sizeAbsolute;
    setCellScaled(maxWidth, true, true, px > 0.0 ? px : 0.0);
}

void CViewArea::setMaxHeight(double px)
{
    m_maxHeightMode = sizeAbsolute;
    setCellScaled(maxHeight, true, true, px > 0.0 ? px : 0.0);
}

void CViewArea::setScrollerWidth(double px)
{
    // Other areas have no scroller cell, so the call is ignored for them.
    if (m_scrollable) {
        setCellScaled(scrollerWidth, true, true, px);
    }
}

void CViewArea::setScrollerHeight(double px)
{
    if (m_scrollable) {
        setCellScaled(scrollerHeight, true, true, px);
    }
}

// The offset is a fraction of the whole content size, not a pixel distance: 0.25 on content 400
// wide moves it 100 to the left. It is not limited to a range here.
void CViewArea::setOffset(Cell cell, double offset)
{
    // A NaN offset would make every content rectangle of the area NaN.
    if (m_scrollable && std::isfinite(offset)) {
        setCellValue(cell, offset);
    }
}

// The ratio is the visible size divided by the content size, and it is used as a divisor. The
// floor keeps it away from zero: the lowest floor setMinRatioX and setMinRatioY accept is 0.0001.
void CViewArea::setRatio(Cell cell, double ratio, double minRatio)
{
    if (m_scrollable && std::isfinite(ratio)) {
        setCellValue(cell, ratio > minRatio ? ratio : minRatio);
    }
}

void CViewArea::setOffsetX(double offset)
{
    setOffset(offsetX, offset);
}

void CViewArea::setOffsetY(double offset)
{
    setOffset(offsetY, offset);
}

void CViewArea::setRatioX(double ratio)
{
    setRatio(ratioX, ratio, m_minRatioX);
}

void CViewArea::setRatioY(double ratio)
{
    setRatio(ratioY, ratio, m_minRatioY);
}

// The six size programs of clipWidth / clipHeight, each limited to min .. max.
void CViewArea::setSizeProgram(const Axis& axis, std::int32_t kind, double value)
{
    // Programs are written in postfix order: operands are pushed first and an operator replaces
    // them with its result. Each case leaves one value on the stack, the new clip size.
    CExprNetwork& net = *m_network;
    CExprProgram p;
    const auto ref = [&](Cell c) { p.ref(m_cellIndex[c]); };
    // Expects the computed size on the stack and pushes the two bounds above it, minimum first, as
    // opClamp's operands.
    const auto clamp = [&] {
        ref(axis.min);
        ref(axis.max);
        p.op(Op::opClamp);
    };
    // The root's compact and absolute sizes are whole multiples of the device pixel scale.
    const auto rootPixelSteps = [&] {
        if (m_parent == nullptr) {
            // Divides by the pixel scale, rounds and multiplies back. With pixel scale 2 a size of
            // 100.6 becomes 50.3, then 50, then 100.
            p.ref(m_pixelScaleCell).op(Op::opDiv).op(Op::opRound).ref(m_pixelScaleCell).op(Op::opMul);
        }
    };
    // The available size includes the area's outer borders while the clip size does not, so both
    // are taken off.
    const auto lessOuter = [&] {
        ref(axis.outerStart);
        p.op(Op::opSub);
        ref(axis.outerEnd);
        p.op(Op::opSub);
    };

    switch (kind) {
    // Splits the available size evenly among the parent's shown inline and stacked children. With
    // 300 available, three children and outer borders of 5 and 5, the size is 300 / 3 - 10 = 90.
    // The count is read from a cell, so it may change without this program being assigned again.
    case sizeBalanced:
        if (m_parent != nullptr) {
            ref(axis.avail);
            p.ref(m_parent->m_cellIndex[flowChildCount]);
            // This second push of the available size is the fallback operand of the division, for
            // when the count cannot serve as divisor.
            ref(axis.avail);
            p.op(Op::opDivOrFallback);
            lessOuter();
        } else {
            // Without a parent there is nothing to share, so the clamp alone decides and yields
            // the minimum if that is above 0.
            p.constant(net, 0.0);
        }
        clamp();
        p.op(Op::opRound);
        break;
    // Wraps the measured content: compact 100 with inner borders of 4 and 4 and a scroller of 10
    // gives 118, before the bounds apply.
    case sizeCompact:
        ref(axis.compact);
        ref(axis.innerStart);
        p.op(Op::opAdd);
        ref(axis.innerEnd);
        p.op(Op::opAdd);
        if (m_scrollable) {
            ref(axis.scroller);
            p.op(Op::opAdd);
        }
        clamp();
        rootPixelSteps();
        p.op(Op::opRound);
        break;
    case sizeCompactFraction:
        // The root has no parent's compact size: it measures against its own.
        p.ref(m_parent != nullptr ? m_parent->m_cellIndex[axis.compact] : m_cellIndex[axis.compact]);
        // Takes the larger of the compact size pushed above and the room left after the outer
        // borders, then the fraction of it. Compact 300, available 410 and borders of 5 and 5 give
        // 400, so a fraction of 0.5 yields 200.
        ref(axis.avail);
        lessOuter();
        p.op(Op::opMax);
        if (!isOne(value)) {
            p.constant(net, value).op(Op::opMul);
        }
        clamp();
        // Only the whole size is rounded. Other fractions stay unrounded in the cell.
        if (isOne(value)) {
            p.op(Op::opRound);
        }
        break;
    case sizeFull:
        ref(axis.avail);
        lessOuter();
        // computeRects subtracts the scroller again, so adding it here leaves the visible part at
        // the full available size. With 200 available, no borders and a scroller of 12, the clip
        // size is 212 and 200 stay visible.
        if (m_scrollable) {
            ref(axis.scroller);
            p.op(Op::opAdd);
        }
        clamp();
        p.op(Op::opRound);
        break;
    case sizeAbsolute: {
        // Negative, infinite and NaN sizes become 0, which the clamp may then raise to the
        // minimum.
        const double px = std::isfinite(value) && value > 0.0 ? value : 0.0;
        p.constant(net, px / *m_windowScaleValue).ref(m_windowScaleCell).op(Op::opMul);
        clamp();
        rootPixelSteps();
        p.op(Op::opRound);
        break;
    }
    case sizeRelative:
        // The fraction applies to the available size before the borders come off: half of 200 with
        // borders of 5 and 5 gives 90, not 95.
        ref(axis.avail);
        if (!isOne(value)) {
            p.constant(net, value).op(Op::opMul);
        }
        lessOuter();
        clamp();
        p.op(Op::opRound);
        break;
    default:
        // An unknown kind leaves both the recorded mode and the current program as they were.
        return;
    }
    // The parent's addInlineRow and buildCompactProgram read this mode to tell sizes that depend
    // on the container from those that do not.
    this->*axis.mode = kind;
    p.assignTo(net, m_cellIndex[axis.clip]);
}

// Builds a minimum or maximum from the container or the content. The result is neither clamped nor
// rounded here, since the size program that reads it as a bound does its own rounding.
void CViewArea::setBoundProgram(const Axis& axis, Cell target, std::int32_t kind, double f)
{
    CExprNetwork& net = *m_network;
    CExprProgram p;
    const auto ref = [&](Cell c) { p.ref(m_cellIndex[c]); };
    switch (kind) {
    case sizeBalanced:
        if (m_parent != nullptr) {
            ref(axis.avail);
            p.ref(m_parent->m_cellIndex[flowChildCount]);
            ref(axis.avail);
            p.op(Op::opDivOrFallback);
            ref(axis.outerStart);
            p.op(Op::opSub);
            ref(axis.outerEnd);
            p.op(Op::opSub);
        }
        break;
    // Uses the same sum as the compact size, so as a minimum it keeps the area from becoming
    // smaller than its content, inner borders and scroller.
    case sizeCompact:
        ref(axis.compact);
        ref(axis.innerStart);
        p.op(Op::opAdd);
        ref(axis.innerEnd);
        p.op(Op::opAdd);
        if (m_scrollable) {
            ref(axis.scroller);
            p.op(Op::opAdd);
        }
        break;
    case sizeRelative: {
        // Unlike a relative size, a relative bound is limited to 0 .. 1, and NaN counts as 0.
        const double g = f > 0.0 ? (f < 1.0 ? f : 1.0) : 0.0;
        ref(axis.avail);
        p.constant(net, g).op(Op::opMul);
        ref(axis.outerStart);
        p.op(Op::opSub);
        ref(axis.outerEnd);
        p.op(Op::opSub);
        break;
    }
    default:
        return;
    }
    // The target must be one of this axis's two bounds, because a cell other than the minimum is
    // recorded as the maximum.
    this->*(target == axis.min ? axis.minMode : axis.maxMode) = kind;
    p.assignTo(net, m_cellIndex[target]);
}

// The value argument has no effect for balanced, compact and full sizes, hence the zeros in these
// calls.
void CViewArea::setWidthBalanced()
{
    setSizeProgram(kWidthAxis, sizeBalanced, 0.0);
}

void CViewArea::setHeightBalanced()
{
    setSizeProgram(kHeightAxis, sizeBalanced, 0.0);
}

void CViewArea::setWidthCompact()
{
    setSizeProgram(kWidthAxis, sizeCompact, 0.0);
}

void CViewArea::setHeightCompact()
{
    setSizeProgram(kHeightAxis, sizeCompact, 0.0);
}

void CViewArea::setWidthCompactFraction(double f)
{
    setSizeProgram(kWidthAxis, sizeCompactFraction, f);
}

void CViewArea::setHeightCompactFraction(double f)
{
    setSizeProgram(kHeightAxis, sizeCompactFraction, f);
}

void CViewArea::setWidthFull()
{
    setSizeProgram(kWidthAxis, sizeFull, 0.0);
}

void CViewArea::setHeightFull()
{
    setSizeProgram(kHeightAxis, sizeFull, 0.0);
}

void CViewArea::setWidth(double px)
{
    if (m_parent == nullptr) {
        // Code that reads the root's clip rectangle, such as clipByAncestors, sees the new width
        // before the next pass. The raw number stays there until applyGeometry stores the clamped
        // and rounded result.
        m_clipRect.width = px;
    }
    setSizeProgram(kWidthAxis, sizeAbsolute, px);
}

void CViewArea::setHeight(double px)
{
    if (m_parent == nullptr) {
        m_clipRect.height = px;
    }
    setSizeProgram(kHeightAxis, sizeAbsolute, px);
}

// The fraction is not limited, so a value above 1 may exceed the available size, up to the
// maximum.
void CViewArea::setWidthRelative(double f)
{
    setSizeProgram(kWidthAxis, sizeRelative, f);
}

void CViewArea::setHeightRelative(double f)
{
    setSizeProgram(kHeightAxis, sizeRelative, f);
}

// The bound setters name the axis and the cell separately. The cell has to belong to that axis, or
// the program would measure one direction and limit the other.
void CViewArea::setMinWidthBalanced()
{
    setBoundProgram(kWidthAxis, minWidth, sizeBalanced, 0.0);
}

void CViewArea::setMinHeightBalanced()
{
    setBoundProgram(kHeightAxis, minHeight, sizeBalanced, 0.0);
}

void CViewArea::setMinWidthCompact()
{
    setBoundProgram(kWidthAxis, minWidth, sizeCompact, 0.0);
}

void CViewArea::setMinHeightCompact()
{
    setBoundProgram(kHeightAxis, minHeight, sizeCompact, 0.0);
}

void CViewArea::setMinWidthRelative(double f)
{
    setBoundProgram(kWidthAxis, minWidth, sizeRelative, f);
}

void CViewArea::setMinHeightRelative(double f)
{
    setBoundProgram(kHeightAxis, minHeight, sizeRelative, f);
}

void CViewArea::setMaxWidthRelative(double f)
{
    setBoundProgram(kWidthAxis, maxWidth, sizeRelative, f);
}

void CViewArea::setMaxHeightRelative(double f)
{
    setBoundProgram(kHeightAxis, maxHeight, sizeRelative, f);
}

// Stores the placement and leaves the positions to the parent's next solve. A root is not placed
// by anyone, so the call has no effect on it.
void CViewArea::setPlacement(std::int32_t kind)
{
    if (m_parent == nullptr) {
        return;
    }
    m_placement = kind;
    // The range test relies on the scroller placements being consecutive enum values. The flag
    // lets clipChildRect show the area in the strip reserved for scroll bars.
    if (kind >= placementScrollerH && kind <= placementScrollerP) {
        m_inScroller = 1;
        if (!m_parent->m_scrollable) {
            char line[96];
            std::snprintf(line, sizeof line, "Invalid placement %d, parent view does not support scrolling", kind);
            consolePrint(line, true);
            // The parent has no scroller cells to make room for a bar, so the area joins the
            // inline flow.
            m_placement = placementInline;
        }
    }
    if (kind == placementFull) {
        // A full area stops deriving its compact width from its children. The automatic height is
        // left alone.
        m_autoCompactWidth = 0;
    }
    queueParentRebuild();
}

// Links both directions: the follower keeps the target, and the target lists the follower so that
// its destructor can clear the pointer. A null target only removes the link.
void CViewArea::setMatchArea(CViewArea* target)
{
    // Returning early also keeps the same follower from being entered twice in the target's list.
    if (target == m_matchArea) {
        return;
    }
    if (m_matchArea != nullptr) {
        m_matchArea->m_matchedBy.removeAt(m_matchArea->findFollower(this));
    }
    m_matchArea = target;
    if (target != nullptr) {
        target->m_matchedBy.add(this);
    }
    // Under another placement the target has no influence on the layout. A later setPlacement
    // queues the rebuild that reads it.
    if (m_placement == placementMatch) {
        queueParentRebuild();
    }
}

// A negative alignment means the start edge, 0 the centre and a positive one the end edge, as
// addAlignment applies it. The parent writes the alignment into the child's program, so the parent
// is the one to rebuild.
void CViewArea::setAlignmentH(std::int32_t alignment)
{
    if (alignment != m_alignmentH) {
        m_alignmentH = alignment;
        queueParentRebuild();
    }
}

void CViewArea::setAlignmentV(std::int32_t alignment)
{
    if (alignment != m_alignmentV) {
        m_alignmentV = alignment;
        queueParentRebuild();
    }
}

// Aligns this area's inline children as a group, so the area itself is solved again and not its
// parent.
void CViewArea::setInlineAlignmentH(std::int32_t alignment)
{
    m_inlineAlignmentH = alignment;
    queueOwnRebuild();
}

void CViewArea::setInlineAlignmentV(std::int32_t alignment)
{
    m_inlineAlignmentV = alignment;
    queueOwnRebuild();
}

void CViewArea::setInlineVertical(bool flag)
{
    m_inlineVertical = flag ? 1 : 0;
    queueOwnRebuild();
}

// The break is read by the parent's buildInlineRows. It takes effect even while this child is
// hidden, because it then passes to the next shown inline child.
void CViewArea::setNewInlineRow(bool flag)
{
    m_newInlineRow = flag ? 1 : 0;
    queueParentRebuild();
}

namespace {

// Limited to 0.0001 .. 1; NaN gives the lower limit.
double limitRatio(double ratio) noexcept
{
    return ratio > 0.0001 ? (ratio < 1.0 ? ratio : 1.0) : 0.0001;
}

} // namespace

// Affects later setRatioX calls only; a ratio already stored in the cell is not limited again.
void CViewArea::setMinRatioX(double ratio)
{
    m_minRatioX = limitRatio(ratio);
}

void CViewArea::setMinRatioY(double ratio)
{
    m_minRatioY = limitRatio(ratio);
}

void CViewArea::setVisible(bool flag)
{
    if (m_parent == nullptr) {
        return;
    }
    m_visible = flag ? 1 : 0;
    updateShown();
}

// An area is shown when it is visible itself and its parent is shown. The walk stops where the
// state does not change, since the descendants depend on nothing else that changed above them.
void CViewArea::updateShown()
{
    const std::uint8_t s = (m_parent == nullptr || m_parent->m_shown != 0) ? m_visible : 0;
    if (s == m_shown) {
        return;
    }
    // The new state must be stored before the recursion, because each child reads it through
    // m_parent.
    m_shown = s;
    for (std::int32_t i = 0; i < m_children.count(); ++i) {
        m_children[i]->updateShown();
    }
    // The parent solves again so that siblings close the gap or make room. That solve also queues
    // this area for apply, which is how its owner hears of being hidden.
    queueParentRebuild();
}

void CViewArea::setSpreadBottom(double px)
{
    // Stored without the scale, so 6 pixels at scale 1.5 are kept as 4 and count as 8 at scale 2.
    // The spread is not a network cell and does not affect layout, so the area has to be queued
    // for apply explicitly.
    m_spread[sideBottom] = px / *m_windowScaleValue;
    m_network->queueApply(this);
}

void CViewArea::setSpreadLeft(double px)
{
    m_spread[sideLeft] = px / *m_windowScaleValue;
    m_network->queueApply(this);
}

void CViewArea::setSpreadRight(double px)
{
    m_spread[sideRight] = px / *m_windowScaleValue;
    m_network->queueApply(this);
}

void CViewArea::setSpreadTop(double px)
{
    m_spread[sideTop] = px / *m_windowScaleValue;
    m_network->queueApply(this);
}

double CViewArea::getSpreadBottom() const noexcept
{
    // Converts back with the scale of the moment, so after a scale change the result differs from
    // the pixel value that was set.
    return m_spread[sideBottom] * *m_windowScaleValue;
}

double CViewArea::getSpreadLeft() const noexcept
{
    return m_spread[sideLeft] * *m_windowScaleValue;
}

double CViewArea::getSpreadRight() const noexcept
{
    return m_spread[sideRight] * *m_windowScaleValue;
}

double CViewArea::getSpreadTop() const noexcept
{
    return m_spread[sideTop] * *m_windowScaleValue;
}

// Here the values are taken as unscaled lengths, in contrast to the spread setters. Nothing is
// queued, as they are used only when applyOpaqueBorder is called.
void CViewArea::setOpaqueBorder(bool flag, double left, double top, double right, double bottom)
{
    m_opaque = flag ? 1 : 0;
    // The storage order bottom, left, right, top differs from the parameter order, so use the side
    // names and not positions.
    m_opaqueBorder[sideBottom] = bottom;
    m_opaqueBorder[sideLeft] = left;
    m_opaqueBorder[sideRight] = right;
    m_opaqueBorder[sideTop] = top;
}

// Shrinks the rectangle by the scaled borders. With left 2, right 3 and scale 2, x grows by 4 and
// the width drops by 10. The result is not limited, so borders wider than the rectangle give a
// negative size.
void CViewArea::applyOpaqueBorder(CRectD& rect) const noexcept
{
    const double s = *m_windowScaleValue;
    rect.x += m_opaqueBorder[sideLeft] * s;
    rect.y += m_opaqueBorder[sideTop] * s;
    rect.width -= (m_opaqueBorder[sideLeft] + m_opaqueBorder[sideRight]) * s;
    rect.height -= (m_opaqueBorder[sideTop] + m_opaqueBorder[sideBottom]) * s;
}

// Level 0 lets every ancestor clip, and a positive level n skips the n nearest ones. Level -2
// clips against the root alone, and other negative levels clip only at scrollable ancestors.
void CViewArea::setUnclipLevel(std::int32_t level)
{
    m_unclipLevel = level;
    // The rectangles may come out unchanged, so the flag makes applyGeometry call the owner
    // regardless.
    m_forceApply = 1;
    m_network->queueApply(this);
}

void CViewArea::requestApply()
{
    m_forceApply = 1;
    m_network->queueApply(this);
}

void CViewArea::debugDump(const CString& prefix) const
{
    // The narrow copy has to stay alive for the whole function, because p points into it.
    const CString narrow = CString::initNarrowCopy(prefix);
    const char* p = narrow.data8();
    const auto v = [this](Cell c) { return *m_cellValue[c]; };
    char line[1024];
    std::snprintf(line, sizeof line, "%s* COMPACT-SIZE: %.1f %.1f (AUTO %i %i)", p, v(compactWidth), v(compactHeight),
                  static_cast<int>(m_autoCompactWidth), static_cast<int>(m_autoCompactHeight));
    consolePrint(line, true);
    std::snprintf(line, sizeof line, "%s* CLIP-AREA: %.1f %.1f %.1f %.1f", p, v(clipX), v(clipY), v(clipWidth),
                  v(clipHeight));
    consolePrint(line, true);
    // Borders are printed in the order top, right, bottom, left.
    std::snprintf(line, sizeof line, "%s* INNER-BORDER: %.1f %.1f %.1f %.1f", p, v(innerBorderTop),
                  v(innerBorderRight), v(innerBorderBottom), v(innerBorderLeft));
    consolePrint(line, true);
    std::snprintf(line, sizeof line, "%s* OUTER-BORDER: %.1f %.1f %.1f %.1f", p, v(outerBorderTop),
                  v(outerBorderRight), v(outerBorderBottom), v(outerBorderLeft));
    consolePrint(line, true);
    std::snprintf(line, sizeof line, "%s* PLACEMENT: %.1f %.1f %.1f %.1f | %.1f %.1f", p, v(placeX), v(placeY),
                  v(placeWidth), v(placeHeight), v(availWidth), v(availHeight));
    consolePrint(line, true);
}

// The drain pointer is set only while the area waits in the list that runPass is walking, so an
// area outside such a list is left untouched.
void CViewArea::detachFromApplyDrain() noexcept
{
    if (m_applyDrain != nullptr) {
        m_applyDrain->remove(this);
        m_applyDrain = nullptr;
    }
}

// The row records hold the indexes of these cells, so the cells are freed before the records go.
// Clearing the list first would leak them.
void CViewArea::clearInlineRows()
{
    for (const CInlineRow& row : m_inlineRows) {
        m_network->freeCell(row.lengthCell);
        m_network->freeCell(row.thicknessCell);
        m_network->freeCell(row.fixedLengthCell);
        m_network->freeCell(row.fixedThicknessCell);
    }
    m_inlineRows.clear();
}

} // namespace kep

// ---------------------------------------------------------------------------------------------
// The layout pass.

namespace kep {

namespace {

constexpr const char* kCViewAreaSourcePath = "UI/CViewArea";
// Runs of the pass per processUpdates call; work queued beyond them waits for the next call.
constexpr std::int32_t kMaxPassRuns = 64;
// Longest list one opMaxN takes; longer maxima are chains of opMax, so no program needs more than
// the machine's 256 values.
constexpr std::int32_t kMaxNEntries = 200;

// The tolerance keeps rounding noise in the programs from counting as a move and calling the owner
// for nothing.
bool areaDiffers(double a, double b) noexcept
{
    return !nearlyEqual(a, b);
}

bool rectDiffers(const CRectD& a, const CRectD& b) noexcept
{
    return areaDiffers(a.x, b.x) || areaDiffers(a.y, b.y) || areaDiffers(a.width, b.width) || areaDiffers(a.height, b.height);
}

// Replaces a non-empty rect by its intersection with other; an empty intersection keeps its
// position with width and height 0.
void intersect(CRectD& rect, const CRectD& other) noexcept
{
    // An empty rectangle stays as it is, so once an ancestor has clipped an area away, later ones
    // cannot bring it back.
    if (rect.isEmpty()) {
        return;
    }
    const double x0 = rect.x > other.x ? rect.x : other.x;
    const double y0 = rect.y > other.y ? rect.y : other.y;
    // The far edges must be taken before x and y are overwritten below.
    const double r0 = rect.x + rect.width;
    const double r1 = other.x + other.width;
    const double b0 = rect.y + rect.height;
    const double b1 = other.y + other.height;
    rect.x = x0;
    rect.y = y0;
    rect.width = (r0 < r1 ? r0 : r1) - x0;
    rect.height = (b0 < b1 ? b0 : b1) - y0;
    // Written as negated comparisons so that a NaN size is also turned into 0. For 0 .. 10 against
    // 20 .. 30 the width comes out as 10 - 20 = -10 and becomes 0.
    if (!(rect.width > 0.0) || !(rect.height > 0.0)) {
        rect.width = 0.0;
        rect.height = 0.0;
    }
}

using Cell = CViewArea::Cell;

void ref(CExprProgram& p, const CViewArea& area, Cell cell)
{
    p.ref(area.cellIndex(cell));
}

// The outer extent of an area along one axis: ((size + start border) + end border).
void outerExtent(CExprProgram& p, const CViewArea& a, bool horizontal)
{
    // Leaves exactly one value on the stack, so callers can combine it with a value they pushed
    // before.
    ref(p, a, horizontal ? CViewArea::clipWidth : CViewArea::clipHeight);
    ref(p, a, horizontal ? CViewArea::outerBorderLeft : CViewArea::outerBorderTop);
    p.op(Op::opAdd);
    ref(p, a, horizontal ? CViewArea::outerBorderRight : CViewArea::outerBorderBottom);
    p.op(Op::opAdd);
}

// The maximum of a list whose entries are appended one by one: one opMaxN with the count, or a
// chain of opMax beyond kMaxNEntries entries (the same for finite values).
class MaxOf {
public:
    // The total must be known before the first entry, because it decides between list and chain.
    // Three entries become a b c 3 opMaxN as a list, or a b opMax c opMax as a chain, which holds
    // at most two entries at once.
    MaxOf(CExprProgram& p, std::int32_t total) : m_program(p), m_chain(total > kMaxNEntries) {}
    // Call after each entry's value was pushed.
    void added()
    {
        ++m_count;
        if (m_chain && m_count > 1) {
            m_program.op(Op::opMax);
        }
    }
    void finish(CExprNetwork& network)
    {
        // The count goes on top of the listed values as the operand of opMaxN. Call this once
        // after the last entry, and not at all for an empty list.
        if (!m_chain) {
            m_program.constant(network, static_cast<double>(m_count)).op(Op::opMaxN);
        }
    }

private:
    CExprProgram& m_program;
    bool m_chain;
    std::int32_t m_count = 0;
};

bool isStacked(std::int32_t placement) noexcept
{
    // Depends on the enum order: the values from placementFull to placementRight must be the
    // stacked placements.
    return placement >= CViewArea::placementFull && placement <= CViewArea::placementRight;
}

// Stacked children of one group share their available size: top with bottom, left with right;
// every full child is a group of its own.
std::int32_t stackGroup(std::int32_t placement) noexcept
{
    switch (placement) {
    case CViewArea::placementTop:
    case CViewArea::placementBottom:
        return 1;
    case CViewArea::placementLeft:
    case CViewArea::placementRight:
        return 2;
    default:
        return 0;
    }
}

// The slot that follows a stacked child p.
void slotAfter(const CViewArea& p, CExprProgram& x, CExprProgram& y, CExprProgram& w, CExprProgram& h)
{
    // Starts from the slot of p and removes the edge p occupies. If p is docked at the top of a
    // slot with y 0 and height 300 and has an outer height of 50, the next slot has y 50 and
    // height 250. A bottom or right child only shortens the slot, and a full child leaves it
    // unchanged, so later siblings share its space.
    x.clear();
    y.clear();
    w.clear();
    h.clear();
    ref(x, p, CViewArea::placeX);
    ref(y, p, CViewArea::placeY);
    ref(w, p, CViewArea::placeWidth);
    ref(h, p, CViewArea::placeHeight);
    switch (p.placement()) {
    case CViewArea::placementTop:
        outerExtent(y, p, false);
        y.op(Op::opAdd);
        outerExtent(h, p, false);
        h.op(Op::opSub);
        break;
    case CViewArea::placementBottom:
        outerExtent(h, p, false);
        h.op(Op::opSub);
        break;
    case CViewArea::placementLeft:
        outerExtent(x, p, true);
        x.op(Op::opAdd);
        outerExtent(w, p, true);
        w.op(Op::opSub);
        break;
    case CViewArea::placementRight:
        outerExtent(w, p, true);
        w.op(Op::opSub);
        break;
    default:
        break;
    }
}

// Appends align(a, placeSize - outer extent) and adds it: nothing for start, half the free space
// for centre, all of it for end.
void addAlignment(CExprProgram& p, const CViewArea& c, std::int32_t alignment, bool horizontal)
{
    // The position must already be on the stack, because the last opAdd below adds the shift to
    // it. A place 200 wide and an outer width of 80 shift a centred area by 60.
    if (alignment < 0) {
        return;
    }
    ref(p, c, horizontal ? CViewArea::placeWidth : CViewArea::placeHeight);
    outerExtent(p, c, horizontal);
    p.op(Op::opSub);
    if (alignment == 0) {
        p.op(Op::opHalf);
    }
    p.op(Op::opAdd);
}

} // namespace

void CViewArea::discardDrain(CAreaQueue* queue, CAreaQueue* CViewArea::*drain) noexcept
{
    // The queue is about to be deleted, so the areas still in it must not keep pointers to it.
    // Their destructors would otherwise use freed memory.
    for (CViewArea* area : queue->areas) {
        area->*drain = nullptr;
    }
    delete queue;
}

// Repeats the pass until no follow-up work is reported, since a new compact size can move other
// areas. The run limit ends layouts that keep changing themselves. A null result means success.
CError* CViewArea::processUpdates()
{
    for (std::int32_t run = 0; run < kMaxPassRuns; ++run) {
        bool again = false;
        if (CError* err = runPass(again)) {
            // One trace line per run that followed the first, as each would be a nested run.
            for (std::int32_t nested = 0; nested < run; ++nested) {
                err = makeError(err, kCViewAreaSourcePath, __LINE__);
            }
            return makeError(err, kCViewAreaSourcePath, __LINE__);
        }
        if (!again) {
            return nullptr;
        }
    }
    consolePrint("Layout pass stopped after 64 runs; the remaining work waits for the next pass", true);
    return nullptr;
}

// Taking a queue off the network lets requests raised during the walk collect in a new one.
// Rebuilds come first so that apply reads positions from current programs, and owners measure
// their content last, after learning their geometry.
CError* CViewArea::runPass(bool& again)
{
    CExprNetwork& net = *m_network;

    if (CAreaQueue* queue = net.takeRebuildQueue()) {
        // The pointer tells an area that it sits in this list, so its destructor can take it out
        // and a repeated request can be skipped.
        for (CViewArea* area : queue->areas) {
            area->m_rebuildDrain = queue;
        }
        while (queue->areas.count() > 0) {
            const std::int32_t last = queue->areas.count() - 1;
            CViewArea* area = queue->areas[last];
            queue->areas.removeAt(last);
            // Cleared before solving so that the area can be queued again by its own solve.
            area->m_rebuildDrain = nullptr;
            area->solveArea();
        }
        delete queue;
    }

    if (CAreaQueue* queue = net.takeApplyQueue()) {
        const bool hadWork = queue->areas.count() > 0;
        for (CViewArea* area : queue->areas) {
            area->m_applyDrain = queue;
        }
        while (queue->areas.count() > 0) {
            // The front is read anew each time, because applying one area may also apply ancestors
            // from further back or run an owner that removes areas.
            CViewArea* area = queue->areas[0];
            if (CError* err = area->applyGeometry()) {
                discardDrain(queue, &CViewArea::m_applyDrain);
                return makeError(err, kCViewAreaSourcePath, __LINE__);
            }
            // applyGeometry takes the area out itself; this only guards against looping.
            if (queue->areas.count() > 0 && queue->areas[0] == area) {
                queue->areas.removeAt(0);
                area->m_applyDrain = nullptr;
            }
        }
        delete queue;
        if (hadWork && net.applyQueue() != nullptr && net.applyQueue()->areas.count() > 0) {
            // Owners caused more geometry work, so another run handles that first. The compact
            // queue stays on the network until the geometry has settled.
            again = true;
            return nullptr;
        }
    }

    if (CAreaQueue* queue = net.takeCompactQueue()) {
        if (queue->areas.count() == 0) {
            delete queue;
            // With nothing to measure, the caller's loop can end, as the flag is still false.
            return nullptr;
        }
        for (CViewArea* area : queue->areas) {
            area->m_compactDrain = queue;
        }
        while (queue->areas.count() > 0) {
            const std::int32_t last = queue->areas.count() - 1;
            CViewArea* area = queue->areas[last];
            queue->areas.removeAt(last);
            area->m_compactDrain = nullptr;
            // Without an owner there is nobody to measure the content.
            if (area->m_owner == nullptr) {
                continue;
            }
            if (CError* err = area->m_owner->updateCompactSize()) {
                discardDrain(queue, &CViewArea::m_compactDrain);
                return makeError(err, kCViewAreaSourcePath, __LINE__);
            }
        }
        delete queue;
        // Measuring may have changed compact cells, so sizes and positions have to be checked in
        // another run.
        again = true;
    }
    return nullptr;
}

// Yields the visible rectangle and the whole content. With a width of 212, a scroller of 12, ratio
// 0.5 and offset 0.25, the visible part is 200 wide, the content 400 wide, and the content starts
// 100 to the left of x.
void CViewArea::computeRects(CRectD& clip, CRectD& total) const
{
    const double x = *m_cellValue[clipX];
    const double y = *m_cellValue[clipY];
    const double w = *m_cellValue[clipWidth];
    const double h = *m_cellValue[clipHeight];
    if (!m_scrollable) {
        clip = CRectD{x, y, w, h};
        total = clip;
    } else {
        const double visibleWidth = w - *m_cellValue[scrollerWidth];
        const double visibleHeight = h - *m_cellValue[scrollerHeight];
        clip = CRectD{x, y, visibleWidth, visibleHeight};
        const double tw = visibleWidth / *m_cellValue[ratioX];
        const double th = visibleHeight / *m_cellValue[ratioY];
        total = CRectD{x - *m_cellValue[offsetX] * tw, y - *m_cellValue[offsetY] * th, tw, th};
    }
    const double s = *m_windowScaleValue;
    const double left = roundHalfAwayFromZero(m_spread[sideLeft] * s);
    const double top = roundHalfAwayFromZero(m_spread[sideTop] * s);
    const double right = roundHalfAwayFromZero(m_spread[sideRight] * s);
    const double bottom = roundHalfAwayFromZero(m_spread[sideBottom] * s);
    // The spread widens both rectangles by whole pixels. Empty ones are skipped, or an area
    // without size would become visible through its spread alone.
    for (CRectD* r : {&clip, &total}) {
        if (!r->isEmpty()) {
            r->x -= left;
            r->y -= top;
            r->width += left + right;
            r->height += top + bottom;
        }
    }
}

void CViewArea::clipChildRect(CRectD& rect, const CViewArea& child) const
{
    // The content box holds children inside the inner borders. An overlay may cover the borders
    // too, so for it the full content rectangle applies.
    CRectD box = m_totalRect;
    if (child.m_placement != placementOverlay) {
        const double left = *m_cellValue[innerBorderLeft];
        const double top = *m_cellValue[innerBorderTop];
        box.x += left;
        box.y += top;
        box.width -= left + *m_cellValue[innerBorderRight];
        box.height -= top + *m_cellValue[innerBorderBottom];
    }
    // This rectangle was already clipped when the area itself was applied, so it has to be up to
    // date before a child uses it.
    CRectD visible = m_clipRect;
    if (child.m_inScroller && m_scrollable) {
        // A scroll bar stays visible beside the scrolled content.
        visible.width += *m_cellValue[scrollerWidth];
        visible.height += *m_cellValue[scrollerHeight];
    } else {
        intersect(rect, box);
    }
    intersect(rect, visible);
}

// Walks from the area to the root, with a as the child and its parent as the one that clips. With
// level 1 the parent is passed over while skip is 1, and the grandparent clips once skip reaches
// 0.
CError* CViewArea::clipByAncestors(CRectD& rect, bool& appliedAncestor)
{
    if (m_unclipLevel == -2) {
        intersect(rect, m_root->m_clipRect);
        return nullptr;
    }
    const bool scrollingOnly = m_unclipLevel < 0;
    std::int32_t skip = m_unclipLevel;
    for (const CViewArea* a = this;; a = a->m_parent, --skip) {
        // An overlay on the window is not bound by the areas it was created in, so neither it nor
        // its descendants are clipped between here and the root.
        if (a->m_placement == placementWindowOverlay) {
            intersect(rect, m_root->m_clipRect);
            return nullptr;
        }
        CViewArea* parent = a->m_parent;
        if (parent == nullptr) {
            return nullptr;
        }
        // The parent still waits to be applied, so its stored rectangles are out of date. Applying
        // it now also brings its own ancestors up to date, and the caller learns that it has to
        // compute again.
        if (parent->m_applyDrain != nullptr) {
            if (CError* err = parent->applyGeometry()) {
                return makeError(err, kCViewAreaSourcePath, __LINE__);
            }
            appliedAncestor = true;
        }
        const bool clips = scrollingOnly ? parent->m_scrollable != 0 : skip <= 0;
        // A hidden ancestor that clips leaves nothing to see. Areas clipped only by scrolling
        // ancestors keep their rectangle, and the walk ends in both cases.
        if (!parent->m_shown) {
            if (!scrollingOnly && clips) {
                rect = CRectD{};
            }
            return nullptr;
        }
        if (clips) {
            parent->clipChildRect(rect, *a);
        }
    }
}

CError* CViewArea::applyGeometry()
{
    // Leaving the list first keeps a descendant that is applied from the owner callback from
    // applying this area a second time.
    detachFromApplyDrain();
    if (!m_shown) {
        // With this cleared, showing the area again with a non-empty content rectangle counts as a
        // change and reaches the owner.
        m_totalRect = CRectD{};
        static constexpr CRectD kZero{};
        if (m_owner != nullptr) {
            if (CError* err = m_owner->handleViewAreaUpdate(kZero, kZero)) {
                return makeError(err, kCViewAreaSourcePath, __LINE__);
            }
        }
        return nullptr;
    }

    CRectD clip;
    CRectD total;
    // Applying an ancestor runs its owner, which may change values already read here, so the
    // rectangles are computed once more. By then those ancestors have left the list, and two
    // rounds are the limit.
    for (std::int32_t computation = 0; computation < 2; ++computation) {
        computeRects(clip, total);
        bool appliedAncestor = false;
        if (CError* err = clipByAncestors(clip, appliedAncestor)) {
            return makeError(err, kCViewAreaSourcePath, __LINE__);
        }
        if (!appliedAncestor) {
            break;
        }
    }

    // Unchanged geometry ends here, without an owner call or a redraw, unless an apply was forced.
    if (!rectDiffers(clip, m_clipRect) && !rectDiffers(total, m_totalRect) && m_forceApply == 0) {
        return nullptr;
    }
    // The new state is stored before the owner is called, so the callback and any descendants
    // applied from it see current rectangles. Clearing the flag first also preserves a force
    // request made inside the callback.
    m_clipRect = clip;
    m_totalRect = total;
    m_forceApply = 0;
    if (m_owner != nullptr) {
        if (CError* err = m_owner->handleViewAreaUpdate(m_totalRect, m_clipRect)) {
            return makeError(err, kCViewAreaSourcePath, __LINE__);
        }
    }
    m_network->queueRedraw(this);
    return nullptr;
}

// Counts the shown inline and stacked children, the divisor of balanced sizes. Overlays, matched
// areas and scroll bars take no share. The range test relies on the enum order from
// placementInline to placementRight.
void CViewArea::updateFlowChildCount()
{
    std::int32_t count = 0;
    for (const CViewArea* child : m_children) {
        if (child->m_shown && child->m_placement >= placementInline && child->m_placement <= placementRight) {
            ++count;
        }
    }
    setCellValue(flowChildCount, static_cast<double>(count));
}

// The order matters: compact programs refer to the row cells, so rows are built first. Clearing
// the children's programs has to precede placing them. The content box with inner borders serves
// stacked and inline children, and is then rebuilt without them for overlays.
void CViewArea::solveArea()
{
    buildInlineRows();
    if (m_autoCompactWidth) {
        buildCompactWidthProgram();
    }
    if (m_autoCompactHeight) {
        buildCompactHeightProgram();
    }
    updateFlowChildCount();
    buildContentPrograms(true);
    resetChildPrograms();
    placeStackedChildren();
    placeInlineChildren();
    buildContentPrograms(false);
    placeOtherChildren();
}

// Inline rows begin in the slot this child leaves over. Null means they start at the content box
// itself.
const CViewArea* CViewArea::lastStackedChild() const noexcept
{
    for (std::int32_t i = m_children.count() - 1; i >= 0; --i) {
        const CViewArea* child = m_children[i];
        if (child->m_shown && isStacked(child->m_placement)) {
            return child;
        }
    }
    return nullptr;
}

// Rows are index ranges into the child list. Children with other placements and hidden ones may
// lie inside a range, so every reader has to skip them.
void CViewArea::buildInlineRows()
{
    clearInlineRows();
    std::int32_t first = -1;
    std::int32_t last = -1;
    bool pendingBreak = false;
    for (std::int32_t i = 0; i < m_children.count(); ++i) {
        const CViewArea& child = *m_children[i];
        if (child.m_placement != placementInline) {
            continue;
        }
        if (!child.m_shown) {
            // A hidden child's row break is kept for the next shown one. For A, a hidden B with a
            // break, and C, the rows are A and C, as if B were still there.
            pendingBreak = pendingBreak || child.m_newInlineRow != 0;
            continue;
        }
        // Requiring an open row means a break on the very first child does not create an empty
        // row.
        if (first >= 0 && (child.m_newInlineRow != 0 || pendingBreak)) {
            addInlineRow(first, last);
            first = -1;
        }
        if (first < 0) {
            first = i;
        }
        last = i;
        pendingBreak = false;
    }
    if (first >= 0) {
        addInlineRow(first, last);
    }
}

// A row's length is the sum of its members' outer sizes along the row, and its thickness is their
// largest outer size across it. Members 54 and 30 wide, 20 and 40 high, give length 84 and
// thickness 40.
void CViewArea::addInlineRow(std::int32_t firstChild, std::int32_t lastChild)
{
    CExprNetwork& net = *m_network;
    CInlineRow row;
    row.firstChild = firstChild;
    row.lastChild = lastChild;
    row.lengthCell = net.allocCell(this);
    row.thicknessCell = net.allocCell(this);
    row.fixedLengthCell = net.allocCell(this);
    row.fixedThicknessCell = net.allocCell(this);
    m_inlineRows.add(row);

    const bool alongX = m_inlineVertical == 0;
    const auto isMember = [](const CViewArea& c) { return c.m_placement == placementInline && c.m_shown != 0; };
    // Balanced and relative sizes derive from the container. The fixed totals leave them out
    // because the container's compact size is built from those totals and would otherwise depend
    // on itself.
    const auto isFixed = [](std::int32_t mode) { return mode != sizeBalanced && mode != sizeRelative; };
    const auto alongMode = [alongX](const CViewArea& c) { return alongX ? c.m_widthMode : c.m_heightMode; };
    const auto acrossMode = [alongX](const CViewArea& c) { return alongX ? c.m_heightMode : c.m_widthMode; };

    // MaxOf has to know the number of entries before the first one, so the members are counted in
    // a separate loop with the same conditions.
    std::int32_t members = 0;
    std::int32_t fixedAcross = 0;
    for (std::int32_t i = firstChild; i <= lastChild; ++i) {
        const CViewArea& c = *m_children[i];
        if (isMember(c)) {
            ++members;
            fixedAcross += isFixed(acrossMode(c)) ? 1 : 0;
        }
    }

    // Sums add each extent as its three terms, left to right.
    const auto addFlat = [alongX](CExprProgram& p, const CViewArea& c, bool first) {
        ref(p, c, alongX ? clipWidth : clipHeight);
        if (!first) {
            p.op(Op::opAdd);
        }
        ref(p, c, alongX ? outerBorderLeft : outerBorderTop);
        p.op(Op::opAdd);
        ref(p, c, alongX ? outerBorderRight : outerBorderBottom);
        p.op(Op::opAdd);
    };
    CExprProgram length;
    CExprProgram fixedLength;
    CExprProgram thickness;
    CExprProgram fixedThickness;
    MaxOf thick(thickness, members);
    MaxOf fixedThick(fixedThickness, fixedAcross);
    for (std::int32_t i = firstChild; i <= lastChild; ++i) {
        const CViewArea& c = *m_children[i];
        if (!isMember(c)) {
            continue;
        }
        addFlat(length, c, length.isEmpty());
        if (isFixed(alongMode(c))) {
            addFlat(fixedLength, c, fixedLength.isEmpty());
        }
        outerExtent(thickness, c, !alongX);
        thick.added();
        if (isFixed(acrossMode(c))) {
            outerExtent(fixedThickness, c, !alongX);
            fixedThick.added();
        }
    }
    thick.finish(net);
    // Without a fixed member no value was pushed, so there is nothing for opMaxN to work on.
    if (fixedAcross > 0) {
        fixedThick.finish(net);
    }
    length.assignTo(net, row.lengthCell);
    thickness.assignTo(net, row.thicknessCell);
    fixedLength.assignTo(net, row.fixedLengthCell);
    fixedThickness.assignTo(net, row.fixedThicknessCell);
}

void CViewArea::buildCompactWidthProgram()
{
    buildCompactProgram(true);
}

void CViewArea::buildCompactHeightProgram()
{
    buildCompactProgram(false);
}

// The compact size is the larger of two things: the inline rows plus the children that add up
// along this axis, and the largest child that only competes. Hidden children and those sized by
// the container do not count.
void CViewArea::buildCompactProgram(bool horizontal)
{
    const Cell target = horizontal ? compactWidth : compactHeight;
    if (m_children.count() == 0) {
        setCellValue(target, 0.0);
        return;
    }
    CExprNetwork& net = *m_network;
    CExprProgram p;

    const auto mode = [horizontal](const CViewArea& c) { return horizontal ? c.m_widthMode : c.m_heightMode; };
    const auto hasTerm = [&mode](const CViewArea& c) {
        const std::int32_t m = mode(c);
        return m != sizeBalanced && m != sizeRelative;
    };
    // A child's outer size: what its content shows for compact-fraction and full sizes, else its
    // actual size.
    const auto term = [&](const CViewArea& c) {
        const std::int32_t m = mode(c);
        // These two sizes also grow with the available space, so using their actual size would
        // make the container hold on to its own width.
        if (m == sizeCompactFraction || m == sizeFull) {
            ref(p, c, horizontal ? compactWidth : compactHeight);
            ref(p, c, horizontal ? innerBorderLeft : innerBorderTop);
            p.op(Op::opAdd);
            ref(p, c, horizontal ? innerBorderRight : innerBorderBottom);
            p.op(Op::opAdd);
        } else {
            ref(p, c, horizontal ? clipWidth : clipHeight);
        }
        ref(p, c, horizontal ? outerBorderLeft : outerBorderTop);
        p.op(Op::opAdd);
        ref(p, c, horizontal ? outerBorderRight : outerBorderBottom);
        p.op(Op::opAdd);
    };
    // Placements that add up along this axis and those that only compete for the maximum.
    const auto sums = [horizontal](std::int32_t placement) {
        // Left and right children stand side by side and add to the width, while top and bottom
        // children add to the height. Full children are counted on both axes.
        return placement == placementFull ||
               (horizontal ? placement == placementLeft || placement == placementRight
                           : placement == placementTop || placement == placementBottom);
    };
    const auto competes = [horizontal](std::int32_t placement) {
        return horizontal ? placement == placementTop || placement == placementBottom
                          : placement == placementLeft || placement == placementRight;
    };

    const CViewArea* last = nullptr;
    if (m_inlineRows.count() > 0) {
        // Along the rows the longest one decides; across them the rows lie next to each other, so
        // their thicknesses add up.
        if (horizontal != (m_inlineVertical != 0)) {
            MaxOf base(p, m_inlineRows.count());
            for (const CInlineRow& row : m_inlineRows) {
                p.ref(row.fixedLengthCell);
                base.added();
            }
            base.finish(net);
        } else {
            for (std::int32_t r = 0; r < m_inlineRows.count(); ++r) {
                p.ref(m_inlineRows[r].fixedThicknessCell);
                if (r > 0) {
                    p.op(Op::opAdd);
                }
            }
        }
    } else {
        p.constant(net, 0.0);
        // With no inline rows, the last stacked child takes the space the others leave, so it is
        // added even if it would only compete. Top 100, left 50 and a last top child of 80 need a
        // width of 50 + 80 = 130, not 100.
        last = lastStackedChild();
    }

    // This condition must match that of the second loop, since the count decides how the maximum
    // is written.
    std::int32_t candidates = 0;
    for (const CViewArea* c : m_children) {
        if (!c->m_shown || !hasTerm(*c)) {
            continue;
        }
        if (sums(c->m_placement) || c == last) {
            term(*c);
            p.op(Op::opAdd);
        }
        candidates += competes(c->m_placement) ? 1 : 0;
    }
    // The sum already on the stack is the first entry of the maximum, hence the 1 and the
    // immediate added().
    MaxOf max(p, 1 + candidates);
    max.added();
    for (const CViewArea* c : m_children) {
        if (c->m_shown && hasTerm(*c) && competes(c->m_placement)) {
            term(*c);
            max.added();
        }
    }
    max.finish(net);
    p.assignTo(net, m_cellIndex[target]);
}

// These programs are not assigned to cells of this area. They are fragments that the placing
// methods copy into the children's programs.
void CViewArea::buildContentPrograms(bool withInnerBorders)
{
    m_contentX.clear();
    m_contentY.clear();
    m_contentWidth.clear();
    m_contentHeight.clear();
    if (!m_scrollable) {
        const auto box = [&](CExprProgram& pos, CExprProgram& size, Cell clipPos, Cell clipSize, Cell start, Cell end) {
            pos.ref(m_cellIndex[clipPos]);
            size.ref(m_cellIndex[clipSize]);
            if (withInnerBorders) {
                pos.ref(m_cellIndex[start]).op(Op::opAdd);
                size.ref(m_cellIndex[start]).op(Op::opSub).ref(m_cellIndex[end]).op(Op::opSub);
            }
            pos.op(Op::opRound);
            size.op(Op::opRound);
        };
        box(m_contentX, m_contentWidth, clipX, clipWidth, innerBorderLeft, innerBorderRight);
        box(m_contentY, m_contentHeight, clipY, clipHeight, innerBorderTop, innerBorderBottom);
        return;
    }
    // The scrolled content, not rounded.
    const auto box = [&](CExprProgram& pos, CExprProgram& size, Cell clipPos, Cell clipSize, Cell scroller,
                         Cell offset, Cell ratio, Cell start, Cell end) {
        // Computes the same content origin as computeRects, without the spread. With clip position
        // 10, offset 0.25, a visible size of 200 and ratio 0.5, the result is 10 - 0.25 * 200 /
        // 0.5 = -90, and the size is 400.
        pos.ref(m_cellIndex[clipPos])
            .ref(m_cellIndex[offset])
            .ref(m_cellIndex[clipSize])
            .ref(m_cellIndex[scroller])
            .op(Op::opSub)
            .op(Op::opMul)
            .ref(m_cellIndex[ratio])
            .op(Op::opDiv)
            .op(Op::opSub);
        size.ref(m_cellIndex[clipSize]).ref(m_cellIndex[scroller]).op(Op::opSub).ref(m_cellIndex[ratio]).op(Op::opDiv);
        if (withInnerBorders) {
            pos.ref(m_cellIndex[start]).op(Op::opAdd);
            size.ref(m_cellIndex[start]).op(Op::opSub).ref(m_cellIndex[end]).op(Op::opSub);
        }
    };
    box(m_contentX, m_contentWidth, clipX, clipWidth, scrollerWidth, offsetX, ratioX, innerBorderLeft,
        innerBorderRight);
    box(m_contentY, m_contentHeight, clipY, clipHeight, scrollerHeight, offsetY, ratioY, innerBorderTop,
        innerBorderBottom);
}

// Programs from the previous placement may refer to siblings that are gone or moved, and not every
// placement sets all of these cells again. Hidden children are queued too, so that their owners
// receive the empty rectangle.
void CViewArea::resetChildPrograms()
{
    static constexpr Cell kPositionCells[] = {clipX,      clipY,       placeX,     placeY,
                                              placeWidth, placeHeight, availWidth, availHeight};
    for (CViewArea* child : m_children) {
        for (Cell cell : kPositionCells) {
            m_network->clearProgram(child->m_cellIndex[cell]);
        }
        m_network->queueApply(child);
    }
}

// Gives each child the slot left by the one before it, in child order, so reordering the children
// changes the layout.
void CViewArea::placeStackedChildren()
{
    CExprNetwork& net = *m_network;
    const CViewArea* prev = nullptr;
    CExprProgram x;
    CExprProgram y;
    CExprProgram w;
    CExprProgram h;
    CExprProgram runWidth;
    CExprProgram runHeight;
    for (CViewArea* child : m_children) {
        CViewArea& c = *child;
        if (!c.m_shown || !isStacked(c.m_placement)) {
            continue;
        }
        if (prev == nullptr) {
            x = m_contentX;
            y = m_contentY;
            w = m_contentWidth;
            h = m_contentHeight;
        } else {
            slotAfter(*prev, x, y, w, h);
        }
        x.assignTo(net, c.m_cellIndex[placeX]);
        y.assignTo(net, c.m_cellIndex[placeY]);
        w.assignTo(net, c.m_cellIndex[placeWidth]);
        h.assignTo(net, c.m_cellIndex[placeHeight]);
        // Neighbours of one group keep the available size of the first among them. Two top
        // children at half height in a slot of 300 each get 150; measured against the remaining
        // slot, the second would get only 75.
        if (prev == nullptr || c.m_placement == placementFull ||
            stackGroup(c.m_placement) != stackGroup(prev->m_placement)) {
            runWidth = w;
            runHeight = h;
        }
        runWidth.assignTo(net, c.m_cellIndex[availWidth]);
        runHeight.assignTo(net, c.m_cellIndex[availHeight]);

        // Positions: the dock edge for the child's side, its alignment across.
        CExprProgram px;
        CExprProgram py;
        const auto aligned = [&](CExprProgram& p, bool horizontal) {
            p.ref(c.m_cellIndex[horizontal ? placeX : placeY])
                .ref(c.m_cellIndex[horizontal ? outerBorderLeft : outerBorderTop])
                .op(Op::opAdd);
            addAlignment(p, c, horizontal ? c.m_alignmentH : c.m_alignmentV, horizontal);
            p.op(Op::opRound);
        };
        const auto atStart = [&](CExprProgram& p, bool horizontal) {
            p.ref(c.m_cellIndex[horizontal ? placeX : placeY])
                .ref(c.m_cellIndex[horizontal ? outerBorderLeft : outerBorderTop])
                .op(Op::opAdd)
                .op(Op::opRound);
        };
        // The whole extent is rounded and taken from the slot size. In a slot of 300, a child 46
        // high with borders of 2 and 2 starts at 2 + (300 - 50) = 252 and ends at 298, which
        // leaves its end border free.
        const auto atEnd = [&](CExprProgram& p, bool horizontal) {
            p.ref(c.m_cellIndex[horizontal ? placeX : placeY])
                .ref(c.m_cellIndex[horizontal ? outerBorderLeft : outerBorderTop])
                .op(Op::opAdd)
                .ref(c.m_cellIndex[horizontal ? placeWidth : placeHeight]);
            outerExtent(p, c, horizontal);
            p.op(Op::opRound).op(Op::opSub).op(Op::opAdd).op(Op::opRound);
        };
        switch (c.m_placement) {
        case placementTop:
            aligned(px, true);
            atStart(py, false);
            break;
        case placementBottom:
            aligned(px, true);
            atEnd(py, false);
            break;
        case placementLeft:
            atStart(px, true);
            aligned(py, false);
            break;
        case placementRight:
            atEnd(px, true);
            aligned(py, false);
            break;
        default:
            aligned(px, true);
            aligned(py, false);
            break;
        }
        px.assignTo(net, c.m_cellIndex[clipX]);
        py.assignTo(net, c.m_cellIndex[clipY]);
        prev = &c;
    }
}

// Expects the start position on the stack and shifts it by the space the rows leave across. With
// 200 across and rows of 40 and 60, centring adds 50. The start alignment adds nothing.
void CViewArea::alignRowBlock(CExprProgram& p, const CExprProgram& across, std::int32_t alignment) const
{
    if (alignment < 0) {
        return;
    }
    p.append(across);
    for (const CInlineRow& row : m_inlineRows) {
        p.ref(row.thicknessCell).op(Op::opSub);
    }
    if (alignment == 0) {
        p.op(Op::opHalf).op(Op::opRound);
    }
    p.op(Op::opAdd);
}

void CViewArea::placeInlineChildren()
{
    if (m_inlineRows.count() == 0) {
        return;
    }
    CExprNetwork& net = *m_network;
    CExprProgram rx;
    CExprProgram ry;
    CExprProgram rw;
    CExprProgram rh;
    // Inline rows use whatever the stacked children leave over, so they begin after the last one.
    if (const CViewArea* stacked = lastStackedChild()) {
        slotAfter(*stacked, rx, ry, rw, rh);
    } else {
        rx = m_contentX;
        ry = m_contentY;
        rw = m_contentWidth;
        rh = m_contentHeight;
    }
    const bool vertical = m_inlineVertical != 0;
    // From here on the code is written once for both directions: ra and la are start and size
    // along a row, rc and lc the same across the rows.
    const CExprProgram& ra = vertical ? ry : rx;
    const CExprProgram& la = vertical ? rh : rw;
    const CExprProgram& rc = vertical ? rx : ry;
    const CExprProgram& lc = vertical ? rw : rh;
    // The horizontal and vertical settings trade roles with the direction: one shifts children
    // within each row, the other shifts the rows as a block.
    const std::int32_t rowAlignment = vertical ? m_inlineAlignmentV : m_inlineAlignmentH;
    const std::int32_t blockAlignment = vertical ? m_inlineAlignmentH : m_inlineAlignmentV;
    const Cell alongPos = vertical ? clipY : clipX;
    const Cell alongSize = vertical ? clipHeight : clipWidth;
    const Cell alongStart = vertical ? outerBorderTop : outerBorderLeft;
    const Cell alongEnd = vertical ? outerBorderBottom : outerBorderRight;
    const Cell acrossPos = vertical ? clipX : clipY;
    const Cell acrossStart = vertical ? outerBorderLeft : outerBorderTop;
    const Cell placeAlong = vertical ? placeY : placeX;
    const Cell placeAcross = vertical ? placeX : placeY;

    CExprProgram rowStart;
    for (std::int32_t k = 0; k < m_inlineRows.count(); ++k) {
        const CInlineRow& row = m_inlineRows[k];
        rowStart.clear();
        if (k == 0) {
            rowStart.append(rc);
            alignRowBlock(rowStart, lc, blockAlignment);
        } else {
            const CInlineRow& previous = m_inlineRows[k - 1];
            // The last child of a row is a shown inline child and holds the row's start in its
            // cell. Reading it there keeps the program short however many rows come before.
            rowStart.ref(m_children[previous.lastChild]->m_cellIndex[placeAcross])
                .ref(previous.thicknessCell)
                .op(Op::opAdd);
        }
        const CViewArea* prevChild = nullptr;
        for (std::int32_t i = row.firstChild; i <= row.lastChild; ++i) {
            CViewArea& c = *m_children[i];
            if (c.m_placement != placementInline || !c.m_shown) {
                continue;
            }
            ra.assignTo(net, c.m_cellIndex[placeAlong]);
            rowStart.assignTo(net, c.m_cellIndex[placeAcross]);
            // Each inline child is offered the whole remaining slot, not the rest of its row, so a
            // relative size of half means half the container for each of them.
            rw.assignTo(net, c.m_cellIndex[placeWidth]);
            rh.assignTo(net, c.m_cellIndex[placeHeight]);
            rw.assignTo(net, c.m_cellIndex[availWidth]);
            rh.assignTo(net, c.m_cellIndex[availHeight]);

            CExprProgram along;
            if (prevChild == nullptr) {
                along.append(ra);
                // The whole row is shifted through its first child, because the others start where
                // their predecessor ends. A row of 80 in a slot of 200 moves by 60 when centred.
                if (rowAlignment >= 0) {
                    along.append(la).ref(row.lengthCell).op(Op::opSub);
                    if (rowAlignment == 0) {
                        along.op(Op::opHalf);
                    }
                    along.op(Op::opAdd);
                }
            } else {
                along.ref(prevChild->m_cellIndex[alongPos])
                    .ref(prevChild->m_cellIndex[alongSize])
                    .op(Op::opAdd)
                    .ref(prevChild->m_cellIndex[alongEnd])
                    .op(Op::opAdd);
            }
            along.ref(c.m_cellIndex[alongStart]).op(Op::opAdd).op(Op::opRound);
            along.assignTo(net, c.m_cellIndex[alongPos]);

            CExprProgram across;
            across.append(rowStart).ref(c.m_cellIndex[acrossStart]).op(Op::opAdd);
            const std::int32_t alignment = vertical ? c.m_alignmentH : c.m_alignmentV;
            // The child is aligned within its row's thickness: 20 high in a row of 40 moves down
            // by 10 when centred.
            if (alignment >= 0) {
                across.ref(row.thicknessCell);
                outerExtent(across, c, vertical);
                across.op(Op::opSub);
                if (alignment == 0) {
                    across.op(Op::opHalf);
                }
                across.op(Op::opAdd);
            }
            across.op(Op::opRound);
            across.assignTo(net, c.m_cellIndex[acrossPos]);
            prevChild = &c;
        }
    }
}

// Places overlays, matched areas and scroll bars, which take no space from their siblings.
void CViewArea::placeOtherChildren()
{
    CExprNetwork& net = *m_network;
    CExprProgram x;
    CExprProgram y;
    CExprProgram w;
    CExprProgram h;
    CExprProgram px;
    CExprProgram py;
    // A container that does not scroll has no scroll bar room (scroller children then sit inline).
    const auto scroller = [&](CExprProgram& p, Cell cell) {
        if (m_scrollable) {
            p.ref(m_cellIndex[cell]).op(Op::opSub);
        }
    };
    for (CViewArea* child : m_children) {
        CViewArea& c = *child;
        if (!c.m_shown) {
            continue;
        }
        x.clear();
        y.clear();
        w.clear();
        h.clear();
        px.clear();
        py.clear();
        const auto ownOffset = [&](CExprProgram& p, Cell place, Cell border) {
            p.ref(c.m_cellIndex[place]).ref(c.m_cellIndex[border]).op(Op::opAdd);
        };
        const auto fromEnd = [&](CExprProgram& p, Cell place, Cell placeSize, Cell size) {
            // Aligns to the far edge: in a slot that starts at 0 and is 300 high, a bar 12 high
            // starts at 288.
            p.ref(c.m_cellIndex[place]).ref(c.m_cellIndex[placeSize]).op(Op::opAdd).ref(c.m_cellIndex[size]).op(Op::opSub);
        };
        const auto rootBox = [&] {
            ref(x, *m_root, clipX);
            ref(y, *m_root, clipY);
            ref(w, *m_root, clipWidth);
            ref(h, *m_root, clipHeight);
        };
        // Scroll bars are placed against the area's own clip box and not the scrolled content, so
        // they stay put while the content moves.
        const auto ownBox = [&] {
            x.ref(m_cellIndex[clipX]);
            y.ref(m_cellIndex[clipY]);
            w.ref(m_cellIndex[clipWidth]);
            h.ref(m_cellIndex[clipHeight]);
        };
        switch (c.m_placement) {
        case placementOverlay:
            x = m_contentX;
            y = m_contentY;
            w = m_contentWidth;
            h = m_contentHeight;
            ownOffset(px, placeX, outerBorderLeft);
            ownOffset(py, placeY, outerBorderTop);
            break;
        case placementWindowOverlay:
            rootBox();
            ownOffset(px, placeX, outerBorderLeft);
            ownOffset(py, placeY, outerBorderTop);
            break;
        case placementMatch:
            rootBox();
            if (c.m_matchArea != nullptr) {
                ref(px, *c.m_matchArea, clipX);
                ref(py, *c.m_matchArea, clipY);
            }
            break;
        case placementScrollerH:
            ownBox();
            // The horizontal bar ends before the strip of the vertical one, so that the two do not
            // overlap in the corner.
            scroller(w, scrollerWidth);
            px.ref(c.m_cellIndex[placeX]);
            fromEnd(py, placeY, placeHeight, clipHeight);
            break;
        case placementScrollerV:
            ownBox();
            scroller(h, scrollerHeight);
            fromEnd(px, placeX, placeWidth, clipWidth);
            py.ref(c.m_cellIndex[placeY]);
            break;
        case placementScrollerP:
            ownBox();
            fromEnd(px, placeX, placeWidth, clipWidth);
            fromEnd(py, placeY, placeHeight, clipHeight);
            break;
        default:
            // Stacked and inline children were placed earlier. This continues the loop over the
            // children, so their cells are not overwritten with the empty programs.
            continue;
        }
        x.assignTo(net, c.m_cellIndex[placeX]);
        y.assignTo(net, c.m_cellIndex[placeY]);
        w.assignTo(net, c.m_cellIndex[placeWidth]);
        h.assignTo(net, c.m_cellIndex[placeHeight]);
        w.assignTo(net, c.m_cellIndex[availWidth]);
        h.assignTo(net, c.m_cellIndex[availHeight]);
        // A matched area without a target has no position program here, so its position cells stay
        // as resetChildPrograms left them.
        if (!px.isEmpty()) {
            px.assignTo(net, c.m_cellIndex[clipX]);
            py.assignTo(net, c.m_cellIndex[clipY]);
        }
        // The target's size replaces the program that a size setter may have assigned, so the
        // child's own bounds no longer apply to it.
        if (c.m_placement == placementMatch && c.m_matchArea != nullptr) {
            CExprProgram size;
            ref(size, *c.m_matchArea, clipWidth);
            size.assignTo(net, c.m_cellIndex[clipWidth]);
            size.clear();
            ref(size, *c.m_matchArea, clipHeight);
            size.assignTo(net, c.m_cellIndex[clipHeight]);
        }
    }
}

} // namespace kep
