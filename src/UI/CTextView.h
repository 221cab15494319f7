#pragma once
// The view that shows a list of paragraphs of marked-up text (tag "ui:textview"): labels,
// captions, messages, and selectable lists such as popup item lists and the preset lists. Its text
// comes from the attribute "title", a dynamic list or a value list named by "text-source", or the
// view's own data children; a CTextWrapper holds and lays out the paragraphs.
//
// On top of the wrapper the view offers paragraph hover and selection, a temporary edit box that
// renames one paragraph in place, a removal glyph on the hovered paragraph, keyboard tab groups
// (value lists under the root view listing the group's views), a maximum text height with
// scrolling, and it reports its content size to the layout.
//
// Main thread only, except draw, which render workers run for several sectors at once while the
// main thread waits; draw only reads the records prepareDraw made.

#include "Core/CArray.h"
#include "Core/CObjArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CTextWrapperOwner.h"
#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CDynList;
class CGlobalSettings;
class CImage;
class CImageLayer;
class CLayerDraw;
class CTextWrapper;
class CValueList;
struct CTextParagraph;

// One visible glyph prepared for drawing.
struct CTextGlyphDraw {
    static constexpr std::int32_t kMaxLayers = 8;
    double xStart = 0.0; // horizontal extent in window pixels
    double xEnd = 0.0;
    std::int32_t pixelX = 0; // whole-pixel drawing position in the window
    std::int32_t pixelY = 0;
    CLayerDraw* layerDraws[kMaxLayers] = {};
    std::int32_t layerCount = 0; // layers beyond the eighth are not drawn
};

// One visible line prepared for drawing; the records are reused from frame to frame.
struct CTextLineDraw {
    double lineY = 0.0; // the line's key in the wrapper's line index
    bool hasRule = false;
    CObjArray<CTextGlyphDraw> glyphDraws;
    bool hasArrow = false;
    std::int32_t arrowX = 0; // window pixels
    std::int32_t arrowY = 0;
    CLayerDraw* arrowDraw = nullptr;
};

class CTextView : public CView, public CTextWrapperOwner {
public:
    using CView::operator new;
    using CView::operator delete;

    CTextView();
    ~CTextView() override;

    // CView's names, then the sixteen attributes and the eight events of the text view.
    static void describeClass(CObjectClassInfo& info);

    // Reads the init-only attributes, joins the tab group, adds the six image slots, creates the
    // wrapper and finds the removal glyph.
    CError* init() override;
    // Colours, the text source (or the data children), "max-item-count", the first selection.
    CError* initChilds() override;
    // Leaves the tab group, then the view chain.
    void detach() override;

    // Layout coupling: margins, the maximum text height, the wrapper's width and height, the
    // image slots, and the edit box and virtual keyboard asked for since the last update.
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    // Reports the laid-out text's size as "compact-width" (unwrapped only) and "compact-height".
    CError* updateCompactSize() override;

    // The view's dump with the wrapper's layout lines (then extra) after its opening line.
    CError* debugDump(CObject* object, std::int32_t level, const CStringList* extra) override;

    // Prepares the visible lines, glyphs, arrows and the removal glyph. UI thread; always true.
    bool prepareDraw() override;
    // Draws the prepared records into sector. Render workers; allocates nothing.
    void draw(CSector* sector) override;

    virtual CError* attrFontName(const CAttrValue& value);
    virtual CError* attrIsParagraphHoverable(const CAttrValue& value);
    virtual CError* attrIsParagraphSelectable(const CAttrValue& value);
    virtual CError* attrIsTextWrapped(const CAttrValue& value);
    virtual CError* attrLineHeightModifier(const CAttrValue& value);
    virtual CError* attrMaxTextHeight(const CAttrValue& value);
    virtual CError* attrParagraphHoverColor(const CAttrValue& value);
    virtual CError* attrParagraphSelectColor(const CAttrValue& value);
    virtual CError* attrParagraphSelectTextColor(const CAttrValue& value);
    virtual CError* attrParagraphSpacing(const CAttrValue& value);
    virtual CError* attrTextAlignment(const CAttrValue& value);
    virtual CError* attrTextAlignmentV(const CAttrValue& value);
    virtual CError* attrTextColor(const CAttrValue& value);
    virtual CError* attrTextColor1(const CAttrValue& value);
    virtual CError* attrTextColor2(const CAttrValue& value);
    virtual CError* attrTitle(const CAttrValue& value);
    // ---- input (UI thread; x and y of the arguments are view pixels) ----

    // Focus: the cursor blinks with the window's cursor timer and the wrapper edits; blur ends
    // that, puts the focus text back after Escape and sends "editbox-text-changed".
    CError* onFocus(CAttrMap& args) override;
    CError* onBlur() override;
    // Return in an accept-enter view drops the focus; Tab (without Ctrl) moves through the tab
    // group; in a read-only list of selectable paragraphs the arrow, page, Home and End keys move
    // the selection (moveSelectionByKey); every other key goes to the wrapper.
    CError* onKeyPress(CAttrMap& args) override;
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    CError* onMouseTopExit() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    // Removal glyph, paragraph selection with its result, edit on a second click.
    CError* onMouseRelease(CAttrMap& args) override;
    CError* onMouseReleaseR(CAttrMap& args) override;
    // Ends any editing in the window, scrolls, and lets the hover follow the scrolled text.
    CError* onMouseWheel(CAttrMap& args) override;
    // Own events.
    virtual CError* onAutoClick(CAttrMap& args);
    virtual CError* onCopy();
    virtual CError* onCursorTimer();
    virtual CError* onEditboxTextChanged(CAttrMap& args);
    virtual CError* onEditboxTimer();
    virtual CError* onPaste();
    // Rebuilds the paragraphs from the text source.
    virtual CError* onTextSourceUpdate();
    virtual CError* onVirtualKeyboardPress(CAttrMap& args);
    // Sends "text-changed" from the view.
    virtual CError* notifyTextChanged();
    // The characters typing and pasting may enter, as a text (empty: every one): the attribute
    // "accept-chars" here. The view's own editing and its edit box take them.
    virtual CString acceptedChars();
    // The most characters the edit box takes (0 or less: no limit): max-paragraph-length here, as
    // many as the view shows.
    virtual std::int32_t editboxMaxLength();

    // CTextWrapperOwner.
    double getWindowScale() const override;
    void requestAreaUpdate() override;
    // Moves the cursor, selection and highlight slots to the wrapper's state and invalidates rect.
    void redrawTextRect(const CRectD& rect) override;
    void redrawWholeText() override;

    // Rebuilds the paragraphs from the dynamic list, the value list, or nothing.
    CError* updateTextSource();
    // Asks for the temporary edit box on paragraph index (-1: the selected one) at the next area
    // update; with check and an "editbox-can-rename-event", asks that event's target instead.
    CError* beginParagraphEdit(std::int32_t index, bool check);
    CError* openEditbox();
    // Removes the open edit box (if any) and sends "editbox-hidden" (its error is logged).
    void closeEditbox();
    // Gives keyboard focus to the view of that full name through the window.
    CError* setKeyFocus(const CString& viewName, bool isTab);
    // Clamps the selection after the paragraphs changed.
    CError* validateSelection(bool notify);
    // Selects paragraph index when paragraphs are selectable and it is available (-1 clears).
    void selectParagraph(std::int32_t index);

    // Ratios and offsets of a scrollable view and its scroll bar's step.
    CError* updateScrollRatios();
    // A view capped at a maximum text height (a popup list) shows whole rows: its height is as
    // many rows as fit under the maximum, and every scroll position (wheel, keys, scroll bar) is
    // rounded to whole rows here. So does a list that fills the height its parent gives it (see
    // fitWholeRows). Other views take the offset as it is.
    CError* attrOffsetY(const CAttrValue& value) override;
    // A scrollable list of selectable rows whose height follows its parent's ("100%", "full") is
    // capped at the whole rows that fit in that height; its alignment places it there. Called at
    // each area update; px.
    void fitWholeRows();
    // The pitch of a list's rows (a plain line and the paragraph spacing), px.
    double rowPitch();
    // The share of the scrolled content that one row is, when the view shows whole rows (see
    // attrOffsetY); 0 otherwise.
    double wholeRowShare();
    // Centres the scroll target in the clip rectangle (keepTop: a target at the top stays).
    CError* scrollToSelection(bool keepTop);
    // ".scroller-v.bar" of a scrollable view, or null.
    CView* getVScroller();
    // The vertical scroll bar of any scrollable view (the view at ".scroller-v.bar" below it);
    // null for a view that does not scroll or has none.
    static CView* getVScroller(const CView* view);
    // Recomputes the rectangles of the view's six image slots.
    void requestRedraw();
    // Gives the key focus to the next (backwards: previous) shown, enabled view of the tab group.
    CError* moveFocusInTabGroup(bool backwards);
    // A read-only list of selectable paragraphs: Up and Down move the selection by one available
    // paragraph, Page Up and Page Down by a visible page, Home and End to the first and last; the
    // new selection is brought into view and "selected-paragraph-changed" sent, as a click does.
    // handled is false for any other key or view.
    CError* moveSelectionByKey(std::int32_t key, bool& handled);
    // Whether the pointer at (x, y) is over the removal glyph of the hovered paragraph.
    void updateRemoveGlyphHover(double x, double y);
    // Closes the view's popup and opens the sub-list of item index when it has one.
    CError* openSubListPopup(std::int32_t index, bool& opened);
    // After the items changed: closes the open sub-list when its row no longer shows the item that
    // opened it or no longer opens the list it shows (its bank was deleted or emptied), and
    // deselects the row, which then opens its sub-list again at a click.
    CError* closeStaleSubList(CDynList* list);
    // Places the removal glyph on the hovered paragraph; prepares its layer when prepare is set.
    void prepareRemoveGlyph(bool prepare);

    CTextWrapper* getWrapper() const noexcept { return m_wrapper; }
    // The value list named by "text-source" that fills the paragraphs; null when there is none.
    CValueList* getTextSourceList();
    const CString& getTabGroupPath() const noexcept { return m_tabGroupPath; }
    const CString& getEditboxName() const noexcept { return m_editboxName; }
    std::int32_t getEditedParagraph() const noexcept { return m_editedParagraph; }
    std::int32_t getScrollTarget() const noexcept { return m_scrollTarget; }
    void setScrollTarget(std::int32_t index) noexcept { m_scrollTarget = index; }
    bool hasNoItems() const noexcept { return m_isNoItems; }
    bool hasFocus() const noexcept { return m_hasFocus; }
    void setHasFocus(bool flag) noexcept { m_hasFocus = flag; }
    bool isEditboxRequested() const noexcept { return m_isEditboxRequested; }
    void requestVirtualKeyboard() noexcept { m_isVirtualKeyboardRequested = true; }
    void setPendingPointer(double x, double y) noexcept
    {
        m_pendingX = x;
        m_pendingY = y;
    }
    const CObjArray<CTextLineDraw>& getLineDraws() const noexcept { return m_lineDraws; }
    const std::int32_t* getRemoveGlyphRect() const noexcept { return m_removeGlyphRect; }
    bool isParagraphHoverable() const noexcept { return m_isParagraphHoverable; }
    bool isParagraphSelectable() const noexcept { return m_isParagraphSelectable; }
    std::int32_t hoverSlot() const noexcept { return m_hoverSlot; }
    std::int32_t selectionSlot() const noexcept { return m_selectionSlot; }
    std::int32_t cursorSlot() const noexcept { return m_cursorSlot; }

private:
    // Writes name into colour slot n of the view's colour set.
    void setColorSlot(std::int32_t n, const CString& name);
    // A paragraph text cut before the last separator character.
    CString cutAtSeparator(const CString& text) const;
    // Sets the area's force flag and queues it for the next layout pass.
    void forceAreaUpdate();
    // Queues a compact-size update unless one is about to run in the pass in progress.
    void queueCompactSizeUpdate();
    // One axis of updateScrollRatios.
    CError* updateScrollAxis(bool horizontal, double clipSize, double contentSize);
    // The virtual keyboard request of the area update.
    CError* openVirtualKeyboard();
    // The window object named by the root view's "window" attribute, or null.
    CObject* findWindowObject() const;
    // Input helpers.
    CString cursorTimerName() const;
    bool isVirtualKeyboardShown();
    // Sets the window renderer's focus guard time (seconds of the shared clock).
    void setFocusGuard(double time);
    // The hovered paragraph, -1 when it is not in the list.
    std::int32_t validHover();
    // Stops the edit-delay timer when it runs.
    void stopEditDelayTimer(bool destroyNow);
    // The paragraph result of a selection for the result target.
    CError* deliverResult(std::int32_t index);
    // Grows or shrinks the line draw array to count records.
    void sizeLineDraws(std::int32_t count);
    // The colour of slot n of the colour set for the current state; null when it does not resolve.
    CColor* resolvedColor(std::int32_t n);

    std::int32_t m_drawClipSlot = 0;
    CTextWrapper* m_wrapper = nullptr; // owned
    std::int32_t m_cursorSlot = 0;
    double m_disabledOpacity = 0.0;
    bool m_isSendSameResult = false;
    bool m_isUpdateWhenFocused = false;
    CColor* m_hoverColor = nullptr;
    CColor* m_selectionColor = nullptr;
    CColor* m_selectionTextColor = nullptr;
    CLayerDraw* m_removeGlyphDraw = nullptr;
    std::int32_t m_removeGlyphRect[4] = {}; // x, y, width, height in window px; width 0: none
    CTarget<CDynList*> m_dynList;
    CImageLayer* m_childListArrow = nullptr;
    std::int32_t m_childListId = 0;
    std::int32_t m_dynListParentId = 0;
    std::int32_t m_dynListParentItem = 0;
    // The sub-list opened last: the row that opened it, the list id it shows and the row's item.
    std::int32_t m_subListRow = -1;
    std::int32_t m_subListId = -1;
    CString m_subListItem;
    CString m_editboxName;
    std::int32_t m_requestedEditIndex = -1;
    CObject* m_editDelayTimer = nullptr;
    std::int32_t m_editedParagraph = -1;
    double m_pendingX = 0.0; // window px; (0, 0) means none
    double m_pendingY = 0.0;
    CString m_fontName;
    CTarget<CGlobalSettings*> m_globalSettings;
    bool m_isSelectionSlotsUsed = false;
    std::int32_t m_hoverSlot = 0;
    bool m_isAcceptEnter = false;
    bool m_isEditOnClick = false;
    bool m_isSuppressNextClickEdit = false;
    bool m_isEditOnDoubleClick = false;
    bool m_isEditOnSingleClick = false;
    bool m_hasFocus = false;
    bool m_isPointerDown = false;
    bool m_isNoItems = false;
    bool m_isRemoveGlyphHovered = false;
    bool m_isRemoveGlyphPressed = false;
    bool m_isSelectAllOnFocus = false;
    bool m_isTextWrapped = false;
    bool m_isVirtualKeyboardAllowed = false;
    bool m_isParagraphHoverable = false;
    bool m_isParagraphSelectable = false;
    bool m_isReadOnly = false; // no cursor room in the compact width
    double m_lastContentHeight = 0.0;
    std::int32_t m_maxParagraphLength = 0;
    double m_maxTextHeight = 0.0;
    double m_wholeRowsHeight = 0.0; // the cap fitWholeRows set, px; 0: none
    bool m_isEditboxRequested = false;
    bool m_isVirtualKeyboardRequested = false;
    CString m_focusText;
    CImage* m_removeGlyph = nullptr;
    std::int32_t m_scrollTarget = -1;
    double m_recentreDeadline = 0.0;
    std::int32_t m_selectionSlot = 0;
    std::int32_t m_textSelectionSlots[3] = {};
    CString m_separatorChar;
    CString m_tabGroupPath;
    CTarget<CValueList*> m_valueList;
    CStringList m_sourceItems;
    CString m_title;
    CObjArray<CTextLineDraw> m_lineDraws;
};

} // namespace kep
