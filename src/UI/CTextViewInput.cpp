// The text view's input handlers: focus and blur around the wrapper's editing period, keys with
// tab groups, the mouse with the removal glyph, paragraph selection and its result, the sub-list
// popup, copy and paste, the temporary edit box's round trip and the virtual keyboard's keys.
// UI thread only.

#include "Core/RoundHalfAway.h"
#include "UI/CTextView.h"

#include "Core/CClipboard.h"
#include "UI/CDynList.h"
#include "UI/CGlobalSettings.h"
#include "UI/CTabGroup.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CVirtualKeyboard.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/KeyCode.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {

constexpr const char* kCTextViewInputSourcePath = "UI/CTextView";

// The focus loss that opening the virtual keyboard's window causes comes within this time.
constexpr double kKeyboardFocusGuard = 0.2;

} // namespace

// ---- helpers ------------------------------------------------------------------------------------

CString CTextView::cursorTimerName() const
{
    const CView* root = getRootView();
    return (root != nullptr ? root : this)->resolveFullName(CString(".window-renderer.cursor-timer"));
}

bool CTextView::isVirtualKeyboardShown()
{
    const CGlobalSettings* settings = m_globalSettings.resolve();
    return m_isVirtualKeyboardAllowed && settings != nullptr && settings->showVirtualKeyboard;
}

void CTextView::setFocusGuard(double time)
{
    if (CWindowRenderer* renderer = getWindowRenderer()) {
        renderer->setFocusGuardTime(time);
    }
}

std::int32_t CTextView::validHover()
{
    if (m_wrapper->hoverParagraph >= m_wrapper->paragraphCount()) {
        m_wrapper->hoverParagraph = -1;
    }
    return m_wrapper->hoverParagraph;
}

void CTextView::stopEditDelayTimer(bool destroyNow)
{
    if (m_editDelayTimer == nullptr) {
        return;
    }
    CObject* timer = m_editDelayTimer;
    m_editDelayTimer = nullptr;
    unlistenObject(timer->getFullName(), CString("tick"));
    if (destroyNow) {
        timer->destroy();
    } else {
        // The timer's own tick is running: its parent releases it later.
        timer->releaseBridged();
    }
}

// ---- focus and keys -----------------------------------------------------------------------------

CError* CTextView::onFocus(CAttrMap& args)
{
    m_hasFocus = true;
    m_focusText = m_wrapper->paragraphCount() > 0 ? m_wrapper->paragraph(0).text : CString();
    // Only an editable text shows a cursor; a focused list has none to blink.
    if (!m_isReadOnly) {
        listenObject(cursorTimerName(), CString("tick"), CString("cursor-timer"));
    }
    if (CError* err = updateLayout()) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    m_wrapper->beginEditing(m_isSelectAllOnFocus || args.getInt("is-tab") != 0, m_isSelectAllOnFocus);
    if (isVirtualKeyboardShown()) {
        m_isVirtualKeyboardRequested = true;
        if (CWindowRenderer* renderer = getWindowRenderer()) {
            if (const CWindowSharedData* shared = renderer->getSharedData()) {
                setFocusGuard(shared->getClock() + kKeyboardFocusGuard);
            }
        }
        forceAreaUpdate();
    }
    if (CError* err = runCommand(CString("focus"), &args)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::onBlur()
{
    if (isVirtualKeyboardShown()) {
        if (CError* err = runEvent(CString("popup-toggle"))) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
    }
    m_hasFocus = false;
    m_wrapper->endEditing();
    unlistenObject(cursorTimerName(), CString("tick"));
    const bool cancelled = m_wrapper->isCancelled != 0;
    if (CError* err = runCommand(CString("blur"), nullptr)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    if (cancelled) {
        // The text typed by the user goes back as it was: stored literally, never expanded.
        if (CError* err = setAttributeLiteral(CString("title"), m_focusText, true)) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
    } else if (CError* err = notifyTextChanged()) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    CAttrMap args;
    args.setLiteral("text", m_wrapper->paragraphCount() > 0 ? m_wrapper->paragraph(0).text : CString());
    args.setInt("paragraph-index", getAttrInt("paragraph-index"));
    args.setInt("is-cancelled", cancelled ? 1 : 0);
    if (CError* err = sendEvent(CString("editbox-text-changed"), args, false)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::onKeyPress(CAttrMap& args)
{
    const std::int32_t key = args.getInt("keycode");
    const bool isCtrl = args.getInt("is-ctrl") != 0;
    const bool isShift = args.getInt("is-shift") != 0;
    if (m_isAcceptEnter && key == kKeyReturn) {
        if (CError* err = setKeyFocus(CString(), false)) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    }
    bool handled = false;
    if (CError* err = moveSelectionByKey(key, handled)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    if (handled) {
        return nullptr;
    }
    if (key != kKeyTab || isCtrl) {
        bool finished = false;
        m_wrapper->handleKey(key, isCtrl, isShift, finished);
        if (CError* err = updateCompactSize()) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
        if (finished) {
            setFocusGuard(0.0);
            if (CError* err = sendFocusLost()) {
                return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
            }
        }
        return nullptr;
    }
    if (CError* err = moveFocusInTabGroup(isShift)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::moveSelectionByKey(std::int32_t key, bool& handled)
{
    handled = false;
    const bool isMove = key == kKeyUp || key == kKeyDown || key == kKeyPageUp || key == kKeyPageDown ||
                        key == kKeyHome || key == kKeyEnd;
    if (!isMove || m_wrapper->isReadOnly == 0 || !m_isParagraphSelectable || m_isNoItems) {
        return nullptr;
    }
    handled = true;
    m_wrapper->updateLayout();
    const std::int32_t n = m_wrapper->paragraphCount();
    if (n == 0) {
        return nullptr;
    }
    const std::int32_t from = m_wrapper->selectedParagraph;
    // A page is as many paragraphs as the visible height holds (at least one).
    std::int32_t page = 1;
    if (from >= 0 && m_wrapper->paragraph(from).height >= 1.0) {
        page = std::max(1, static_cast<std::int32_t>(getClipRect().height / m_wrapper->paragraph(from).height) - 1);
    }
    std::int32_t target = 0;
    std::int32_t step = 1;
    switch (key) {
    case kKeyUp: target = from < 0 ? 0 : from - 1; step = -1; break;
    case kKeyDown: target = from < 0 ? 0 : from + 1; break;
    case kKeyPageUp: target = from - page; step = -1; break;
    case kKeyPageDown: target = from < 0 ? page : from + page; break;
    case kKeyHome: target = 0; break;
    default: target = n - 1; step = -1; break;
    }
    // Unavailable paragraphs are passed over in the direction of the move; past an end the
    // selection stays at that end's first available paragraph.
    target = std::clamp(target, 0, n - 1);
    while (target >= 0 && target < n && m_wrapper->paragraph(target).isUnavailable) {
        target += step;
    }
    if (target < 0 || target >= n) {
        return nullptr;
    }
    selectParagraph(target);
    if (m_wrapper->selectedParagraph == from) {
        return nullptr;
    }
    // The keyboard leads now: the row under a pointer that has not moved since (or that has left
    // the window meanwhile) loses its hover look beside the new selection, until the pointer moves.
    m_wrapper->mouseMoveAt(false, -1.0, -1.0);
    m_scrollTarget = m_wrapper->selectedParagraph;
    if (CError* err = scrollToSelection(false)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    if (CError* err = sendEvent(CString("selected-paragraph-changed"), false)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::moveFocusInTabGroup(bool backwards)
{
    CTextView* owner = this;
    const CString& ownerName = getAttrString("temp-editbox-owner");
    if (!ownerName.isEmpty()) {
        if (auto* found = dynamic_cast<CTextView*>(findObject(ownerName))) {
            owner = found;
        }
    }
    CView* candidate = CTabGroup::nextView(this, owner, owner->m_tabGroupPath, backwards);
    if (candidate == nullptr) {
        return nullptr;
    }
    auto* text = dynamic_cast<CTextView*>(candidate);
    if (text != nullptr && (text->m_isEditOnDoubleClick || text->m_isEditOnSingleClick)) {
        if (CError* err = text->beginParagraphEdit(0, true)) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    }
    if (CError* err = setKeyFocus(candidate->getFullName(), true)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- mouse --------------------------------------------------------------------------------------

CError* CTextView::onMouseEnter()
{
    if (CError* err = setState(CString("hover"), false)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    if (CError* err = runCommand(CString("mouse-enter"), nullptr)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::onMouseExit()
{
    if (CError* err = unsetState(CString("hover"), false)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    if (CError* err = runCommand(CString("mouse-exit"), nullptr)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    m_wrapper->mouseMoveAt(false, -1.0, -1.0);
    return nullptr;
}

CError* CTextView::onMouseTopExit()
{
    m_wrapper->mouseMoveAt(false, -1.0, -1.0);
    return nullptr;
}

CError* CTextView::onMouseMove(CAttrMap& args)
{
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    setPendingPointer(0.0, 0.0);
    const std::int32_t before = validHover();
    const bool isDragging = m_isPointerDown && args.getInt("is-button-l") != 0;
    // Unless a press drags from inside, a move beside the view comes from its window's side frame,
    // which chooses the row beside it (CWindowSharedData::hitTest): that row shows hovered.
    const double hoverX = isDragging ? x : std::clamp(x, 0.0, getTotalRect().width);
    m_wrapper->mouseMoveAt(isDragging, hoverX, y);
    if (validHover() != before) {
        if (CObject* window = findWindowObject()) {
            if (CError* err = window->runEvent(CString("reset-auto-click"))) {
                return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
            }
        }
    }
    updateRemoveGlyphHover(x, y);
    if (CError* err = runCommand(CString("mouse-move"), &args)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CTextView::updateRemoveGlyphHover(double x, double y)
{
    if (m_removeGlyph == nullptr) {
        m_isRemoveGlyphHovered = false;
        m_isRemoveGlyphPressed = false;
        return;
    }
    prepareRemoveGlyph(false);
    const CRectD& total = getTotalRect();
    const double px = roundHalfAwayFromZero(total.x + x);
    const double py = roundHalfAwayFromZero(total.y + y);
    const double m = roundHalfAwayFromZero(getWindowScale() * 4.0);
    const std::int32_t* r = m_removeGlyphRect;
    const bool hovered = r[2] > 0 && r[0] - m <= px && px < r[0] + r[2] + m && r[1] - m <= py && py < r[1] + r[3] + m;
    if (hovered != m_isRemoveGlyphHovered) {
        m_isRemoveGlyphHovered = hovered;
        m_wrapper->redrawParagraph(m_wrapper->hoverParagraph);
    }
}

CError* CTextView::onMousePress(CAttrMap& args)
{
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    updateRemoveGlyphHover(x, y);
    bool isDouble = args.getInt("is-double-click") != 0;
    if (isDouble && (m_isRemoveGlyphHovered || m_wrapper->isUnavailableAt(y))) {
        args.setInt("is-double-click", 0);
        isDouble = false;
    }
    m_isPointerDown = true;
    if (m_isRemoveGlyphHovered) {
        m_isRemoveGlyphPressed = true;
        m_wrapper->redrawParagraph(m_wrapper->hoverParagraph);
        return nullptr;
    }
    if (m_wrapper->isReadOnly != 0) {
        CError* err = nullptr;
        if (isDouble) {
            if (m_isEditOnDoubleClick) {
                err = beginParagraphEdit(0, true);
            } else {
                m_isSuppressNextClickEdit = true;
                if (m_wrapper->selectedParagraph >= 0) {
                    err = sendEvent(CString("paragraph-dbl-clicked"), false);
                }
            }
        } else if (m_isEditOnSingleClick) {
            err = beginParagraphEdit(0, true);
        }
        if (err != nullptr) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
    }
    m_wrapper->mousePressAt(isDouble, x, y);
    if (CError* err = runCommand(CString("mouse-press"), &args)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::onMouseRelease(CAttrMap& args)
{
    const double x = args.getDouble("x");
    const double y = args.getDouble("y");
    m_isPointerDown = false;
    if (m_wrapper->isUnavailableAt(y)) {
        return nullptr;
    }

    if (m_isRemoveGlyphPressed) {
        m_isRemoveGlyphPressed = false;
        const std::int32_t h = validHover();
        CValueList* list = m_valueList.resolve();
        if (list == nullptr || h < 0) {
            return nullptr;
        }
        CViewArea* area = getArea();
        const bool scrollable = area != nullptr && area->isScrollable();
        double width = 0.0;
        double height = 0.0;
        m_wrapper->getTextSize(width, height);
        const double pixels = (scrollable ? area->cellValue(CViewArea::offsetY) : 0.0) * height;
        CStringList values(list->getValues());
        if (h < values.count()) {
            values.removeAt(h);
            const std::int32_t selected = m_wrapper->selectedParagraph;
            if (h == selected) {
                m_wrapper->selectParagraph(-1);
            } else if (h < selected) {
                m_wrapper->selectParagraph(selected - 1);
            }
        }
        m_wrapper->removeParagraph(h);
        m_wrapper->hoverParagraph = -1;
        if (CError* err = list->setValues(values)) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
        m_wrapper->getTextSize(width, height);
        const double ratio = scrollable ? area->cellValue(CViewArea::ratioY) : 1.0;
        // A text less than a pixel high has nothing to scroll (and must not be divided by).
        const double offset = height >= 1.0 ? pixels / height : 0.0;
        if (CError* err = setAttrDouble(CString("offset-y"), std::clamp(offset, 0.0, std::max(0.0, 1.0 - ratio)), true)) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
        if (CError* err = sendUpdateScroller()) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
        const CRectD& total = getTotalRect();
        setPendingPointer(total.x + x, total.y + y);
        return nullptr;
    }

    const std::int32_t s0 = m_wrapper->selectedParagraph;
    m_wrapper->selectParagraphAt(x, y);
    const std::int32_t s1 = m_wrapper->selectedParagraph;
    const std::int32_t hover = validHover();
    const bool isReclick = s1 == s0 && s0 >= 0 && hover >= 0 && !m_wrapper->paragraph(hover).isUnavailable;
    if (s1 != s0 || m_isSendSameResult) {
        if (CError* err = sendEvent(CString("selected-paragraph-changed"), false)) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
        closeEditbox();
        if (CError* err = deliverResult(s1)) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
    }
    if (isReclick && getAttrBool("is-selected-paragraph-click-cancels")) {
        CDynList* dynList = m_dynList.resolve();
        if (dynList == nullptr || dynList->getChildListId(m_childListId, s1) == -1) {
            if (CError* err = runEvent(CString("close-window"))) {
                return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
            }
        }
    }
    stopEditDelayTimer(true);
    if (m_isSuppressNextClickEdit) {
        m_isSuppressNextClickEdit = false;
    } else if (isReclick && m_isEditOnClick) {
        CAttrMap attrs;
        attrs.setDouble("interval", getAttrDouble("paragraph-click-edit-delay"));
        CObject* timer = nullptr;
        if (CError* err = createChild(timer, getAttrString("interval-timer-tag"), CString("editbox-timer"), false, &attrs)) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
        m_editDelayTimer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("editbox-timer"));
    }
    if (CError* err = runCommand(CString("mouse-release"), &args)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::deliverResult(std::int32_t index)
{
    const CString& targetPath = getAttrString("result-target");
    CObject* target = targetPath.isEmpty() ? nullptr : findObject(targetPath);
    bool opened = false;
    if (CError* err = openSubListPopup(index, opened)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    if (opened || target == nullptr) {
        return nullptr;
    }
    const CString& indexAttr = getAttrString("result-target-index-attr");
    if (!indexAttr.isEmpty()) {
        if (CError* err = target->setAttrInt(indexAttr, index, true)) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
    }
    CObject* receiver = target;
    const CString& redirect = getAttrString("result-target-redirect-attr");
    if (!redirect.isEmpty()) {
        receiver = findObject(target->getAttrString(redirect));
    }
    if (receiver == nullptr) {
        return nullptr;
    }
    CAttrMap args;
    CDynList* dynList = m_dynList.resolve();
    if (dynList != nullptr) {
        if (CError* err = dynList->getItemParams(m_childListId, index, args)) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
    }
    args.setInt("list-id", dynList != nullptr ? m_childListId : -1);
    args.setInt("index", index);
    const bool isSourceItem = index >= 0 && index < m_sourceItems.count();
    args.setLiteral("text", isSourceItem ? *m_sourceItems[index] : m_wrapper->paragraph(index).text);
    const CView* root = getRootView();
    args.setLiteral("source-popup", root != nullptr ? root->getFullName() : CString());
    if (CError* err = receiver->runEvent(CString("popup-result"), args)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::onMouseReleaseR(CAttrMap& args)
{
    if (getAttrBool("is-right-click-selects")) {
        if (CError* err = onMouseRelease(args)) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
    }
    if (CError* err = runCommand(CString("mouse-release-r"), &args)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::onMouseWheel(CAttrMap& args)
{
    setFocusGuard(0.0);
    if (CError* err = sendFocusLost()) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    if (!isScrollable() || getInitState() < 3) {
        return nullptr;
    }
    if (CError* err = forwardMouseWheel(args)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    if (CError* err = updateLayout()) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    CPointD p;
    getMousePos(p, false, true);
    const CRectD& total = getTotalRect();
    if (p.x >= 0.0 && p.y >= 0.0 && p.x < total.width && p.y < total.height) {
        m_wrapper->mouseMoveAt(false, p.x, p.y);
    }
    return nullptr;
}

CError* CTextView::onAutoClick(CAttrMap& args)
{
    const std::int32_t before = m_wrapper->selectedParagraph;
    m_wrapper->selectParagraphAt(args.getDouble("x"), args.getDouble("y"));
    if (m_wrapper->selectedParagraph != before) {
        bool opened = false;
        if (CError* err = openSubListPopup(m_wrapper->selectedParagraph, opened)) {
            return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CTextView::openSubListPopup(std::int32_t index, bool& opened)
{
    opened = false;
    CDynList* dynList = m_dynList.resolve();
    if (dynList == nullptr) {
        return nullptr;
    }
    if (CError* err = runEvent(CString("popup-toggle"))) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    if (dynList->getChildListId(m_childListId, m_wrapper->selectedParagraph) == -1) {
        return nullptr;
    }
    opened = true;
    m_subListRow = index;
    m_subListId = dynList->getChildListId(m_childListId, index);
    m_subListItem = index >= 0 && index < m_sourceItems.count() ? *m_sourceItems[index] : CString();
    m_wrapper->updateLayout();
    CAttrMap args;
    args.setLiteral("popup-tag", CString("ui:window-app-popup-list"));
    args.setInt("is-local-popup", 1);
    args.setInt("is-popup-window", 0);
    args.setInt("is-same-width", 0);
    args.setLiteral("original-opener", CString("{original-opener}"));
    args.setInt("popup-dynamic-list-parent-id", m_childListId);
    args.setInt("popup-dynamic-list-parent-item", index);
    args.setLiteral("popup-inner-border", CString("LR6"));
    args.setLiteral("popup-result-target-redirect-attr", CString("original-opener"));
    args.setLiteral("popup-text-alignment", CString("left"));
    // Beside the list's window, edge to edge: a window manager may stack the sub-list under its
    // opener, whose rows would then take clicks meant for the sub-list's first columns.
    // Level with the row as it shows: a scrolled list shows its rows above where they would be
    // without scrolling, by as much as its content lies above its visible part.
    args.setInt("shift-x", 0);
    const double scrolled = getTotalRect().y - getClipRect().y;
    args.setDouble("shift-y", (m_wrapper->paragraph(index).y + scrolled) / getWindowScale());
    args.setLiteral("window-alignment", CString("right"));
    if (CError* err = runEvent(CString("popup-toggle"), args)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::closeStaleSubList(CDynList* list)
{
    const std::int32_t row = m_subListRow;
    const CString* window = getLocalPopupWindow();
    if (row < 0 || window == nullptr || findObject(*window) == nullptr) {
        return nullptr;
    }
    if (row < m_sourceItems.count() && *m_sourceItems[row] == m_subListItem &&
        list->getChildListId(m_childListId, row) == m_subListId) {
        return nullptr;
    }
    m_subListRow = -1;
    if (m_wrapper->selectedParagraph == row) {
        selectParagraph(-1);
    }
    if (CError* err = runEvent(CString("popup-toggle"))) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- own events ---------------------------------------------------------------------------------

CError* CTextView::onCopy()
{
    m_wrapper->selectAll(false);
    m_wrapper->copyToClipboard();
    m_wrapper->collapseSelection(true);
    return nullptr;
}

CError* CTextView::onPaste()
{
    m_wrapper->beginEditing(true, true);
    m_wrapper->deleteSelection(true);
    m_wrapper->pasteFromClipboard();
    m_wrapper->endEditing();
    if (CError* err = notifyTextChanged()) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::onCursorTimer()
{
    m_wrapper->blinkCursor();
    return nullptr;
}

CError* CTextView::onEditboxTextChanged(CAttrMap& args)
{
    m_isSuppressNextClickEdit = true;
    closeEditbox();
    if (args.getInt("is-cancelled") != 0) {
        return nullptr;
    }
    CString text = args.getString("text");
    if (text.isEmpty()) {
        text = getAttrString("editbox-empty-value");
    }
    const std::int32_t p = m_isEditOnDoubleClick || m_isEditOnSingleClick ? 0 : args.getInt("paragraph-index");
    if (p >= 0 && p < m_wrapper->paragraphCount() && m_wrapper->paragraph(p).rawText == text) {
        return nullptr;
    }
    m_wrapper->updateParagraphText(p, text);
    if (CError* err = updateCompactSize()) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    if (CError* err = notifyTextChanged()) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    invalidate();
    if (CError* err = sendUpdateScroller()) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    CAttrMap changed;
    changed.setInt("paragraph-index", p);
    if (CError* err = sendEvent(CString("paragraph-text-changed"), changed, false)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::onEditboxTimer()
{
    stopEditDelayTimer(false);
    if (CError* err = beginParagraphEdit(m_wrapper->selectedParagraph, true)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::onVirtualKeyboardPress(CAttrMap& args)
{
    if (CError* err = CVirtualKeyboard::press(this, args)) {
        return makeError(err, kCTextViewInputSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep
