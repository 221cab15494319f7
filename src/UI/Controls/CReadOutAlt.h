#pragma once
// A single-line editable readout of a UI parameter drawn by itself rather than through a text
// wrapper (tag "ui:readout-alt"). Its behaviour comes with the readout issue; until then its
// overrides run the view's operations and its own operations succeed doing nothing. Every field
// gets its start value here: a block reused from the pool holds the previous object's bytes.

#include "Core/CArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CRectD.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CFontObject;
class CGlobalSettings;
class CImageLayer;
class CUIParam;

class CReadOutAlt : public CView, public CUIParamUpdateHandler {
public:
    using CView::operator new;
    using CView::operator delete;

    // One state of the text for undo: the cursor position and the text.
    struct CSnapshot {
        std::int32_t cursor = -1;
        CString text;
    };
    struct CHistory {
        CObjArray<CSnapshot> snapshots;
        std::int32_t index = -1; // current snapshot, -1 none
    };
    // A glyph prepared for drawing: window px and its layer.
    struct CGlyphDraw {
        std::int32_t x = 0;
        std::int32_t y = 0;
        CImageLayer* layer = nullptr;
    };

    CReadOutAlt() = default;
    ~CReadOutAlt() override = default;

    // CView's names, then six attributes and four events.
    static void describeClass(CObjectClassInfo& info);

    CError* init() override;
    CError* initChilds() override;
    void detach() override;
    CError* onBlur() override;
    CError* onFocus(CAttrMap& args) override;
    CError* onKeyPress(CAttrMap& args) override;
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& args) override;
    CError* onMousePress(CAttrMap& args) override;
    CError* onMouseRelease(CAttrMap& args) override;
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    void draw(CSector* sector) override;
    bool prepareDraw() override;
    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    CError* onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count) override;
    virtual CError* attrElement(const CAttrValue& value);
    virtual CError* attrFontName(const CAttrValue& value);
    virtual CError* attrTextAlignment(const CAttrValue& value);
    virtual CError* attrTextAlignmentV(const CAttrValue& value);
    virtual CError* attrTextColor(const CAttrValue& value);
    virtual CError* attrTitle(const CAttrValue& value);
    virtual CError* onCopy();
    virtual CError* onCursorTimer();
    virtual CError* onPaste();
    virtual CError* onVirtualKeyboardPress(CAttrMap& args);
    CError* updateCompactSize() override;

    // Start values read by tests and the readout's operations.
    std::int32_t getCursorPosition() const noexcept { return m_cursorPosition; }
    std::int32_t getSelectionStart() const noexcept { return m_selectionStart; }
    std::int32_t getSelectionEnd() const noexcept { return m_selectionEnd; }
    std::int32_t getAlignmentH() const noexcept { return m_alignmentH; }
    std::int32_t getAlignmentV() const noexcept { return m_alignmentV; }
    std::int32_t getMaxParagraphLength() const noexcept { return m_maxParagraphLength; }
    const CHistory& getSavedHistory() const noexcept { return m_savedHistory; }
    const CHistory& getHistory() const noexcept { return m_history; }
    bool isCursorShown() const noexcept { return m_isCursorShown; }
    const CString& getText() const noexcept { return m_text; }
    const CString& getTextAtEditStart() const noexcept { return m_textAtEditStart; }
    const CString& getTabGroupPath() const noexcept { return m_tabGroupPath; }
    const CString& getWordBreakChars() const noexcept { return m_wordBreakChars; }
    std::int32_t getGlyphOffsetCount() const noexcept { return m_glyphOffsets.count(); }

private:
    // [[maybe_unused]]: fields that only the operations still to come read.
    CArray<double, 8> m_glyphOffsets;
    CRectD m_cursorRect;
    [[maybe_unused]] std::int32_t m_cursorSlot = 0;
    bool m_isCursorShown = true;
    [[maybe_unused]] bool m_isSkipNextBlink = false;
    std::int32_t m_cursorPosition = -1;
    [[maybe_unused]] double m_textTop = 0.0;
    [[maybe_unused]] bool m_isKeepFocusSelection = false;
    [[maybe_unused]] std::int32_t m_elementIndex = 0;
    CHistory m_savedHistory;
    CString m_textAtEditStart;
    [[maybe_unused]] CFontObject* m_font = nullptr;
    CTarget<CGlobalSettings*> m_globalSettings;
    CHistory m_history;
    CArray<char32_t> m_acceptedChars;
    [[maybe_unused]] bool m_isEditing = false;
    [[maybe_unused]] bool m_isHovered = false;
    [[maybe_unused]] bool m_isPressed = false;
    [[maybe_unused]] bool m_isSelectAllOnFocus = false;
    [[maybe_unused]] bool m_hasSharedAttribute = false;
    [[maybe_unused]] bool m_isVirtualKeyboardAllowed = false;
    [[maybe_unused]] double m_lastWindowScale = 0.0;
    std::int32_t m_maxParagraphLength = -1;
    [[maybe_unused]] bool m_isSnapshotDue = false;
    [[maybe_unused]] bool m_isFirstChangePending = false;
    [[maybe_unused]] bool m_isVirtualKeyboardRequested = false;
    CRectD m_selectionRect;
    [[maybe_unused]] std::int32_t m_selectionSlot = 0;
    std::int32_t m_selectionStart = -1;
    std::int32_t m_selectionEnd = -1;
    CString m_tabGroupPath;
    CString m_text;
    std::int32_t m_alignmentH = -1;
    std::int32_t m_alignmentV = -1;
    [[maybe_unused]] std::int32_t m_textSlot = 0;
    [[maybe_unused]] double m_clipInset = 0.0;
    [[maybe_unused]] double m_textLeft = 0.0;
    [[maybe_unused]] double m_baseline = 0.0;
    [[maybe_unused]] double m_scrollX = 0.0;
    [[maybe_unused]] double m_textWidth = 0.0;
    [[maybe_unused]] double m_lineHeight = 0.0;
    [[maybe_unused]] CUIParam* m_uiParam = nullptr;
    CString m_wordBreakChars;
    CArray<CGlyphDraw, 4> m_glyphDraws;
};

} // namespace kep
