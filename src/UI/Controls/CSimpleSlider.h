#pragma once
// The linear slider (tag "ui:simple-slider"): a track of three images and a handle at the position
// of element 0 of its UI parameter (normalised; horizontal: 0 at the left, vertical: 0 at the
// top). The slider never writes the value: every gesture goes to its ".ui-param-controller" child,
// which drags, steps, resets and files one undo step per gesture. With alt held on a grouped
// parameter the multi-change display ("multichange-display") shows every active group's value.
//
// The drag moves 2 x the global drag coefficient per point whatever the controller's
// "sensitivity"; the cursor is hidden while dragging and put back on the handle at the release. A
// cancelled press, a move whose left-button flag is clear (the grab was taken away) and a second
// press all end a drag as its release does.
//
// Settings: "is-vertical" (init), "is-disabled" (each activation), "ui-style-shadow-hidden".
// Images of the range: 0 handle, 1 handle while dragged, 2 track start cap, 3 track middle, 4 track
// end cap, 5 handle shadow, each drawn centred on its position; base colours "CSSliderBarPit"
// (track), "Shadow", "CSSliderBar" (handle, state "Hover" while the pointer is on it).
//
// Main thread, except draw, which render workers run for several sectors at once; it only reads the
// positions, flags and images that the layout and prepareDraw left.

#include "Core/CTarget.h"
#include "UI/CImageDraw.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CGlobalSettings;
class CMultiChangeDisplay;
class CUIParamController;

class CSimpleSlider : public CView, public CUIParamUpdateHandler {
public:
    using CView::operator new;
    using CView::operator delete;

    enum Image : std::int32_t {
        imageHandle = 0,
        imageHandleDragged,
        imageTrackStart,
        imageTrackMiddle,
        imageTrackEnd,
        imageShadow,
        imageCount
    };

    // The handle's hit box, as a fraction of its image on each side of the centre.
    static constexpr double kHitFraction = 0.4;

    CSimpleSlider() = default;
    ~CSimpleSlider() override;

    // The view's names, then "ui-style-shadow-hidden".
    static void describeClass(CObjectClassInfo& info);

    // The view's init, the settings link, the flags and the three track slots.
    CError* init() override;
    // The view's initChilds, the controller (which must exist) and the display link.
    CError* initChilds() override;

    virtual CError* attrUiStyleShadowHidden(const CAttrValue& value);
    // Enabled as the data's "is-disabled" says / disabled.
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    // Takes element 0 (current group) unless within the relative tolerance of the shown value.
    CError* onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count) override;
    // "compact-width" and "compact-height": the handle image's size in points.
    CError* updateCompactSize() override;

    CError* onMouseCancel() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseWheel(CAttrMap& args) override;

    // The view's handling, then the handle size, travel, track origin and track slots.
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    // The handle position from the value, then the images; true.
    bool prepareDraw() override;
    // Track, shadow (not while dragging), handle. Render workers.
    void draw(CSector* sector) override;

    // Whether (x, y), relative to the view, lies in the handle's hit box.
    bool isOnHandle(double x, double y) const noexcept;
    // The handle centre from the value (window px).
    void updateHandleCentre() noexcept;

    double getValue() const noexcept { return m_value; }
    std::int32_t getHandleX() const noexcept { return m_handleX; }
    std::int32_t getHandleY() const noexcept { return m_handleY; }
    std::int32_t getTrackOriginX() const noexcept { return m_trackX; }
    std::int32_t getTrackOriginY() const noexcept { return m_trackY; }
    double getHandleWidth() const noexcept { return m_handleWidth; }
    double getHandleHeight() const noexcept { return m_handleHeight; }
    double getTravel() const noexcept { return m_travel; }
    bool isHovered() const noexcept { return m_isHovered; }
    bool isShadowHidden() const noexcept { return m_isShadowHidden; }
    bool isVertical() const noexcept { return m_isVertical; }
    CUIParamController* getController() const noexcept { return m_controller; }
    const CImageDraw& getImage(std::int32_t image) const noexcept { return m_images[image]; }

private:
    // What a release does once a drag runs: the controller's end, the display hidden, the pointer
    // on the handle.
    CError* endDrag();
    void setHovered(bool hovered);

    double m_grabX = 0.0; // pointer minus handle centre at the press, px
    double m_grabY = 0.0;
    std::int32_t m_handleX = 0; // window px
    std::int32_t m_handleY = 0;
    std::int32_t m_trackX = 0; // window px
    std::int32_t m_trackY = 0;
    double m_handleWidth = 0.0; // px
    double m_handleHeight = 0.0;
    double m_travel = 0.0; // px
    std::int32_t m_trackPosX[3] = {};
    std::int32_t m_trackPosY[3] = {};
    std::int32_t m_trackSlots[3] = {};
    CImageDraw m_images[imageCount];
    CTarget<CGlobalSettings*> m_globalSettings;
    bool m_isHovered = false;
    bool m_isShadowHidden = false;
    bool m_isVertical = false;
    bool m_isDragDrawn = false; // the controller's drag, as of the last prepareDraw
    CTarget<CMultiChangeDisplay*> m_display;
    double m_value = 0.0;
    CUIParamController* m_controller = nullptr; // a child, not owned
};

} // namespace kep
