/*
 * Keeps a row of item views in step with the active groups and places the panel over its owner.
 * showDisplay sets m_isShown, which gates updateItems. updateItems has collectItems build two
 * parallel lists, adjusts the number of item views to them, fills the views, lays them out and
 * only then positions the panel. The owner and the controller are resolved on use, and not finding
 * one ends the call quietly rather than with an error.
 */
#include "UI/Controls/CMultiChangeDisplay.h"

#include "Core/CError.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CUIParamController.h"

#include <algorithm>

namespace kep {

namespace {
constexpr const char* kCMultiChangeDisplaySourcePath = "UI/Controls/CMultiChangeDisplay";
} // namespace

CMultiChangeDisplay::~CMultiChangeDisplay()
{
    m_owner.reset();
    m_controller.reset();
}

void CMultiChangeDisplay::describeClass(CObjectClassInfo& info)
{
    CFrame::describeClass(info);
    info.addAttr<&CMultiChangeDisplay::attrElement>("element");
    info.addAttr<&CMultiChangeDisplay::attrOffsetY>("offset-y");
}

CError* CMultiChangeDisplay::trace(CError* err, std::int32_t line) const
{
    // The caller passes its own __LINE__, so the trace names the place of the failure and not this
    // helper.
    return err != nullptr ? makeError(err, kCMultiChangeDisplaySourcePath, line, getFullName()) : nullptr;
}

CError* CMultiChangeDisplay::init()
{
    if (CError* err = CFrame::init()) {
        return trace(err, __LINE__);
    }
    m_element = getAttrInt("element");
    m_isShown = false;
    m_offsetY = getAttrDouble("offset-y");
    m_owner.init(this, emptyString, emptyString, nullptr, CString("owner-path"));
    m_controller.init(this, emptyString, emptyString, nullptr, CString("ui-param-controller-path"));
    return nullptr;
}

CError* CMultiChangeDisplay::deinit()
{
    // These pointers are not owned, so they are dropped before the frame part is taken down.
    m_items.clear();
    return CFrame::deinit();
}

CError* CMultiChangeDisplay::attrElement(const CAttrValue& value)
{
    m_element = value.getInt(0);
    return nullptr;
}

CError* CMultiChangeDisplay::attrOffsetY(const CAttrValue& value)
{
    m_offsetY = value.getDouble(0.0);
    return nullptr;
}

CError* CMultiChangeDisplay::showDisplay(bool show)
{
    CUIParamController* controller = m_controller.resolve();
    // A repeated call with the same value stops here, so the controller is switched once per real
    // change.
    if (controller == nullptr || show == m_isShown) {
        return nullptr;
    }
    // The view state goes first because it can fail. Returning at that point leaves the controller
    // and m_isShown untouched, and the same call can be tried again.
    CError* err = show ? setState(CString("show"), false) : unsetState(CString("show"), false);
    if (err != nullptr) {
        return trace(err, __LINE__);
    }
    controller->setMultiGroupEditing(show);
    m_isShown = show;
    return nullptr;
}

CError* CMultiChangeDisplay::collectItems(CStringList& names, CStringList& values)
{
    names.clear();
    values.clear();
    CUIParamController* controller = m_controller.resolve();
    if (controller == nullptr) {
        return nullptr;
    }
    // The links are resolved before the parameter is asked for, so getUIParam answers from the
    // controller's current links.
    controller->resolveLinks();
    CUIParam* param = controller->getUIParam();
    if (param == nullptr) {
        return nullptr;
    }
    CValueList* groups = nullptr;
    if (CError* err = findObjectByAttr(groups, CString("active-audio-groups"), true)) {
        return trace(err, __LINE__);
    }
    CStringList parts;
    for (const CString* item : groups->getFullValues()) {
        item->split(parts, U';', true, true);
        // An item such as "A;B;3" splits into three parts and is left out of both lists, which
        // keeps them equally long.
        if (parts.count() != 2) {
            continue;
        }
        // Groups count from 1 in the list but from 0 in getValueText: "Drums;3" gives the name
        // "Drums" and group index 2. An unreadable number becomes 0 and so index -1.
        const std::int32_t n = parts[1]->toInt(0);
        names.add(*parts[0]);
        values.add(param->getValueText(m_element, -1, n - 1, 0));
    }
    return nullptr;
}

CError* CMultiChangeDisplay::updateItems()
{
    CView* owner = m_owner.resolve();
    if (!m_isShown || owner == nullptr) {
        return nullptr;
    }
    CStringList names;
    CStringList values;
    if (CError* err = collectItems(names, values)) {
        return trace(err, __LINE__);
    }
    const std::int32_t k = names.count();
    CView* itemsView = nullptr;
    if (CError* err = findObjectChecked(itemsView, CString(".items"))) {
        return trace(err, __LINE__);
    }
    // Item views someone else took away are no longer ours to fill or release.
    for (std::int32_t i = m_items.count() - 1; i >= 0; --i) {
        bool present = false;
        for (const CObject* child : itemsView->getChildren()) {
            present = present || child == m_items[i];
        }
        // Walking from the end keeps the indexes still to be visited valid after a removal.
        if (!present) {
            m_items.removeAt(i);
        }
    }
    while (m_items.count() < k) {
        CView* item = nullptr;
        CError* err = itemsView->createChild(item, getAttrString("multichange-item-tag"), CString("item"), false);
        // The item is recorded before the error is looked at, so a view that was made despite a
        // failure is still tracked and reused by the next update.
        if (item != nullptr) {
            m_items.add(item);
        }
        if (err != nullptr) {
            return trace(err, __LINE__);
        }
    }
    // Surplus views go from the end: with five items and k = 3, index 4 leaves first, then index
    // 3. Each is taken out of m_items before the calls on it, so a failure leaves no released view
    // in the array.
    while (m_items.count() > k) {
        CView* surplus = m_items[m_items.count() - 1];
        m_items.removeAt(m_items.count() - 1);
        // A released view stays a child until the main loop destroys it, so it is hidden to keep
        // it from showing until then.
        if (CError* err = surplus->setAttrInt(CString("is-hidden"), 1, true)) {
            surplus->releaseBridged();
            return trace(err, __LINE__);
        }
        surplus->releaseBridged();
    }
    // Both loops above have brought m_items to exactly k entries, and names and values have k as
    // well, so one index serves all three.
    for (std::int32_t i = 0; i < k; ++i) {
        if (CError* err = m_items[i]->setAttributeLiteral(CString("group-name"), *names[i], true)) {
            return trace(err, __LINE__);
        }
        if (CError* err = m_items[i]->setAttributeLiteral(CString("value"), *values[i], true)) {
            return trace(err, __LINE__);
        }
    }
    // The layout has to follow the item changes and precede the position, because the width read
    // below depends on it.
    if (CError* err = updateLayout()) {
        return trace(err, __LINE__);
    }
    CViewArea* area = getArea();
    const CView* root = getRootView();
    if (area == nullptr || root == nullptr) {
        return nullptr;
    }
    // Centred over the owner, but inside the window; a display wider than the window keeps its
    // right edge inside.
    const double ownerX = owner->getTotalRect().x;
    const double ownerW = owner->getTotalRect().width;
    const double w = getTotalRect().width;
    const double rootW = root->getTotalRect().width;
    // The result is relative to the owner's left edge. With a window of 1000, an owner at 900 that
    // is 60 wide and a display of 200, centring gives -70, but the right limit is 1000 - 200 - 900
    // = -100, so the display spans 800 to 1000. With the owner at 20, -70 is raised to -20 and the
    // display starts at 0. The right limit is applied last and therefore wins when both cannot
    // hold.
    const double left = std::min(rootW - w - ownerX, std::max(-ownerX, (ownerW - w) * 0.5));
    area->setOuterBorderLeft(left);
    // The offset is kept in points and needs the window scale, 10 at scale 2 giving 20, while the
    // left border comes from view rectangles and is used as it is.
    area->setOuterBorderTop(m_offsetY * windowScale());
    return nullptr;
}

} // namespace kep
