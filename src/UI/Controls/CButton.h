#pragma once
// The editor's push button, toggle, checkbox and list button (tag "ui:button-base"): a frame whose
// look is carried by view states ("pushed", "hover", "hover pushed", "active", "temp-pushed") and by
// children bound to its attributes, and whose actions are mostly the view commands the data
// attaches to its mouse events.
//
// On top of that it keeps an active (on) state, mirrored into the optional UI parameter child
// ".ui-param-activity" (one change and one undo step per change; a change coming from the parameter
// is never written back), a pushed look while a mouse button is held on it, a disabled state made
// of its own "is-disabled", an inactive activity parameter and an empty item list, an optional
// toggle of a shared attribute, and an optional single-picture drawing ("is-picture") in place of
// the frame.
//
// Item list: "item-list" names a dynamic list (a value list is wrapped; only list 0 is used) whose
// current item is "selected-item". The button reports every choice as its own event "popup-result"
// ("index", and from stepping "combine-changes" and "text"): a press opens the popup for three or
// more items ("popup-toggle-check-press"), a release steps for at most two
// ("popup-toggle-check-release"), and the wheel and the extra mouse buttons step when allowed.
//
// Settings read once by init: "shared-attribute", "is-mouse-wheel-disabled", "is-picture",
// "is-x-button-allowed", "pic-alignment-h" / "pic-alignment-v" (picture mode), "is-inverse",
// "is-checkbox", "is-right-click-allowed", "item-list".
//
// Bools the button writes ("is-shadow-hidden", "is-value-undefined", "is-item-list-empty",
// "is-active") are stored as the integers 1 and 0.
//
// Main thread only, except draw, which render workers run; it only reads what prepareDraw and the
// area update left.

#include "Core/CTarget.h"
#include "UI/CImageDraw.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/Controls/CFrame.h"

#include <cstdint>

namespace kep {

class CDynList;
class CGlobalSettings;
class CSharedAttribute;
class CUIParam;

class CButton : public CFrame, public CUIParamUpdateHandler {
public:
    // Both bases come from the pools; the object's block is the CObject part's.
    using CFrame::operator new;
    using CFrame::operator delete;

    // Both view-disabling switches of the update handler on, its other flags off.
    CButton();
    // Ends the links and frees the picture, then the handler and the frame parts.
    ~CButton() override;

    // The frame's names, then the seven attributes and the four events of the button.
    static void describeClass(CObjectClassInfo& info);

    // The frame's init, the links, the optional activity slot, the settings and the value flags.
    CError* init() override;
    // "is-disabled": the composite disabled state with the new value.
    CError* attrIsDisabled(const CAttrValue& value) override;
    // The own flag or'ed with the button's other reasons to be disabled, so that whoever sets it
    // (the update handler re-evaluating its slots too) keeps an empty list or an inactive activity
    // parameter disabling the button.
    CError* setDisabled(bool flag) override;

    // Mouse handlers: each runs the view commands of its own event name, then changes the look.
    // The right-button ones do nothing without "is-right-click-allowed".
    CError* onMouseCancel() override;
    CError* onMouseCancelR() override;
    CError* onMouseEnterTop() override;
    CError* onMouseExitTop() override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMousePressR(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseReleaseR(CAttrMap& args) override;
    // With the global "is-mouse-wheel-on-lists" and without "is-mouse-wheel-disabled": the
    // "mouse-xbutton-release" handling with "xbutton" 1 for a negative "delta", else 2.
    CError* onMouseWheel(CAttrMap& args) override;
    // Without "is-mouse-wheel-disabled": the view commands with the event's arguments, then, with
    // "is-x-button-allowed", "xbutton" 1 steps to the next item and 2 to the previous one.
    CError* onMouseXbuttonRelease(CAttrMap& args) override;
    // The view's handling, then "is-active" off.
    CError* onPopupClosed() override;
    // The view's toggle; when the popup is open afterwards, "is-active" on and the pushed look off.
    CError* onPopupToggle(CAttrMap& args) override;

    // The frame's handling; in picture mode the picture's position in the clip area.
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    // The picture in picture mode, else the frame. Render workers.
    void draw(CSector* sector) override;
    // The picture in picture mode (always drawable), else the frame's preparation.
    bool prepareDraw() override;

    // Attribute setters and event handlers, in the order of the class descriptor.
    virtual CError* attrImageSetIndex(const CAttrValue& value);
    virtual CError* attrIsItemListEmpty(const CAttrValue& value);
    virtual CError* attrIsActive(const CAttrValue& value);
    virtual CError* attrIsTempPushed(const CAttrValue& value);
    virtual CError* attrSelectedItem(const CAttrValue& value);
    virtual CError* attrTitle(const CAttrValue& value);
    virtual CError* attrUiStyleShadowHidden(const CAttrValue& value);
    // The list's "dynamic-list-updated": the value flags again.
    virtual CError* onItemListUpdated();
    // Opens the popup (runs "popup-toggle" with args) unless the list has fewer than three items
    // or the button's popup window still exists.
    virtual CError* onPopupToggleCheckPress(CAttrMap& args);
    // For a list of one or two items: reports the item after "selected-item" (0 after the last).
    virtual CError* onPopupToggleCheckRelease();
    // Stores the opposite of the shared attribute's value ("true" / "false").
    virtual CError* onSharedAttrToggle();
    // A change of the activity parameter: "is-active" follows it (0.5 and up active) without
    // writing it back.
    CError* onUIParamChangedById(const UIParamChange& change) override;
    // Picture mode: "compact-width" and "compact-height" from the picture's size at scale 1.
    CError* updateCompactSize() override;
    // Reports the next choosable item in direction step (+1 / -1), wrapping around and skipping
    // separators and disabled items; nothing when there is none but the current one.
    virtual CError* selectNextItem(std::int32_t step, bool combineChanges);
    // Told when the pushed look turns on or off; nothing here.
    virtual CError* onPushedChanged(bool pushed);

    // Stores the active state, writing the activity parameter when asked; the shadow, the view
    // state "active" (active unless inverse) and "state-changed" follow. Nothing when unchanged.
    CError* setActive(bool active, bool writeParam);
    // "is-shadow-hidden": the style switch, pushed, or active for a button that is no checkbox.
    CError* updateShadow(bool pushed);
    // The disabled state from the "is-disabled" value given and the button's other reasons.
    CError* updateDisabledState(bool disabledAttr);
    // "is-value-undefined" and "is-item-list-empty" from the title and the item list.
    CError* updateValueFlags();

    bool isActive() const noexcept { return m_isActive; }
    bool isPressed() const noexcept { return m_isPressed; }
    bool isPicture() const noexcept { return m_isPicture; }
    std::int32_t getActivitySlot() const noexcept { return m_activitySlot; }
    std::int32_t getPictureX() const noexcept { return m_pictureX; }
    std::int32_t getPictureY() const noexcept { return m_pictureY; }
    // The item list, or null when the name designates none.
    CDynList* getItemList() { return m_itemList.resolve(); }

private:
    // err with the button's trace line.
    CError* trace(CError* err, std::int32_t line) const;
    // The UI parameter in the activity slot, or null.
    CUIParam* activityParam() const;
    // Disabled for a reason other than the own "is-disabled": an empty item list, or an activity
    // parameter that is not active.
    bool isDisabledByState();
    // The view commands of eventName (with args, or none); the error with the trace line while the
    // button lives. gone: the commands destroyed the button.
    CError* runCommandsOf(const char* eventName, CAttrMap* args, std::int32_t line, bool& gone);
    // The press and release looks: pushed state, hook and shadow.
    CError* showPushed(bool pushed);
    // Press / release of either button: the pressed flag, the commands (without the event's
    // arguments), then the look.
    CError* handlePress(const char* eventName, std::int32_t line);
    CError* handleRelease(const char* eventName, std::int32_t line);
    // Entering / leaving at the top (nothing while disabled): "hover", or "hover pushed" with the
    // pushed look while held; then the commands of "mouse-enter" / "mouse-exit".
    CError* changeHover(bool enter);
    // The picture position in slot 1 from the current image and alignments.
    void alignPicture();

    CTarget<CGlobalSettings*> m_globalSettings;
    CImageDraw m_picture;
    std::int32_t m_pictureAlignH = -1; // -1 left, 0 centre, 1 right
    std::int32_t m_pictureAlignV = -1; // -1 top, 0 centre, 1 bottom
    std::int32_t m_imageSetIndex = 0;
    bool m_isActive = false;
    bool m_isInverse = false;
    bool m_isCheckbox = false;
    bool m_isWheelDisabled = false;
    bool m_isPicture = false;
    bool m_isPressed = false;
    bool m_isRightClickAllowed = false;
    bool m_isTempPushed = false;
    bool m_isXButtonAllowed = false;
    CTarget<CDynList*> m_itemList;
    std::int32_t m_pictureX = 0; // window px
    std::int32_t m_pictureY = 0;
    CTarget<CSharedAttribute*> m_sharedAttribute;
    std::int32_t m_activitySlot = -1;
};

} // namespace kep
