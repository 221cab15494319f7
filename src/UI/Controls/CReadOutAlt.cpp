/*
 * Implements a one-line text field that lays out, edits and draws its own glyphs and can be bound
 * to a parameter element. Parameter changes become the title, and the title goes through setText,
 * where filtering, cutting and relayout happen; key edits take the same route by way of
 * replaceRange. Editing changes m_text alone, and the parameter is written by commitText when
 * focus is lost or a paste event arrives. Layout offsets, scroll, caret and selection are shared
 * state: layoutText must run before updateCaret, and updateCaret before updateSelectionRect.
 * prepareDraw collects the glyphs that draw then paints sector by sector.
 */
#include "UI/Controls/CReadOutAlt.h"

#include "Core/CClipboard.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/RelativeTolerance.h"
#include "Core/RoundHalfAway.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "UI/CExprNetwork.h"
#include "UI/CGlobalSettings.h"
#include "UI/CImageSlot.h"
#include "UI/CSector.h"
#include "UI/CTabGroup.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/CVirtualKeyboard.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/KeyCode.h"
#include "UI/Resources/CFontObject.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {

constexpr const char* kCReadOutAltSourcePath = "UI/Controls/CReadOutAlt";

// The focus loss that opening the virtual keyboard's window causes comes within this time.
constexpr double kReadOutFocusGuard = 0.2;
// A click on the first 60 % of a character puts the caret before it.
constexpr double kHitShare = 0.6;
constexpr char32_t kReadOutSpace = 32;
// The full stop, drawn three times by prepareDraw in front of a text that is cut off on its left.
constexpr std::int32_t kDot = 46;
constexpr std::int32_t kSubstitute = 63; // "?"

bool readOutDiffers(double a, double b) noexcept
{
    // Compared with a tolerance, so rounding noise in a layout does not cause repaints or slot
    // updates.
    return !nearlyEqual(a, b);
}

bool readOutDiffers(const CRectD& a, const CRectD& b) noexcept
{
    return readOutDiffers(a.x, b.x) || readOutDiffers(a.y, b.y) || readOutDiffers(a.width, b.width) || readOutDiffers(a.height, b.height);
}

// Whole-pixel glyph position: to 1/128 first, then to the pixel.
std::int32_t snapGlyph(double v) noexcept
{
    // 10.4999 and 10.5001 both become 1344 / 128 = 10.5 in the first step, so positions that
    // differ by such noise land on the same pixel.
    return roundToInt32(roundHalfAwayFromZero(v * 128.0) / 128.0);
}

// The glyph's advance at window scale 1.
double readOutAdvanceOf(const CImageLayer& layer) noexcept
{
    return layer.advance * layer.invScale;
}

// The characters from to to - 1 of text (clamped to the text).
CString readOutPart(const CString& text, std::int32_t from, std::int32_t to = -1)
{
    const std::int32_t length = text.length();
    // from is clamped first because it is the lower bound for to, and std::clamp needs its bounds
    // in order. In "abcd", 1 to 3 gives "bc", while 3 to 1 gives an empty text.
    from = std::clamp(from, 0, length);
    to = to < 0 ? length : std::clamp(to, from, length);
    return CString::initSubstring(text, from, to - from);
}

bool contains(const CString& text, char32_t c) noexcept
{
    for (std::int32_t i = 0; i < text.length(); ++i) {
        if (text.charAt(i) == c) {
            return true;
        }
    }
    return false;
}

} // namespace

void CReadOutAlt::CHistory::assign(const CHistory& other)
{
    // The index points into the snapshots, so the two have to be copied together; Escape relies on
    // this to return to the state before the first key.
    snapshots.assign(other.snapshots);
    index = other.index;
}

void CReadOutAlt::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    info.addAttr<&CReadOutAlt::attrElement>("element");
    info.addAttr<&CReadOutAlt::attrFontName>("font-name");
    info.addAttr<&CReadOutAlt::attrTextAlignment>("text-alignment");
    info.addAttr<&CReadOutAlt::attrTextAlignmentV>("text-alignment-v");
    info.addAttr<&CReadOutAlt::attrTextColor>("text-color");
    info.addAttr<&CReadOutAlt::attrTitle>("title");
    // This is the name onFocus passes to listenObject, so ticks of the window's cursor timer
    // arrive in onCursorTimer while the field is being edited.
    info.addEvent<&CReadOutAlt::onCursorTimer>("cursor-timer");
    info.addEvent<&CReadOutAlt::onCopy>("copy");
    info.addEvent<&CReadOutAlt::onPaste>("paste");
    info.addEvent<&CReadOutAlt::onVirtualKeyboardPress>("virtual-keyboard-press");
}

// ---- life cycle ---------------------------------------------------------------------------------

CError* CReadOutAlt::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    // Makes the first setElement from initChilds, also one for element 0, count as a change and
    // fetch the text.
    m_elementIndex = -1;
    m_globalSettings.init(this, CString("ui.global-settings"));
    m_globalSettings.setLogMissing(true);
    m_cursorSlot = addImageSlot();
    m_selectionSlot = addImageSlot();
    m_textSlot = addImageSlot();

    m_acceptedChars.clear();
    const CString& accepted = getAttrString("accept-chars");
    for (std::int32_t i = 0; i < accepted.length(); ++i) {
        const char32_t c = accepted.charAt(i);
        // Characters outside the key range are left out. If that leaves the set empty, acceptsChar
        // treats it as no restriction.
        if (c < 1 || c > kKeyLastChar) {
            continue;
        }
        // Inserts in sorted order and without duplicates: "cabca" ends as a, b, c. acceptsChar
        // needs the order for its binary search.
        char32_t* at = std::lower_bound(m_acceptedChars.begin(), m_acceptedChars.end(), c);
        if (at == m_acceptedChars.end() || *at != c) {
            m_acceptedChars.insertAt(static_cast<std::int32_t>(at - m_acceptedChars.begin()), c);
        }
    }
    m_isSelectAllOnFocus = getAttrBool("is-select-all-on-focus");
    m_isVirtualKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed");
    m_maxParagraphLength = getAttrInt("max-paragraph-length");
    m_wordBreakChars = getAttrString("word-break-chars");

    // Without a bridge or a shared attribute no parameter child is made here; setElement and
    // commitText do nothing while m_uiParam is null, and the field is plain text.
    if (!getAttrString("bridge").isEmpty() || !getAttrString("shared-attribute").isEmpty()) {
        CAttrMap extras;
        CUIParam::bindingAttrsOf(*this, extras);
        CObject* child = nullptr;
        if (CError* err = createChild(child, getAttrString("ui-param-tag"), CString("ui-param"), true, &extras)) {
            return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
        }
    }

    // The path is kept so that detach leaves the same list that was joined here, and moveTabFocus
    // searches it for the next view.
    m_tabGroupPath = CTabGroup::listPath(getAttrString("tab-group"));
    if (!m_tabGroupPath.isEmpty()) {
        if (CError* err = CTabGroup::join(this, m_tabGroupPath, getAttrString("value-list-manual-tag"), true)) {
            return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CReadOutAlt::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    if (CError* err = setElement(getAttrInt("element"))) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    // A size that is not "compact" is copied to its compact attribute: width "120" sets
    // compact-width to "120". For "compact" the value is left to updateCompactSize, which measures
    // the text.
    for (const char* size : {"width", "height"}) {
        const CString& text = getAttrString(size);
        if (text == "compact") {
            continue;
        }
        CString compact("compact-");
        compact.appendText(size);
        if (CError* err = setAttribute(compact, text, true)) {
            return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
        }
    }
    setTextColorName(getAttrString("text-color"));
    return nullptr;
}

void CReadOutAlt::detach()
{
    if (!m_tabGroupPath.isEmpty()) {
        CTabGroup::leave(this, m_tabGroupPath);
    }
    CView::detach();
}

void CReadOutAlt::setTextColorName(const CString& name)
{
    if (CViewColorSet* set = getColorSet()) {
        // Slot 0 is the colour prepareDraw uses for the glyphs.
        set->setColorSlotName(0, name);
    }
}

// ---- binding to the UI parameter ----------------------------------------------------------------

void CReadOutAlt::onUIParamRegistered(CUIParam* param)
{
    m_uiParam = param;
}

void CReadOutAlt::onUIParamActivated(CUIParam* param)
{
    if (param != m_uiParam) {
        return;
    }
    if (CError* err = updateDisabledState()) {
        logErrors(err);
        freeError(err);
    }
}

void CReadOutAlt::onUIParamDeactivated(CUIParam* param)
{
    // updateDisabledState asks the parameter for its state, so activation and deactivation can
    // share one path.
    onUIParamActivated(param);
}

CError* CReadOutAlt::setElement(std::int32_t element)
{
    // Without a parameter the index is not stored, so the element has to be set again after one is
    // registered.
    if (m_uiParam == nullptr || element == m_elementIndex) {
        return nullptr;
    }
    m_elementIndex = element;
    if (CError* err = updateDisabledState()) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    // The range 0, 0 carries no meaning here, since onUIParamChanged ignores its arguments and
    // fetches the whole text.
    if (CError* err = onUIParamChanged(m_uiParam, 0, 0)) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CReadOutAlt::updateDisabledState()
{
    // A field without a parameter stays enabled, since it can still be used as a plain text field.
    const bool disabled = m_uiParam != nullptr && !m_uiParam->isActive();
    if (CError* err = setDisabled(disabled)) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CString CReadOutAlt::shownValueText()
{
    CString text;
    if (m_uiParam != nullptr && m_elementIndex >= 0) {
        text = m_uiParam->getValueText(m_elementIndex, -1, -1, 0);
    }
    return text.isEmpty() ? getAttrString("default-value") : text;
}

CError* CReadOutAlt::onUIParamChanged(CUIParam*, std::int32_t, std::int32_t)
{
    // Value texts are data, never attribute references: stored literally.
    if (CError* err = setAttributeLiteral(CString("title"), shownValueText(), true)) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CReadOutAlt::commitText(const CString& entered)
{
    if (m_uiParam == nullptr) {
        return;
    }
    const CString current = shownValueText();
    // An emptied field stands for its default. With default-value "0" already shown, clearing the
    // text gives "0" again, equals current, and writes nothing.
    const CString& committed = entered.isEmpty() ? getAttrString("default-value") : entered;
    if (committed == current) {
        return;
    }
    // A copy made before the change starts: onBlur passes m_text itself, and a change that comes
    // back through the title replaces m_text.
    const CString text(committed);
    m_uiParam->beginChange(false, -1, nullptr, false);
    m_uiParam->setValueText(m_elementIndex, text, 0);
    m_uiParam->endChange(false);
}

// ---- text -----------------------------------------------------------------------------------------

CString CReadOutAlt::filterText(const CString& text) const
{
    CString out;
    for (std::int32_t i = 0; i < text.length(); ++i) {
        const char32_t c = text.charAt(i);
        if (acceptsChar(c)) {
            out.appendChar(c);
        }
    }
    return out;
}

bool CReadOutAlt::acceptsChar(char32_t c) const
{
    // The upper bound matters beyond filtering: onKeyPress treats codes above kKeyLastChar as
    // commands, so those never become text.
    if (c < 1 || c > kKeyLastChar) {
        return false;
    }
    // A field bound to a value takes any character in range and leaves judging the text to the
    // parameter, whatever accept-chars says.
    return m_acceptedChars.isEmpty() || readsValueText() ||
           std::binary_search(m_acceptedChars.begin(), m_acceptedChars.end(), c);
}

bool CReadOutAlt::readsValueText() const
{
    return m_uiParam != nullptr && m_uiParam->readsValueText();
}

CError* CReadOutAlt::setText(const CString& text)
{
    // Filtering comes before cutting, so dropped characters use up no room: with digits accepted
    // and a maximum of 4, "12a345" becomes "12345" and then "1234". The caret is not moved here.
    // Callers that change the text around it call setCaret afterwards, and until then glyphAt
    // answers a position past the end with the text width.
    CString filtered = filterText(text);
    if (m_maxParagraphLength > 0 && filtered.length() > m_maxParagraphLength) {
        filtered = CString::initSubstring(filtered, 0, m_maxParagraphLength);
    }
    if (filtered == m_text) {
        return nullptr;
    }
    // Assigned before the title is written, so a title write that came back through attrTitle
    // would find equal text and stop.
    m_text = filtered;
    // The title mirrors the text; typed text is stored literally, never expanded.
    if (CError* err = setAttributeLiteral(CString("title"), m_text, false)) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    // This call also does the relayout, whether or not a size is "compact".
    if (CError* err = updateCompactSize()) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    invalidate();
    return nullptr;
}

CString CReadOutAlt::clipboardText()
{
    CString text;
    CClipboard::getText(text);
    // Cut before any filtering, which bounds the work a huge clipboard text can cause.
    if (text.length() > CTextWrapper::kMaxPasteLength) {
        text = CString::initSubstring(text, 0, CTextWrapper::kMaxPasteLength);
    }
    return text;
}

// ---- attributes -----------------------------------------------------------------------------------

CError* CReadOutAlt::attrElement(const CAttrValue& value)
{
    if (CError* err = setElement(value.getInt())) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CReadOutAlt::attrFontName(const CAttrValue& value)
{
    // On both errors below the font in use stays as it was.
    const CString name = value.getString();
    if (name.isEmpty()) {
        return makeError(nullptr, kCReadOutAltSourcePath, __LINE__, getFullName(),
                         "@kepstr_CReadOutAlt_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    }
    CFontObject* font = CObject::castObject<CFontObject>(findObject(name));
    if (font == nullptr) {
        return makeError(nullptr, kCReadOutAltSourcePath, __LINE__, getFullName(),
                         "@kepstr_CReadOutAlt_attrFontName_NoFont Font '%1' not found.", name);
    }
    if (font == m_font) {
        return nullptr;
    }
    m_font = font;
    if (CError* err = updateCompactSize()) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    invalidate();
    return nullptr;
}

void CReadOutAlt::setAlignment(std::int32_t& alignment, const CString& text, const char* endWord)
{
    // 1 is the far end, 0 the centre, and -1 the near end, which is also what an unknown word
    // gives. "right" means 1 horizontally, but -1 if given as vertical alignment, where the end
    // word is "bottom".
    const std::int32_t a = text == endWord ? 1 : (text == "center" ? 0 : -1);
    if (a != alignment) {
        alignment = a;
        // Text position and scroll are computed in layoutText, so a repaint alone would draw at
        // the old place.
        layoutText();
        invalidate();
    }
}

CError* CReadOutAlt::attrTextAlignment(const CAttrValue& value)
{
    setAlignment(m_alignmentH, value.getString(), "right");
    return nullptr;
}

CError* CReadOutAlt::attrTextAlignmentV(const CAttrValue& value)
{
    setAlignment(m_alignmentV, value.getString(), "bottom");
    return nullptr;
}

CError* CReadOutAlt::attrTextColor(const CAttrValue& value)
{
    setTextColorName(value.getString());
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::attrTitle(const CAttrValue& value)
{
    // A copy: setText sets the title again, which replaces the value read here.
    const CString text = value.getString();
    if (CError* err = setText(text)) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- focus, blink, clipboard events -----------------------------------------------------------------

CString CReadOutAlt::cursorTimerName() const
{
    // Resolved from the root view, so that fields under the same root share one timer. onFocus and
    // onBlur both use this name, and they must agree or the listening would not end.
    const CView* root = getRootView();
    return (root != nullptr ? root : this)->resolveFullName(CString(".window-renderer.cursor-timer"));
}

bool CReadOutAlt::isVirtualKeyboardShown()
{
    if (!m_isVirtualKeyboardAllowed) {
        return false;
    }
    // Looked up on each call, so a changed setting applies from the next focus or blur.
    const CGlobalSettings* settings = m_globalSettings.resolve();
    return settings != nullptr && settings->showVirtualKeyboard;
}

CError* CReadOutAlt::onFocus(CAttrMap& args)
{
    // onBlur compares with this copy to decide whether anything has to be committed.
    m_textAtEditStart = m_text;
    m_isEditing = true;
    const bool isTab = args.getBool("is-tab");
    if (m_isSelectAllOnFocus || isTab) {
        setCaret(m_text.length(), 0, m_text.length(), false);
        // When a click gave the focus, its press would put a caret where this selection is. The
        // flag makes onMousePress and onMouseMove leave the selection alone until the button is
        // released. Tab comes without a press and needs no flag.
        if (!isTab) {
            m_isKeepFocusSelection = true;
        }
    }
    // Undo covers one editing session. The starting text is recorded at the first key and not
    // here.
    m_history.clear();
    m_isFirstChangePending = true;
    invalidate();
    listenObject(cursorTimerName(), CString("tick"), CString("cursor-timer"));
    if (isVirtualKeyboardShown()) {
        // The keyboard is not opened from within the focus change: the request is picked up by
        // handleViewAreaUpdate, which requestApply brings about. Until then the guard covers the
        // focus loss its window causes, for example up to 12.2 when the clock stands at 12.0.
        m_isVirtualKeyboardRequested = true;
        if (CWindowRenderer* renderer = getWindowRenderer()) {
            if (const CWindowSharedData* shared = renderer->getSharedData()) {
                renderer->setFocusGuardTime(shared->getClock() + kReadOutFocusGuard);
            }
        }
        if (CViewArea* area = getArea()) {
            area->requestApply();
        }
    }
    if (CError* err = runCommand(CString("focus"), &args)) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CReadOutAlt::onBlur()
{
    if (isVirtualKeyboardShown()) {
        if (CError* err = runEvent(CString("popup-toggle"))) {
            return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
        }
    }
    m_isEditing = false;
    invalidate();
    unlistenObject(cursorTimerName(), CString("tick"));
    if (CError* err = runCommand(CString("blur"), nullptr)) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    // Taking the caret away also sets the scroll back to 0, so an overlong text shows its end
    // again.
    setCaret(-1, -1, -1, false);
    if (CError* err = setAttributeLiteral(CString("title"), m_text, false)) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    // An untouched text, or one restored by Escape, ends here without a parameter change or an
    // event.
    if (m_text == m_textAtEditStart) {
        return nullptr;
    }
    m_textAtEditStart = m_text;
    commitText(m_text);
    CAttrMap changed;
    // Built after the commit, so the event carries m_text as a returning parameter change left it,
    // which may differ from what was typed.
    changed.setLiteral("text", m_text);
    changed.setInt("paragraph-index", 0);
    changed.setInt("is-cancelled", 0);
    if (CError* err = sendEvent(CString("editbox-text-changed"), changed, false)) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CReadOutAlt::onCursorTimer()
{
    // A caret that has just moved stays visible for one more tick; without this it could vanish
    // right after a key press.
    if (m_isSkipNextBlink) {
        m_isSkipNextBlink = false;
    } else {
        m_isCursorShown = !m_isCursorShown;
        // The rectangle is usually unchanged when the caret blinks, so repainting it has to be
        // forced.
        updateCaret(true);
    }
    return nullptr;
}

CError* CReadOutAlt::onCopy()
{
    // Copies the whole text whatever is selected, unlike the copy key, which takes the selection.
    CClipboard::setText(m_text);
    return nullptr;
}

CError* CReadOutAlt::onPaste()
{
    // Replaces the whole text and commits at once, without waiting for a blur; the paste key
    // inserts at the caret instead.
    const CString pasted = clipboardText();
    if (CError* err = setText(pasted)) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    setCaret(-1, -1, -1, false);
    // A value is read whole, also beyond the length the field shows.
    commitText(readsValueText() ? pasted : m_text);
    return nullptr;
}

CError* CReadOutAlt::onVirtualKeyboardPress(CAttrMap& args)
{
    if (CError* err = CVirtualKeyboard::press(this, args)) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CReadOutAlt::openVirtualKeyboard()
{
    // Cleared before anything can fail or return, so a missing window or an error does not cause
    // another attempt at each area update.
    m_isVirtualKeyboardRequested = false;
    CWindowRenderer* window = getWindowRenderer();
    if (window == nullptr) {
        return nullptr;
    }
    if (CError* err = CVirtualKeyboard::open(this, window)) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- keys -----------------------------------------------------------------------------------------

bool CReadOutAlt::hasSelection() const noexcept
{
    // Equal ends are no selection, but they still serve: a click sets both to the clicked
    // position, which a drag then uses as its anchor.
    return m_selectionStart >= 0 && m_selectionEnd >= 0 && m_selectionStart != m_selectionEnd;
}

std::int32_t CReadOutAlt::clampPosition(std::int32_t v) const noexcept
{
    // -1 stays allowed because it stands for no caret or no selection.
    return std::clamp(v, -1, m_text.length());
}

void CReadOutAlt::noteCaretMove(std::int32_t position) noexcept
{
    // Has to be called while m_cursorPosition still holds the old position, or no move would be
    // seen.
    if (position != m_cursorPosition) {
        m_isCursorShown = true;
        m_isSkipNextBlink = true;
    }
}

CError* CReadOutAlt::onKeyPress(CAttrMap& args)
{
    const bool isCtrl = args.getBool("is-ctrl");
    const bool isShift = args.getBool("is-shift");
    const std::int32_t key = args.getInt("keycode");
    if (key < 1) {
        return nullptr;
    }
    const std::int32_t length = m_text.length();
    if (m_cursorPosition < 0) {
        // Focus without click, Tab or select-all leaves no caret: edit as if it stood at the end.
        noteCaretMove(length);
        m_cursorPosition = length;
        updateCaret(false);
    }
    const bool selected = hasSelection();
    // Meaningful only when selected is true. Dragging or Shift moves to the left leave the end
    // before the start, so the two are put in order here.
    const std::int32_t selMin = std::min(m_selectionStart, m_selectionEnd);
    const std::int32_t selMax = std::max(m_selectionStart, m_selectionEnd);
    // Records the text as it was before the first key of the session, even if that key just moves
    // the caret, and keeps a second copy of the history for Escape.
    if (m_isFirstChangePending) {
        m_isFirstChangePending = false;
        pushHistory();
        m_savedHistory.assign(m_history);
    }

    if (key <= kKeyLastChar) {
        if (m_maxParagraphLength > 0 && length >= m_maxParagraphLength) {
            return nullptr;
        }
        const auto c = static_cast<char32_t>(key);
        if (!acceptsChar(c)) {
            return nullptr;
        }
        // Undo works word by word. With a space as break character, typing "ab cd" marks a
        // snapshot as due at the space, and the "c" takes it, holding "ab ". One undo from "ab cd"
        // thus returns to "ab ".
        const bool isBreak = contains(m_wordBreakChars, c);
        if (isBreak) {
            m_isSnapshotDue = true;
        }
        CString s;
        s.appendChar(c);
        insertText(s, !isBreak);
        return nullptr;
    }

    const std::int32_t cursor = m_cursorPosition;
    switch (key) {
    case kKeyEscape:
        // The history goes back to its single first snapshot, and undoRedo steps to it. If "0.5"
        // was edited to "0.57", the current text is pushed behind "0.5" and the step back restores
        // "0.5"; the blur that follows finds the starting text and commits nothing.
        m_history.assign(m_savedHistory);
        undoRedo(-1);
        if (CError* err = dropKeyFocus()) {
            return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    case kKeyDelete:
    case kKeyBackspace:
        if (selected) {
            // Removing a selection or a word takes its snapshot beforehand and marks another as
            // due, so it is undone on its own. Single-character deletions take none and merge with
            // the edits around them.
            pushHistory();
            m_isSnapshotDue = true;
            replaceRange(selMin, selMax, CString());
            setCaret(selMin, -1, -1, false);
        } else if (key == kKeyBackspace) {
            if (cursor <= 0) {
                return nullptr;
            }
            std::int32_t p = cursor - 1;
            if (isCtrl) {
                pushHistory();
                m_isSnapshotDue = true;
                p = findWordBoundary(cursor - 1, -1);
            }
            replaceRange(p, cursor, CString());
            setCaret(p, -1, -1, false);
        } else {
            // At the end of the text this passes a range beyond it, which readOutPart clamps to
            // nothing, so setText sees no change. The caret needs no move, as the text closes up
            // from its right.
            std::int32_t p = cursor + 1;
            if (isCtrl) {
                pushHistory();
                m_isSnapshotDue = true;
                p = findWordBoundary(cursor + 1, 1);
            }
            replaceRange(cursor, p, CString());
        }
        return nullptr;
    case kKeyTab:
        if (CError* err = moveTabFocus(isShift)) {
            return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    case kKeyReturn:
        // Giving up the focus is what commits the text, by way of onBlur.
        if (CError* err = dropKeyFocus()) {
            return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    case kKeyHome:
    case kKeyPageUp:
    case kKeyUp:
        moveCaretTo(0, isShift);
        return nullptr;
    case kKeyEnd:
    case kKeyPageDown:
    case kKeyDown:
        moveCaretTo(length, isShift);
        return nullptr;
    case kKeyLeft:
    case kKeyRight: {
        const std::int32_t d = key == kKeyLeft ? -1 : 1;
        std::int32_t p = 0;
        // An arrow without Shift collapses a selection to its edge instead of moving from the
        // caret: with 2 to 5 selected, Left goes to 2 and Right to 5, whether or not Ctrl is held.
        if (isShift || !selected) {
            p = isCtrl ? findWordBoundary(cursor, d) : cursor + d;
        } else {
            p = d < 0 ? selMin : selMax;
        }
        // Clamped at 0 because Left at the start would give -1, which means no caret.
        moveCaretTo(std::clamp(p, 0, length), isShift);
        return nullptr;
    }
    case kKeySelectAll:
        setCaret(length, 0, length, false);
        return nullptr;
    case kKeyCut:
    case kKeyCopy:
        if (!selected) {
            return nullptr;
        }
        CClipboard::setText(readOutPart(m_text, selMin, selMax));
        if (key == kKeyCut) {
            // Marked before the removal, so that insertText records the text while it still holds
            // the cut part.
            m_isSnapshotDue = true;
            insertText(CString(), true);
        }
        return nullptr;
    case kKeyPaste: {
        // Filtered here although setText filters too: insertText moves the caret by the length of
        // s, which has to match the characters that really go in.
        const CString s = filterText(clipboardText());
        if (!s.isEmpty()) {
            m_isSnapshotDue = true;
            insertText(s, true);
        }
        return nullptr;
    }
    case kKeyUndo:
        undoRedo(-1);
        return nullptr;
    case kKeyRedo:
        undoRedo(1);
        return nullptr;
    default:
        return nullptr;
    }
}

void CReadOutAlt::replaceRange(std::int32_t from, std::int32_t to, const CString& s)
{
    // Replaces the characters from from to to - 1: in "12.5", 1 to 3 with "0" gives "1" + "0" +
    // "5" = "105". from must not be negative, since readOutPart takes a negative end as the whole
    // text; onKeyPress ensures this by placing a missing caret first.
    CString text = readOutPart(m_text, 0, from);
    text.append(s);
    text.append(readOutPart(m_text, to));
    if (CError* err = setText(text)) {
        logErrors(err);
        freeError(err);
    }
}

void CReadOutAlt::moveCaretTo(std::int32_t target, bool shift)
{
    if (!shift) {
        setCaret(target, -1, -1, false);
    } else {
        // The selection grows or shrinks from its anchor, or starts at the caret.
        setCaret(target, hasSelection() ? m_selectionStart : m_cursorPosition, target, false);
    }
}

void CReadOutAlt::insertText(const CString& s, bool isWordInsertion)
{
    // The snapshot is taken before the text changes. Break characters pass false and leave it due
    // for the next insertion, so a run of them joins the word before it.
    if (isWordInsertion && m_isSnapshotDue) {
        m_isSnapshotDue = false;
        pushHistory();
    }
    if (hasSelection()) {
        const std::int32_t selMin = std::min(m_selectionStart, m_selectionEnd);
        const std::int32_t selMax = std::max(m_selectionStart, m_selectionEnd);
        replaceRange(selMin, selMax, s);
        // setText may have cut the result to the maximum length, so the caret is clamped to what
        // is really there.
        setCaret(clampPosition(selMin + s.length()), -1, -1, false);
    } else {
        const std::int32_t cursor = m_cursorPosition;
        replaceRange(cursor, cursor, s);
        // Asks setCaret to hold the text still, so that typing inside a scrolled text moves the
        // caret and not the characters before it.
        setCaret(cursor + s.length(), -1, -1, true);
    }
}

void CReadOutAlt::pushHistory()
{
    m_history.index += 1;
    // Shrinking the list to the new entry drops what could have been redone: at index 1 of four
    // snapshots, the push overwrites entry 2 and removes entry 3.
    m_history.snapshots.setCount(m_history.index + 1);
    CSnapshot* entry = m_history.snapshots[m_history.index];
    entry->cursor = m_cursorPosition;
    entry->text = m_text;
}

void CReadOutAlt::undoRedo(std::int32_t direction)
{
    // The current text may not be in the list yet. With "1", "12" recorded and "123" shown, undo
    // first appends "123" so that redo can return to it, and then steps to "12".
    if (direction < 0 && m_history.index == m_history.snapshots.count() - 1) {
        pushHistory();
    }
    const std::int32_t count = m_history.snapshots.count();
    std::int32_t i = m_history.index + direction;
    // Entries equal to the shown text are passed over, since snapshots may be taken without a
    // change following; otherwise an undo step could appear to do nothing.
    while (i >= 0 && i < count && m_history.snapshots[i]->text == m_text) {
        i += direction;
    }
    if (i < 0 || i >= count) {
        return;
    }
    const CSnapshot entry = *m_history.snapshots[i];
    if (CError* err = setText(entry.text)) {
        logErrors(err);
        freeError(err);
    }
    setCaret(entry.cursor, -1, -1, false);
    m_history.index = i;
}

std::int32_t CReadOutAlt::findWordBoundary(std::int32_t position, std::int32_t direction) const
{
    const std::int32_t length = m_text.length();
    // Collects the first position of each word: "ab cd" with a space as break gives 0 and 3.
    // Adjacent breaks enclose an empty piece, which adds no start, and the loop ends once a has
    // passed the end of the text.
    CArray<std::int32_t, 16> starts;
    for (std::int32_t a = 0;;) {
        std::int32_t e = a;
        if (a < length) {
            e = length;
            for (std::int32_t j = a; j < length; ++j) {
                if (contains(m_wordBreakChars, m_text.charAt(j))) {
                    e = j;
                    break;
                }
            }
        }
        if (e > a) {
            starts.add(a);
        }
        if (e > length) {
            break;
        }
        a = e + 1;
    }
    // k becomes the last word that starts at or before position.
    std::int32_t k = -1;
    for (std::int32_t j = 0; j < starts.count() && starts[j] <= position; ++j) {
        k = j;
    }
    if (k < 0) {
        return 0;
    }
    if (direction < 0) {
        // Going back in "ab cd", position 5 gives 3, the start of its word, while position 3
        // already is a start and gives the one before it, 0.
        if (starts[k] < position) {
            return starts[k];
        }
        return k - 1 < 0 ? 0 : starts[k - 1];
    }
    const std::int32_t next = k + direction;
    if (next < 0) {
        return 0;
    }
    // Going forward, position 0 gives 3; from 3 there is no further word, so the result is the
    // text's length, 5.
    return next >= starts.count() ? length : starts[next];
}

CError* CReadOutAlt::dropKeyFocus()
{
    if (CWindowRenderer* renderer = getWindowRenderer()) {
        // Ends the guard that onFocus may have set, so this deliberate loss of focus is not
        // mistaken for the one that opening the keyboard causes.
        renderer->setFocusGuardTime(0.0);
    }
    if (CError* err = sendFocusLost()) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CReadOutAlt::moveTabFocus(bool backward)
{
    CView* target = CTabGroup::nextView(this, this, m_tabGroupPath, backward);
    // With no other view to go to, the key does nothing and the focus stays here.
    if (target == nullptr) {
        return nullptr;
    }
    CWindowRenderer* renderer = getWindowRenderer();
    if (renderer == nullptr) {
        return nullptr;
    }
    CAttrMap args;
    args.setLiteral("key-focus-view", target->getFullName());
    // The receiving field reads this in its onFocus and selects its whole text.
    args.setInt("is-tab", 1);
    if (CError* err = renderer->runEvent(CString("change-key-focus"), args)) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- layout ---------------------------------------------------------------------------------------

const CFont* CReadOutAlt::face() const
{
    // A font object without a regular face is measured and drawn as no font.
    return m_font != nullptr ? m_font->font(CFontObject::kRegular) : nullptr;
}

CImageLayer* CReadOutAlt::glyphOf(const CFont& font, std::int32_t code, bool& isSubstitute)
{
    isSubstitute = false;
    // A missing character is replaced by the font's "?", which callers learn through isSubstitute.
    // Null means that neither has a layer: layoutText then gives the character no width and
    // prepareDraw leaves it out.
    const CImage* image = font.imageAt(code);
    if (image != nullptr && !image->layers().isEmpty()) {
        return image->layers()[0];
    }
    const CImage* substitute = font.images().count() > kSubstitute ? font.imageAt(kSubstitute) : nullptr;
    if (substitute != nullptr && !substitute->layers().isEmpty()) {
        isSubstitute = true;
        return substitute->layers()[0];
    }
    return nullptr;
}

double CReadOutAlt::glyphAt(std::int32_t i) const noexcept
{
    if (i < 0) {
        return 0.0;
    }
    // The offsets hold one entry per character and a last one with the full width. Positions
    // beyond that are legitimate: updateCaret asks for the one after the caret, also at the end of
    // the text.
    return i < m_glyphOffsets.count() ? m_glyphOffsets[i] : m_textWidth;
}

void CReadOutAlt::layoutText()
{
    const double s = windowScale();
    const CFont* font = face();
    m_glyphOffsets.clear();
    if (font == nullptr) {
        // Even without a font the first offset exists, and all measures are zero, so caret and
        // selection code needs no case of its own.
        m_glyphOffsets.add(0.0);
        m_textTop = 0.0;
        m_textLeft = 0.0;
        m_baseline = 0.0;
        m_textWidth = 0.0;
        m_lineHeight = 0.0;
        if (m_textSlot >= 2) {
            setImageSlotRect(m_textSlot, CRectD{});
        }
    } else {
        m_lineHeight = (font->ascent + font->descent) * s;
        m_textWidth = 0.0;
        const std::int32_t length = m_text.length();
        for (std::int32_t i = 0; i < length; ++i) {
            m_glyphOffsets.add(m_textWidth);
            bool isSubstitute = false;
            const CImageLayer* layer = glyphOf(*font, static_cast<std::int32_t>(m_text.charAt(i)), isSubstitute);
            const double a = layer != nullptr ? readOutAdvanceOf(*layer) * s : 0.0;
            // Whole pixels per character; only the last one keeps its rounded share.
            m_textWidth += i + 1 < length ? std::floor(a) : roundHalfAwayFromZero(a);
        }
        m_glyphOffsets.add(m_textWidth);

        const CRectD& total = getTotalRect();
        const CViewArea* area = getArea();
        const double l = area != nullptr ? area->cellValue(CViewArea::innerBorderLeft) : 0.0;
        const double r = area != nullptr ? area->cellValue(CViewArea::innerBorderRight) : 0.0;
        const double t = area != nullptr ? area->cellValue(CViewArea::innerBorderTop) : 0.0;
        const double b = area != nullptr ? area->cellValue(CViewArea::innerBorderBottom) : 0.0;
        const double roomW = total.width - l - r;
        const double roomH = total.height - t - b;
        std::int32_t alignment = m_alignmentH;
        // A text wider than its room is set to the right whatever the alignment, so its end shows.
        // A nonzero m_clipInset is also the sign by which updateCaret scrolls and prepareDraw adds
        // dots.
        if (m_textWidth > roomW) {
            alignment = 1;
            m_clipInset = l;
        } else {
            m_clipInset = 0.0;
        }
        if (alignment == 1) {
            // Leaves the caret's width free at the right edge: with l 4, room 100, text 60 and
            // scale 1 the text starts at 42 and ends at 102, two pixels before the edge.
            m_textLeft = l + roomW - m_textWidth - 2.0 * s;
        } else if (alignment == 0) {
            m_textLeft = l + (roomW - m_textWidth) * 0.5;
        } else {
            m_textLeft = l;
        }
        if (m_alignmentV == 1) {
            m_textTop = t + roomH - m_lineHeight;
        } else if (m_alignmentV == 0) {
            m_textTop = t + (roomH - m_lineHeight) * 0.5;
        } else {
            m_textTop = t;
        }
        m_baseline = m_textTop + font->ascent * s;
        if (m_textSlot >= 2) {
            setImageSlotRect(m_textSlot, CRectD{l, t, roomW, roomH});
        }
    }
    // In this order because the selection is placed with m_scrollX, which updateCaret settles.
    updateCaret(false);
    updateSelectionRect();
}

void CReadOutAlt::applySlotRect(CRectD& stored, std::int32_t slot, const CRectD& rect, bool invalidateAlways)
{
    if (readOutDiffers(rect, stored)) {
        // The old place is repainted before stored is overwritten, or the former caret or
        // selection would stay on the screen.
        invalidateRect(stored);
        stored = rect;
        if (slot >= 2) {
            // A rectangle of no width (a selection left of the room) covers no pixels.
            setImageSlotRect(slot, CRectD{rect.x, rect.y, std::max(0.0, rect.width), std::max(0.0, rect.height)});
        }
        invalidateRect(stored);
    } else if (invalidateAlways) {
        invalidateRect(stored);
    }
}

void CReadOutAlt::updateCaret(bool invalidateAlways)
{
    const double s = windowScale();
    double scroll = 0.0;
    CRectD rect;
    if (m_cursorPosition >= 0) {
        const double cx = m_textLeft + glyphAt(m_cursorPosition);
        // A text that fits is never scrolled from an earlier value; an overlong one starts from
        // the current scroll, so it moves no further than the caret requires.
        const double o = m_clipInset == 0.0 ? 0.0 : m_scrollX;
        // Scrolls right just far enough to bring a caret hidden on the left to the inset. With
        // inset 4, text starting at -48 and the caret at 0, the scroll becomes 4 + 48 = 52.
        const double s1 = o + cx < m_clipInset ? m_clipInset - cx : o;
        double s2 = s1;
        // Keeps the text's start from moving past the inset, which would leave a gap on the left.
        if (m_clipInset != 0.0 && s1 + m_textLeft > m_clipInset) {
            s2 = m_clipInset - m_textLeft;
        }
        const double nx = m_textLeft + glyphAt(m_cursorPosition + 1);
        // The furthest right the caret may stand while the character after it still fits. For an
        // overlong text ending at 102 with a next character 10 wide at scale 1 it is 102 - 10 + 2
        // = 94; a caret beyond that pulls the scroll back.
        const double limit = m_textLeft + glyphAt(m_text.length()) + cx - nx + 2.0 * s;
        scroll = limit < s2 + cx ? limit - cx : s2;
        const double caretX = scroll + cx - 1.0;
        if (!(m_clipInset - 2.0 * s > caretX)) {
            rect = CRectD{caretX, m_textTop, 2.0 * s, m_lineHeight};
        }
    }
    if (readOutDiffers(scroll, m_scrollX)) {
        // A new scroll moves all glyphs, so the whole view is repainted and not just the caret.
        m_scrollX = scroll;
        invalidate();
    }
    applySlotRect(m_cursorRect, m_cursorSlot, rect, invalidateAlways);
}

void CReadOutAlt::updateSelectionRect()
{
    CRectD rect;
    if (hasSelection()) {
        const double base = m_textLeft + m_scrollX;
        const double left = base + glyphAt(std::min(m_selectionStart, m_selectionEnd));
        const double right = base + glyphAt(std::max(m_selectionStart, m_selectionEnd));
        // The part scrolled out on the left is cut off. A selection lying wholly there gets a
        // negative width, which applySlotRect turns into none.
        const double x0 = std::max(m_clipInset, left);
        rect = CRectD{x0, m_textTop, right - x0, m_lineHeight};
        if (!(rect.width < 1e-5) && !(rect.height < 1e-5)) {
            const CViewArea* area = getArea();
            const double l = area != nullptr ? roundHalfAwayFromZero(area->cellValue(CViewArea::innerBorderLeft)) : 0.0;
            const double r =
                area != nullptr ? roundHalfAwayFromZero(area->cellValue(CViewArea::innerBorderRight)) : 0.0;
            const double t = area != nullptr ? roundHalfAwayFromZero(area->cellValue(CViewArea::innerBorderTop)) : 0.0;
            const double b =
                area != nullptr ? roundHalfAwayFromZero(area->cellValue(CViewArea::innerBorderBottom)) : 0.0;
            const CRectD& total = getTotalRect();
            // Cuts the selection to the room inside the borders. With borders of 4 and a total
            // width of 108, a selection from 4 to 130 gets the width 104 - 4 = 100.
            const double x1 = std::max(rect.x, l);
            const double width = std::min(rect.x + rect.width, total.width - r) - x1;
            if (width <= 0.0) {
                rect.width = 0.0;
                rect.height = 0.0;
            } else {
                const double y1 = std::max(rect.y, t);
                const double height = std::min(rect.y + rect.height, total.height - b) - y1;
                if (height <= 0.0) {
                    rect.width = 0.0;
                    rect.height = 0.0;
                } else {
                    rect = CRectD{x1, y1, width, height};
                }
            }
        }
    }
    applySlotRect(m_selectionRect, m_selectionSlot, rect, false);
}

void CReadOutAlt::setCaret(std::int32_t cursor, std::int32_t anchor, std::int32_t end, bool keepTextPosition)
{
    // Comes before the assignment below, as it compares with the old position.
    noteCaretMove(cursor);
    const bool keep = keepTextPosition && m_scrollX != 0.0;
    // Measured with the old caret index but the layout as it is now, since setText has already
    // laid out the changed text.
    const double before = m_textLeft + (m_cursorPosition < 0 ? 0.0 : glyphAt(m_cursorPosition));
    m_cursorPosition = clampPosition(cursor);
    m_selectionStart = clampPosition(anchor);
    m_selectionEnd = clampPosition(end);
    if (keep) {
        // Inserting a character 8 wide into an overlong text moves its start 8 to the left, as the
        // text is set to the right. Adding the caret's own advance of 8 to the scroll cancels
        // that, so the characters before the caret stay where they were; updateCaret then applies
        // the limits.
        m_scrollX += m_textLeft + (m_cursorPosition < 0 ? 0.0 : glyphAt(m_cursorPosition)) - before;
        invalidate();
    }
    updateCaret(false);
    updateSelectionRect();
}

std::int32_t CReadOutAlt::caretIndexAt(double x) const
{
    // x is relative to the view, like m_textLeft. For characters 10 wide starting at 20, a click
    // at 25 gives 0, while one at 27 lies past 26 and gives 1. Left of the text gives 0, right of
    // it the length.
    const double x0 = m_textLeft + m_scrollX;
    if (x < x0) {
        return 0;
    }
    const std::int32_t length = m_text.length();
    for (std::int32_t i = 0; i < length; ++i) {
        const double start = glyphAt(i);
        if (x < x0 + start + kHitShare * (glyphAt(i + 1) - start)) {
            return i;
        }
    }
    return length;
}

CError* CReadOutAlt::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (CError* err = CView::handleViewAreaUpdate(total, clip)) {
        return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
    }
    const double scale = windowScale();
    if (readOutDiffers(scale, m_lastWindowScale)) {
        m_lastWindowScale = scale;
        if (CViewArea* area = getArea()) {
            // Compact sizes are stored divided by the scale but measured with glyphs rounded to
            // whole pixels, so a new scale can change them.
            area->network()->queueCompactSizeUpdate(area);
        }
    }
    layoutText();
    const std::int32_t cursor = m_cursorPosition;
    const std::int32_t anchor = m_selectionStart;
    const std::int32_t end = m_selectionEnd;
    // Removing the caret for a moment resets the scroll to 0, so the second call finds the scroll
    // for the new size instead of keeping the old one. The three positions are saved first because
    // this call clears them.
    setCaret(-1, -1, -1, false);
    setCaret(clampPosition(cursor), anchor, end, false);
    // By now the view has its final rectangle and layout, which is why onFocus leaves opening the
    // keyboard to this point.
    if (m_isVirtualKeyboardRequested) {
        if (CError* err = openVirtualKeyboard()) {
            return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CReadOutAlt::updateCompactSize()
{
    layoutText();
    const double scale = windowScale();
    if (getAttrString("width") == "compact") {
        // Stored without the window scale: a text 45 pixels wide at scale 1.5 gives 30. The height
        // is rounded up to whole pixels before the division, so the line is not cut.
        if (CError* err = setAttrDouble(CString("compact-width"), m_textWidth / scale, true)) {
            return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
        }
    }
    if (getAttrString("height") == "compact") {
        if (CError* err = setAttrDouble(CString("compact-height"), std::ceil(m_lineHeight) / scale, true)) {
            return makeError(err, kCReadOutAltSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

// ---- mouse ----------------------------------------------------------------------------------------

CError* CReadOutAlt::onMouseEnter()
{
    // Repainted because prepareDraw picks the "Hover" colours while the pointer is over the field
    // or it is being edited.
    m_isHovered = true;
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::onMouseExit()
{
    m_isHovered = false;
    invalidate();
    return nullptr;
}

CError* CReadOutAlt::onMousePress(CAttrMap& args)
{
    m_isPressed = true;
    if (!m_isKeepFocusSelection) {
        if (args.getBool("is-double-click")) {
            setCaret(m_text.length(), 0, m_text.length(), false);
        } else {
            const std::int32_t c = caretIndexAt(args.getDouble("x"));
            // Start and end both get the clicked position: nothing is selected yet, but
            // onMouseMove finds its anchor there.
            setCaret(c, c, c, false);
        }
    }
    // Text typed after a click begins a new undo step, since the caret may now stand somewhere
    // else.
    m_isSnapshotDue = true;
    return nullptr;
}

CError* CReadOutAlt::onMouseMove(CAttrMap& args)
{
    if (!m_isEditing || !m_isPressed || m_isKeepFocusSelection) {
        return nullptr;
    }
    const std::int32_t c = caretIndexAt(args.getDouble("x"));
    // The start stays where the press put it while the end and the caret follow the pointer, in
    // either direction.
    setCaret(c, m_selectionStart, c, false);
    return nullptr;
}

CError* CReadOutAlt::onMouseRelease(CAttrMap&)
{
    m_isPressed = false;
    m_isKeepFocusSelection = false;
    return nullptr;
}

// ---- drawing --------------------------------------------------------------------------------------

bool CReadOutAlt::prepareDraw()
{
    CViewColorSet* set = getColorSet();
    if (set != nullptr) {
        // The state is chosen before getColor is called below, so the glyphs get the colour of the
        // current state.
        set->activateState(CString(m_isEditing || m_isHovered ? "Hover" : ""));
        set->update();
    }
    m_glyphDraws.clear();
    const CFont* font = face();
    if (font == nullptr) {
        return true;
    }
    CColor* color = set != nullptr ? set->getColor(0) : nullptr;
    const double s = windowScale();
    const CRectD& total = getTotalRect();

    double dotWidth = 0.0;
    CImageLayer* dot = nullptr;
    double limit = m_clipInset;
    // Dots appear when the field is not being edited and the text overflows. While editing, the
    // text scrolls with the caret instead and is cut at the room's edge by draw.
    if (!m_isEditing && m_clipInset != 0.0) {
        const CImage* image = font->images().count() > kDot ? font->imageAt(kDot) : nullptr;
        if (image != nullptr && !image->layers().isEmpty()) {
            dot = image->layers()[0];
            dotWidth = std::floor(s * readOutAdvanceOf(*dot));
            // Room for the three dots is kept free: with inset 4 and dots 3 wide the limit is 13,
            // so of characters at -2, 6 and 14 just the last is drawn, with dots at 11, 8 and 5.
            limit = m_clipInset + 3.0 * dotWidth;
        }
    }
    const std::int32_t y = snapGlyph(total.y + m_baseline);
    bool hasFirst = false;
    double firstX = 0.0;
    const std::int32_t length = m_text.length();
    for (std::int32_t i = 0; i < length; ++i) {
        const double x = m_textLeft + m_scrollX + glyphAt(i);
        if (!m_isEditing && x < limit) {
            continue;
        }
        const auto code = static_cast<std::int32_t>(m_text.charAt(i));
        bool isSubstitute = false;
        CImageLayer* layer = glyphOf(*font, code, isSubstitute);
        if (layer == nullptr) {
            continue;
        }
        CGlyphDraw* run = m_glyphDraws.add(CGlyphDraw{snapGlyph(total.x + x), y, nullptr});
        // A character replaced by "?" is drawn at half strength, which sets it apart from a real
        // question mark.
        prepareLayerDraw(run->draw, layer, color, true, false, isSubstitute ? 0.5 : 1.0);
        // Leading spaces are passed over, so the dots stand directly before the first visible
        // character.
        if (!hasFirst && code != static_cast<std::int32_t>(kReadOutSpace)) {
            hasFirst = true;
            firstX = x;
        }
    }
    if (dot != nullptr && hasFirst) {
        for (std::int32_t j = 1; j <= 3; ++j) {
            CGlyphDraw* run = m_glyphDraws.add(CGlyphDraw{snapGlyph(total.x + firstX - j * dotWidth), y, nullptr});
            prepareLayerDraw(run->draw, dot, color, true, false, 1.0);
        }
    }
    return true;
}

void CReadOutAlt::draw(CSector* sector)
{
    const CImageSlot* slot = m_textSlot < getImageSlotCount() ? getImageSlot(m_textSlot) : nullptr;
    CIntRect clip;
    // The text slot covers the room inside the borders, so characters scrolled out of it are cut
    // off here and not drawn over the border.
    if (slot != nullptr && clipSlotToSector(*slot, *sector, clip)) {
        for (const CGlyphDraw& run : m_glyphDraws) {
            if (run.draw != nullptr) {
                // Glyph positions are relative to the window, while the target begins at the
                // sector's corner.
                sector->target->drawLayer(*run.draw, run.x - sector->x, run.y - sector->y, clip);
            }
        }
    }
    if (!m_isEditing) {
        return;
    }
    // Inverting works on pixels already drawn and therefore follows the glyphs. A selection takes
    // the place of the caret, so the two are not inverted over each other.
    if (hasSelection()) {
        invertImageSlot(sector, m_selectionSlot);
    } else if (m_cursorPosition >= 0 && m_isCursorShown) {
        invertImageSlot(sector, m_cursorSlot);
    }
}

} // namespace kep
