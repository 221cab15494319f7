#pragma once
// CMultiChangeDisplay ("ui:multichange-display"): the small panel shown over a knob or slider while
// a gesture changes the same parameter in every active audio group. It lists, per active group,
// the group's name and the parameter's value text in that group, one item view each (attributes
// "group-name" and "value", made from "multichange-item-tag" under the child view ".items").
//
// Showing it is also the switch of its gesture controller's multi-group editing: showDisplay(true)
// sets the view state "show" and turns the controller's multi-group editing on, showDisplay(false)
// undoes both. Controls call showDisplay(true) at the start of a gesture, updateItems after each
// change, and showDisplay(false) at its end; updateItems does nothing while hidden.
//
// Links (paths, resolved on use): "owner-path" the view it is centred over, "ui-param-controller-path"
// the controller, "active-audio-groups" the value list of the active groups (items "name;number
// from 1"). Attributes of its own: "element" (the element listed; takes effect at the next
// updateItems) and "offset-y" (points above or below the owner, replacing the view's scroll
// offset). Main thread only.

#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "UI/Controls/CFrame.h"

#include <cstdint>

namespace kep {

class CUIParamController;

class CMultiChangeDisplay : public CFrame {
public:
    CMultiChangeDisplay() = default;
    // Ends both links, then the frame part.
    ~CMultiChangeDisplay() override;

    // The frame's names, then "element" and "offset-y".
    static void describeClass(CObjectClassInfo& info);

    // The frame's init, "element", "offset-y" and the two links; hidden.
    CError* init() override;
    // Forgets the item views (their parent destroys them).
    CError* deinit() override;
    // "offset-y": the vertical offset in points (0 when it does not convert).
    CError* attrOffsetY(const CAttrValue& value) override;
    virtual CError* attrElement(const CAttrValue& value);

    // Shows or hides the display and switches multi-group editing with it; nothing without a
    // controller, or when the display already is in that state. A failing state change leaves
    // both as they were.
    CError* showDisplay(bool show);
    // Lists the active groups again (making, hiding and releasing item views) and places the
    // display over its owner, inside the window's left and right edges. Nothing while hidden or
    // without an owner.
    CError* updateItems();
    // The group names and value texts of the active groups' items ("name;n": group n - 1, an
    // unreadable n the current group; items of another form are skipped); both empty without a
    // controller or its UI parameter.
    CError* collectItems(CStringList& names, CStringList& values);

    bool isShown() const noexcept { return m_isShown; }
    std::int32_t getElement() const noexcept { return m_element; }
    double getOffsetY() const noexcept { return m_offsetY; }
    std::int32_t getItemCount() const noexcept { return m_items.count(); }
    CView* getItem(std::int32_t index) const noexcept { return m_items[index]; }

private:
    CError* trace(CError* err, std::int32_t line) const;

    std::int32_t m_element = 0;
    bool m_isShown = false;
    double m_offsetY = 0.0; // pt
    CTarget<CView*> m_owner;
    CTarget<CUIParamController*> m_controller;
    // The item views in list order. Released items leave at once: they stay children of ".items"
    // until the main loop destroys them, so counting children would count them too.
    CArray<CView*> m_items;
};

} // namespace kep
