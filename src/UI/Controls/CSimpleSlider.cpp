/*
 * Draws a handle on a three-piece track and lets the pointer drag it, while the value itself
 * belongs to a parameter behind the controller. Gestures go to the controller and never write
 * m_value; the slider learns of a new value through onUIParamChanged, which stores it and asks for
 * a redraw. Layout computes the track positions and the travel, and the handle's centre is worked
 * out from these and m_value just before drawing. Those centres carry the offset of the view's
 * total rectangle, whereas pointer positions are relative to the view, so the gesture code
 * subtracts the origin before it compares them.
 */
#include "UI/Controls/CSimpleSlider.h"

#include "Core/CError.h"
#include "Core/CObjectClassInfo.h"
#include "Core/RelativeTolerance.h"
#include "Other/GfxRound.h"
#include "UI/CGlobalSettings.h"
#include "UI/CImageSlot.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kCSimpleSliderSourcePath = "UI/Controls/CSimpleSlider";
// The drag precision of the product's default settings, for a window without its settings object.
constexpr double kDefaultDragPrecision = 0.8;

std::int32_t roundedInt(double v) noexcept
{
    return roundToInt32(v);
}

} // namespace

CSimpleSlider::~CSimpleSlider()
{
    m_display.reset();
    m_globalSettings.reset();
    for (CImageDraw& image : m_images) {
        image.layers.clear();
    }
}

void CSimpleSlider::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    info.addAttr<&CSimpleSlider::attrUiStyleShadowHidden>("ui-style-shadow-hidden");
}

CError* CSimpleSlider::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCSimpleSliderSourcePath, __LINE__, getFullName());
    }
    m_globalSettings.init(this, CString("ui.global-settings"));
    m_globalSettings.setLogMissing(true);
    // The loaded data's setters run later, in the template-children phase.
    m_isHovered = false;
    m_isShadowHidden = false;
    // Read once here; the layout, the handle position and the tiling direction all rely on this
    // copy, so they agree with each other for as long as the view keeps it.
    m_isVertical = getAttrBool("is-vertical");
    m_value = 0.0;
    for (std::int32_t& slot : m_trackSlots) {
        slot = addImageSlot();
    }
    return nullptr;
}

CError* CSimpleSlider::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return makeError(err, kCSimpleSliderSourcePath, __LINE__, getFullName());
    }
    // Without a controller the pointer is put back to null, which the mouse handlers and
    // prepareDraw test before they use it.
    if (CError* err = findObjectChecked(m_controller, CString(".ui-param-controller"))) {
        m_controller = nullptr;
        return makeError(err, kCSimpleSliderSourcePath, __LINE__, getFullName());
    }
    m_display.init(this, emptyString, emptyString, nullptr, CString("multichange-display"));
    return nullptr;
}

CError* CSimpleSlider::attrUiStyleShadowHidden(const CAttrValue& value)
{
    m_isShadowHidden = value.getBool(false);
    invalidate();
    return nullptr;
}

void CSimpleSlider::onUIParamActivated(CUIParam*)
{
    // Goes back to the slider's own "is-disabled" instead of simply enabling it, so a slider
    // disabled by its data stays disabled when its parameter becomes active.
    logAndFree(setDisabled(getAttrBool("is-disabled")));
}

void CSimpleSlider::onUIParamDeactivated(CUIParam*)
{
    logAndFree(setDisabled(true));
}

CError* CSimpleSlider::onUIParamChanged(CUIParam* param, std::int32_t, std::int32_t)
{
    if (param == nullptr) {
        return nullptr;
    }
    const double value = param->getValue(0, -1)[0];
    // Differences within the tolerance neither replace m_value nor cause a redraw.
    if (!nearlyEqual(value, m_value)) {
        m_value = value;
        invalidate();
    }
    return nullptr;
}

CError* CSimpleSlider::updateCompactSize()
{
    const double scale = windowScale();
    // Before the window has a scale there is no size in points to report.
    if (!(scale > 0.0)) {
        return nullptr;
    }
    double width = 0.0;
    double height = 0.0;
    getImageSize(imageHandle, true, width, height, true);
    // Image sizes come in pixels and are divided by the window scale: a handle 40 pixels wide at
    // scale 2 reports a compact width of 20.
    if (CError* err = setAttrDouble(CString("compact-width"), width / scale, true)) {
        return makeError(err, kCSimpleSliderSourcePath, __LINE__, getFullName());
    }
    if (CError* err = setAttrDouble(CString("compact-height"), height / scale, true)) {
        return makeError(err, kCSimpleSliderSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- gestures ----

bool CSimpleSlider::isOnHandle(double x, double y) const noexcept
{
    const CRectD& total = getTotalRect();
    const double cx = m_handleX - total.x;
    const double cy = m_handleY - total.y;
    // The fraction is applied to each side of the centre, so the hit area is twice kHitFraction of
    // the handle's size in each direction. Its edges count as hits.
    const double hw = kHitFraction * m_handleWidth;
    const double hh = kHitFraction * m_handleHeight;
    return cx - hw <= x && x <= cx + hw && cy - hh <= y && y <= cy + hh;
}

void CSimpleSlider::setHovered(bool hovered)
{
    if (hovered != m_isHovered) {
        m_isHovered = hovered;
        invalidate();
    }
}

// Shared by release, cancel, a lost grab and a press that finds an old drag. It uses m_controller
// without a test, so callers must have made sure that it is set.
CError* CSimpleSlider::endDrag()
{
    m_controller->endDrag();
    if (CMultiChangeDisplay* display = m_display.resolve()) {
        if (CError* err = display->showDisplay(false)) {
            return makeError(err, kCSimpleSliderSourcePath, __LINE__, getFullName());
        }
    }
    // The pointer reappears on the handle where it was grabbed, wherever the handle went.
    updateHandleCentre();
    const CRectD& total = getTotalRect();
    const CPointD p{m_handleX - total.x + m_grabX, m_handleY - total.y + m_grabY};
    moveMouseCursor(p);
    // Hover is worked out from the new cursor position, since the one in the last mouse event no
    // longer holds.
    m_isHovered = isOnHandle(p.x, p.y);
    invalidate();
    return nullptr;
}

CError* CSimpleSlider::onMouseMove(CAttrMap& args)
{
    if (m_controller == nullptr) {
        return nullptr;
    }
    // Moves from the window's pointer input carry the button flags; a clear left flag during a
    // drag means the grab went elsewhere and no release will come.
    if (m_controller->isDragActive() && args.get("is-button-l") != nullptr && !args.getBool("is-button-l")) {
        if (CError* err = endDrag()) {
            return makeError(err, kCSimpleSliderSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    }
    // The event's position serves only the hover test; updateDrag is given no coordinates, just
    // the state of the shift key and fixed flags.
    setHovered(isOnHandle(args.getDouble("x"), args.getDouble("y")));
    m_controller->updateDrag(args.getBool("is-shift"), false, true);
    if (CMultiChangeDisplay* display = m_display.resolve()) {
        if (CError* err = display->updateItems()) {
            return makeError(err, kCSimpleSliderSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CSimpleSlider::onMousePress(CAttrMap& args)
{
    if (m_controller == nullptr) {
        return nullptr;
    }
    // A press while a drag still runs means its release was lost: end that drag first.
    if (m_controller->isDragActive()) {
        if (CError* err = endDrag()) {
            return makeError(err, kCSimpleSliderSourcePath, __LINE__, getFullName());
        }
    }
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    // A press beside the handle does nothing: the track does not make the handle jump. If an old
    // drag was ended above, the centre tested here is already the refreshed one.
    if (!isOnHandle(x, y)) {
        return nullptr;
    }
    // A double click resets the value and returns before beginDrag, so no drag is left running for
    // the release to end.
    if (args.getBool("is-double-click")) {
        m_controller->resetToDefault(0, 1);
        return nullptr;
    }
    const CRectD& total = getTotalRect();
    // The offset of the press from the handle's centre, kept until endDrag. With the view at 100,
    // the centre at 150 and a press at 53, the offset is 53 - (150 - 100) = 3.
    m_grabX = x - (m_handleX - total.x);
    m_grabY = y - (m_handleY - total.y);
    m_controller->beginDrag(1, 0, 1, nullptr, false, false);
    // Sliders move at their own speed: the controller's sensitivity does not apply.
    const CGlobalSettings* settings = m_globalSettings.resolve();
    const double dragFactor =
        settings != nullptr ? settings->dragFactor : CGlobalSettings::dragFactorOf(kDefaultDragPrecision);
    // The device scale is taken from the root view's area, or from this view's when there is no
    // root. A missing, zero or negative scale counts as 1, which keeps the division below valid.
    const CView* root = getRootView() != nullptr ? getRootView() : this;
    const CViewArea* area = root->getArea();
    const double deviceScale = area != nullptr && area->scale() != nullptr ? area->scale()->pixelScale : 1.0;
    // A denser screen lowers the speed: with a drag factor of 0.5 the result is 1.0 at device
    // scale 1 and 0.5 at device scale 2.
    m_controller->getDragInfo().setSpeed(2.0 * dragFactor / (deviceScale > 0.0 ? deviceScale : 1.0));
    if (CMultiChangeDisplay* display = m_display.resolve()) {
        CUIParam* param = m_controller->getUIParam();
        const CParamBridge* bridge = param != nullptr ? param->getBridge() : nullptr;
        // True only for an active parameter whose bridge reports a single group; alt then does not
        // open the display. The call to showDisplay is made either way, so a display left open is
        // closed by a press without alt.
        const bool ungrouped = bridge != nullptr && param->isActive() && bridge->isSingleGroup();
        if (CError* err = display->showDisplay(args.getBool("is-alt") && !ungrouped)) {
            return makeError(err, kCSimpleSliderSourcePath, __LINE__, getFullName());
        }
        if (CError* err = display->updateItems()) {
            return makeError(err, kCSimpleSliderSourcePath, __LINE__, getFullName());
        }
    }
    invalidate();
    return nullptr;
}

CError* CSimpleSlider::onMouseRelease(CAttrMap&)
{
    if (m_controller == nullptr || !m_controller->isDragActive()) {
        return nullptr;
    }
    if (CError* err = endDrag()) {
        return makeError(err, kCSimpleSliderSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CSimpleSlider::onMouseCancel()
{
    // The press ended somewhere else: no release will come, so the drag ends as by one.
    if (m_controller == nullptr || !m_controller->isDragActive()) {
        return nullptr;
    }
    if (CError* err = endDrag()) {
        return makeError(err, kCSimpleSliderSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CSimpleSlider::onMouseWheel(CAttrMap& args)
{
    if (m_controller != nullptr) {
        // There is no hit test here, unlike for a press: the wheel works wherever in the view the
        // pointer is.
        m_controller->applyWheel(0, 1, args.getBool("is-shift"), args.getDouble("delta"));
    }
    return nullptr;
}

CError* CSimpleSlider::onMouseExit()
{
    setHovered(false);
    return nullptr;
}

// ---- layout and drawing ----

CError* CSimpleSlider::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (CError* err = CView::handleViewAreaUpdate(total, clip)) {
        return makeError(err, kCSimpleSliderSourcePath, __LINE__, getFullName());
    }
    const double w = total.width;
    const double h = total.height;
    getImageSize(imageHandle, true, m_handleWidth, m_handleHeight, true);
    // The distance the handle's centre can cover, which is the track less one handle, so that the
    // handle stays inside at both ends. A width of 200 and a handle of 20 give 180.
    m_travel = m_isVertical ? h - m_handleHeight : w - m_handleWidth;
    const CImageSlot* visible = getImageSlot(1);
    m_trackX = visible != nullptr ? visible->fullRect.x : 0;
    m_trackY = visible != nullptr ? visible->fullRect.y : 0;
    getAlignedImageCoords(imageHandle, true, -1, -1, 1, m_trackX, m_trackY);
    m_handleX = m_trackX;
    m_handleY = m_trackY;
    // Only the coordinate across the track is final here, at the middle of the view. The one along
    // the track is set by updateHandleCentre, because it depends on the value.
    if (m_isVertical) {
        m_handleX += roundedInt(w * 0.5);
    } else {
        m_handleY += roundedInt(h * 0.5);
    }
    // Gives the three pieces the handle's line across the track; the branches below then replace
    // just the coordinate along it.
    for (std::int32_t k = 0; k < 3; ++k) {
        m_trackPosX[k] = m_handleX;
        m_trackPosY[k] = m_handleY;
    }
    double sw = 0.0;
    double sh = 0.0;
    double ew = 0.0;
    double eh = 0.0;
    getImageSize(imageTrackStart, true, sw, sh, true);
    getImageSize(imageTrackEnd, true, ew, eh, true);
    if (m_isVertical) {
        const double s = sh;
        const double e = eh;
        // The end pieces keep their image's length and the middle takes what is left. With a
        // height of 200 and end pieces of 10, the slots cover 0 to 10, 10 to 190 and 190 to 200.
        setImageSlotRect(m_trackSlots[0], CRectD{0.0, 0.0, w, s});
        setImageSlotRect(m_trackSlots[1], CRectD{0.0, s, w, h - s - e});
        setImageSlotRect(m_trackSlots[2], CRectD{0.0, h - e, w, e});
        m_trackPosY[0] = m_trackY + roundedInt(s * 0.5);
        m_trackPosY[1] = m_trackY;
        m_trackPosY[2] = m_trackY + roundedInt(h - e * 0.5);
    } else {
        const double s = sw;
        const double e = ew;
        setImageSlotRect(m_trackSlots[0], CRectD{0.0, 0.0, s, h});
        setImageSlotRect(m_trackSlots[1], CRectD{s, 0.0, w - s - e, h});
        setImageSlotRect(m_trackSlots[2], CRectD{w - e, 0.0, e, h});
        m_trackPosX[0] = m_trackX + roundedInt(s * 0.5);
        // The middle piece gets the track's origin instead of the centre of its span, as draw
        // repeats it along the track; the end pieces on either side are placed by their centres.
        m_trackPosX[1] = m_trackX;
        m_trackPosX[2] = m_trackX + roundedInt(w - e * 0.5);
    }
    return nullptr;
}

// Treats m_value as a fraction of the travel and does not clamp it. With a handle of 20 and a
// travel of 180, the value 0 puts the centre at 10, 0.5 at 100 and 1 at 190, counted from the
// track's origin.
void CSimpleSlider::updateHandleCentre() noexcept
{
    if (m_isVertical) {
        m_handleY = m_trackY + roundedInt(m_handleHeight * 0.5 + m_value * m_travel);
    } else {
        m_handleX = m_trackX + roundedInt(m_handleWidth * 0.5 + m_value * m_travel);
    }
}

bool CSimpleSlider::prepareDraw()
{
    // Value changes only invalidate the view, so this is where they reach the handle's position.
    // It must run before draw, which reads the centre as it stands.
    updateHandleCentre();
    // Kept for draw, so that one frame uses a single answer for both the shadow and the choice of
    // handle image, even if the drag ends in between.
    m_isDragDrawn = m_controller != nullptr && m_controller->isDragActive();
    CViewColorSet* colors = getColorSet();
    // Changes the view's colour set in place, so each call has to stand directly before the
    // prepareImage calls it is meant for.
    const auto look = [&](const char* base, const CString& state) {
        if (colors != nullptr) {
            colors->setBaseName(CString(base));
            colors->activateState(state);
        }
    };
    look("CSSliderBarPit", emptyString);
    // The track images are walked as a range here and reached as imageTrackStart + k in draw, so
    // the three identifiers must stay consecutive and in the order start, middle, end.
    for (std::int32_t i = imageTrackStart; i <= imageTrackEnd; ++i) {
        prepareImage(m_images[i], static_cast<std::uint32_t>(i), true, false, nullptr, 1.0);
    }
    if (!m_isShadowHidden) {
        look("Shadow", emptyString);
        prepareImage(m_images[imageShadow], imageShadow, true, false, nullptr, 1.0);
    }
    look("CSSliderBar", m_isHovered ? CString("Hover") : emptyString);
    prepareImage(m_images[imageHandle], imageHandle, true, false, nullptr, 1.0);
    prepareImage(m_images[imageHandleDragged], imageHandleDragged, true, false, nullptr, 1.0);
    return true;
}

void CSimpleSlider::draw(CSector* sector)
{
    // The positions are the images' centres; an image is drawn from its top left corner.
    const auto drawCentred = [&](const CImageDraw& image, std::int32_t x, std::int32_t y, std::int32_t slot,
                                 bool tile) {
        // An image 20 wide centred at 100 is drawn from 90. Tiling is passed on for one axis only,
        // the one along the track.
        drawImage(sector, image, x - roundedInt(image.width * 0.5), y - roundedInt(image.height * 0.5), slot,
                  tile && !m_isVertical, tile && m_isVertical);
    };
    for (std::int32_t k = 0; k < 3; ++k) {
        // The middle piece repeats along the track, which is longer than its image.
        drawCentred(m_images[imageTrackStart + k], m_trackPosX[k], m_trackPosY[k], m_trackSlots[k], k == 1);
    }
    const bool dragging = m_isDragDrawn;
    // Drawn before the handle so that it lies beneath it, and left out during a drag, when the
    // dragged image takes the handle's place.
    if (!m_isShadowHidden && !dragging) {
        drawCentred(m_images[imageShadow], m_handleX, m_handleY, 1, false);
    }
    drawCentred(m_images[dragging ? imageHandleDragged : imageHandle], m_handleX, m_handleY, 1, false);
}

} // namespace kep
