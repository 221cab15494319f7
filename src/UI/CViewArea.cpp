#include "UI/CViewArea.h"

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "UI/CViewAreaUpdateHandler.h"

#include <cassert>
#include <cmath>
#include <cstdio>

namespace kep {

namespace {

constexpr double kEpsilon = 2.2204461e-16;

// A fraction counts as 1 within rounding.
bool isOne(double f) noexcept
{
    return std::fabs(f - 1.0) <= std::fabs(f) * kEpsilon + kEpsilon;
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
    std::int32_t CViewArea::*mode;
    std::int32_t CViewArea::*minMode;
    std::int32_t CViewArea::*maxMode;
    double CRectD::*size;
};

const CViewArea::Axis CViewArea::kWidthAxis{
    clipWidth,     availWidth,  outerBorderLeft,          outerBorderRight,        innerBorderLeft,
    innerBorderRight, compactWidth, minWidth,             maxWidth,                scrollerWidth,
    &CViewArea::m_widthMode, &CViewArea::m_minWidthMode, &CViewArea::m_maxWidthMode, &CRectD::width};

const CViewArea::Axis CViewArea::kHeightAxis{
    clipHeight,    availHeight, outerBorderTop,           outerBorderBottom,        innerBorderTop,
    innerBorderBottom, compactHeight, minHeight,          maxHeight,                scrollerHeight,
    &CViewArea::m_heightMode, &CViewArea::m_minHeightMode, &CViewArea::m_maxHeightMode, &CRectD::height};

CViewArea::CViewArea(CViewAreaUpdateHandler* owner, CViewArea* parent, bool scrollable)
    : m_owner(owner), m_parent(parent), m_scrollable(scrollable ? 1 : 0)
{
    if (parent != nullptr) {
        m_root = parent->m_root;
        m_scale = parent->m_scale;
        m_network = parent->m_network;
        m_windowScaleCell = m_root->m_windowScaleCell;
        m_pixelScaleCell = m_root->m_pixelScaleCell;
        m_windowScaleValue = m_root->m_windowScaleValue;
        m_pixelScaleValue = m_root->m_pixelScaleValue;
        parent->m_children.add(this);
        queueParentRebuild();
        m_inScroller = parent->m_inScroller;
        m_shown = parent->m_shown;
    } else {
        m_placement = placementFull;
        m_root = this;
        m_scale = new CWindowScale();
        m_network = new CExprNetwork();
        m_windowScaleCell = m_network->allocCell(this, &m_windowScaleValue);
        m_pixelScaleCell = m_network->allocCell(this, &m_pixelScaleValue);
        m_network->setValue(m_windowScaleCell, 1.0);
        m_network->setValue(m_pixelScaleCell, 1.0);
    }
    const std::int32_t cells = scrollable ? kScrollableCellCount : kCellCount;
    for (std::int32_t c = 0; c < cells; ++c) {
        m_cellIndex[c] = m_network->allocCell(this, &m_cellValue[c]);
    }
    setCellScaled(maxWidth, true, true, 999999.0);
    setCellScaled(maxHeight, true, true, 999999.0);
    m_maxWidthMode = sizeAbsolute;
    m_maxHeightMode = sizeAbsolute;
    if (scrollable) {
        setCellValue(ratioX, m_minRatioX > 1.0 ? m_minRatioX : 1.0);
        setCellValue(ratioY, m_minRatioY > 1.0 ? m_minRatioY : 1.0);
    }
}

CViewArea::~CViewArea()
{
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
        queueParentRebuild();
    }
    // Children are destroyed first; one left behind must not point at this area.
    for (CViewArea* child : m_children) {
        child->m_parent = nullptr;
    }
    clearInlineRows();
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

std::int32_t CViewArea::findFollower(const CViewArea* follower) const noexcept
{
    for (std::int32_t i = 0; i < m_matchedBy.count(); ++i) {
        if (m_matchedBy[i] == follower) {
            return i;
        }
    }
    return -1;
}

void CViewArea::queueParentRebuild()
{
    if (m_parent != nullptr && m_parent->m_rebuildDrain == nullptr) {
        m_network->queueAreaRebuild(m_parent);
    }
}

void CViewArea::queueOwnRebuild()
{
    if (m_rebuildDrain == nullptr) {
        m_network->queueAreaRebuild(this);
    }
}

void CViewArea::setScale(double windowScale, double pixelScale)
{
    if (m_parent != nullptr) {
        return;
    }
    m_network->setValue(m_windowScaleCell, windowScale);
    m_network->setValue(m_pixelScaleCell, pixelScale);
}

void CViewArea::setCellScaled(Cell cell, bool rounding, bool inPixels, double x)
{
    if (!(std::fabs(x) > std::fabs(x) * kEpsilon)) {
        setCellValue(cell, 0.0);
        return;
    }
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
    m_autoCompactWidth = 0;
    setCellScaled(compactWidth, true, true, px > 0.0 ? px : 0.0);
}

void CViewArea::setCompactHeight(double px)
{
    m_autoCompactHeight = 0;
    setCellScaled(compactHeight, true, true, px > 0.0 ? px : 0.0);
}

void CViewArea::setMinWidth(double px)
{
    m_minWidthMode = sizeAbsolute;
    setCellScaled(minWidth, true, true, px > 0.0 ? px : 0.0);
}

void CViewArea::setMinHeight(double px)
{
    m_minHeightMode = sizeAbsolute;
    setCellScaled(minHeight, true, true, px > 0.0 ? px : 0.0);
}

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

void CViewArea::setOffset(Cell cell, double offset)
{
    // A NaN offset would make every content rectangle of the area NaN.
    if (m_scrollable && std::isfinite(offset)) {
        setCellValue(cell, offset);
    }
}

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
    CExprNetwork& net = *m_network;
    CExprProgram p;
    const auto ref = [&](Cell c) { p.ref(m_cellIndex[c]); };
    const auto clamp = [&] {
        ref(axis.min);
        ref(axis.max);
        p.op(Op::opClamp);
    };
    // The root's compact and absolute sizes are whole multiples of the device pixel scale.
    const auto rootPixelSteps = [&] {
        if (m_parent == nullptr) {
            p.ref(m_pixelScaleCell).op(Op::opDiv).op(Op::opRound).ref(m_pixelScaleCell).op(Op::opMul);
        }
    };
    const auto lessOuter = [&] {
        ref(axis.outerStart);
        p.op(Op::opSub);
        ref(axis.outerEnd);
        p.op(Op::opSub);
    };

    switch (kind) {
    case sizeBalanced:
        if (m_parent != nullptr) {
            ref(axis.avail);
            p.ref(m_parent->m_cellIndex[flowChildCount]);
            ref(axis.avail);
            p.op(Op::opDivOrFallback);
            lessOuter();
        } else {
            p.constant(net, 0.0);
        }
        clamp();
        p.op(Op::opRound);
        break;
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
        ref(axis.avail);
        lessOuter();
        p.op(Op::opMax);
        if (!isOne(value)) {
            p.constant(net, value).op(Op::opMul);
        }
        clamp();
        if (isOne(value)) {
            p.op(Op::opRound);
        }
        break;
    case sizeFull:
        ref(axis.avail);
        lessOuter();
        if (m_scrollable) {
            ref(axis.scroller);
            p.op(Op::opAdd);
        }
        clamp();
        p.op(Op::opRound);
        break;
    case sizeAbsolute: {
        const double px = std::isfinite(value) && value > 0.0 ? value : 0.0;
        p.constant(net, px / *m_windowScaleValue).ref(m_windowScaleCell).op(Op::opMul);
        clamp();
        rootPixelSteps();
        p.op(Op::opRound);
        break;
    }
    case sizeRelative:
        ref(axis.avail);
        if (!isOne(value)) {
            p.constant(net, value).op(Op::opMul);
        }
        lessOuter();
        clamp();
        p.op(Op::opRound);
        break;
    default:
        return;
    }
    this->*axis.mode = kind;
    p.assignTo(net, m_cellIndex[axis.clip]);
}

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
    this->*(target == axis.min ? axis.minMode : axis.maxMode) = kind;
    p.assignTo(net, m_cellIndex[target]);
}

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

void CViewArea::setWidthRelative(double f)
{
    setSizeProgram(kWidthAxis, sizeRelative, f);
}

void CViewArea::setHeightRelative(double f)
{
    setSizeProgram(kHeightAxis, sizeRelative, f);
}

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

void CViewArea::setPlacement(std::int32_t kind)
{
    if (m_parent == nullptr) {
        return;
    }
    m_placement = kind;
    if (kind >= placementScrollerH && kind <= placementScrollerP) {
        m_inScroller = 1;
        if (!m_parent->m_scrollable) {
            char line[96];
            std::snprintf(line, sizeof line, "Invalid placement %d, parent view does not support scrolling", kind);
            consolePrint(line, true);
            m_placement = placementInline;
        }
    }
    if (kind == placementFull) {
        m_autoCompactWidth = 0;
    }
    queueParentRebuild();
}

void CViewArea::setMatchArea(CViewArea* target)
{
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
    if (m_placement == placementMatch) {
        queueParentRebuild();
    }
}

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

void CViewArea::updateShown()
{
    const std::uint8_t s = (m_parent == nullptr || m_parent->m_shown != 0) ? m_visible : 0;
    if (s == m_shown) {
        return;
    }
    m_shown = s;
    for (std::int32_t i = 0; i < m_children.count(); ++i) {
        m_children[i]->updateShown();
    }
    queueParentRebuild();
}

void CViewArea::setSpreadBottom(double px)
{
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

void CViewArea::setOpaqueBorder(bool flag, double left, double top, double right, double bottom)
{
    m_opaque = flag ? 1 : 0;
    m_opaqueBorder[sideBottom] = bottom;
    m_opaqueBorder[sideLeft] = left;
    m_opaqueBorder[sideRight] = right;
    m_opaqueBorder[sideTop] = top;
}

void CViewArea::applyOpaqueBorder(CRectD& rect) const noexcept
{
    const double s = *m_windowScaleValue;
    rect.x += m_opaqueBorder[sideLeft] * s;
    rect.y += m_opaqueBorder[sideTop] * s;
    rect.width -= (m_opaqueBorder[sideLeft] + m_opaqueBorder[sideRight]) * s;
    rect.height -= (m_opaqueBorder[sideTop] + m_opaqueBorder[sideBottom]) * s;
}

void CViewArea::setUnclipLevel(std::int32_t level)
{
    m_unclipLevel = level;
    m_forceApply = 1;
    m_network->queueApply(this);
}

void CViewArea::debugDump(const CString& prefix) const
{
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

void CViewArea::detachFromApplyDrain() noexcept
{
    if (m_applyDrain != nullptr) {
        m_applyDrain->remove(this);
        m_applyDrain = nullptr;
    }
}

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
