/*
 * Runs a scroll bar that shows which part of another view is visible and, when resizeable, also
 * changes how much of it is visible. Offset and ratio hold the visible part as fractions of the
 * content, while thumb start and length hold what is painted; the pairs differ once the visible
 * part is smaller than the shortest thumb. Drags, paging, the wheel and the timer go through
 * setOffset or setRatio, which limit the value, pass it to the view and the UI parameters and lay
 * the images out again. Changes on the view's side return through syncFromScrolledView, which
 * writes nothing back and so starts no loop.
 */
#include "UI/Controls/CScrollerBar.h"

#include "Core/CError.h"
#include "Core/CObjectClassInfo.h"
#include "Core/RelativeTolerance.h"
#include "Other/GfxRound.h"
#include "Platform/Clock.h"
#include "UI/CHIDInfo.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/CWindowSharedData.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {

constexpr const char* kCScrollerBarSourcePath = "UI/Controls/CScrollerBar";
// Values of the "button" argument of a move; onMouseMove compares them to let a popup press take
// the thumb and to let a right drag change the ratio.
constexpr std::int32_t kScrollerLeftButton = 76;
constexpr std::int32_t kScrollerRightButton = 82;

double rounded(double v) noexcept
{
    return roundHalfAwayFromZero(v);
}

// The start edges belong to the rectangle and the end edges do not, so of two parts meeting at x =
// 10 only the second takes a pointer at 10. A rectangle with zero or negative length holds no
// point, which keeps the handle parts of a bar that is not resizeable from being hit.
bool inside(const CRectD& r, double x, double y) noexcept
{
    return r.x <= x && r.y <= y && x < r.x + r.width && y < r.y + r.height;
}

} // namespace

CScrollerBar::~CScrollerBar()
{
    m_scrollTimer.reset();
    m_scrolledView.reset();
    for (CImageDraw& image : m_images) {
        image.layers.clear();
    }
}

void CScrollerBar::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    info.addAttr<&CScrollerBar::attrScrollStepSize>("scroll-step-size");
    info.addEvent<&CScrollerBar::onChangeRatioBy>("change-ratio-by");
    info.addEvent<&CScrollerBar::onScrollStart>("scroll-start");
    info.addEvent<&CScrollerBar::onScrollStop>("scroll-stop");
    info.addEvent<&CScrollerBar::onScrollTimer>("scroll-timer");
    info.addEvent<&CScrollerBar::onScrolledViewChanged>("scrolled-view-changed");
    info.addEvent<&CScrollerBar::onSwitchSnapshot>("switch-snapshot");
    info.addEvent<&CScrollerBar::onUpdateScroller>("update-scroller");
}

CError* CScrollerBar::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    // The product's bars have no UI parameters; only a present but inactive one disables the bar.
    disableIfAbsent = false;
    // Both slots are kept by index; findSlot may still give a slot without a parameter, so the
    // users of these indexes check for that.
    m_offsetSlot = registerUIParam(CString(".ui-param-offset"), true);
    m_ratioSlot = registerUIParam(CString(".ui-param-ratio"), true);

    m_isResizeable = getAttrBool("is-resizeable");
    m_isShowRealRange = getAttrBool("is-show-real-range");
    m_isSnapshotsEnabled = getAttrBool("is-snapshots-enabled");
    m_isVertical = getAttrBool("is-vertical");
    m_scrollFastFps = getAttrDouble("scroll-fast-fps");
    m_scrollFrameSize = getAttrDouble("scroll-frame-size");
    m_scrollHoldTime = getAttrDouble("scroll-hold-time");
    m_scrollScreensPerSecond = getAttrDouble("scroll-screens-per-second");
    m_scrollStepSize = getAttrDouble("scroll-step-size");
    // Taken from the window's clock, not from programClock, because setRatio compares it with that
    // same clock. Without shared window data it stays 0.
    m_creationTime = getWindowSharedData() != nullptr ? getWindowSharedData()->getClock() : 0.0;

    for (std::int32_t& slot : m_imageSlots) {
        slot = addImageSlot();
    }
    // The slot exists only on bars that show the real range; updateGeometry and draw test the
    // index, not the attribute.
    if (m_isShowRealRange) {
        m_realRangeSlot = addImageSlot();
    }
    if (CViewColorSet* colors = getColorSet()) {
        colors->setImageSlotName(0, emptyString);
        colors->setImageSlotName(1, CString("Edge"));
    }

    CView* parent = getParentView();
    if (m_isResizeable && parent != nullptr) {
        // Only bars that are not resizeable show their container by the ratio.
        if (CError* err = parent->setState(CString("shown"), true)) {
            return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
        }
    }
    if (parent != nullptr) {
        // The view to scroll is named by the parent's "scrolled-view" attribute, not by one of the
        // bar's own. When the target changes, onScrolledViewChanged runs; the view's own scrolling
        // is reported separately by "update-scroller", which leads to onUpdateScroller.
        m_scrolledView.init(parent, emptyString, CString("scrolled-view-changed"), this, CString("scrolled-view"));
        const CString& path = parent->getAttrString("scrolled-view");
        if (!path.isEmpty()) {
            listenObject(parent->resolveFullName(path), CString("update-scroller"), CString("update-scroller"));
        }
    }
    return nullptr;
}

CError* CScrollerBar::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    // The timer is found through the "scroll-timer" attribute and its ticks arrive in
    // onScrollTimer. If it does not resolve, startScroll does nothing, so neither paging nor
    // command scrolling works, while drags and the wheel do not need it.
    m_scrollTimer.init(this, emptyString, emptyString, nullptr, CString("scroll-timer"));
    m_scrollTimer.setLogMissing(true);
    m_scrollTimer.listen(CString("tick"), CString("scroll-timer"));
    return nullptr;
}

CError* CScrollerBar::deinit()
{
    // A gesture can still be running when the view goes, so timed scrolling and the drag are ended
    // before the base class takes the view down.
    m_isScrolling = false;
    m_draggedPart = partNone;
    m_drag.stopDrag();
    return CView::deinit();
}

// ---- settings and notifications ----

CError* CScrollerBar::attrScrollStepSize(const CAttrValue& value)
{
    // A step of 0 is allowed: startScroll then leaves its movements unrounded.
    m_scrollStepSize = value.getDouble(0.0);
    return nullptr;
}

CError* CScrollerBar::onScrolledViewChanged()
{
    if (m_scrolledView.resolve() == nullptr) {
        return nullptr;
    }
    // When both UI parameters are present they decide: their values are pushed into the newly
    // found view. Otherwise the area is asked to apply itself again and the bar keeps its state
    // until the view reports.
    const CSlot* offsetSlot = findSlot(m_offsetSlot);
    const CSlot* ratioSlot = findSlot(m_ratioSlot);
    if (offsetSlot != nullptr && offsetSlot->param != nullptr && ratioSlot != nullptr && ratioSlot->param != nullptr) {
        UIParamChange whole;
        whole.param = ratioSlot->param;
        whole.slotIndex = m_ratioSlot;
        if (CError* err = onUIParamChangedById(whole)) {
            return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
        }
    }
    if (CViewArea* area = getArea()) {
        area->requestApply();
    }
    return nullptr;
}

CError* CScrollerBar::onUpdateScroller()
{
    // During a drag the bar itself drives the view. Taking the view's report now would change
    // offset, ratio and thumb under the running gesture, whose next step builds on them.
    if (m_draggedPart != partNone) {
        return nullptr;
    }
    if (CError* err = syncFromScrolledView()) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CScrollerBar::onSwitchSnapshot()
{
    // Without a scrolled view there is nothing to remember or show, as for a double click.
    if (m_scrolledView.resolve() == nullptr) {
        return nullptr;
    }
    if (CError* err = switchSnapshot()) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// Applies both parameters whichever of them changed, since the view needs a matching pair. The
// values go to the view first and the bar then reads back what the view made of them, so a value
// the view alters does not leave the bar showing something else. The closing sync does not write
// to the parameters, which ends the round trip here.
CError* CScrollerBar::onUIParamChangedById(const UIParamChange& change)
{
    if (change.count != 0) {
        return nullptr;
    }
    CView* view = m_scrolledView.resolve();
    const CSlot* offsetSlot = findSlot(m_offsetSlot);
    const CSlot* ratioSlot = findSlot(m_ratioSlot);
    if (view == nullptr || offsetSlot == nullptr || offsetSlot->param == nullptr || ratioSlot == nullptr ||
        ratioSlot->param == nullptr) {
        return nullptr;
    }
    const double ratio = ratioSlot->param->getValue(0, -1)[0];
    const double offset = offsetSlot->param->getValue(0, -1)[0];
    if (CError* err = writeScrolledView(view, true, ratio)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    if (CError* err = writeScrolledView(view, false, offset)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    if (CError* err = syncFromScrolledView()) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- the scroll state ----

double CScrollerBar::length() const noexcept
{
    // Extent along the scroll direction in pixels; multiplying by it turns the stored fractions
    // into positions on the bar.
    return m_isVertical ? getTotalRect().height : getTotalRect().width;
}

double CScrollerBar::across() const noexcept
{
    return m_isVertical ? getTotalRect().width : getTotalRect().height;
}

double CScrollerBar::minThumb() const noexcept
{
    // Shortest thumb as a fraction of the bar. If the scaled minimum is 20 px, a 200 px bar gives
    // 0.1 and a 15 px bar gives 1.0, a thumb filling the bar. A bar without length also gives 1.0,
    // which avoids dividing by zero.
    const double l = length();
    return l > 0.0 ? std::min(l, kMinThumbLength * windowScale()) / l : 1.0;
}

void CScrollerBar::readScrolledView(CView* view, double& offset, double& ratio) const
{
    // Offset 0 and ratio 1 mean that everything is visible; they stay for a missing view, one
    // without an area or one that cannot scroll, and lead to a thumb over the whole bar.
    offset = 0.0;
    ratio = 1.0;
    const CViewArea* area = view != nullptr ? view->getArea() : nullptr;
    if (area != nullptr && area->isScrollable()) {
        offset = area->cellValue(m_isVertical ? CViewArea::offsetY : CViewArea::offsetX);
        ratio = area->cellValue(m_isVertical ? CViewArea::ratioY : CViewArea::ratioX);
    }
}

CError* CScrollerBar::writeScrolledView(CView* view, bool ratio, double value)
{
    const char* name = ratio ? (m_isVertical ? "ratio-y" : "ratio-x") : (m_isVertical ? "offset-y" : "offset-x");
    if (CError* err = view->setAttrDouble(CString(name), value, true)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CScrollerBar::writeUIParam(std::int32_t slot, double value)
{
    // An inactive handler leaves the parameters alone, yet the view has already been moved by the
    // caller: scrolling goes on without being recorded in the parameter.
    if (!isHandlerActive()) {
        return;
    }
    const CSlot* s = findSlot(slot);
    if (s != nullptr && s->param != nullptr) {
        UIValue v;
        v[0] = value;
        s->param->setValue(0, -1, v);
    }
}

// Moves the visible part to value, limited to 0 .. 1 - ratio. writeBack also sends the result to
// the view and the offset parameter; moveThumb is false when setRatio calls, because that places
// the thumb itself. An offset nearly equal to the current one ends the call early, with no write
// and no redraw.
CError* CScrollerBar::setOffset(bool writeBack, bool moveThumb, double value)
{
    CView* view = m_scrolledView.resolve();
    if (view == nullptr || !std::isfinite(value)) {
        return nullptr;
    }
    // The upper limit depends on the current ratio, so a caller changing both must store the new
    // ratio first. With ratio 0.3, a request for 0.9 becomes 0.7.
    const double o = value < 0.0 ? 0.0 : std::min(value, 1.0 - m_ratio);
    if (nearlyEqual(o, m_offset)) {
        return nullptr;
    }
    const double d = o - m_offset;
    m_offset = o;
    if (moveThumb) {
        // Example with ratio 0.02, thumb length 0.1, offset 0.5 and thumb start 0.46: moving to
        // offset 0.6 first gives start 0.51, so the thumb would end at 0.61, short of the visible
        // end at 0.62; the start therefore becomes 0.52. Without this the real range could run out
        // of the thumb.
        if (m_thumbLength > m_ratio) {
            // An enlarged thumb moves at half speed but never leaves the visible part's leading edge
            // behind.
            m_thumbStart += d / 2.0;
            if (d < 0.0 && m_thumbStart > o) {
                m_thumbStart = o;
            } else if (d > 0.0 && o + m_ratio > m_thumbStart + m_thumbLength) {
                m_thumbStart = o + m_ratio - m_thumbLength;
            }
        } else {
            m_thumbStart += d;
        }
        m_thumbStart = std::clamp(m_thumbStart, 0.0, std::max(0.0, 1.0 - m_thumbLength));
    }
    if (writeBack) {
        if (CError* err = writeScrolledView(view, false, m_offset)) {
            return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
        }
        writeUIParam(m_offsetSlot, m_offset);
    }
    updateGeometry();
    invalidate();
    // The scrolled view is redrawn too, even when nothing was written to it.
    view->invalidate();
    return nullptr;
}

// Changes how much is visible. Mode 0 keeps the centre of the visible part, mode 1 keeps its end
// and moves its start, and any other mode keeps the start and moves the end. The new ratio lies
// between the larger of 0.0001 and the area's minimum, and 1. Bars shorter than kMinLength keep
// their ratio, and a nearly equal ratio changes nothing, the container's shown state included.
CError* CScrollerBar::setRatio(std::int32_t mode, bool writeBack, double value)
{
    CView* view = m_scrolledView.resolve();
    const double l = length();
    if (view == nullptr || !(l >= kMinLength) || !std::isfinite(value)) {
        return nullptr;
    }
    const CViewArea* area = view->getArea();
    const double minRatio = std::max(0.0001, area != nullptr ? (m_isVertical ? area->minRatioY() : area->minRatioX()) : 0.0);
    const double r = minRatio > value ? minRatio : std::min(value, 1.0);
    if (nearlyEqual(r, m_ratio)) {
        return nullptr;
    }
    // Growth of the visible part, negative when it shrinks. The old values are saved here because
    // the branches overwrite the members while still needing them.
    double g = r - m_ratio;
    const double m = minThumb();
    const double oldOffset = m_offset;
    const double oldRatio = m_ratio;
    const double oldStart = m_thumbStart;
    const double oldEnd = m_thumbStart + m_thumbLength;
    double start = m_thumbStart;
    double len = m_thumbLength;

    if (mode == 0) {
        // Stored before setOffset, which limits the offset by 1 - m_ratio.
        m_ratio = r;
        // Half of the growth goes to each side: offset 0.4 with ratio 0.2 growing to 0.3 moves to
        // 0.35, and the centre stays at 0.5. If the old offset lies clearly beyond the new limit,
        // the part is put at the end instead: offset 0.82 with ratio growing from 0.05 to 0.2
        // gives 0.8, not 0.745.
        const double target = m_offset > 1.0 - r + 0.01 ? 1.0 - r : m_offset - g / 2.0;
        if (CError* err = setOffset(writeBack, false, target)) {
            return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
        }
        // A visible part smaller than the shortest thumb is centred under it as far as the bar's
        // ends allow: offset 0.5, ratio 0.02 and minimum 0.1 give a start of 0.46.
        if (m_ratio < m) {
            len = m;
            start = std::clamp(m_offset + (m_ratio - m) / 2.0, 0.0, 1.0 - m);
        } else {
            start = m_offset;
            len = m_ratio;
        }
    } else if (mode == 1) {
        // The start cannot pass 0, so growth is cut to what lies before it. Offset 0.3 and ratio
        // 0.2 with a requested 0.6 grow by 0.3 only, giving offset 0 and ratio 0.5; the end
        // remains at 0.5.
        if (oldOffset - g < 0.0) {
            g = oldOffset;
        }
        const double newOffset = oldOffset - g;
        m_ratio = oldRatio + g;
        if (m_ratio > m) {
            len = m_ratio;
            start = std::min(newOffset, 1.0 - m_ratio);
        } else {
            len = m;
            // At minimum length the thumb normally keeps its old end, since that is the edge this
            // mode holds still. It jumps to the old offset only when the part grows and the old
            // thumb reached past it on the end side and started after it.
            const bool grew = m_ratio > oldRatio;
            start = grew && oldStart > oldOffset && oldEnd > oldOffset + m_ratio ? oldOffset : oldEnd - m;
        }
        // Set before setOffset because that call lays out the images from these two members.
        m_thumbStart = start;
        m_thumbLength = len;
        if (CError* err = setOffset(writeBack, false, newOffset)) {
            return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
        }
    } else {
        m_ratio = r;
        // The start is fixed here, so the ratio is cut where the content ends: at offset 0.7 a
        // requested 0.5 becomes 0.3.
        if (m_offset > 1.0 - r) {
            m_ratio = 1.0 - m_offset;
        }
        if (m_ratio > m) {
            start = m_offset;
            len = m_ratio;
        } else {
            len = m;
            // A shortest thumb stays where it is while the part shrinks. While it grows, the thumb
            // moves on just enough to cover the visible end.
            start = m_ratio > oldRatio ? std::max(oldStart, m_offset + m_ratio - m) : oldStart;
        }
    }
    m_thumbStart = start;
    m_thumbLength = len;

    // In modes 0 and 1 the offset has already been written by setOffset at this point, so the view
    // receives offset before ratio.
    if (writeBack) {
        if (CError* err = writeScrolledView(view, true, m_ratio)) {
            return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
        }
        writeUIParam(m_ratioSlot, m_ratio);
    }
    if (!m_isResizeable) {
        if (CView* parent = getParentView()) {
            const CWindowSharedData* shared = getWindowSharedData();
            // The container appears or goes at once while the window opens, and morphs afterwards.
            const bool immediate = shared == nullptr || shared->getClock() < m_creationTime + 1.0;
            // With everything visible there is nothing to scroll, so the container is hidden.
            // Resizeable bars skip this; init has shown their container for good.
            CError* err = nearlyEqual(m_ratio, 1.0) ? parent->unsetState(CString("shown"), immediate)
                                                    : parent->setState(CString("shown"), immediate);
            if (err != nullptr) {
                return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
            }
        }
    }
    updateGeometry();
    invalidate();
    view->invalidate();
    return nullptr;
}

// Takes over the view's state without writing it back. Example for a bar at offset 0 and ratio 1
// and a view at 0.6 and 0.2: the first setOffset is limited to 0, setRatio then shrinks around the
// centre to offset 0.4, and the second setOffset reaches 0.6.
CError* CScrollerBar::syncFromScrolledView()
{
    CView* view = m_scrolledView.resolve();
    if (view == nullptr) {
        return nullptr;
    }
    double offset = 0.0;
    double ratio = 1.0;
    readScrolledView(view, offset, ratio);
    if (CError* err = setOffset(false, true, offset)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    if (CError* err = setRatio(0, false, ratio)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    // The ratio may have limited the first offset.
    if (CError* err = setOffset(false, true, offset)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    updateGeometry();
    return nullptr;
}

// Toggles between two remembered positions. The present state is stored in the current entry
// before the index flips, so what the user changed since the last switch is kept, and switching
// twice returns to it.
CError* CScrollerBar::switchSnapshot()
{
    if (!m_isSnapshotsEnabled) {
        return nullptr;
    }
    CView* view = m_scrolledView.resolve();
    if (view == nullptr) {
        return nullptr;
    }
    readScrolledView(view, m_snapshotOffset[m_snapshotIndex], m_snapshotRatio[m_snapshotIndex]);
    m_snapshotIndex = 1 - m_snapshotIndex;
    const double offset = m_snapshotOffset[m_snapshotIndex];
    const double ratio = m_snapshotRatio[m_snapshotIndex];
    if (CError* err = writeScrolledView(view, false, offset)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    if (CError* err = writeScrolledView(view, true, ratio)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    // The bar's own members are not set here; the view's update event brings the new state in
    // through onUpdateScroller. For that no drag may be running, since that handler ignores events
    // during one.
    if (CError* err = view->sendUpdateScroller()) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    writeUIParam(m_offsetSlot, offset);
    writeUIParam(m_ratioSlot, ratio);
    setHoveredPart(partNone);
    invalidate();
    return nullptr;
}

// ---- geometry and drawing ----

void CScrollerBar::updateGeometry()
{
    // Turns the fractions into image slots and pointer parts, so it has to run after each change
    // of offset, ratio, thumb or view size. Below kMinLength the former rectangles stay; the
    // negated test also turns away a length that is not a number.
    const double l = length();
    if (!(l >= kMinLength)) {
        return;
    }
    const double c = across();
    const auto sizeOf = [&](std::int32_t image) {
        double w = 0.0;
        double h = 0.0;
        getImageSize(image, true, w, h, true);
        return m_isVertical ? h : w;
    };
    const double s2 = sizeOf(imageStartCap);
    const double s1 = sizeOf(imageEndCap);
    double s3 = 0.0;
    double s4 = 0.0;
    double e3 = 0.0;
    double e4 = 0.0;
    // Handles exist on resizeable bars only. The grip that reacts to the pointer covers 60 % of
    // the image, rounded: a 10 px handle has a 6 px grip, and the remaining 4 px belong to the
    // body. Elsewhere the sizes stay 0 and the whole thumb is body.
    if (m_isResizeable) {
        s3 = sizeOf(imageEndHandle);
        s4 = sizeOf(imageStartHandle);
        e3 = rounded(0.6 * s3);
        e4 = rounded(0.6 * s4);
    }
    const double tS = m_thumbStart * l;
    const double tL = m_thumbLength * l;
    const double tE = tS + tL;
    // A rectangle of the bar from a along the axis, n long, across the whole bar.
    const auto span = [&](double a, double n) {
        return m_isVertical ? CRectD{0.0, a, c, n} : CRectD{a, 0.0, n, c};
    };
    // Uses the true offset and ratio, not the thumb, so an enlarged thumb still shows how little
    // is visible. The strip takes the middle fifth of the bar, from 0.4 to 0.6 of its breadth.
    if (m_realRangeSlot >= 0) {
        const CRectD r = m_isVertical ? CRectD{0.4 * c, m_offset * l, 0.2 * c, m_ratio * l}
                                      : CRectD{m_offset * l, 0.4 * c, m_ratio * l, 0.2 * c};
        setImageSlotRect(m_realRangeSlot, r);
    }
    // Both caps are snapped first and the body is fitted between them, so that rounding opens no
    // gap. With a = 20, b = 75 and a start cap of 5, the body is 50 long and ends where the end
    // cap begins.
    const double a = static_cast<double>(snapToPixel(tS));
    const double b = static_cast<double>(snapToPixel(tE - s1));
    setImageSlotRect(m_imageSlots[imageStartCap], span(a, s2));
    setImageSlotRect(m_imageSlots[imageEndCap], span(b, s1));
    setImageSlotRect(m_imageSlots[imageBody], span(static_cast<double>(snapToPixel(a + s2)), rounded(b - a - s2)));
    setImageSlotRect(m_imageSlots[imageStartHandle], span(tS, s4));
    setImageSlotRect(m_imageSlots[imageEndHandle], span(tE - s3, s3));

    // Pointer parts use the unsnapped thumb. On a thumb shorter than its two grips the body length
    // turns negative and inside() finds no body there.
    m_partRects[partStart] = span(tS, e4);
    m_partRects[partBody] = span(tS + e4, tL - e3 - e4);
    m_partRects[partEnd] = span(tE - e3, e3);

    for (std::int32_t i = 0; i < imageCount; ++i) {
        const std::int32_t toEnd = i == imageEndHandle ? 1 : -1;
        getAlignedImageCoords(i, true, m_isVertical ? 0 : toEnd, m_isVertical ? toEnd : 0, m_imageSlots[i], m_imageX[i],
                              m_imageY[i]);
    }
}

CError* CScrollerBar::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (CError* err = CView::handleViewAreaUpdate(total, clip)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    updateGeometry();
    return nullptr;
}

bool CScrollerBar::prepareDraw()
{
    CViewColorSet* colors = getColorSet();
    if (colors != nullptr) {
        // The state chosen here applies to the images prepared after it, so each change of state
        // has to stand before its prepareImage calls. Body and caps light up together, while the
        // two handles react separately.
        colors->activateState(m_hoveredPart == partBody ? CString("Hilite") : emptyString);
    }
    for (std::int32_t i = imageBody; i <= imageStartCap; ++i) {
        prepareImage(m_images[i], static_cast<std::uint32_t>(i), true, false, nullptr, 1.0);
    }
    if (m_isResizeable) {
        if (colors != nullptr) {
            colors->activateState(m_hoveredPart == partEnd ? CString("Hover") : emptyString);
        }
        prepareImage(m_images[imageEndHandle], imageEndHandle, true, false, nullptr, 1.0);
        if (colors != nullptr) {
            colors->activateState(m_hoveredPart == partStart ? CString("Hover") : emptyString);
        }
        prepareImage(m_images[imageStartHandle], imageStartHandle, true, false, nullptr, 1.0);
    }
    return true;
}

void CScrollerBar::draw(CSector* sector)
{
    drawImage(sector, m_images[imageBody], m_imageX[imageBody], m_imageY[imageBody], m_imageSlots[imageBody],
              !m_isVertical, m_isVertical);
    drawImage(sector, m_images[imageEndCap], m_imageX[imageEndCap], m_imageY[imageEndCap], m_imageSlots[imageEndCap],
              false, false);
    drawImage(sector, m_images[imageStartCap], m_imageX[imageStartCap], m_imageY[imageStartCap],
              m_imageSlots[imageStartCap], false, false);
    if (m_isResizeable) {
        drawImage(sector, m_images[imageEndHandle], m_imageX[imageEndHandle], m_imageY[imageEndHandle],
                  m_imageSlots[imageEndHandle], false, false);
        drawImage(sector, m_images[imageStartHandle], m_imageX[imageStartHandle], m_imageY[imageStartHandle],
                  m_imageSlots[imageStartHandle], false, false);
    }
    // Comes last because it inverts what is already drawn; images drawn later would cover the
    // strip.
    if (m_realRangeSlot >= 0) {
        invertImageSlot(sector, m_realRangeSlot);
    }
}

// ---- gestures ----

double CScrollerBar::programClock()
{
    // Seconds since the module started, from a monotonic clock, so that changing the system time
    // cannot stall or rush paging. Values are comparable only with each other, not with the
    // window's clock.
    return static_cast<double>(platform::monotonicNanos() - platform::moduleStartNanos()) * 1e-9;
}

void CScrollerBar::setHoveredPart(std::int32_t part)
{
    if (part != m_hoveredPart) {
        m_hoveredPart = part;
        invalidate();
    }
}

void CScrollerBar::stopPopupDrag()
{
    // Ends only drags that took the thumb through a move in a popup window; ordinary drags go on.
    // Such a drag never hid the cursor, so there is none to bring back.
    if (!m_isPopupDrag) {
        return;
    }
    m_drag.stopDrag();
    m_draggedPart = partNone;
    if (CView* view = m_scrolledView.resolve()) {
        view->invalidate();
    }
    m_isPopupDrag = false;
}

void CScrollerBar::endDrag(bool centreCursor)
{
    // The cursor has to be placed while m_draggedPart still names the part, because it indexes the
    // rectangle.
    if (centreCursor && m_draggedPart != partNone) {
        m_drag.centerCursor(m_partRects[m_draggedPart]);
    }
    m_draggedPart = partNone;
    m_drag.stopDrag();
    m_isCursorHidden = false;
    m_isRightDrag = false;
    m_isPopupDrag = false;
}

void CScrollerBar::releaseLeft(bool isPan)
{
    m_isLeftPressed = false;
    const CHIDInfo* hid = getHIDInfo();
    // If the cursor is hidden, it reappears on the dragged part rather than where the pointer
    // wandered to meanwhile.
    endDrag(hid != nullptr && hid->hideCount > 0);
    if (isPan) {
        m_hoveredPart = partNone;
        invalidate();
    }
    // Also ends paging, which a left press beside the thumb may have started.
    m_isScrolling = false;
}

void CScrollerBar::releaseRight(bool isPan)
{
    if (m_draggedPart != partNone && isPan) {
        m_hoveredPart = partNone;
        invalidate();
    }
    // The argument is evaluated before endDrag clears the part. Left press and timed scrolling are
    // not touched here.
    endDrag(m_draggedPart != partNone && !isPan);
}

bool CScrollerBar::endLostGrab(const CAttrMap& args)
{
    // Moves from the window's pointer input carry both button flags; a flag that is clear while
    // this bar still drags or pages with that button means the grab went elsewhere (the window
    // manager or another client took it) and no release will come.
    const bool right = m_draggedPart != partNone && m_isRightDrag;
    const bool left = m_isLeftPressed && ((m_draggedPart != partNone && !m_isRightDrag) || m_isScrolling);
    if (!right && !left) {
        return false;
    }
    const char* flag = right ? "is-button-r" : "is-button-l";
    // A move that does not carry the flag proves nothing about the button, so the gesture
    // continues.
    if (args.get(flag) == nullptr || args.getBool(flag)) {
        return false;
    }
    if (right) {
        releaseRight(args.getBool("is-pan"));
    } else {
        releaseLeft(args.getBool("is-pan"));
    }
    return true;
}

// Starts dragging the part under the pointer; a pan gesture takes the body wherever it lands. A
// part already being dragged counts as hit but is not started again, so repeated moves in a popup
// window do not reset the drag. A left press that hits no part starts paging instead.
CError* CScrollerBar::grabPart(bool isRight, bool isPan, bool isPress, double x, double y)
{
    const double l = length();
    bool hit = false;
    for (std::int32_t i = partBody; i < partCount; ++i) {
        if (!(isPan ? i == partBody : inside(m_partRects[i], x, y))) {
            continue;
        }
        hit = true;
        if (i == m_draggedPart) {
            continue;
        }
        m_draggedPart = i;
        m_isRightDrag = isRight;
        // The cursor goes while it cannot follow the thumb one to one.
        const bool hide = i != partBody || isRight || isPan || m_thumbLength > m_ratio;
        m_isCursorHidden = hide && !m_isPopupDrag;
        if (CError* err = m_drag.startDrag(this, nullptr, m_isVertical ? 1 : 0, m_isCursorHidden, false)) {
            return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
        }
        if (!m_isResizeable) {
            // Limits the drag to the way the thumb can still go, in pixels: on a 200 px bar with
            // offset 0.25 and ratio 0.5 that is -50 to 50. A resizeable bar has no such limits.
            m_drag.setAxisLimits(-m_offset * l, (1.0 - m_ratio - m_offset) * l);
        }
    }
    // A bar too short to hold a pointer position does not page (p / L).
    if (isPress && !isRight && !hit && l >= kMinLength) {
        const double p = along(x, y);
        // Paging goes towards the pointer: back when it lies before the thumb's body, otherwise
        // forward.
        const double bodyStart = m_isVertical ? m_partRects[partBody].y : m_partRects[partBody].x;
        if (CError* err = startScroll(true, bodyStart > p ? -1 : 1, p / l)) {
            return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

// Makes one jump at once and prepares the repeats for onScrollTimer, which begin after the hold
// time. Movements are counted in visible parts and scaled by the ratio. Without a timer not even
// the first jump happens.
CError* CScrollerBar::startScroll(bool paging, std::int32_t direction, double target)
{
    CUpdateTimer* timer = m_scrollTimer.resolve();
    if (timer == nullptr) {
        return nullptr;
    }
    const double u = m_scrollStepSize;
    const double perTick =
        paging ? m_scrollFrameSize : static_cast<double>(timer->getInterval()) * 0.001 * m_scrollScreensPerSecond;
    const double first = paging ? m_scrollFrameSize : u;
    // Movements are whole numbers of steps; without a step size they are taken as they are.
    const bool stepped = u > 0.0 && std::isfinite(u);
    // With a step size of 0.25 and a frame size of 0.9, 3.6 steps round to 4, a jump of 1.0
    // visible parts; at ratio 0.2 the offset moves by 0.2.
    const double firstJump = stepped ? rounded(first / u) * u : first;
    const double tickJump = stepped ? rounded(perTick / u) * u : perTick;
    if (CError* err = setOffset(true, true, m_offset + firstJump * m_ratio * direction)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    // Command scrolling uses a rate so high that the wait between steps is about 0.1 ms, leaving
    // the pace to the timer's ticks. Its target of -1 lies outside any visible part, so it does
    // not pause as paging does.
    m_stepRate = paging ? m_scrollFastFps : 9999.0;
    m_step = tickJump * direction * m_ratio;
    m_pagingTarget = paging ? target : -1.0;
    m_nextStepTime = programClock() + m_scrollHoldTime;
    m_isScrolling = true;
    timer->setAsleep(false);
    return nullptr;
}

CError* CScrollerBar::onScrollStart(CAttrMap& args)
{
    // Only the sign of "delta" matters; zero counts as backwards.
    if (CError* err = startScroll(false, args.getDouble("delta") > 0.0 ? 1 : -1, -1.0)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CScrollerBar::onScrollStop()
{
    // The timer is left awake here and puts itself to sleep on its next tick.
    m_isScrolling = false;
    return nullptr;
}

CError* CScrollerBar::onScrollTimer()
{
    if (!m_isScrolling) {
        // Until the next timed scrolling wakes it, the timer has nothing to do.
        if (CUpdateTimer* timer = m_scrollTimer.resolve()) {
            timer->setAsleep(true);
        }
        return nullptr;
    }
    const double now = programClock();
    if (!(now > m_nextStepTime)) {
        return nullptr;
    }
    // Paging waits while the visible part holds the pointer.
    if (m_pagingTarget >= m_offset && m_pagingTarget <= m_offset + m_ratio) {
        return nullptr;
    }
    if (CError* err = setOffset(true, true, m_offset + m_step)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    m_nextStepTime = now + (m_stepRate > 0.0 ? 1.0 / m_stepRate : 0.0);
    return nullptr;
}

CError* CScrollerBar::onChangeRatioBy(CAttrMap& args)
{
    // A bar without handles has a ratio dictated by its view, so the command has no effect there.
    if (!m_isResizeable) {
        return nullptr;
    }
    if (CError* err = setRatio(0, true, m_ratio + args.getDouble("delta"))) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CScrollerBar::onMousePress(CAttrMap& args)
{
    if (CError* err = runCommand(CString("mouse-press"), &args)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    stopPopupDrag();
    // A press while a drag still runs means its release was lost: end it first.
    if (m_draggedPart != partNone || m_isScrolling) {
        const CHIDInfo* hid = getHIDInfo();
        endDrag(hid != nullptr && hid->hideCount > 0);
        m_isScrolling = false;
    }
    // Set even without a scrolled view, because onMouseMove takes a left button without this flag
    // for a press that began elsewhere.
    m_isLeftPressed = true;
    if (m_scrolledView.resolve() == nullptr) {
        return nullptr;
    }
    const bool isPan = args.getBool("is-pan");
    // The double click replaces the drag altogether. With snapshots off it is treated as a plain
    // press.
    if (args.getBool("is-double-click") && !isPan && m_isSnapshotsEnabled) {
        if (CError* err = switchSnapshot()) {
            return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    }
    if (CError* err = grabPart(false, isPan, true, args.getDouble("x"), args.getDouble("y"))) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    if (isPan) {
        m_hoveredPart = partBody;
        invalidate();
    }
    return nullptr;
}

CError* CScrollerBar::onMousePressR(CAttrMap& args)
{
    if (CError* err = runCommand(CString("mouse-press-r"), &args)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    // Only one drag can run, so one that is still active, whichever button began it, ends before
    // the new grab.
    if (m_draggedPart != partNone) {
        releaseRight(false);
    }
    const bool isPan = args.getBool("is-pan");
    if (CError* err = grabPart(true, isPan, true, args.getDouble("x"), args.getDouble("y"))) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    if (isPan) {
        m_hoveredPart = partBody;
        invalidate();
    }
    return nullptr;
}

CError* CScrollerBar::onMouseMove(CAttrMap& args)
{
    if (CError* err = runCommand(CString("mouse-move"), &args)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    const double l = length();
    // A short bar is left out because movements below are divided by its length. A move that
    // reveals a lost release ends the gesture and does nothing more.
    if (!(l >= kMinLength) || endLostGrab(args)) {
        return nullptr;
    }
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    const double p = along(x, y);
    const bool isPan = args.getBool("is-pan");
    const std::int32_t button = args.getInt("button");
    const std::int32_t hoveredBefore = m_hoveredPart;

    const CView* root = getRootView();
    if (button == kScrollerLeftButton && root != nullptr && root->getAttrBool("is-popup-window") && !m_isLeftPressed) {
        // A press that began elsewhere in a popup window can take the thumb.
        m_isPopupDrag = true;
        if (CError* err = grabPart(false, isPan, false, x, y)) {
            return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
        }
    }

    bool anyInside = false;
    for (std::int32_t i = partBody; i < partCount; ++i) {
        // Without a drag the loop looks for the hovered part; with one it handles just the dragged
        // part, and the hover stays as it was even when the pointer leaves that part.
        if (m_draggedPart == partNone) {
            if (inside(m_partRects[i], x, y) && !isPan) {
                m_hoveredPart = i;
                anyInside = true;
            }
            continue;
        }
        if (i != m_draggedPart) {
            continue;
        }
        m_drag.updateDrag(args.getBool("is-shift"), false);
        if (m_isCursorHidden) {
            // A hidden cursor is put back before it runs out of room: on every tenth move of a
            // pan, otherwise once the pointer has passed either end of the bar.
            const bool restore = isPan ? ++m_moveCounter % 10 == 0 : (p < 0.0 || p > l);
            if (restore) {
                m_drag.restoreCursorPos();
            }
        }
        const CDragItem* item = m_drag.getItem(0);
        // Pixels moved become a fraction of the bar: 10 px on a 200 px bar at speed 1 give 0.05.
        const double j = m_drag.getSpeed() * (m_isVertical ? item->dy : item->dx) / l;
        CError* err = nullptr;
        if (i == partBody) {
            // Dragging the body with the right button zooms around the centre; on a vertical bar
            // moving up enlarges, hence the minus sign.
            err = m_isResizeable && button == kScrollerRightButton ? setRatio(0, true, m_ratio + (m_isVertical ? -j : j))
                                                           : setOffset(true, true, m_offset + j);
        } else if (i == partEnd) {
            err = setRatio(-1, true, m_ratio + j);
        } else {
            // Moving the start handle forward makes the visible part smaller, so the movement is
            // subtracted while mode 1 holds the end.
            err = setRatio(1, true, m_ratio - j);
        }
        if (err != nullptr) {
            return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
        }
    }
    if (!anyInside && m_draggedPart == partNone) {
        m_hoveredPart = partNone;
    }
    if (m_isScrolling) {
        // Moving the held pointer redirects paging.
        const double bodyStart = m_isVertical ? m_partRects[partBody].y : m_partRects[partBody].x;
        // Only the direction of the prepared step changes, its size is kept. A target beyond the
        // bar is harmless to the offset, which setOffset limits.
        m_step = p < bodyStart ? -std::fabs(m_step) : std::fabs(m_step);
        m_pagingTarget = p / l;
    }
    if (m_hoveredPart != hoveredBefore) {
        invalidate();
    }
    return nullptr;
}

CError* CScrollerBar::onMouseRelease(CAttrMap& args)
{
    if (CError* err = runCommand(CString("mouse-release"), &args)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    releaseLeft(args.getBool("is-pan"));
    return nullptr;
}

CError* CScrollerBar::onMouseReleaseR(CAttrMap& args)
{
    if (CError* err = runCommand(CString("mouse-release-r"), &args)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    releaseRight(args.getBool("is-pan"));
    return nullptr;
}

CError* CScrollerBar::onMouseCancel()
{
    if (CError* err = CView::onMouseCancel()) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    // The press ended somewhere else: no release will come, so the drag ends as by one.
    releaseLeft(false);
    return nullptr;
}

CError* CScrollerBar::onMouseCancelR()
{
    if (CError* err = CView::onMouseCancelR()) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    releaseRight(false);
    return nullptr;
}

CError* CScrollerBar::onMouseExit()
{
    // An ordinary drag survives leaving the bar, while one taken over in a popup window ends here.
    setHoveredPart(partNone);
    stopPopupDrag();
    return nullptr;
}

CError* CScrollerBar::onMouseWheel(CAttrMap& args)
{
    if (m_draggedPart != partNone) {
        return nullptr;
    }
    setHoveredPart(partNone);
    const double delta = args.getDouble("delta");
    if (m_isResizeable) {
        // Each unit of the wheel changes the ratio by 0.1 around the centre, so 0.3 becomes 0.4
        // for a delta of 1.
        if (CError* err = setRatio(0, true, m_ratio + 0.1 * delta)) {
            return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
        }
    } else if (CView* view = m_scrolledView.resolve()) {
        const double h = view->getClipRect().height;
        const double total = view->getTotalRect().height;
        // A scrolled view without height has nothing to step through.
        if (total > 0.0) {
            // One unit scrolls by half of the visible height: 100 px visible of 400 px in total
            // move the offset by 0.125, and a positive delta goes towards the start.
            if (CError* err = setOffset(true, true, m_offset - 0.5 * delta * h / total)) {
                return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
            }
        }
    }
    // The thumb may have moved under a resting pointer, so the event is also handled as a move to
    // find the hovered part again. This runs the "mouse-move" command as well.
    if (CError* err = onMouseMove(args)) {
        return makeError(err, kCScrollerBarSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep
