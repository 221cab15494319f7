/*
 * Turns mouse, wheel and popup events into view commands, look changes and item choices for a
 * frame with an on/off state. Press and release share helpers that run the attached commands first
 * and change the look afterwards, since a command may destroy the button or end the press; hover
 * changes the look first. Attribute and bound parameter both meet in setActive, whose early return
 * for an unchanged value stops them echoing each other. Title and item list feed two flags, one of
 * which feeds the disabled state. init has to run before the handlers, as it reads their settings
 * and sets up their links.
 */
#include "UI/Controls/CButton.h"

#include "Core/CError.h"
#include "Core/CSharedAttribute.h"
#include "Other/GfxRound.h"
#include "UI/CDynList.h"
#include "UI/CDynListValueList.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParam.h"
#include "UI/CWindowSharedData.h"

namespace kep {

namespace {

constexpr const char* kCButtonSourcePath = "UI/Controls/CButton";

// The single item of a list that has nothing to choose, and the titles of an unknown value.
const char* const kEmptyListItem = "---";
const char* const kUnknownTitle = "?";

// Lists up to this many items step on a click instead of opening the popup.
constexpr std::int32_t kMaxSteppedItems = 2;

// The items of list 0.
void fetchItems(CDynList* list, CStringList& out)
{
    out.clear();
    list->getItems(0, out);
}

// "center" gives 0, the word in end gives 1 and anything else gives -1. With end "right", the text
// "right" gives 1, while "left", an empty text or a misspelt word give -1, so a wrong setting
// falls back to the near edge without an error.
std::int32_t pictureAlignmentOf(const CString& text, const char* end)
{
    if (text == CString("center")) {
        return 0;
    }
    return text == CString(end) ? 1 : -1;
}

} // namespace

CButton::CButton()
{
    // These members belong to a base class, so they are assigned in the body; an initialiser list
    // could not name them.
    disableIfAbsent = true;
    disableIfInactive = true;
    allowAbsent = false;
}

CButton::~CButton()
{
    // The body runs before the member and base destructors, so the links end while the whole
    // object still exists.
    m_sharedAttribute.reset();
    m_itemList.reset();
    m_picture.layers.clear();
    m_globalSettings.reset();
}

void CButton::describeClass(CObjectClassInfo& info)
{
    CFrame::describeClass(info);
    info.addAttr<&CButton::attrImageSetIndex>("image-set-index");
    info.addAttr<&CButton::attrIsActive>("is-active");
    info.addAttr<&CButton::attrIsItemListEmpty>("is-item-list-empty");
    info.addAttr<&CButton::attrIsTempPushed>("is-temp-pushed");
    info.addAttr<&CButton::attrSelectedItem>("selected-item");
    info.addAttr<&CButton::attrTitle>("title");
    info.addAttr<&CButton::attrUiStyleShadowHidden>("ui-style-shadow-hidden");
    // The same name is handed to resolveTarget in init as the event for list updates, so the two
    // strings have to stay equal.
    info.addEvent<&CButton::onItemListUpdated>("item-list-updated");
    info.addEvent<&CButton::onPopupToggleCheckPress>("popup-toggle-check-press");
    info.addEvent<&CButton::onPopupToggleCheckRelease>("popup-toggle-check-release");
    info.addEvent<&CButton::onSharedAttrToggle>("shared-attr-toggle");
}

// Null passes through, so a result can be wrapped directly in a return and success stays null. A
// real error asks the button for its full name, so call this only while the button still exists.
CError* CButton::trace(CError* err, std::int32_t line) const
{
    return err != nullptr ? makeError(err, kCButtonSourcePath, line, getFullName()) : nullptr;
}

CError* CButton::init()
{
    if (CError* err = CFrame::init()) {
        return trace(err, __LINE__);
    }
    m_sharedAttribute.init(this, emptyString, emptyString, nullptr, CString("shared-attribute"));
    m_globalSettings.init(this, CString("ui.global-settings"));
    m_globalSettings.setLogMissing(true);
    m_activitySlot = registerUIParam(CString(".ui-param-activity"), false);

    m_isWheelDisabled = getAttrBool("is-mouse-wheel-disabled");
    m_isPicture = getAttrBool("is-picture");
    m_isXButtonAllowed = getAttrBool("is-x-button-allowed");
    if (m_isPicture) {
        m_pictureAlignH = pictureAlignmentOf(getAttrString("pic-alignment-h"), "right");
        m_pictureAlignV = pictureAlignmentOf(getAttrString("pic-alignment-v"), "bottom");
    }
    m_isInverse = getAttrBool("is-inverse");
    m_isCheckbox = getAttrBool("is-checkbox");
    m_isRightClickAllowed = getAttrBool("is-right-click-allowed");

    // An inverse button shows "active" while it is off, which it is until a value arrives; later
    // changes go through setActive.
    if (m_isInverse) {
        if (CError* err = setState(CString("active"), true)) {
            return trace(err, __LINE__);
        }
    }

    if (CError* err = CDynListValueList::resolveTarget(this, m_itemList, CString("item-list"),
                                                       CString("item-list-updated"), false)) {
        return trace(err, __LINE__);
    }
    // Comes last because it resolves the item list linked just above.
    return trace(updateValueFlags(), __LINE__);
}

// ---- active state, shadow, disabled state ----

CUIParam* CButton::activityParam() const
{
    // The parameter is looked up by slot index at each use. Null means there is none, and callers
    // then work with the button's own state alone.
    const CSlot* slot = findSlot(m_activitySlot);
    return slot != nullptr ? slot->param : nullptr;
}

CError* CButton::setActive(bool active, bool writeParam)
{
    if (active == m_isActive) {
        return nullptr;
    }
    // Stored before the attribute, parameter or view state is touched, so a notification or setter
    // that leads back here finds the value equal and stops.
    m_isActive = active;
    if (CError* err = updateShadow(m_isPressed)) {
        return trace(err, __LINE__);
    }
    if (writeParam) {
        if (CUIParam* param = activityParam()) {
            UIValue plain;
            plain[0] = active ? 1.0 : 0.0;
            param->beginChange(false, -1, nullptr, false);
            param->setPlainValue(0, -1, plain);
            param->endChange(false);
        }
    }
    // The view state is on when exactly one of active and inverse is true: active 1 with inverse 0
    // sets it, active 1 with inverse 1 removes it, and active 0 with inverse 1 sets it, which
    // matches what init does for an inverse button.
    CError* err = active != m_isInverse ? setState(CString("active"), false) : unsetState(CString("active"), false);
    if (err != nullptr) {
        return trace(err, __LINE__);
    }
    return trace(sendEvent(CString("state-changed"), false), __LINE__);
}

CError* CButton::attrIsActive(const CAttrValue& value)
{
    // While the data loads the value only sets the look: the bound parameter holds the truth, and
    // opening the editor must not start a host edit or file an undo step.
    const bool loaded = getInitState() >= 3;
    return trace(setActive(value.getBool(false), loaded), __LINE__);
}

CError* CButton::onUIParamChangedById(const UIParamChange& change)
{
    if (change.slotIndex != m_activitySlot || change.param == nullptr) {
        return nullptr;
    }
    // Rounded before the test, so 0.2 counts as off and 0.8 as on.
    const bool active = roundToInt64(change.param->getPlainValue(0, -1)[0]) != 0;
    if (active == m_isActive) {
        return nullptr;
    }
    // Queued: when the setter runs it finds the state already taken, so nothing is written back.
    if (CError* err = setAttrInt(CString("is-active"), active ? 1 : 0, false)) {
        return trace(err, __LINE__);
    }
    return trace(setActive(active, false), __LINE__);
}

CError* CButton::updateShadow(bool pushed)
{
    // The pushed look is passed in and not read from m_isPressed, because a held button whose
    // pointer has left is still pressed but no longer looks pushed. An active checkbox keeps its
    // shadow, an active plain button loses it.
    const bool hidden = getAttrBool("ui-style-shadow-hidden") || pushed || (m_isActive && !m_isCheckbox);
    return trace(setAttrInt(CString("is-shadow-hidden"), hidden ? 1 : 0, true), __LINE__);
}

bool CButton::isDisabledByState()
{
    if (getAttrBool("is-item-list-empty")) {
        return true;
    }
    // The parameter counts only in named mode with an active handler; a button without an activity
    // parameter is not disabled by this branch.
    if (isNamedMode() && isHandlerActive()) {
        CUIParam* param = activityParam();
        return param != nullptr && !param->isActive();
    }
    return false;
}

CError* CButton::setDisabled(bool flag)
{
    // Passing false does not necessarily enable the button: an empty list still turns it into true
    // here.
    return trace(CFrame::setDisabled(flag || isDisabledByState()), __LINE__);
}

CError* CButton::updateDisabledState(bool disabledAttr)
{
    return trace(setDisabled(disabledAttr), __LINE__);
}

CError* CButton::attrIsDisabled(const CAttrValue& value)
{
    return trace(updateDisabledState(value.getBool(false)), __LINE__);
}

CError* CButton::attrIsItemListEmpty(const CAttrValue&)
{
    // The value argument is unused because isDisabledByState reads the flag itself. Only the
    // button's own "is-disabled" has to be supplied, so a list that fills up again enables the
    // button unless that attribute is set.
    return trace(updateDisabledState(getAttrBool("is-disabled")), __LINE__);
}

CError* CButton::attrIsTempPushed(const CAttrValue& value)
{
    const bool pushed = value.getBool(false);
    if (pushed == m_isTempPushed) {
        return nullptr;
    }
    m_isTempPushed = pushed;
    CError* err = pushed ? setState(CString("temp-pushed"), false) : unsetState(CString("temp-pushed"), false);
    return trace(err, __LINE__);
}

CError* CButton::attrImageSetIndex(const CAttrValue& value)
{
    m_imageSetIndex = value.getInt(0);
    if (m_isPicture) {
        // Another image may have another size: its place is computed again with it.
        alignPicture();
        invalidate();
    }
    return nullptr;
}

CError* CButton::attrUiStyleShadowHidden(const CAttrValue&)
{
    return trace(updateShadow(m_isPressed), __LINE__);
}

CError* CButton::attrSelectedItem(const CAttrValue&)
{
    return trace(updateValueFlags(), __LINE__);
}

CError* CButton::attrTitle(const CAttrValue&)
{
    return trace(updateValueFlags(), __LINE__);
}

CError* CButton::onPushedChanged(bool)
{
    return nullptr;
}

// ---- mouse ----

CError* CButton::runCommandsOf(const char* eventName, CAttrMap* args, std::int32_t line, bool& gone)
{
    // Taken before the commands run, because they may destroy the button. Afterwards only this
    // local mark can tell whether members may still be used.
    CAliveMark mark(*this);
    CError* err = runCommand(CString(eventName), args);
    gone = !mark.alive();
    if (err != nullptr) {
        // Tracing would read the button's name, so an error that outlives the button is returned
        // as it is.
        return gone ? err : trace(err, line);
    }
    return nullptr;
}

CError* CButton::showPushed(bool pushed)
{
    CError* err = pushed ? setState(CString("pushed"), false) : unsetState(CString("pushed"), false);
    if (err != nullptr) {
        return trace(err, __LINE__);
    }
    if ((err = onPushedChanged(pushed)) != nullptr) {
        return trace(err, __LINE__);
    }
    // Uses the look just set, not m_isPressed, so the shadow agrees with the "pushed" state.
    return trace(updateShadow(pushed), __LINE__);
}

CError* CButton::handlePress(const char* eventName, std::int32_t line)
{
    // Set before the commands so that one of them can clear it again. If a command opens the
    // popup, onPopupToggle resets the flag and the check below leaves the pushed look off.
    m_isPressed = true;
    bool gone = false;
    if (CError* err = runCommandsOf(eventName, nullptr, line, gone)) {
        return err;
    }
    // A command may have ended the press (the popup toggle does).
    if (gone || !m_isPressed) {
        return nullptr;
    }
    return showPushed(true);
}

CError* CButton::handleRelease(const char* eventName, std::int32_t line)
{
    m_isPressed = false;
    bool gone = false;
    if (CError* err = runCommandsOf(eventName, nullptr, line, gone)) {
        return err;
    }
    // After destruction no member may be touched, so the look is changed only while the button
    // lives.
    return gone ? nullptr : showPushed(false);
}

CError* CButton::onMousePress(CAttrMap&)
{
    return handlePress("mouse-press", __LINE__);
}

CError* CButton::onMouseRelease(CAttrMap&)
{
    return handleRelease("mouse-release", __LINE__);
}

CError* CButton::onMouseCancel()
{
    return handleRelease("mouse-cancel", __LINE__);
}

CError* CButton::onMousePressR(CAttrMap&)
{
    return m_isRightClickAllowed ? handlePress("mouse-press-r", __LINE__) : nullptr;
}

CError* CButton::onMouseReleaseR(CAttrMap&)
{
    return m_isRightClickAllowed ? handleRelease("mouse-release-r", __LINE__) : nullptr;
}

CError* CButton::onMouseCancelR()
{
    return m_isRightClickAllowed ? handleRelease("mouse-cancel-r", __LINE__) : nullptr;
}

CError* CButton::changeHover(bool enter)
{
    if (CWindowSharedData::isViewDisabled(this)) {
        return nullptr;
    }
    // m_isPressed is left alone here: dragging off a held button removes the pushed look, and
    // coming back with the button still held restores it.
    if (m_isPressed) {
        const CString names("hover pushed");
        if (CError* err = enter ? setState(names, false) : unsetState(names, false)) {
            return trace(err, __LINE__);
        }
        if (CError* err = onPushedChanged(enter)) {
            return trace(err, __LINE__);
        }
        if (CError* err = updateShadow(enter)) {
            return trace(err, __LINE__);
        }
    } else if (CError* err = enter ? setState(CString("hover"), false) : unsetState(CString("hover"), false)) {
        return trace(err, __LINE__);
    }
    bool gone = false;
    // Nothing follows the commands, so gone needs no check, and the error already carries its
    // trace line.
    return runCommandsOf(enter ? "mouse-enter" : "mouse-exit", nullptr, __LINE__, gone);
}

CError* CButton::onMouseEnterTop()
{
    return changeHover(true);
}

CError* CButton::onMouseExitTop()
{
    return changeHover(false);
}

CError* CButton::onMouseWheel(CAttrMap& args)
{
    if (m_isWheelDisabled) {
        return nullptr;
    }
    CGlobalSettings* settings = m_globalSettings.get();
    if (settings == nullptr || !settings->isMouseWheelOnLists) {
        return nullptr;
    }
    // A delta that is no number counts as positive.
    CAttrMap xbutton;
    // The wheel is replayed as an extra button: delta -1 becomes 1 and steps to the next item,
    // delta 1 becomes 2 and steps to the previous one. It therefore needs "is-x-button-allowed"
    // too before an item is chosen.
    xbutton.setInt("xbutton", args.getDouble("delta", 0.0) < 0.0 ? 1 : 2);
    return trace(onMouseXbuttonRelease(xbutton), __LINE__);
}

CError* CButton::onMouseXbuttonRelease(CAttrMap& args)
{
    if (m_isWheelDisabled) {
        return nullptr;
    }
    bool gone = false;
    if (CError* err = runCommandsOf("mouse-xbutton-release", &args, __LINE__, gone)) {
        return err;
    }
    // gone is tested first, so the member is not read from a destroyed button.
    if (gone || !m_isXButtonAllowed) {
        return nullptr;
    }
    switch (args.getInt("xbutton", 0)) {
    case 1:
        return trace(selectNextItem(1, true), __LINE__);
    case 2:
        return trace(selectNextItem(-1, true), __LINE__);
    default:
        return nullptr;
    }
}

CError* CButton::onSharedAttrToggle()
{
    CSharedAttribute* shared = m_sharedAttribute.resolve();
    if (shared == nullptr) {
        return nullptr;
    }
    // The shared object names in its own "attribute" which of its attributes holds the value,
    // hence the nested read.
    const bool value = shared->getAttrBool(shared->getAttrString("attribute"));
    return trace(shared->setValue(CString(value ? "false" : "true")), __LINE__);
}

// ---- item list and popup ----

CError* CButton::updateValueFlags()
{
    bool listEmpty = false;
    if (CDynList* list = m_itemList.resolve()) {
        CStringList items;
        fetchItems(list, items);
        // A list with no items, or with "---" alone, is empty; "---" beside a second item is not.
        // When no list resolves, listEmpty stays false, so a plain button is not disabled for
        // lacking one.
        listEmpty = items.count() == 0 || (items.count() == 1 && *items[0] == CString(kEmptyListItem));
    }
    const CString& title = getAttrString("title");
    const bool undefined = title == CString(kEmptyListItem) || title == CString(kUnknownTitle) || listEmpty;
    if (CError* err = setAttrInt(CString("is-value-undefined"), undefined ? 1 : 0, true)) {
        return trace(err, __LINE__);
    }
    // A change here reaches attrIsItemListEmpty, which works out the disabled state again.
    return trace(setAttrInt(CString("is-item-list-empty"), listEmpty ? 1 : 0, true), __LINE__);
}

CError* CButton::onItemListUpdated()
{
    return trace(updateValueFlags(), __LINE__);
}

CError* CButton::selectNextItem(std::int32_t step, bool combineChanges)
{
    CDynList* list = m_itemList.resolve();
    if (list == nullptr) {
        return nullptr;
    }
    CStringList items;
    fetchItems(list, items);
    const std::int32_t count = items.count();
    const std::int32_t start = getAttrInt("selected-item");
    std::int32_t n = start;
    bool found = false;
    // At most count steps, so a list with nothing choosable ends the loop and an empty one never
    // enters it. With four items, stepping +1 from 3 gives 4 and wraps to 0; stepping -1 from 0
    // gives -1 and wraps to 3.
    for (std::int32_t tries = count; tries > 0 && !found; --tries) {
        n += step;
        if (n < 0) {
            n = count - 1;
        }
        if (n >= count) {
            n = 0;
        }
        found = !list->isItemDisabled(0, n) && isListItemEnabled(*items[n]);
    }
    // A full round can come back to the starting item, which is no new choice and is not reported.
    if (!found || n == start) {
        return nullptr;
    }
    CAttrMap args;
    args.setInt("combine-changes", combineChanges ? 1 : 0);
    args.setInt("index", n);
    args.setLiteral("text", *items[n]);
    return trace(runEvent(CString("popup-result"), args), __LINE__);
}

CError* CButton::onPopupToggleCheckPress(CAttrMap& args)
{
    // Without a list the size test is skipped, so a button that has only a popup still opens it.
    if (CDynList* list = m_itemList.resolve()) {
        CStringList items;
        fetchItems(list, items);
        if (items.count() <= kMaxSteppedItems) {
            return nullptr; // the release steps instead
        }
    }
    const CString* popup = getLocalPopupWindow();
    if (popup != nullptr && !popup->isEmpty() && findObject(*popup) != nullptr) {
        return nullptr;
    }
    return trace(runEvent(CString("popup-toggle"), args), __LINE__);
}

CError* CButton::onPopupToggleCheckRelease()
{
    CDynList* list = m_itemList.resolve();
    if (list == nullptr) {
        return nullptr;
    }
    CStringList items;
    fetchItems(list, items);
    const std::int32_t count = items.count();
    if (count == 0 || count > kMaxSteppedItems) {
        return nullptr;
    }
    // An index before the first item (the data may give any) starts again at the first.
    std::int32_t next = getAttrInt("selected-item") + 1;
    if (next < 0 || next >= count) {
        next = 0;
    }
    // Only this one candidate is tried. With two items and 1 selected, next becomes 2 and wraps to
    // 0; if item 0 is not enabled, the click reports nothing.
    if (!isListItemEnabled(*items[next])) {
        return nullptr;
    }
    CAttrMap args;
    args.setInt("index", next);
    return trace(runEvent(CString("popup-result"), args), __LINE__);
}

CError* CButton::onPopupToggle(CAttrMap& args)
{
    CAliveMark mark(*this);
    if (CError* err = CFrame::onPopupToggle(args)) {
        return mark.alive() ? trace(err, __LINE__) : err;
    }
    // The toggle may also have closed the popup or destroyed the button; in both cases there is
    // nothing to mark as active.
    if (!mark.alive() || !isPopupOpen()) {
        return nullptr;
    }
    if (CError* err = setAttrInt(CString("is-active"), 1, true)) {
        return trace(err, __LINE__);
    }
    // A handlePress still running further up the call stack reads this flag, and would otherwise
    // switch the pushed look back on.
    m_isPressed = false;
    return trace(showPushed(false), __LINE__);
}

CError* CButton::onPopupClosed()
{
    if (CError* err = CFrame::onPopupClosed()) {
        return trace(err, __LINE__);
    }
    // Undoes the "is-active" that onPopupToggle set on opening.
    return trace(setAttrInt(CString("is-active"), 0, true), __LINE__);
}

// ---- picture mode ----

void CButton::alignPicture()
{
    // Start from 0 so that no coordinate of an earlier image is carried over.
    m_pictureX = 0;
    m_pictureY = 0;
    getAlignedImageCoords(m_imageSetIndex, true, m_pictureAlignH, m_pictureAlignV, 1, m_pictureX, m_pictureY);
}

CError* CButton::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    // The frame goes first, so the picture is aligned against the updated area.
    if (CError* err = CFrame::handleViewAreaUpdate(total, clip)) {
        return trace(err, __LINE__);
    }
    if (m_isPicture) {
        alignPicture();
    }
    return nullptr;
}

bool CButton::prepareDraw()
{
    if (!m_isPicture) {
        return CFrame::prepareDraw();
    }
    prepareImage(m_picture, static_cast<std::uint32_t>(m_imageSetIndex), true, false, nullptr, 1.0);
    return true;
}

void CButton::draw(CSector* sector)
{
    if (!m_isPicture) {
        CFrame::draw(sector);
        return;
    }
    // Uses the position alignPicture stored and the image prepareDraw filled, and computes nothing
    // itself.
    drawImage(sector, m_picture, m_pictureX, m_pictureY, 1, false, false);
}

CError* CButton::updateCompactSize()
{
    if (!m_isPicture) {
        return nullptr;
    }
    double width = 0.0;
    double height = 0.0;
    // Measured from the current image index, so the compact size depends on which image is
    // selected at the time of the call.
    getImageSize(m_imageSetIndex, true, width, height, false);
    if (CError* err = setAttrDouble(CString("compact-width"), width, true)) {
        return trace(err, __LINE__);
    }
    return trace(setAttrDouble(CString("compact-height"), height, true), __LINE__);
}

} // namespace kep
