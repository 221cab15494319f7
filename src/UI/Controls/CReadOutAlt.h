#pragma once
// A self-drawn single-line text field (tag "ui:readout-alt") that shows the value text of one
// element of a UI parameter, or any title, and edits it in place: a click places the caret, a drag
// selects, typing edits, and the text is committed to the UI parameter when the field loses the
// keyboard focus. It measures and draws its glyphs one by one from a font object, draws caret and
// selection by inverting pixels, scrolls horizontally when the text is wider than its room and,
// unfocused, shows three dots in front of a clipped beginning. It keeps its own word-grouped undo
// history, can belong to a tab group and can open a virtual keyboard when it gets the focus.
//
// Geometry is in window pixels; positions are relative to the view unless said otherwise.
// Editing while the field has no caret (the focus came without click, Tab or select-all) acts as
// if the caret stood at the end of the text. A field of a value (a float parameter) drops no
// character, whatever accept-chars holds, and commits a paste whole: the parameter reads an entered
// text whole or leaves the value.
//
// Editor thread only, except draw, which render workers run for several sectors at once while the
// editor thread waits; draw only reads what prepareDraw and the handlers left.

#include "Core/CArray.h"
#include "Core/CObjArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CRectD.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CFont;
class CFontObject;
class CGlobalSettings;
class CImageLayer;
class CLayerDraw;
class CUIParam;

class CReadOutAlt : public CView, public CUIParamUpdateHandler {
public:
    using CView::operator new;
    using CView::operator delete;

    // One state of the text for undo: the caret position and the text.
    struct CSnapshot {
        std::int32_t cursor = -1;
        CString text;
    };
    struct CHistory {
        CObjArray<CSnapshot> snapshots;
        std::int32_t index = -1; // current snapshot, -1 none

        // Copies the other history's snapshots and index.
        void assign(const CHistory& other);
        void clear() noexcept
        {
            snapshots.clear();
            index = -1;
        }
    };
    // A glyph prepared for drawing: its origin in window px and its prepared layer.
    struct CGlyphDraw {
        std::int32_t x = 0;
        std::int32_t y = 0;
        CLayerDraw* draw = nullptr;
    };

    CReadOutAlt() = default;
    ~CReadOutAlt() override = default;

    // CView's names, then six attributes and four events.
    static void describeClass(CObjectClassInfo& info);

    // Image slots, accepted characters, the init-only attributes, the UI parameter child and the
    // tab group.
    CError* init() override;
    // The element, the compact size attributes and the text colour slot.
    CError* initChilds() override;
    // Leaves the tab group, then the view chain.
    void detach() override;
    // Focus: the text at focus is kept for the commit, the history starts empty, the caret blinks
    // with the window's cursor timer; Tab and is-select-all-on-focus select the whole text.
    CError* onFocus(CAttrMap& args) override;
    // Blur: the keyboard popup closes, caret and selection go and a changed text is committed once
    // (one undo step) and announced with "editbox-text-changed".
    CError* onBlur() override;
    CError* onKeyPress(CAttrMap& args) override;
    // Mouse handlers replace the view's: no view commands run and no "hover" state is set.
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    // Re-measures the text, re-places caret and selection, opens a requested virtual keyboard.
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    // Glyph runs and the text colour for the next frame. Editor thread; always true.
    bool prepareDraw() override;
    // Draws the glyph runs and inverts the caret or the selection. Render workers.
    void draw(CSector* sector) override;

    // The UI parameter child (direct mode).
    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    // The value text (or "default-value" when empty) becomes the text, also while editing.
    CError* onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count) override;

    virtual CError* attrElement(const CAttrValue& value);
    virtual CError* attrFontName(const CAttrValue& value);
    virtual CError* attrTextAlignment(const CAttrValue& value);
    virtual CError* attrTextAlignmentV(const CAttrValue& value);
    virtual CError* attrTextColor(const CAttrValue& value);
    virtual CError* attrTitle(const CAttrValue& value);
    // The whole text to the clipboard.
    virtual CError* onCopy();
    // One blink tick of the window's cursor timer.
    virtual CError* onCursorTimer();
    // The clipboard text replaces the text and is committed at once.
    virtual CError* onPaste();
    virtual CError* onVirtualKeyboardPress(CAttrMap& args);
    // "compact-width" and "compact-height" in layout units when the size attribute is "compact".
    CError* updateCompactSize() override;

    // ---- own operations ----

    // Chooses the element shown (nothing without a UI parameter or for the same element).
    CError* setElement(std::int32_t element);
    // Disabled while the UI parameter is inactive.
    CError* updateDisabledState();
    // Writes entered (the default value for an empty text) into the element as one change with one
    // undo step when it differs from the value text.
    void commitText(const CString& entered);
    // Filters and limits the text and stores it; caret and selection are left to the caller.
    CError* setText(const CString& text);
    // The characters of text that acceptsChar takes.
    CString filterText(const CString& text) const;
    // A character from 1 to 0xDFFF that the accepted set holds, or any such character when the set
    // is empty or the UI parameter reads an entered text whole as a value (one dropped would join
    // the characters around it into another number).
    bool acceptsChar(char32_t c) const;
    // Whether the UI parameter reads an entered text whole as a value (a float parameter).
    bool readsValueText() const;
    // Measures the characters and places the text in its room.
    void layoutText();
    // Caret rectangle and horizontal scroll; invalidateAlways redraws an unchanged caret too.
    void updateCaret(bool invalidateAlways);
    void updateSelectionRect();
    // Moves caret and selection (each clamped to -1 .. length); keepTextPosition keeps the text
    // left of the caret in place on screen while the text is scrolled.
    void setCaret(std::int32_t cursor, std::int32_t anchor, std::int32_t end, bool keepTextPosition);
    // The caret position for a pointer at view x: before a character when x lies on its first 60 %.
    std::int32_t caretIndexAt(double x) const;
    // Appends the current state as the newest history entry, dropping entries after the current.
    void pushHistory();
    // One step back (-1) or forward (+1), skipping entries that equal the text.
    void undoRedo(std::int32_t direction);
    // The word start before position (direction < 0) or after it; 0 or the length at the ends.
    std::int32_t findWordBoundary(std::int32_t position, std::int32_t direction) const;
    // Gives up the keyboard focus at once (the blur commits).
    CError* dropKeyFocus();
    // Focuses the next (backward: previous) shown, enabled view of the tab group.
    CError* moveTabFocus(bool backward);

    // ---- state ----

    std::int32_t getCursorPosition() const noexcept { return m_cursorPosition; }
    std::int32_t getSelectionStart() const noexcept { return m_selectionStart; }
    std::int32_t getSelectionEnd() const noexcept { return m_selectionEnd; }
    std::int32_t getAlignmentH() const noexcept { return m_alignmentH; }
    std::int32_t getAlignmentV() const noexcept { return m_alignmentV; }
    std::int32_t getMaxParagraphLength() const noexcept { return m_maxParagraphLength; }
    std::int32_t getElementIndex() const noexcept { return m_elementIndex; }
    const CHistory& getSavedHistory() const noexcept { return m_savedHistory; }
    const CHistory& getHistory() const noexcept { return m_history; }
    bool isCursorShown() const noexcept { return m_isCursorShown; }
    bool isEditing() const noexcept { return m_isEditing; }
    const CString& getText() const noexcept { return m_text; }
    const CString& getTextAtEditStart() const noexcept { return m_textAtEditStart; }
    const CString& getTabGroupPath() const noexcept { return m_tabGroupPath; }
    const CString& getWordBreakChars() const noexcept { return m_wordBreakChars; }
    CUIParam* getUIParam() const noexcept { return m_uiParam; }
    std::int32_t getGlyphOffsetCount() const noexcept { return m_glyphOffsets.count(); }
    double getGlyphOffset(std::int32_t i) const noexcept { return m_glyphOffsets[i]; }
    double getTextWidth() const noexcept { return m_textWidth; }
    double getTextLeft() const noexcept { return m_textLeft; }
    double getScrollX() const noexcept { return m_scrollX; }
    double getClipInset() const noexcept { return m_clipInset; }
    const CRectD& getCursorRect() const noexcept { return m_cursorRect; }
    const CRectD& getSelectionRect() const noexcept { return m_selectionRect; }
    std::int32_t getGlyphDrawCount() const noexcept { return m_glyphDraws.count(); }
    const CGlyphDraw& getGlyphDraw(std::int32_t i) const noexcept { return m_glyphDraws[i]; }

private:
    bool hasSelection() const noexcept;
    // The element's value text, or "default-value" when that is empty (or there is no element).
    CString shownValueText();
    // The font's regular face, or null (no font object, or one without a regular face).
    const CFont* face() const;
    // The glyph layer drawn for character code (the "?" substitute when the font lacks it, with
    // isSubstitute set), or null.
    static CImageLayer* glyphOf(const CFont& font, std::int32_t code, bool& isSubstitute);
    // glyphX[i]; an index past the measured entries stands for the end of the text.
    double glyphAt(std::int32_t i) const noexcept;
    std::int32_t clampPosition(std::int32_t v) const noexcept;
    // Shows the caret at once and lets it survive the next blink tick when it moves to position.
    void noteCaretMove(std::int32_t position) noexcept;
    // Caret (and with shift, the selection's moving end) to target; the keys' caret moves.
    void moveCaretTo(std::int32_t target, bool shift);
    // Inserts s at the caret or in place of the selection; a word insertion files a pending undo
    // step first.
    void insertText(const CString& s, bool isWordInsertion);
    // Replaces the characters from..to (excluded) by s.
    void replaceRange(std::int32_t from, std::int32_t to, const CString& s);
    // The clipboard text, cut to the paste limit.
    static CString clipboardText();
    bool isVirtualKeyboardShown();
    CError* openVirtualKeyboard();
    CString cursorTimerName() const;
    // Writes rect into the slot and redraws the old and the new place when it changed.
    void applySlotRect(CRectD& stored, std::int32_t slot, const CRectD& rect, bool invalidateAlways);
    void setTextColorName(const CString& name);
    // alignment := 1 for endWord, 0 for "center", else -1; a change lays the text out again.
    void setAlignment(std::int32_t& alignment, const CString& text, const char* endWord);

    CArray<double, 8> m_glyphOffsets;
    CRectD m_cursorRect;
    std::int32_t m_cursorSlot = 0;
    bool m_isCursorShown = true;
    bool m_isSkipNextBlink = false;
    std::int32_t m_cursorPosition = -1;
    double m_textTop = 0.0;
    bool m_isKeepFocusSelection = false;
    std::int32_t m_elementIndex = -1;
    CHistory m_savedHistory;
    CString m_textAtEditStart;
    CFontObject* m_font = nullptr;
    CTarget<CGlobalSettings*> m_globalSettings;
    CHistory m_history;
    CArray<char32_t> m_acceptedChars; // ascending
    bool m_isEditing = false;
    bool m_isHovered = false;
    bool m_isPressed = false;
    bool m_isSelectAllOnFocus = false;
    bool m_isVirtualKeyboardAllowed = false;
    double m_lastWindowScale = 0.0;
    std::int32_t m_maxParagraphLength = -1;
    bool m_isSnapshotDue = false;
    bool m_isFirstChangePending = false;
    bool m_isVirtualKeyboardRequested = false;
    CRectD m_selectionRect;
    std::int32_t m_selectionSlot = 0;
    std::int32_t m_selectionStart = -1; // the anchor
    std::int32_t m_selectionEnd = -1;   // the moving end
    CString m_tabGroupPath;
    CString m_text;
    std::int32_t m_alignmentH = -1;
    std::int32_t m_alignmentV = -1;
    std::int32_t m_textSlot = 0;
    double m_clipInset = 0.0; // the left inner border while the text overflows its room, else 0
    double m_textLeft = 0.0;  // x of the text origin before scrolling
    double m_baseline = 0.0;
    double m_scrollX = 0.0;
    double m_textWidth = 0.0;
    double m_lineHeight = 0.0;
    CUIParam* m_uiParam = nullptr; // "ui-param", not owned
    CString m_wordBreakChars;
    CArray<CGlyphDraw, 4> m_glyphDraws;
};

} // namespace kep
