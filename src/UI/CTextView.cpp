/*
 * Turns a title, a dynamic list, a value list or child values into paragraphs held by a
 * CTextWrapper, and lays out, edits and draws them. initChilds picks the source and
 * updateTextSource refreshes it. The wrapper holds the paragraphs, the hover, selection and cursor
 * state and the measurements, so updateLayout has to run before positions and sizes are read.
 * handleViewAreaUpdate passes size and insets to the wrapper and carries out postponed requests
 * such as opening the edit box. Drawing has two stages: prepareDraw fills a record per visible
 * line, and draw paints sectors from these records and the image slots.
 */
#include "UI/CTextView.h"

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/RelativeTolerance.h"
#include "Core/RoundHalfAway.h"
#include "Other/CColor.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CLayerDraw.h"
#include "Other/CLinearBitmap.h"
#include "UI/CCaptionGlyphRun.h"
#include "UI/CDynList.h"
#include "UI/CDynamicPalette.h"
#include "UI/CExprNetwork.h"
#include "UI/CGlobalSettings.h"
#include "UI/CImageSlot.h"
#include "UI/CSector.h"
#include "UI/CTabGroup.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/CVirtualKeyboard.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kep {

namespace {

constexpr const char* kCTextViewSourcePath = "UI/CTextView";
// Tolerant comparison for sizes: rounding noise must not count as a change, or the area update
// would write attributes and queue size updates again and again.
bool differs(double a, double b) noexcept
{
    return !nearlyEqual(a, b);
}

// Whole-pixel text position: to 1/128 first, then to the pixel.
std::int32_t P(double v) noexcept
{
    // 0.0078125 is 1/128. The first rounding removes the noise of summed advances: 10.4999 and
    // 10.5 both become 1344/128, so they end on the same pixel.
    return roundToInt32(roundHalfAwayFromZero(v * 128.0) * 0.0078125);
}

// The colour slot suffix of a glyph layer: "[n]" for slot n, nothing for slot 0.
CString colorSuffix(std::int32_t slot)
{
    if (slot == 0) {
        return CString();
    }
    CString s("[");
    s.append(CString::initInt(slot));
    s.appendText("]");
    return s;
}

// The text a paragraph shows for text: the unavailable marker taken off, cut to maxLength (> 0).
CString displayText(const CString& text, std::int32_t maxLength)
{
    // 5 is the length of "[N/A]". The marker goes before the cut and so does not count towards the
    // limit: with a limit of 3, "[N/A]Piano" shows "Pia".
    CString shown = text.startsWith(CString(CTextWrapper::kUnavailableMarker)) ? CString::initSubstring(text, 5, -1)
                                                                              : text;
    if (maxLength > 0 && shown.length() > maxLength) {
        shown = CString::initSubstring(shown, 0, maxLength);
    }
    return shown;
}

} // namespace

CTextView::CTextView() = default;

CTextView::~CTextView()
{
    // The links end before the wrapper is freed, because their update event writes into the
    // wrapper.
    m_lineDraws.clear();
    m_valueList.reset();
    m_globalSettings.reset();
    m_dynList.reset();
    delete m_wrapper;
    m_wrapper = nullptr;
}

void CTextView::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    info.addAttr<&CTextView::attrFontName>("font-name");
    info.addAttr<&CTextView::attrIsParagraphHoverable>("is-paragraph-hoverable");
    info.addAttr<&CTextView::attrIsParagraphSelectable>("is-paragraph-selectable");
    info.addAttr<&CTextView::attrIsTextWrapped>("is-text-wrapped");
    info.addAttr<&CTextView::attrLineHeightModifier>("line-height-modifier");
    info.addAttr<&CTextView::attrMaxTextHeight>("max-text-height");
    info.addAttr<&CTextView::attrParagraphHoverColor>("paragraph-hover-color");
    info.addAttr<&CTextView::attrParagraphSelectColor>("paragraph-select-color");
    info.addAttr<&CTextView::attrParagraphSelectTextColor>("paragraph-select-text-color");
    info.addAttr<&CTextView::attrParagraphSpacing>("paragraph-spacing");
    info.addAttr<&CTextView::attrTextAlignment>("text-alignment");
    info.addAttr<&CTextView::attrTextAlignmentV>("text-alignment-v");
    info.addAttr<&CTextView::attrTextColor>("text-color");
    info.addAttr<&CTextView::attrTextColor1>("text-color1");
    info.addAttr<&CTextView::attrTextColor2>("text-color2");
    info.addAttr<&CTextView::attrTitle>("title");
    info.addEvent<&CTextView::onAutoClick>("auto-click");
    info.addEvent<&CTextView::onCopy>("copy");
    info.addEvent<&CTextView::onCursorTimer>("cursor-timer");
    info.addEvent<&CTextView::onEditboxTextChanged>("editbox-text-changed");
    info.addEvent<&CTextView::onEditboxTimer>("editbox-timer");
    info.addEvent<&CTextView::onPaste>("paste");
    info.addEvent<&CTextView::onTextSourceUpdate>("text-source-update");
    info.addEvent<&CTextView::onVirtualKeyboardPress>("virtual-keyboard-press");
}

// ---- life cycle ----

CError* CTextView::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    m_disabledOpacity = getAttrDouble("disabled-paragraph-opacity");
    m_separatorChar = getAttrString("separator-char");
    m_isAcceptEnter = getAttrBool("is-accept-enter");
    // Double click wins: with it set, the other two are off whatever their attributes say. Without
    // it, single click and click are independent and may both be on.
    m_isEditOnDoubleClick = getAttrBool("is-editbox-on-dblclick");
    m_isEditOnSingleClick = !m_isEditOnDoubleClick && getAttrBool("is-editbox-on-singleclick");
    m_isEditOnClick = !m_isEditOnDoubleClick && getAttrBool("is-editbox-on-click");
    m_isSelectAllOnFocus = getAttrBool("is-select-all-on-focus");
    m_isVirtualKeyboardAllowed = getAttrBool("is-virtual-keyboard-allowed");
    m_isSendSameResult = getAttrBool("do-send-same-result");
    m_isUpdateWhenFocused = getAttrBool("do-update-when-focused");
    m_maxParagraphLength = getAttrInt("max-paragraph-length");
    // Index of the image slot that draw takes its clip rectangle from.
    m_drawClipSlot = 1;

    m_tabGroupPath = CTabGroup::listPath(getAttrString("tab-group"));
    if (!m_tabGroupPath.isEmpty()) {
        if (CError* err = CTabGroup::join(this, m_tabGroupPath, getAttrString("value-list-manual-tag"), false)) {
            return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
        }
    }

    // The text selection slots must be added last: requestRedraw takes the presence of the third
    // one as the sign that all of these slots exist.
    m_cursorSlot = addImageSlot();
    m_hoverSlot = addImageSlot();
    m_selectionSlot = addImageSlot();
    for (std::int32_t& slot : m_textSelectionSlots) {
        slot = addImageSlot();
    }

    // Frees the wrapper of an earlier init, so a second run does not leak it.
    delete m_wrapper;
    m_wrapper = new CTextWrapper(this);
    m_wrapper->isPassword = getAttrBool("is-password");
    m_isReadOnly = getAttrBool("is-read-only");
    m_wrapper->markerPrefix = getAttrString("active-paragraph-prefix");
    m_wrapper->allowNoParagraphs = getAttrBool("allow-no-paragraphs");
    m_isTextWrapped = getAttrBool("is-text-wrapped");
    m_wrapper->setTextWrapped(m_isTextWrapped);
    m_wrapper->maxParagraphLength = m_maxParagraphLength;
    m_wrapper->isReadOnly = m_isReadOnly ? 1 : 0;
    m_wrapper->isParagraphHoverable = m_isParagraphHoverable ? 1 : 0;
    m_wrapper->isParagraphSelectable = m_isParagraphSelectable ? 1 : 0;
    // Return ends the editing of an accept-enter view, so its text is one paragraph without line
    // feeds (the edit box reports one line); pastes keep to that too.
    m_wrapper->allowParagraphSplit = m_isAcceptEnter ? 0 : 1;
    m_wrapper->allowLineFeed = m_isAcceptEnter ? 0 : 1;
    m_wrapper->setAcceptChars(acceptedChars());

    m_globalSettings.init(this, CString("ui.global-settings"));
    m_globalSettings.setLogMissing(true);

    m_removeGlyph = nullptr;
    if (getAttrBool("is-paragraph-removable")) {
        CImageSetObject* setObject = nullptr;
        if (CError* err = findObjectByAttr(setObject, CString("remove-paragraph-image-set"), false)) {
            return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
        }
        if (setObject == nullptr || setObject->imageSet() == nullptr) {
            return makeError(nullptr, kCTextViewSourcePath, __LINE__, getFullName(),
                             "@kepstr_CTextView_init_BadRemoveParagraphImageSet Image set not found");
        }
        const CImageSet* set = setObject->imageSet();
        // The index is checked against both ends of the image list before use. An image without
        // layers is refused as well, since prepareRemoveGlyph takes the first layer without
        // testing for one.
        const std::int32_t index = set->findRange(getAttrString("remove-paragraph-glyph"));
        CImage* image = index >= 0 && index < set->images().count() ? set->images()[index] : nullptr;
        if (image == nullptr || image->layers().isEmpty()) {
            return makeError(nullptr, kCTextViewSourcePath, __LINE__, getFullName(),
                             "@kepstr_CTextView_init_BadRemoveGlyph Glyph not found");
        }
        m_removeGlyph = image;
    }
    return nullptr;
}

CError* CTextView::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    // Colour slots: 0 paragraph hover, 1 paragraph selection, 2 selected text, 3 to 5 the text
    // colours. prepareDraw relies on the last three being in a row, as it adds 3 to a glyph's
    // colorIndex.
    setColorSlot(3, getAttrString("text-color"));
    setColorSlot(4, getAttrString("text-color1"));
    setColorSlot(5, getAttrString("text-color2"));

    // A title keeps the text sources out altogether. Without one the order is dynamic list, value
    // list, then the values of the children; the first that is found supplies the paragraphs.
    if (getAttrString("title").isEmpty()) {
        m_wrapper->clearParagraphs();
        m_dynList.init(this, emptyString, emptyString, nullptr, CString("text-source"));
        if (CDynList* list = m_dynList.resolve()) {
            // updateTextSource uses both ids to find the child list, so they must be read before
            // it is called.
            m_dynListParentId = getAttrInt("dynamic-list-parent-id");
            m_dynListParentItem = getAttrInt("dynamic-list-parent-item");
            m_dynList.listen(CString("dynamic-list-updated"), CString("text-source-update"));
            // Stays null when the image is missing or has no layers; prepareDraw then draws no
            // arrows for child lists.
            m_childListArrow = nullptr;
            if (CImage* arrow = CImageSetObject::findImage(CString("is.button"), CString("DynListArrow"), false)) {
                if (!arrow->layers().isEmpty()) {
                    m_childListArrow = arrow->layers()[0];
                }
            }
            (void)list;
            if (CError* err = updateTextSource()) {
                return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
            }
        } else {
            // The same attribute "text-source" can name either kind of list, so the dynamic link
            // is ended before the name is tried as a value list.
            m_dynList.reset();
            m_valueList.init(this, emptyString, emptyString, nullptr, CString("text-source"));
            if (getAttrBool("is-text-source-forced")) {
                m_valueList.setLogMissing(true);
            }
            m_valueList.listen(CString("values-changed"), CString("text-source-update"));
            if (m_valueList.resolve() != nullptr) {
                if (CError* err = updateTextSource()) {
                    return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
                }
            } else {
                CStringList items;
                CValueList::collectValueTexts(this, items);
                for (const CString* item : items) {
                    m_wrapper->addParagraph(*item);
                }
                if (CError* err = updateCompactSize()) {
                    return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
                }
            }
        }
    }

    const std::int32_t maxItems = getAttrInt("max-item-count");
    if (maxItems > 0) {
        m_wrapper->updateLayout();
        // In doubles: an int product of the pixel metrics would overflow for large counts.
        const double n = maxItems;
        // One line height more than there are items. For 10 items with ascent 12, descent 4, no
        // spacing and a window scale of 2, 11 * 16 / 2 = 88 is written. updateLayout comes first
        // so that the metrics are current.
        const double height =
            ((n + 1.0) * (m_wrapper->ascent + m_wrapper->descent) + n * m_wrapper->paragraphSpacing) / getWindowScale();
        if (CError* err = setAttrDouble(CString("max-text-height"), height, true)) {
            return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
        }
    }

    selectParagraph(getAttrInt("selected-paragraph"));
    // Read back from the wrapper rather than from the attribute, so that the view scrolls to the
    // selection the wrapper settled on.
    m_scrollTarget = m_wrapper->selectedParagraph;
    // Until this time updateCompactSize scrolls to the selection again at each run, which keeps it
    // in view while the first sizes are still settling.
    m_recentreDeadline = getTime() + 1.0;
    queueCompactSizeUpdate();
    return nullptr;
}

void CTextView::detach()
{
    // The group's list is found through the root view, so leaving comes before the base class
    // detaches this view.
    if (!m_tabGroupPath.isEmpty()) {
        CTabGroup::leave(this, m_tabGroupPath);
    }
    CView::detach();
}

// ---- text sources ----

CString CTextView::cutAtSeparator(const CString& text) const
{
    if (m_separatorChar.isEmpty()) {
        return text;
    }
    // Cuts at the last separator: with "|", "Grand|Piano|12" shows "Grand|Piano". A text without
    // separator is kept whole, and one that has it only at the start becomes empty.
    const int at = text.findLast(m_separatorChar);
    return at >= 0 ? CString::initSubstring(text, 0, at) : text;
}

// Collects the texts of the current source, then changes the wrapper's paragraphs to match:
// surplus ones are removed, differing ones replaced, new ones appended. Paragraph index and item
// index therefore agree, which the arrows in prepareDraw depend on. m_sourceItems keeps the items
// uncut. If neither link resolves, the result is the same as for an empty list.
CError* CTextView::updateTextSource()
{
    m_isNoItems = false;
    CStringList texts;
    std::int32_t marked = -1;
    if (CDynList* list = m_dynList.resolve()) {
        // Kept in a member because prepareDraw asks for the sub-lists of each line's item with it.
        m_childListId = list->getChildListId(m_dynListParentId, m_dynListParentItem);
        list->dropItemStates(m_childListId);
        list->setRequested(false);
        m_sourceItems.clear();
        list->getItems(m_childListId, m_sourceItems);
        for (std::int32_t i = 0; i < m_sourceItems.count(); ++i) {
            CString text = cutAtSeparator(*m_sourceItems[i]);
            if (list->isItemDisabled(m_childListId, i)) {
                // The marker travels inside the text; the wrapper turns it into isUnavailable, and
                // prepareDraw then draws the paragraph with the disabled opacity.
                text = markUnavailable(text);
            }
            texts.add(text);
        }
        marked = list->getActiveItem(m_childListId);
        if (CError* err = closeStaleSubList(list)) {
            return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
        }
    } else if (CValueList* values = m_valueList.resolve()) {
        m_sourceItems = values->getValues();
        // Negative takes every value, otherwise just the one at this index. An index past the end
        // gives one empty text, so the view stays enabled, whereas an empty list under a negative
        // index disables it.
        const std::int32_t single = getAttrInt("text-source-single-value");
        if (single < 0) {
            for (const CString* item : m_sourceItems) {
                texts.add(cutAtSeparator(*item));
            }
        } else {
            texts.add(single < m_sourceItems.count() ? cutAtSeparator(*m_sourceItems[single]) : CString());
        }
    }

    // Written at each update, so a value set from elsewhere lasts only until the next one. A
    // disabled view gets no selection bar in draw and is skipped by CTabGroup::nextView.
    if (CError* err = setAttribute(CString("is-disabled"), CString(texts.isEmpty() ? "true" : "false"), true)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    if (texts.isEmpty()) {
        m_wrapper->clearParagraphs();
        m_isNoItems = true;
    }
    // Removes from the end, so the paragraphs that stay keep their indices for the comparison
    // below.
    while (m_wrapper->paragraphCount() > texts.count()) {
        m_wrapper->removeParagraph(m_wrapper->paragraphCount() - 1);
    }
    for (std::int32_t j = 0; j < texts.count(); ++j) {
        if (j < m_wrapper->paragraphCount()) {
            // Compared and replaced as set: an item that only lost its unavailable marker
            // shows the same text but must become available again.
            if (!(m_wrapper->paragraph(j).rawText == *texts[j])) {
                m_wrapper->setParagraphText(j, *texts[j]);
            }
        } else {
            m_wrapper->addParagraph(*texts[j]);
        }
    }
    if (m_isNoItems) {
        // The title for an empty list thus lands at index 1, below an empty paragraph, unless
        // having no paragraphs is allowed.
        if (!m_wrapper->allowNoParagraphs && m_wrapper->paragraphCount() == 0) {
            // The wrapper keeps one empty paragraph while empty lists are not allowed.
            m_wrapper->addParagraph(CString());
        }
        m_wrapper->addParagraph(getAttrString("no-items-title"));
    }
    // Has to follow the changes above, since the paragraph to mark may just have been added. Only
    // a dynamic list sets it; -1 leaves the mark as it is.
    if (marked >= 0) {
        m_wrapper->setMarkedParagraph(marked);
    }
    if (CError* err = updateCompactSize()) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    requestRedraw();
    invalidate();
    // Sent last, so that listeners find the new paragraphs and sizes in place.
    if (CError* err = sendEvent(CString("text-source-updated"), false)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CValueList* CTextView::getTextSourceList()
{
    return m_valueList.resolve();
}

CError* CTextView::onTextSourceUpdate()
{
    if (CError* err = updateTextSource()) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- attributes ----

void CTextView::setColorSlot(std::int32_t n, const CString& name)
{
    // Without a colour set the name is dropped; initChilds writes the three text colours again
    // from the attributes.
    if (CViewColorSet* set = getColorSet()) {
        set->setColorSlotName(n, name);
    }
}

CError* CTextView::attrFontName(const CAttrValue& value)
{
    const CString text = value.getString();
    if (text.isEmpty()) {
        return makeError(nullptr, kCTextViewSourcePath, __LINE__, getFullName(),
                         "@kepstr_CTextView_attrFontName_FontNameEmpty Attribute 'font-name' is empty");
    }
    if (text == m_fontName) {
        return nullptr;
    }
    m_fontName = text;
    const CFontObject* font = CObject::castObject<CFontObject>(findObject(text));
    if (font == nullptr) {
        return makeError(nullptr, kCTextViewSourcePath, __LINE__, getFullName(),
                         "@kepstr_CTextView_attrFontName_NoFont Font '%1' not found.", text);
    }
    if (CError* err = m_wrapper->setFontObject(font)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    // Another face changes the text's width and height, so the compact size is measured anew.
    if (CError* err = updateCompactSize()) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::attrIsParagraphHoverable(const CAttrValue& value)
{
    m_isParagraphHoverable = value.getBool();
    // The handler can run before init has made the wrapper. The flag is then just kept here, and
    // init copies it over.
    if (m_wrapper != nullptr) {
        m_wrapper->isParagraphHoverable = m_isParagraphHoverable ? 1 : 0;
    }
    return nullptr;
}

CError* CTextView::attrIsParagraphSelectable(const CAttrValue& value)
{
    m_isParagraphSelectable = value.getBool();
    if (m_wrapper != nullptr) {
        m_wrapper->isParagraphSelectable = m_isParagraphSelectable ? 1 : 0;
    }
    return nullptr;
}

CError* CTextView::attrIsTextWrapped(const CAttrValue& value)
{
    const bool flag = value.getBool();
    if (flag != m_isTextWrapped) {
        // The view needs its own copy: updateCompactSize writes a compact width, and fitWholeRows
        // works, only for text that is not wrapped.
        m_isTextWrapped = flag;
        m_wrapper->setTextWrapped(flag);
    }
    return nullptr;
}

CError* CTextView::attrLineHeightModifier(const CAttrValue& value)
{
    m_wrapper->setLineHeightModifier(value.getDouble());
    return nullptr;
}

CError* CTextView::attrMaxTextHeight(const CAttrValue& value)
{
    // A value up to 1.0 means no cap; handleViewAreaUpdate, fitWholeRows and wholeRowShare all
    // test for more than 1.0.
    m_maxTextHeight = value.getDouble();
    // A capped list shows whole rows, separators taking one too.
    m_wrapper->setSeparatorRowHigh(m_maxTextHeight > 1.0);
    forceAreaUpdate();
    return nullptr;
}

CError* CTextView::attrParagraphHoverColor(const CAttrValue& value)
{
    setColorSlot(0, value.getString());
    invalidate();
    return nullptr;
}

CError* CTextView::attrParagraphSelectColor(const CAttrValue& value)
{
    setColorSlot(1, value.getString());
    invalidate();
    return nullptr;
}

CError* CTextView::attrParagraphSelectTextColor(const CAttrValue& value)
{
    setColorSlot(2, value.getString());
    invalidate();
    return nullptr;
}

CError* CTextView::attrParagraphSpacing(const CAttrValue& value)
{
    m_wrapper->setParagraphSpacing(value.getDouble());
    return nullptr;
}

CError* CTextView::attrTextAlignment(const CAttrValue& value)
{
    // Any word but these three centres, whatever its case.
    const CString text = value.getString();
    std::int32_t alignment = CTextWrapper::kAlignCentre;
    if (text == "left") {
        alignment = CTextWrapper::kAlignLeft;
    } else if (text == "right") {
        alignment = CTextWrapper::kAlignRight;
    } else if (text == "justify") {
        alignment = CTextWrapper::kAlignJustify;
    }
    if (alignment != m_wrapper->alignment) {
        m_wrapper->setAlignment(alignment);
        invalidate();
    }
    return nullptr;
}

CError* CTextView::attrTextAlignmentV(const CAttrValue& value)
{
    // Any word but "top" centres.
    const std::int32_t alignment =
        value.getString() == "top" ? CTextWrapper::kAlignVTop : CTextWrapper::kAlignVCentre;
    if (alignment != m_wrapper->alignmentV) {
        m_wrapper->setAlignmentV(alignment);
        invalidate();
    }
    return nullptr;
}

CError* CTextView::attrTextColor(const CAttrValue& value)
{
    setColorSlot(3, value.getString());
    invalidate();
    return nullptr;
}

CError* CTextView::attrTextColor1(const CAttrValue& value)
{
    setColorSlot(4, value.getString());
    invalidate();
    return nullptr;
}

CError* CTextView::attrTextColor2(const CAttrValue& value)
{
    setColorSlot(5, value.getString());
    invalidate();
    return nullptr;
}

CError* CTextView::attrTitle(const CAttrValue& value)
{
    // While the view has the focus a title from outside would overwrite what is being typed, so it
    // is ignored unless "do-update-when-focused" is set.
    if (m_hasFocus && !m_isUpdateWhenFocused) {
        return nullptr;
    }
    // With a length limit of 3, setting "Piano" over a shown "Pia" is no change and returns
    // without an event. A view with several paragraphs is rewritten even if its first one matches.
    const CString text = value.getString();
    // Compared as the wrapper would show it: marker off, length cut.
    if (displayText(text, m_wrapper->maxParagraphLength) == m_wrapper->paragraph(0).text &&
        m_wrapper->paragraphCount() <= 1) {
        return nullptr;
    }
    m_title = text;
    m_wrapper->clearParagraphs();
    m_wrapper->addParagraph(m_title);
    if (CError* err = updateCompactSize()) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    invalidate();
    if (CError* err = sendEvent(CString("title-changed"), false)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::notifyTextChanged()
{
    if (CError* err = sendEvent(CString("text-changed"), false)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- owner services ----

double CTextView::getWindowScale() const
{
    return windowScale();
}

void CTextView::requestAreaUpdate()
{
    forceAreaUpdate();
}

void CTextView::redrawTextRect(const CRectD& rect)
{
    // requestRedraw only moves the image slots to the current hover, selection and cursor; the
    // invalidate call is what asks for painting, so both are needed.
    requestRedraw();
    invalidateRect(rect);
}

void CTextView::redrawWholeText()
{
    requestRedraw();
    invalidate();
}

// Asks the area to be applied again. Postponed work depends on it: beginParagraphEdit merely sets
// a flag that handleViewAreaUpdate acts on. Without an area nothing is requested.
void CTextView::forceAreaUpdate()
{
    if (CViewArea* area = getArea()) {
        area->requestApply();
    }
}

void CTextView::queueCompactSizeUpdate()
{
    if (CViewArea* area = getArea()) {
        area->network()->queueCompactSizeUpdate(area);
    }
}

// The window is found by the path in the root view's "window" attribute, looked up from the root.
// Null when there is no root, no path or no object at the path; setKeyFocus then leaves the focus
// alone.
CObject* CTextView::findWindowObject() const
{
    const CView* root = getRootView();
    if (root == nullptr) {
        return nullptr;
    }
    const CString& path = root->getAttrString("window");
    return path.isEmpty() ? nullptr : root->findObject(path);
}

// ---- selection, edit box, focus ----

void CTextView::selectParagraph(std::int32_t index)
{
    m_wrapper->isParagraphSelectable = m_isParagraphSelectable ? 1 : 0;
    m_wrapper->selectParagraph(index);
}

CError* CTextView::validateSelection(bool notify)
{
    m_wrapper->updateLayout();
    const std::int32_t n = m_wrapper->paragraphCount();
    const std::int32_t s = m_wrapper->selectedParagraph;
    // Clamps to the paragraphs there are: with 5 of them, 7 becomes 4 and -1 becomes 0; with none
    // the result is -1. An index that was already in range still goes on when its paragraph is
    // unavailable.
    const std::int32_t c = n == 0 ? -1 : (s < 0 ? 0 : std::min(s, n - 1));
    if (c == s && !m_wrapper->paragraph(c).isUnavailable) {
        return nullptr;
    }
    if (notify) {
        if (CError* err = sendEvent(CString("selected-paragraph-changed"), false)) {
            return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
        }
    }
    selectParagraph(c);
    return nullptr;
}

CError* CTextView::beginParagraphEdit(std::int32_t index, bool check)
{
    // With check set and a rename event given, the target object gets the event and no edit box is
    // requested here; a target that cannot be found ends the attempt silently. A call with check
    // false skips this step.
    const CString& renameEvent = getAttrString("editbox-can-rename-event");
    if (check && !renameEvent.isEmpty()) {
        CObject* target = findObject(getAttrString("editbox-can-rename-target"));
        if (target == nullptr) {
            return nullptr;
        }
        if (CError* err = target->runEvent(renameEvent)) {
            return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    }
    // Only notes the request. The box is opened by the next area update, when the layout it is
    // placed by is current.
    m_requestedEditIndex = index;
    m_isEditboxRequested = true;
    forceAreaUpdate();
    return nullptr;
}

CError* CTextView::openEditbox()
{
    // Closes a box that is still open, since the new one takes the same child name. This sends
    // "editbox-hidden" even when there was none.
    closeEditbox();
    // A negative request stands for the selected paragraph.
    const std::int32_t index = m_requestedEditIndex >= 0 ? m_requestedEditIndex : m_wrapper->selectedParagraph;
    m_scrollTarget = index;
    if (CError* err = scrollToSelection(false)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    // Must come after closeEditbox, which sets it to -1.
    m_editedParagraph = index;

    // The word "inherit" in the edit box attribute takes the view's own alignment instead.
    auto inherit = [this](const char* own, const char* base) {
        const CString& value = getAttrString(own);
        return value == "inherit" ? getAttrString(base) : value;
    };
    const CString& fullName = getFullName();
    CAttrMap attrs;
    attrs.setLiteral("accept-chars", acceptedChars());
    const CString& keyboardTag = getAttrString("virtual-keyboard-tag");
    attrs.setLiteral("virtual-keyboard-tag", keyboardTag.isEmpty() ? CString("ui:virtual-keyboard") : keyboardTag);
    attrs.setInt("max-paragraph-length", editboxMaxLength());
    attrs.setInt("paragraph-index", index);
    attrs.setLiteral("placement", getAttrString("editbox-placement"));
    attrs.setLiteral("placement-match", fullName);
    attrs.setLiteral("readout-placement", getAttrString("editbox-readout-placement"));
    attrs.setLiteral("readout-placement-match", fullName);
    attrs.setLiteral("tab-group", getAttrString("tab-group"));
    attrs.setLiteral("text-alignment", inherit("editbox-text-alignment", "text-alignment"));
    attrs.setLiteral("text-alignment-v", inherit("editbox-text-alignment-v", "text-alignment-v"));
    attrs.setLiteral("temp-editbox-owner", fullName);
    // An index with no paragraph still opens a box, with an empty title and, unless it is full
    // size, at the top of the text.
    const bool exists = index >= 0 && index < m_wrapper->paragraphCount();
    attrs.setLiteral("title", exists ? m_wrapper->paragraph(index).text : CString());
    // The offset lifts the box above this view and whatever lies less than 10000 above it.
    attrs.setInt("z-index", getZIndex() + 10000);
    if (getAttrBool("is-editbox-full")) {
        attrs.setLiteral("width", CString("100%"));
        attrs.setLiteral("height", CString("100%"));
    } else {
        // Brings the paragraph positions up to date before one is used. They are in pixels while
        // the attribute is in unscaled units: y = 75 at a window scale of 2 gives 37.5, passed to
        // initFixed as 375000 with four decimals.
        m_wrapper->updateLayout();
        const double border = getArea() != nullptr ? getArea()->cellValue(CViewArea::innerBorderLeft) : 0.0;
        const double top = exists ? m_wrapper->paragraph(index).y / getWindowScale() : 0.0;
        CString outer("L");
        outer.append(CString::initFixed(roundToInt64(border * 10000.0), 4));
        outer.appendText(" T");
        outer.append(CString::initFixed(roundToInt64(top * 10000.0), 4));
        attrs.setLiteral("outer-border", outer);
        attrs.setLiteral("width", CString("compact"));
        attrs.setLiteral("height", CString("compact"));
    }

    CObject* box = nullptr;
    if (CError* err = createChild(box, getAttrString("editbox-popup-tag"), CString("temp-editbox"), false, &attrs)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    // The name is kept, not the pointer, so closeEditbox simply finds nothing if the box has gone
    // away in the meantime.
    m_editboxName = box->getFullName();
    CString readout(m_editboxName);
    readout.appendText(".readout");
    listenObject(readout, CString("editbox-text-changed"), CString("editbox-text-changed"));
    if (CError* err = setKeyFocus(readout, true)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    m_wrapper->hoverParagraph = -1;
    invalidate();
    if (CError* err = sendEvent(CString("editbox-shown"), false)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CTextView::closeEditbox()
{
    if (!m_editboxName.isEmpty()) {
        if (CObject* box = findObject(m_editboxName)) {
            CString readout(m_editboxName);
            readout.appendText(".readout");
            // The listener goes before the box does, so no text change arrives from a box that is
            // being released.
            unlistenObject(readout, CString("editbox-text-changed"));
            box->releaseBridged();
        }
    }
    m_editboxName = CString();
    m_editedParagraph = -1;
    invalidate();
    // This method returns nothing, so a failed event is logged and freed here.
    if (CError* err = sendEvent(CString("editbox-hidden"), false)) {
        logErrors(err);
        freeError(err);
    }
}

// Feeds both the wrapper in init and the edit box in openEditbox, so the two take the same
// characters.
CString CTextView::acceptedChars()
{
    return getAttrString("accept-chars");
}

std::int32_t CTextView::editboxMaxLength()
{
    return m_maxParagraphLength;
}

CError* CTextView::setKeyFocus(const CString& viewName, bool isTab)
{
    CObject* window = findWindowObject();
    if (window == nullptr) {
        return nullptr;
    }
    CAttrMap args;
    args.setLiteral("key-focus-view", viewName);
    args.setInt("is-tab", isTab ? 1 : 0);
    if (CError* err = window->runEvent(CString("change-key-focus"), args)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::openVirtualKeyboard()
{
    // Cleared before the attempt, so a keyboard that fails to open is not tried again at each area
    // update.
    m_isVirtualKeyboardRequested = false;
    if (CError* err = CVirtualKeyboard::open(this, findWindowObject())) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- layout coupling ----

CError* CTextView::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (CError* err = CView::handleViewAreaUpdate(total, clip)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    CViewArea* area = getArea();
    // The insets have to reach the wrapper before updateLayout, or the heights read below would
    // belong to the old borders.
    if (area != nullptr) {
        m_wrapper->setInsets(area->cellValue(CViewArea::innerBorderLeft), area->cellValue(CViewArea::innerBorderRight),
                             area->cellValue(CViewArea::innerBorderTop),
                             area->cellValue(CViewArea::innerBorderBottom));
    }
    m_wrapper->updateLayout();
    const double h = m_wrapper->textHeight;
    // Runs for capped views, and only when the text height has changed: writing "height" on each
    // pass would set off further size updates.
    if (m_maxTextHeight > 1.0 && differs(h, m_lastContentHeight)) {
        m_lastContentHeight = h;
        const double scale = getWindowScale();
        const double v = h / scale;
        double height = v + 0.3;
        // Allows 8 units over the maximum: with 100, a text of 107 is shown whole at 107.3, while
        // one of 108 is cut to whole rows.
        if (!(m_maxTextHeight + 8.0 > v)) {
            // Cut to the rows that fit whole under the maximum (one at least): a maximum of 16
            // rows' worth in the face's unrounded height held 16 whole rows and part of one more.
            const double pitch = rowPitch();
            const double spacing = m_wrapper->paragraphSpacing * scale;
            // The last row needs no spacing below it, so one spacing is added before dividing and
            // taken off after. With a maximum of 100, scale 1, pitch 18 and spacing 2: 102 / 18
            // holds 5 rows, and the height is 5 * 18 - 2 = 88. The 1e-9 keeps an exact multiple
            // from losing a row.
            const double rows = std::max(1.0, std::floor((m_maxTextHeight * scale + spacing) / pitch + 1e-9));
            height = (rows * pitch - spacing) / scale;
        }
        if (CError* err = setAttrDouble(CString("height"), height, true)) {
            return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
        }
        queueCompactSizeUpdate();
    }
    fitWholeRows();
    // A new width can break wrapped lines elsewhere and so change the height, hence the queued
    // size update. The comparison stops the passes once the area and the wrapper agree.
    if (differs(total.width, m_wrapper->width)) {
        m_wrapper->setWidth(total.width);
        queueCompactSizeUpdate();
    }
    if (differs(total.height, m_wrapper->availableHeight)) {
        m_wrapper->setHeight(total.height);
        queueCompactSizeUpdate();
    }
    requestRedraw();
    if (m_isEditboxRequested) {
        // Cleared first, so an area update set off by opening the box does not open it a second
        // time. This comes after the sizing, as the box is placed by the layout.
        m_isEditboxRequested = false;
        if (CError* err = openEditbox()) {
            return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
        }
    }
    if (m_isVirtualKeyboardRequested) {
        if (CError* err = openVirtualKeyboard()) {
            return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CTextView::updateCompactSize()
{
    if (m_wrapper == nullptr) {
        return nullptr; // before init: nothing to measure yet
    }
    double w = 0.0;
    double h = 0.0;
    m_wrapper->getTextSize(w, h);
    const double scale = getWindowScale();
    // Wrapped text takes its width from outside and so has none of its own to report. The 2 pixels
    // added for editable text match the cursor band in requestRedraw.
    if (!m_isTextWrapped) {
        if (!m_isReadOnly) {
            w += 2.0; // room for the cursor
        }
        if (CError* err = setAttrDouble(CString("compact-width"), w / scale, true)) {
            return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
        }
    }
    // Rounded up to a whole pixel before scaling: 33.2 pixels at a scale of 2 give 34 / 2 = 17, so
    // the last pixel row is not cut off.
    if (CError* err = setAttrDouble(CString("compact-height"), std::ceil(h) / scale, true)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    if (CError* err = updateScrollRatios()) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    m_wrapper->refreshCursor();
    // Shortly after initChilds the sizes still change, and each change would push the selection
    // out of the centre.
    if (getTime() < m_recentreDeadline) {
        if (CError* err = scrollToSelection(true)) {
            return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

// The ratio is the visible share of the content, and 1 - ratio the largest offset. A clip of 200
// over a content of 800 gives 0.25, so an offset of 0.9 is pulled back to 0.75. Content up to one
// pixel counts as fully visible, which also avoids dividing by zero; above 0.99 the ratio becomes
// 1, so a tiny overflow does not scroll.
CError* CTextView::updateScrollAxis(bool horizontal, double clipSize, double contentSize)
{
    double ratio = contentSize > 1.0 ? clipSize / contentSize : 1.0;
    ratio = std::clamp(ratio, 0.0, 1.0);
    if (ratio > 0.99) {
        ratio = 1.0;
    }
    const CString offsetName(horizontal ? "offset-x" : "offset-y");
    if (getAttrDouble(offsetName) > 1.0 - ratio) {
        if (CError* err = setAttrDouble(offsetName, 1.0 - ratio, true)) {
            return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
        }
    }
    if (CError* err = setAttrDouble(CString(horizontal ? "ratio-x" : "ratio-y"), ratio, true)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::updateScrollRatios()
{
    const CRectD& clip = getClipRect();
    CViewArea* area = getArea();
    // The negated comparison also turns away a height that is not a number; below one pixel the
    // ratios and the scroll step would mean nothing.
    if (!getAttrBool("is-scrollable") || !(clip.height >= 1.0) || area == nullptr) {
        return nullptr;
    }
    m_wrapper->updateLayout();
    const double cw = roundHalfAwayFromZero(area->cellValue(CViewArea::innerBorderLeft) +
                                            area->cellValue(CViewArea::innerBorderRight) + m_wrapper->textWidth);
    const double ch = roundHalfAwayFromZero(area->cellValue(CViewArea::innerBorderTop) +
                                            area->cellValue(CViewArea::innerBorderBottom) + m_wrapper->textHeight);
    if (CError* err = updateScrollAxis(true, clip.width, cw)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    if (CError* err = updateScrollAxis(false, clip.height, ch)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    if (CView* bar = getVScroller()) {
        // One line as a share of the visible height: a line of 16 in a clip of 320 gives 0.05.
        const double step = m_wrapper->plainLineHeight() / clip.height;
        if (CError* err = bar->setAttrDouble(CString("scroll-step-size"), step, true)) {
            return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
        }
    }
    if (CError* err = sendUpdateScroller()) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTextView::attrOffsetY(const CAttrValue& value)
{
    // 0 means that this view does not scroll by rows, and the value goes to the base class
    // unchanged, as does one that is not finite.
    const double share = wholeRowShare();
    const double offset = value.getDouble(0.0);
    if (!(share > 0.0) || !std::isfinite(offset)) {
        return CView::attrOffsetY(value);
    }
    // The nearest whole row, but never past the last one that shows the end whole.
    const CViewArea* area = getArea();
    const double end = 1.0 - (area != nullptr ? area->cellValue(CViewArea::ratioY) : 1.0);
    // With rows of 18 in a content of 360 the share is 0.05: an offset of 0.13 is 2.6 rows and
    // becomes 3, or 0.15. If the largest offset is 0.48, an offset of 0.48 rounds to 10 rows,
    // which is past the end, and is taken back to 9. The small tolerances absorb rounding noise.
    double rows = roundHalfAwayFromZero(offset / share);
    if (rows * share > end + share * 1e-6) {
        rows = std::floor(end / share + 1e-6);
    }
    CAttrValue whole;
    whole.setDouble(std::max(0.0, rows) * share);
    return CView::attrOffsetY(whole);
}

void CTextView::fitWholeRows()
{
    CViewArea* area = getArea();
    // Applies to scrollable lists of selectable one-line rows whose height comes from the parent.
    // Capped views are cut to rows in handleViewAreaUpdate, and wrapped text has rows of unequal
    // height.
    if (m_maxTextHeight > 1.0 || !m_isParagraphSelectable || m_isTextWrapped || m_wrapper == nullptr ||
        area == nullptr || !area->isScrollable() ||
        (area->heightMode() != CViewArea::sizeRelative && area->heightMode() != CViewArea::sizeFull)) {
        return;
    }
    // The height the parent gives, less what is not rows: the inner borders and the spacing after
    // the last row. A partial row at the bottom would show as a sliver of text.
    const double room =
        roundHalfAwayFromZero(area->cellValue(CViewArea::availHeight) - area->cellValue(CViewArea::outerBorderTop) -
                              area->cellValue(CViewArea::outerBorderBottom));
    const double borders = area->cellValue(CViewArea::innerBorderTop) + area->cellValue(CViewArea::innerBorderBottom);
    const double pitch = rowPitch();
    const double spacing = m_wrapper->paragraphSpacing * getWindowScale();
    // Leaves the height alone when the rows are under a pixel high or there is no room for more
    // than one.
    if (!(pitch >= 1.0) || !(room > borders + pitch)) {
        return;
    }
    // With room 200, borders 8, pitch 18 and spacing 2, 194 / 18 holds 10 rows, and the height
    // becomes 8 + 180 - 2 = 186.
    const double rows = std::floor((room - borders + spacing) / pitch + 1e-9);
    const double height = borders + rows * pitch - spacing;
    // The stored height also tells wholeRowShare that offsets are to snap to rows, and comparing
    // with it avoids setting the same limit at each area update.
    if (differs(height, m_wholeRowsHeight)) {
        m_wholeRowsHeight = height;
        area->setMaxHeight(height);
    }
}

// Distance in pixels from the top of one single-line paragraph to the next. The spacing is scaled
// here, while the line height is used as the wrapper gives it.
double CTextView::rowPitch()
{
    return m_wrapper->plainLineHeight() + m_wrapper->paragraphSpacing * getWindowScale();
}

double CTextView::wholeRowShare()
{
    CViewArea* area = getArea();
    // Snapping is for views whose height is cut to whole rows, by the cap or by fitWholeRows;
    // elsewhere 0 tells attrOffsetY to leave the offset as it is.
    if (!(m_maxTextHeight > 1.0 || m_wholeRowsHeight > 0.0) || m_wrapper == nullptr || area == nullptr ||
        !area->isScrollable()) {
        return 0.0;
    }
    m_wrapper->updateLayout();
    // The same sum as the content height in updateScrollRatios, so a share and an offset refer to
    // the same length.
    const double content = roundHalfAwayFromZero(area->cellValue(CViewArea::innerBorderTop) +
                                                 area->cellValue(CViewArea::innerBorderBottom) + m_wrapper->textHeight);
    return content >= 1.0 ? rowPitch() / content : 0.0;
}

CView* CTextView::getVScroller()
{
    return getVScroller(this);
}

CView* CTextView::getVScroller(const CView* view)
{
    // Null when the view cannot scroll or has no such bar; updateScrollRatios then skips the step
    // size.
    if (view == nullptr || !view->isScrollable()) {
        return nullptr;
    }
    return dynamic_cast<CView*>(view->findObject(CString(".scroller-v.bar")));
}

CError* CTextView::scrollToSelection(bool keepTop)
{
    // No target, or a view not yet given a height: there is nothing to centre on or in.
    if (m_scrollTarget < 0 || !(getTotalRect().height >= 1.0)) {
        return nullptr;
    }
    m_wrapper->updateLayout();
    CViewArea* area = getArea();
    const double r = area != nullptr && area->isScrollable() ? area->cellValue(CViewArea::ratioY) : 1.0;
    double offset = 0.0;
    const std::int32_t count = m_wrapper->paragraphCount();
    if (m_scrollTarget < count) {
        const double top = m_wrapper->paragraph(m_scrollTarget).y;
        // The top of the next paragraph serves as the bottom of this one. The last paragraph has
        // no next, so 0 is kept and the bottom falls back to its own top.
        const double next = m_scrollTarget + 1 < count ? m_wrapper->paragraph(m_scrollTarget + 1).y : 0.0;
        // With keepTop, a target at the very top leaves the present offset alone.
        if (keepTop && top <= 1.0) {
            return nullptr;
        }
        const double bottom = next >= 1.0 ? next : top;
        const double content = m_wrapper->textHeight;
        // A text less than a pixel high has nothing to scroll (and must not be divided by).
        offset = content >= 1.0 ? ((top + bottom) * 0.5 - getClipRect().height * 0.5) / content : 0.0;
        // Centres the target, within the scroll range. Top 400, next 418, clip 200 and content
        // 1000 give (409 - 100) / 1000 = 0.309, which a ratio of 0.2 allows, as the limit is 0.8.
        offset = std::clamp(offset, 0.0, std::max(0.0, 1.0 - r));
    } else {
        // A target past the last paragraph scrolls to the end.
        offset = 1.0 - r;
    }
    if (CError* err = setAttrDouble(CString("offset-y"), offset, true)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    if (CError* err = sendUpdateScroller()) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CTextView::requestRedraw()
{
    // Can be called before init has made the wrapper or the slots; the third text selection slot
    // is the last one added.
    if (m_wrapper == nullptr || getImageSlotCount() <= m_textSelectionSlots[2]) {
        return;
    }
    const double width = getTotalRect().width;
    const std::int32_t count = m_wrapper->paragraphCount();
    // Paragraphs may have been removed since the pointer last moved, so a stale hover index is
    // dropped before it is used.
    if (m_wrapper->hoverParagraph >= count) {
        m_wrapper->hoverParagraph = -1;
    }
    const std::int32_t hover = m_wrapper->hoverParagraph;
    const std::int32_t selected = m_wrapper->selectedParagraph;
    // On the selected paragraph only the selection bar shows. prepareRemoveGlyph knows this and
    // takes its position from the selection slot then.
    if (hover >= 0 && hover == selected) {
        setImageSlotRect(m_hoverSlot, CRectD{});
    } else {
        const CTextParagraph& p = m_wrapper->paragraph(hover);
        setImageSlotRect(m_hoverSlot, hover >= 0 ? CRectD{0.0, p.y, width, p.height} : CRectD{0.0, 0.0, width, 0.0});
    }
    const CTextParagraph& s = m_wrapper->paragraph(selected);
    setImageSlotRect(m_selectionSlot,
                     selected >= 0 ? CRectD{0.0, s.y, width, s.height} : CRectD{0.0, 0.0, width, 0.0});
    bool isSelectionShown = false;
    for (std::int32_t i = 0; i < 3; ++i) {
        const CRectD& rect = m_wrapper->selectionRects[i];
        setImageSlotRect(m_textSelectionSlots[i], rect);
        isSelectionShown = isSelectionShown || !rect.isEmpty();
    }
    // The cursor is a band 2 pixels wide at every scale, as high as its line; a read-only view (a
    // list that has the key focus) takes no typing and shows none.
    CRectD cursorRect;
    if (m_wrapper->cursorVisible != 0 && m_wrapper->isReadOnly == 0) {
        // The cursor's lineY is a key in the line index and not a drawing position, so the band
        // takes its top and height from the line found with it. No line, no band.
        if (const CTextLine* line = m_wrapper->lineAtY(false, m_wrapper->cursor.lineY)) {
            cursorRect = CRectD{m_wrapper->cursor.x, line->y, 2.0, line->height};
        }
    }
    setImageSlotRect(m_cursorSlot, cursorRect);
    // The flag is set here but not reset when the selection goes; it spares views that have shown
    // neither selection nor cursor the inversion in draw.
    if (isSelectionShown || !cursorRect.isEmpty()) {
        m_isSelectionSlotsUsed = true;
    }
}

CError* CTextView::debugDump(CObject* object, std::int32_t level, const CStringList* extra)
{
    // A dump meant for another object goes straight to the base class; for this view the layout
    // lines come before the caller's own.
    if ((object != nullptr && object != this) || m_wrapper == nullptr) {
        return CView::debugDump(object, level, extra);
    }
    CStringList lines;
    m_wrapper->updateLayout();
    m_wrapper->dumpLayout(lines);
    if (extra != nullptr) {
        for (const CString* line : *extra) {
            lines.add(*line);
        }
    }
    if (CError* err = CView::debugDump(object, level, &lines)) {
        return makeError(err, kCTextViewSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- drawing ----

CColor* CTextView::resolvedColor(std::int32_t n)
{
    // Null stands for "no colour of its own": no colour set, slot out of range, no name, or the
    // palette's default colour. The callers rely on it: without a selection or hover colour no bar
    // is filled.
    CViewColorSet* set = getColorSet();
    if (set == nullptr || n >= set->getColorSlotNames().count() || set->getColorSlotNames()[n]->isEmpty()) {
        return nullptr;
    }
    CColor* color = set->getColor(n);
    const CDynamicPalette* palette = set->getPalette();
    if (palette != nullptr && color == palette->getDefaultColor()) {
        return nullptr;
    }
    return color;
}

// Grows or shrinks at the end only, so the records of the other lines, with their glyph entries,
// are used again in the next frame.
void CTextView::sizeLineDraws(std::int32_t count)
{
    while (m_lineDraws.count() > count) {
        m_lineDraws.removeAt(m_lineDraws.count() - 1);
    }
    while (m_lineDraws.count() < count) {
        m_lineDraws.addNew();
    }
}

// Works out positions, colours and layer draws for the lines in the clip, so that draw has only to
// cull and paint. Hover, colours and layout are updated first, in this order, as what follows
// reads them.
bool CTextView::prepareDraw()
{
    const CRectD& total = getTotalRect();
    const CRectD& clip = getClipRect();
    // Both values at 0 mean that no pointer move is waiting; they are reset before the wrapper is
    // told, so each move is handled once.
    if (m_pendingX != 0.0 || m_pendingY != 0.0) {
        // Hover follows the pointer once per frame; the wrapper moves the hover slot and asks for
        // the old and the new paragraph to be drawn again.
        const double x = m_pendingX - total.x;
        const double y = m_pendingY - total.y;
        m_pendingX = 0.0;
        m_pendingY = 0.0;
        m_wrapper->mouseMoveAt(false, x, y);
    }
    if (CViewColorSet* set = getColorSet()) {
        set->update();
    }
    m_hoverColor = resolvedColor(0);
    m_selectionColor = resolvedColor(1);
    m_selectionTextColor = resolvedColor(2);

    m_wrapper->updateLayout();
    // The clip's top in text coordinates: with clip.y 300 and the text scrolled to total.y -100,
    // it is 400.
    const double t = clip.y - total.y;
    auto* node = m_wrapper->lineNodeAtOrBefore(t);
    std::int32_t visible = 0;
    // Starts at the line that contains or precedes the top edge, so a line cut by it is included,
    // and stops at the first one that begins at or below the bottom edge.
    for (auto* n = node; n != nullptr && n->key < t + clip.height; n = m_wrapper->lineIndex.next(n)) {
        ++visible;
    }
    sizeLineDraws(visible);
    // Rounded once for all lines, so a fractional scroll position moves them by the same whole
    // pixels and their distances stay even.
    const double vy = roundHalfAwayFromZero(total.y);
    CDynList* list = m_childListArrow != nullptr ? m_dynList.resolve() : nullptr;
    CViewColorSet* set = getColorSet();
    CDynamicPalette* palette = set != nullptr ? set->getPalette() : nullptr;
    const double scale = getWindowScale();
    const double clipRight = clip.x + clip.width;

    for (std::int32_t li = 0; li < visible; ++li, node = m_wrapper->lineIndex.next(node)) {
        CTextLineDraw& d = *m_lineDraws[li];
        const CTextLine& line = *node->value;
        d.lineY = node->key;
        d.hasRule = false;
        const CTextParagraph& paragraph = m_wrapper->paragraph(line.paragraphIndex);
        const double opacity = paragraph.isUnavailable ? m_disabledOpacity : 1.0;
        const bool isSelected = line.paragraphIndex == m_wrapper->selectedParagraph;
        // The line's paragraph index doubles as the item index here; -1 means that the item has no
        // child list.
        d.hasArrow = list != nullptr && list->getChildListId(m_childListId, line.paragraphIndex) != -1;

        // The glyphs that reach into the clip; a line with a rule keeps every glyph.
        double x = total.x + line.x;
        std::int32_t start = -1;
        double startX = x;
        const std::int32_t glyphCount = line.chars.count();
        std::int32_t end = glyphCount;
        for (std::int32_t g = 0; g < glyphCount; ++g) {
            const CTextChar& c = line.chars[g];
            if (c.isRule) {
                d.hasRule = true;
            }
            // The first glyph whose right end reaches the clip. A rule has an advance of 0, so its
            // end says nothing about how far it extends, and it is kept regardless.
            if (start < 0 && (x + c.advance >= clip.x || c.isRule)) {
                start = g;
                startX = x;
            }
            x += c.advance + (c.isSpace ? line.spaceExtra : 0.0);
            // The glyph that crosses the right edge still belongs to the range: with the edge at
            // 200, one at 195 with an advance of 8 ends at 203 and is the last.
            if (x >= clipRight) {
                end = g + 1;
                break;
            }
        }
        const std::int32_t rangeCount = start < 0 ? 0 : end - start;
        d.glyphDraws.setCount(rangeCount);
        // The arrow takes the colour of the line's plain text. On the selected line that is the
        // selection text colour also when there is none (the text then shows in its own colours):
        // the hover colour, the fallback, is the highlight's own colour there and hid the arrow.
        CColor* arrowColor = nullptr;
        bool hasArrowColor = false;
        x = startX;
        for (std::int32_t k = 0; k < rangeCount; ++k) {
            const CTextChar& c = line.chars[start + k];
            CTextGlyphDraw* gd = d.glyphDraws[k];
            // Entries from an earlier frame are reused; only places that are still empty get a new
            // record.
            if (gd == nullptr) {
                gd = new CTextGlyphDraw();
                d.glyphDraws.replaceAt(k, gd);
            }
            gd->xStart = x;
            gd->xEnd = x + c.advance;
            const std::int32_t layers = c.image != nullptr ? c.image->layers().count() : 0;
            // The record has room for kMaxLayers layers; any beyond that are not drawn.
            gd->layerCount = std::min(layers, CTextGlyphDraw::kMaxLayers);
            gd->pixelX = P(x);
            gd->pixelY = P(c.shiftY + line.y + vy + line.baselineShift);
            const CTextParagraph& own = paragraph;
            const bool hasName = c.colorNameIndex >= 0;
            const CString base = hasName && c.colorNameIndex < own.colorNames.count() ? *own.colorNames[c.colorNameIndex]
                                                                                       : CString();
            for (std::int32_t j = 0; j < gd->layerCount; ++j) {
                CImageLayer* layer = c.image->layers()[j];
                CColor* color = nullptr;
                // On the selected line, characters and images without a colour name take the
                // selection text colour. Otherwise a glyph without a name takes its text colour
                // slot: colorIndex 1 plus 3 is slot 4, "text-color1". Images with a name look it
                // up in the palette per layer, so "Red" with layer slot 2 asks for "Red[2]", and
                // keep that colour on the selected line too.
                if (isSelected && (c.isFontChar || c.hasNoColorName)) {
                    color = m_selectionTextColor;
                    arrowColor = color;
                    hasArrowColor = true;
                } else if (!hasName) {
                    color = set != nullptr ? set->getColor(static_cast<std::int32_t>(c.colorIndex) + 3) : nullptr;
                    if (c.colorIndex == 0) {
                        arrowColor = color;
                        hasArrowColor = true;
                    }
                } else if (palette != nullptr) {
                    CString name(base);
                    name.append(colorSuffix(layer->colorSlot));
                    color = palette->findColor(name, 0.0);
                }
                prepareLayerDraw(gd->layerDraws[j], layer, color, true, false, opacity);
            }
            x += c.advance + (c.isSpace ? line.spaceExtra : 0.0);
        }
        if (d.hasArrow) {
            CImageLayer* arrow = m_childListArrow;
            // The size is cut to whole pixels; the arrow then sits at the view's right edge,
            // centred in the line's height: a height of 20 and an arrow of 10 leave 5 above it.
            const auto w = static_cast<std::int32_t>((arrow->width + arrow->extraWidth) * scale * arrow->invScale);
            const auto h = static_cast<std::int32_t>((arrow->height + arrow->extraHeight) * scale * arrow->invScale);
            d.arrowX = roundToInt32(total.x + total.width - w);
            d.arrowY = roundToInt32((line.height - h) * 0.5 + line.y + vy + line.baselineShift);
            prepareLayerDraw(d.arrowDraw, arrow, hasArrowColor ? arrowColor : m_hoverColor, true, false, 1.0);
        }
    }
    prepareRemoveGlyph(true);
    return true;
}

void CTextView::prepareRemoveGlyph(bool prepare)
{
    const std::int32_t count = m_wrapper->paragraphCount();
    if (m_wrapper->hoverParagraph >= count) {
        m_wrapper->hoverParagraph = -1;
    }
    const std::int32_t hover = m_wrapper->hoverParagraph;
    if (m_removeGlyph == nullptr || hover < 0) {
        // A width of 0 is how draw knows that there is no remove glyph, both for painting it and
        // for leaving out the text beneath it.
        std::fill(std::begin(m_removeGlyphRect), std::end(m_removeGlyphRect), 0);
        return;
    }
    const bool onSelected = hover == m_wrapper->selectedParagraph;
    // Over the selected paragraph the hover slot is empty, so the selection slot has to supply the
    // right edge.
    const CImageSlot* slot = getImageSlot(onSelected ? m_selectionSlot : m_hoverSlot);
    const double right = slot->rect.x + slot->rect.width;
    CImageLayer* layer = m_removeGlyph->layers()[0];
    const double scale = getWindowScale();
    const auto w = static_cast<std::int32_t>((layer->width + layer->extraWidth) * scale * layer->invScale);
    const auto h = static_cast<std::int32_t>((layer->height + layer->extraHeight) * scale * layer->invScale);
    const CTextParagraph& p = m_wrapper->paragraph(hover);
    m_removeGlyphRect[0] = static_cast<std::int32_t>(std::trunc(right - w - 4.0 * scale));
    m_removeGlyphRect[1] =
        P(std::trunc(p.y + P(getTotalRect().y)) + (std::trunc(p.height) - h) * 0.5);
    m_removeGlyphRect[2] = w;
    m_removeGlyphRect[3] = h;
    // Without prepare only the rectangle is brought up to date.
    if (prepare) {
        CViewColorSet* set = getColorSet();
        // Slot 2 is the selected text colour and slot 3 the plain text colour, so the glyph
        // matches the text of its row.
        CColor* color = set != nullptr ? set->getColor(onSelected ? 2 : 3) : nullptr;
        prepareLayerDraw(m_removeGlyphDraw, layer, color, false, false, 1.0);
    }
}

void CTextView::draw(CSector* sector)
{
    CImageSlot* clipSlot = getImageSlot(m_drawClipSlot);
    CIntRect clip;
    if (clipSlot == nullptr || !clipSlotToSector(*clipSlot, *sector, clip)) {
        return;
    }
    const std::int32_t selected = m_wrapper->selectedParagraph;
    bool disabled = false;
    // A disabled parent counts too. It suppresses the selection bar but not the hover bar.
    for (const CViewBasePlacement* v = this; v != nullptr; v = v->getParentPlacement()) {
        disabled = disabled || v->isDisabled();
    }
    if (selected >= 0 && m_selectionColor != nullptr && !disabled) {
        fillImageSlot(sector, m_selectionSlot, m_selectionColor, 255);
    }
    if (m_hoverColor != nullptr) {
        fillImageSlot(sector, m_hoverSlot, m_hoverColor, 255);
    }

    const std::int32_t sx = sector->x;
    const std::int32_t sy = sector->y;
    // The sector's top in text coordinates, to be compared with the line keys.
    const double top = sy - getTotalRect().y;
    const double scale = getWindowScale();
    const std::int32_t* rg = m_removeGlyphRect;
    CLinearBitmap* target = sector->target;
    const std::int32_t lines = m_lineDraws.count();
    for (std::int32_t li = 0; li < lines; ++li) {
        const CTextLineDraw& d = *m_lineDraws[li];
        // A line lies above the sector when the next one starts at or before its top. With lines
        // at 0, 18 and 36 and a top of 20, the first is skipped and the second kept. The keys
        // ascend, so the first line past the bottom ends the loop.
        if (li + 1 < lines && top >= m_lineDraws[li + 1]->lineY) {
            continue;
        }
        if (d.lineY >= top + sector->height) {
            break;
        }
        for (std::int32_t k = 0; k < d.glyphDraws.count(); ++k) {
            const CTextGlyphDraw& gd = *d.glyphDraws[k];
            // Glyphs that end left of the sector are skipped, except on a line with a rule, whose
            // zero advance does not show how wide it is drawn. Starts ascend along the line, so
            // the first glyph past the right edge ends it.
            if (sx > gd.xEnd && !d.hasRule) {
                continue;
            }
            if (gd.xStart >= sx + sector->width) {
                break;
            }
            // Leaves out the text beneath the remove glyph, beginning 16 scaled pixels to its
            // left, so that a character does not run into it. Only glyphs whose top lies within
            // the glyph's height are affected.
            const bool underGlyph = rg[2] > 0 && rg[1] < gd.pixelY && gd.pixelY < rg[1] + rg[3] &&
                                    gd.pixelX > rg[0] - 16.0 * scale;
            if (underGlyph) {
                continue;
            }
            for (std::int32_t j = 0; j < gd.layerCount; ++j) {
                if (gd.layerDraws[j] != nullptr) {
                    target->drawLayer(*gd.layerDraws[j], gd.pixelX - sx, gd.pixelY - sy, clip);
                }
            }
        }
        if (d.hasArrow && d.arrowDraw != nullptr) {
            target->drawLayer(*d.arrowDraw, d.arrowX - sx, d.arrowY - sy, clip);
        }
    }
    // Inverts what is already painted, so this has to follow the text for the characters inside
    // the selection to change as well.
    if (m_isSelectionSlotsUsed) {
        for (std::int32_t slot : m_textSelectionSlots) {
            invertImageSlot(sector, slot);
        }
        invertImageSlot(sector, m_cursorSlot);
    }
    // Painted last, so it lies above the bars and the text.
    if (rg[2] > 0 && m_removeGlyphDraw != nullptr) {
        target->drawLayer(*m_removeGlyphDraw, rg[0] - sx, rg[1] - sy, clip);
    }
}

} // namespace kep
