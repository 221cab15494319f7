#pragma once
// The moving part of a scroller (tag "ui:scroller-bar"): a thumb on a track showing which part of a
// scrolled view is visible along one axis. The scroll state is two fractions of the content: the
// offset (0 .. 1 - ratio) and the ratio (the visible share, the scrolled view's minimum .. 1). The
// bar keeps its own copy, writes it back to the scrolled view's "offset-x/-y" and "ratio-x/-y",
// mirrors it into the optional UI parameters ".ui-param-offset" and ".ui-param-ratio", and follows
// the scrolled view's "update-scroller".
//
// The thumb is at least 40 layout units long (or the whole bar); an enlarged thumb moves at half
// the offset's speed and always covers the visible part's leading edge.
//
// Gestures: a left or right press on the thumb drags it (a right drag on the body of a resizeable
// bar zooms); the edges of a resizeable bar resize the visible part; a left press on the track
// pages by "scroll-frame-size" x ratio and repeats at "scroll-fast-fps" after "scroll-hold-time"
// until the visible part holds the press point; "scroll-start" / "scroll-stop" (the arrow buttons)
// step by "scroll-step-size" x ratio, then on every tick of the "scroll-timer". A cancelled press
// ("mouse-cancel", "mouse-cancel-r"), a move whose flag for the dragging button is clear (the grab
// was taken away) and a second press all end a drag as its release does.
//
// Settings read once by init: "is-resizeable", "is-show-real-range", "is-snapshots-enabled",
// "is-vertical", "scroll-fast-fps", "scroll-frame-size", "scroll-hold-time",
// "scroll-screens-per-second", "scroll-step-size"; the paths "scroll-timer" (own) and
// "scrolled-view" (the parent's, resolved from the parent).
//
// Images of the range: 0 thumb body (tiled), 1 end cap, 2 start cap, 3 end and 4 start resize
// handle (resizeable bars). Image colour slot 0 is the bar's colour, 1 its "Edge" colour.
//
// Main thread, except draw, which render workers run for several sectors at once; it only reads the
// slots, positions and images that the layout and prepareDraw left.

#include "Core/CTarget.h"
#include "UI/CDragInfo.h"
#include "UI/CImageDraw.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CUpdateTimer;

class CScrollerBar : public CView, public CUIParamUpdateHandler {
public:
    using CView::operator new;
    using CView::operator delete;

    // Parts of the thumb.
    enum Part : std::int32_t { partNone = -1, partBody = 0, partEnd = 1, partStart = 2, partCount = 3 };
    // Thumb images.
    enum Image : std::int32_t {
        imageBody = 0,
        imageEndCap,
        imageStartCap,
        imageEndHandle,
        imageStartHandle,
        imageCount
    };

    // Shortest thumb, layout units.
    static constexpr double kMinThumbLength = 40.0;
    // Shortest bar (px along its axis) that takes ratio changes and pointer positions.
    static constexpr double kMinLength = 0.1;

    CScrollerBar() = default;
    ~CScrollerBar() override;

    // The view's names, then "scroll-step-size" and the events "change-ratio-by", "scroll-start",
    // "scroll-stop", "scroll-timer", "scrolled-view-changed", "switch-snapshot", "update-scroller".
    static void describeClass(CObjectClassInfo& info);

    // The view's init, the slots, the settings, the image slots and colours, the scrolled view link.
    CError* init() override;
    // The view's initChilds, then the scroll timer link.
    CError* initChilds() override;
    // Ends a running drag (the cursor shown again) and timed scrolling, then the view's deinit.
    CError* deinit() override;

    virtual CError* attrScrollStepSize(const CAttrValue& value);
    // Resizeable bars: the ratio changes by "delta" around the visible part's centre.
    virtual CError* onChangeRatioBy(CAttrMap& args);
    // Steps towards "delta" > 0 (forwards) or otherwise backwards, then repeats on the timer.
    virtual CError* onScrollStart(CAttrMap& args);
    virtual CError* onScrollStop();
    // One tick of the scroll timer.
    virtual CError* onScrollTimer();
    // The scrolled view link changed: the UI parameters are pushed to it and the bar lays out.
    virtual CError* onScrolledViewChanged();
    virtual CError* onSwitchSnapshot();
    // The scrolled view's state changed: taken over unless a part is dragged.
    virtual CError* onUpdateScroller();
    // Whole-parameter changes of the UI parameters go to the scrolled view; element ranges are
    // ignored.
    CError* onUIParamChangedById(const UIParamChange& change) override;

    CError* onMouseCancel() override;
    CError* onMouseCancelR() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMousePressR(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseReleaseR(CAttrMap& args) override;
    CError* onMouseWheel(CAttrMap& args) override;

    // The view's handling, then updateGeometry.
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    // Colour states and images; true.
    bool prepareDraw() override;
    // Body (tiled), caps, handles, real range. Render workers.
    void draw(CSector* sector) override;

    // ---- the scroll state (nothing without a resolvable scrolled view) ----

    // Clamps value to 0 .. 1 - ratio and takes it unless equal; moveThumb moves the thumb with it;
    // writeBack sets the scrolled view's offset (and the UI parameter). A value that is not finite
    // is refused.
    CError* setOffset(bool writeBack, bool moveThumb, double value);
    // Clamps value to the scrolled view's minimum ratio .. 1 and takes it unless equal: mode 0 keeps
    // the visible part's centre, 1 moves its start edge, -1 its end edge. Not below kMinLength px
    // or for a value that is not finite.
    CError* setRatio(std::int32_t mode, bool writeBack, double value);
    // Takes the scrolled view's offset and ratio without writing back.
    CError* syncFromScrolledView();
    // Stores the scrolled view's state in the current snapshot and shows the other one (snapshots
    // enabled only).
    CError* switchSnapshot();
    // Image slots, image positions and part rectangles from the thumb.
    void updateGeometry();
    // Starts dragging the part under (x, y) (the body when panning); a left press that hits no part
    // pages instead.
    CError* grabPart(bool isRight, bool isPan, bool isPress, double x, double y);
    // Paging (towards target, a fraction of the bar) or stepping in direction (+1 or -1).
    CError* startScroll(bool paging, std::int32_t direction, double target);

    // ---- state ----

    double getOffset() const noexcept { return m_offset; }
    double getRatio() const noexcept { return m_ratio; }
    double getThumbStart() const noexcept { return m_thumbStart; }
    double getThumbLength() const noexcept { return m_thumbLength; }
    std::int32_t getHoveredPart() const noexcept { return m_hoveredPart; }
    std::int32_t getDraggedPart() const noexcept { return m_draggedPart; }
    // Relative to the bar, px.
    const CRectD& getPartRect(std::int32_t part) const noexcept { return m_partRects[part]; }
    std::int32_t getImageX(std::int32_t image) const noexcept { return m_imageX[image]; }
    std::int32_t getImageY(std::int32_t image) const noexcept { return m_imageY[image]; }
    std::int32_t getThumbSlot(std::int32_t image) const noexcept { return m_imageSlots[image]; }
    bool isScrolling() const noexcept { return m_isScrolling; }
    bool isCursorHiddenByDrag() const noexcept { return m_isCursorHidden; }
    bool isPopupDrag() const noexcept { return m_isPopupDrag; }
    bool isLeftPressed() const noexcept { return m_isLeftPressed; }
    bool isResizeable() const noexcept { return m_isResizeable; }
    bool isVertical() const noexcept { return m_isVertical; }
    double getStep() const noexcept { return m_step; }
    double getStepRate() const noexcept { return m_stepRate; }
    double getPagingTarget() const noexcept { return m_pagingTarget; }
    double getNextStepTime() const noexcept { return m_nextStepTime; }
    std::int32_t getSnapshotIndex() const noexcept { return m_snapshotIndex; }
    double getScrollStepSize() const noexcept { return m_scrollStepSize; }
    CDragInfo& getDragInfo() noexcept { return m_drag; }

private:
    // Length along the axis and across it, px.
    double length() const noexcept;
    double across() const noexcept;
    // The thumb's minimum length as a fraction of the bar.
    double minThumb() const noexcept;
    // The coordinate along the axis.
    double along(double x, double y) const noexcept { return m_isVertical ? y : x; }
    // The scrolled view's offset and ratio along the axis (0 and 1 without scroll cells).
    void readScrolledView(CView* view, double& offset, double& ratio) const;
    // Sets the scrolled view's "offset-x/-y" or "ratio-x/-y" with its handler run at once.
    CError* writeScrolledView(CView* view, bool ratio, double value);
    // Writes value to the UI parameter of slot when the handler is active.
    void writeUIParam(std::int32_t slot, double value);
    void setHoveredPart(std::int32_t part);
    // What a release does: the cursor put on the dragged part when asked, the drag stopped.
    void endDrag(bool centreCursor);
    // The left release's work after its view commands.
    void releaseLeft(bool isPan);
    void releaseRight(bool isPan);
    // A drag or paging whose button the move reports as no longer held ends as its release.
    bool endLostGrab(const CAttrMap& args);
    // Ends a popup move-drag.
    void stopPopupDrag();
    static double programClock();

    std::int32_t m_imageSlots[imageCount] = {};
    double m_stepRate = 0.0;     // steps per second
    double m_step = 0.0;         // signed offset change per step
    double m_pagingTarget = -1.0; // fraction of the bar; -1 while stepping
    double m_nextStepTime = 0.0; // program clock, s
    std::int32_t m_imageX[imageCount] = {};
    std::int32_t m_imageY[imageCount] = {};
    std::int32_t m_snapshotIndex = 0;
    CImageDraw m_images[imageCount];
    std::int32_t m_moveCounter = 0;
    std::int32_t m_hoveredPart = partNone;
    CDragInfo m_drag;
    bool m_isScrolling = false;
    bool m_isCursorHidden = false;
    bool m_isPopupDrag = false;
    bool m_isLeftPressed = false;
    bool m_isResizeable = false;
    bool m_isShowRealRange = false;
    bool m_isSnapshotsEnabled = false;
    bool m_isVertical = false;
    bool m_isRightDrag = false; // the running drag came from the right button
    std::int32_t m_draggedPart = partNone;
    CRectD m_partRects[partCount];
    std::int32_t m_realRangeSlot = -1;
    CTarget<CView*> m_scrolledView;
    double m_scrollFastFps = 0.0;
    double m_scrollFrameSize = 0.0;
    double m_scrollHoldTime = 0.0;
    double m_offset = 0.0;
    double m_ratio = 1.0;
    double m_scrollScreensPerSecond = 0.0;
    double m_scrollStepSize = 0.0;
    CTarget<CUpdateTimer*> m_scrollTimer;
    double m_snapshotOffset[2] = {0.0, 0.0};
    double m_snapshotRatio[2] = {1.0, 1.0};
    double m_creationTime = 0.0; // the window's shared clock at init, s
    std::int32_t m_offsetSlot = -1;
    std::int32_t m_ratioSlot = -1;
    double m_thumbStart = 0.0;
    double m_thumbLength = 1.0;
};

} // namespace kep
