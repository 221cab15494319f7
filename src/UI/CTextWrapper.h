#pragma once
// The text model and line layout behind the multi-paragraph text views: an ordered list of
// paragraphs, each turned into lines of positioned glyphs by the markup tokenizer, the lines
// stacked vertically, and an index from y positions to lines for drawing and hit-testing only
// what is in view.
//
// Everything is lazy: setters and paragraph operations only mark flags or queue paragraphs, and
// updateLayout does the work, so a series of calls costs one layout. A text change re-tokenizes its
// paragraph; a font, width, alignment, wrapping or inset change (and a height change while centred)
// re-tokenizes every paragraph; insert, remove, line-height modifier and spacing only re-stack.
//
// Markup (tokenizeParagraph): "[B]", "[I]", "[SUP]", "[C1]", "[C2]" and their "[/...]" forms
// switch styles and colours; "[BR]" and the character 10 break the line;
// "[IMG=set-path#range:colour]" places an image of an image-set object. Anything else in brackets,
// and an image that is not found, is shown as text.
//
// Lengths are window pixels unless said otherwise. Used on the editor's UI thread only; no locks.

#include "Core/CArray.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CObjArray.h"
#include "Core/CString.h"
#include "Other/CFont.h"
#include "UI/CRectD.h"
#include "UI/CTextLine.h"
#include "UI/CTextParagraph.h"
#include "UI/CTextPosition.h"
#include "UI/CTextWrapperOwner.h"

#include <cstdint>

namespace kep {

class CFontObject;

// One undo step of a text wrapper: the cursor and every paragraph text at that moment.
struct CTextUndoSnapshot {
    CTextPosition cursor;
    std::int32_t cursorLine = -1; // the cursor's line counted from the first line; -1: no line
    CStringList texts;
};

class CTextWrapper {
public:
    // Font faces by style.
    enum Face : std::int32_t {
        kFaceBold = 0,
        kFaceBoldItalic = 1,
        kFaceItalic = 2,
        kFaceRegular = 3,
        kFaceSuperscript = 4
    };
    static constexpr std::int32_t kFaceCount = 5;
    // Horizontal alignments.
    enum Alignment : std::int32_t { kAlignCentre = 0, kAlignLeft = 1, kAlignRight = 2, kAlignJustify = 3 };
    // Vertical alignment 0 centres; any other value is top.
    static constexpr std::int32_t kAlignVCentre = 0;
    static constexpr std::int32_t kAlignVTop = 1;

    // The marker in front of a text that makes its paragraph unavailable.
    static constexpr const char* kUnavailableMarker = "[N/A]";
    // The list separator: a paragraph of exactly this text is as high as its rule image.
    static constexpr const char* kSeparatorText = "[IMG=is.button#HR:Action]";

    explicit CTextWrapper(CTextWrapperOwner* owner = nullptr);
    CTextWrapper(const CTextWrapper&) = delete;
    CTextWrapper& operator=(const CTextWrapper&) = delete;
    ~CTextWrapper();

    // ---- paragraphs (an index outside the list makes an operation do nothing) ----

    // Appends a paragraph with text; its index.
    std::int32_t addParagraph(const CString& text);
    // Inserts a paragraph with text before index (0 to count) and renumbers the later lines.
    void insertParagraph(std::int32_t index, const CString& text);
    // Inserts one paragraph per text before index (0 to count), in order, and renumbers the later
    // lines once.
    void insertParagraphs(std::int32_t index, const CStringList& texts);
    // Destroys paragraph index with its lines and renumbers the later lines.
    void removeParagraph(std::int32_t index);
    // Destroys every paragraph (last first) and the pending list; everything is laid out anew.
    void clearParagraphs();
    // Stores text (marker removed, cut to maxParagraphLength) and queues the paragraph.
    void setParagraphText(std::int32_t index, const CString& text);
    // Sets text unless it equals the display text; true when it was set (false outside the list).
    bool updateParagraphText(std::int32_t index, const CString& text);
    // Shows markerPrefix in front of paragraph index (-1 for none) and asks the owner for an update.
    void setMarkedParagraph(std::int32_t index);

    std::int32_t paragraphCount() const noexcept { return paragraphs.count(); }
    // The paragraph at index, or emptyParagraph outside the list.
    const CTextParagraph& paragraph(std::int32_t index) const noexcept
    {
        return index >= 0 && index < paragraphs.count() ? *paragraphs[index] : emptyParagraph;
    }

    // ---- settings (equal values, and values that are not finite, change nothing) ----

    // The five faces of font: style i, or the regular style where style i is missing. Null fails
    // with NoFontObject and keeps the faces.
    CError* setFontObject(const CFontObject* font);
    void setTextWrapped(bool wrapped);
    // Extra height per line in layout units; re-stacks only.
    void setLineHeightModifier(double modifier);
    // Gap above every paragraph but the first in layout units; re-stacks only.
    void setParagraphSpacing(double spacing);
    void setAlignment(std::int32_t value);
    void setAlignmentV(std::int32_t value);
    void setWidth(double value);
    // Re-tokenizes only while the text is centred vertically.
    void setHeight(double value);
    // isSeparatorRowHigh; re-tokenizes when it changes.
    void setSeparatorRowHigh(bool value);
    // Stores the owner's inner borders and requests re-tokenizing when one changed; true then.
    bool setInsets(double left, double right, double top, double bottom);
    // Marks every paragraph for tokenizing (after the insets were written directly).
    void requestRetokenize() noexcept { isRetokenizePending = true; }

    // ---- layout ----

    // Brings metrics, lines and positions up to date; cheap when nothing is pending.
    void updateLayout();
    // updateLayout, then the widest line's width and the stacked height.
    void getTextSize(double& outWidth, double& outHeight);
    // updateLayout, then the height of a line of plain text, px: the regular face's height at the
    // window scale with the line-height modifier, in whole pixels as the lines are stacked.
    double plainLineHeight();
    // Appends the debug description of the layout (after an updateLayout) to list; nothing
    // without a regular face.
    void dumpLayout(CStringList& list);
    // True while a layout would do work.
    bool hasPendingWork() const noexcept
    {
        return isRetokenizePending || isRelayoutPending || !pendingParagraphs.isEmpty();
    }
    // updateLayout, then the line at y (a line index key, view px): with one line, that line when y
    // is above its key + height; otherwise the line whose band [key, key + height) holds y (y >= 0),
    // the list separator's lines only when includeSeparators is set. Null when none.
    CTextLine* lineAtY(bool includeSeparators, double y);
    // The line index node with the greatest key not above y; the first node when every key is
    // above y; null for an empty index.
    CMap<double, CTextLine*>::Node* lineNodeAtOrBefore(double y) const;

    // Times any paragraph was tokenized since the wrapper was made (diagnostics).
    std::uint32_t tokenizeTotal() const noexcept { return m_tokenizeTotal; }

    // ---- editing (UI thread). Positions hold the line index key of their line; x and y of the
    // pointer operations are view pixels (a vertically centred text is shifted back first) ----

    // Most undo steps kept; the oldest goes first.
    static constexpr std::int32_t kMaxUndoSnapshots = 100;
    // Most characters of the clipboard text that one paste takes.
    static constexpr std::int32_t kMaxPasteLength = 65536;

    // The line a position lies on (found again by its key), or null (also for the sentinels).
    CTextLine* lineOf(const CTextPosition& position);
    // lineAtY for a pointer y in view pixels.
    CTextLine* lineAtPointer(bool includeSeparators, double y);
    bool isUnavailableAt(double y);
    static bool isSamePosition(const CTextPosition& a, const CTextPosition& b) noexcept;
    // Moves (paragraph, charIndex) across paragraph boundaries (each counts as one character) until
    // it lies inside a paragraph; clamps at the start of the first and the end of the last.
    void normalizePosition(std::int32_t& paragraphIndex, std::int32_t& charIndex) const;
    // Characters from position to the next word boundary in direction (+1 or -1), signed.
    std::int32_t wordDistance(const CTextPosition& position, std::int32_t direction);
    // The line n lines after (n < 0: before) line, stopping at the first or the last.
    static CTextLine* stepLines(CTextLine* line, std::int32_t n) noexcept;
    // The position nearest x on line (no line: the no-line position).
    CTextPosition positionAtX(const CTextLine* line, double x) const;

    void setPositionAtX(const CTextLine* line, CTextPosition& position, bool redraw, bool setPreferredX, double x);
    void setPositionAtChar(std::int32_t paragraphIndex, std::int32_t charIndex, CTextPosition& position,
                           bool redraw, bool setPreferredX, bool snapBack);
    // The cursor again from its paragraph and character after the layout changed.
    void refreshCursor();

    void collapseSelection(bool redraw);
    void extendSelectionTo(const CTextPosition& position);
    void selectAll(bool moveCursor);
    void updateSelectionRects();
    // Selects paragraph index (an unavailable one keeps the current selection); true on a change.
    bool selectParagraph(std::int32_t index);
    void selectParagraphAt(double x, double y);

    void beginEditing(bool selectAllText, bool sticky);
    void endEditing();
    // One tick of the cursor timer.
    void blinkCursor();

    // One key in framework key codes; finished asks the caller to end editing.
    void handleKey(std::int32_t key, bool isCtrl, bool isShift, bool& finished);
    void mousePressAt(bool isDoubleClick, double x, double y);
    void mouseMoveAt(bool isDragging, double x, double y);

    void insertChar(char32_t code, bool advance);
    // Inserts as much of text as the length limit leaves room for.
    void insertText(const CString& text, bool advance);
    void splitParagraph();
    void deleteRange(std::int32_t p1, std::int32_t c1, std::int32_t p2, std::int32_t c2, std::int32_t& outParagraph,
                     std::int32_t& outChar);
    void deleteChars(CTextPosition& position, std::int32_t n);
    void deleteSelection(bool saveUndo);
    void saveUndoSnapshot();
    void restoreUndoSnapshot();
    void undo();
    void redo();
    void copyToClipboard();
    void pasteFromClipboard();
    // The accepted characters: those of text in 1 to 0xDFFF; an empty text accepts every one.
    void setAcceptChars(const CString& text);
    bool acceptsChar(std::int32_t code) const noexcept;
    void redrawParagraph(std::int32_t index);
    // Redraws the paragraphs from index to the last as one rectangle.
    void redrawParagraphsFrom(std::int32_t index);

    // ---- state: read by the view and the editing half; write through the operations above,
    // except where a line says otherwise ----

    double insetLeft = 0.0; // owner's inner borders; left and right narrow the wrapping width
    double insetRight = 0.0;
    double insetTop = 0.0; // top and bottom are stored only
    double insetBottom = 0.0;
    CMap<double, CTextLine*> lineIndex;  // stacking position of every line (before centring)
    std::int32_t maxParagraphLength = 0; // most characters of a display text; <= 0 no limit (set by the view)
    CTextWrapperOwner* owner = nullptr;
    std::int32_t markedParagraph = -1;
    CString markerPrefix; // in front of the marked paragraph (set by the view)
    double availableHeight = 0.0;
    CTextParagraph emptyParagraph; // returned for every index outside the list
    const CFont* faces[kFaceCount] = {};
    bool isRelayoutPending = false;
    bool allowNoParagraphs = false; // an empty list is laid out as is (set by the view)
    bool isPassword = false;        // every character shown as "*", never copied (set by the view)
    bool isTextWrapped = false;
    // A separator takes a plain line's height with its rule in the middle, instead of its rule's
    // own height, so that every row of a list is equally high (set by a view that shows whole
    // rows; the setter re-tokenizes).
    bool isSeparatorRowHigh = false;
    double lineHeightModifier = 0.0;
    double ascent = 0.0; // metrics of the regular face at the window scale
    double descent = 0.0;
    double fontHeight = 0.0;
    bool isRetokenizePending = false;
    double paragraphSpacing = 0.0;
    CObjArray<CTextParagraph> paragraphs;
    std::int32_t alignment = kAlignCentre;
    std::int32_t alignmentV = kAlignVTop;
    double textHeight = 0.0;
    double textWidth = 0.0;
    CArray<std::int32_t> pendingParagraphs; // queued in call order, repeats allowed
    double width = 0.0;
    std::int32_t hoverParagraph = -1;    // kept by the editing half
    std::int32_t selectedParagraph = -1; // kept by the editing half
    // Editing state (the cursor and the selection highlight), kept by the editing half.
    CTextPosition cursor;
    std::uint8_t cursorVisible = 0;   // cursor shown in the current blink phase
    CRectD selectionRects[3] = {};    // view px: part of the first line, the lines between, part of the last
    double alignOffsetY = 0.0;        // how far vertical centring moved the lines down, px
    CTextPosition selAnchor;          // fixed end of the selection
    CTextPosition selEnd;             // moving end; no selection while it equals selAnchor
    std::uint8_t skipNextBlink = 0;   // the next blink tick leaves the cursor shown
    std::uint8_t isCancelled = 0;     // Escape ended the editing
    std::uint8_t selectAllSticky = 0; // the whole text stays selected through the first click
    std::uint8_t allowLineFeed = 1;       // Ctrl+Return and a pasted "[BR]" insert a line feed
    std::uint8_t allowParagraphSplit = 1; // Return and pasted lines make new paragraphs
    std::uint8_t isParagraphHoverable = 0;
    std::uint8_t isParagraphSelectable = 0;
    std::uint8_t isReadOnly = 0;
    CArray<std::int32_t> acceptChars; // ascending, no repeats; empty accepts every character
    CObjArray<CTextUndoSnapshot> undoSnapshots;
    std::int32_t undoPos = -1; // snapshot the next undo restores

private:
    // Rebuilds the lines of paragraph index (outside the list: nothing).
    void tokenizeParagraph(std::int32_t index);
    // Stacks every line, rebuilds the y index and centres vertically.
    void restack(double scale);
    // Gives each line of the paragraphs from index on its paragraph's index.
    void renumberFrom(std::int32_t index) noexcept;
    double windowScale() const;
    void queueParagraph(std::int32_t index, bool unlessQueued);
    // Editing helpers.
    std::int32_t paragraphOf(const CTextPosition& position);
    void redrawRect(const CRectD& rect);
    void redrawCursorRect(const CTextPosition& position);
    void redrawSelectionRects();
    CRectD paragraphRect(std::int32_t index) const;
    // Stores text in paragraph index between two redraws of its rectangle; true when it changed.
    bool storeParagraphText(std::int32_t index, const CString& text);
    // A text change: after an undo or redo it drops the states that redo would have restored.
    void noteTextChange();
    // Appends a snapshot of the current state and drops the oldest beyond the limit.
    void appendSnapshot();
    void fillSnapshot(CTextUndoSnapshot& snapshot);
    // Pastes two or more clipboard lines (cleaned up, changed here) as paragraphs at the cursor.
    void insertLines(CStringList& lines);

    bool m_isShowingSnapshot = false; // the text is the snapshot after undoPos (set by undo and redo)

    CArray<CTextChar> m_lineChars; // records of the line being made, reused across lines
    std::uint32_t m_tokenizeTotal = 0;
};

} // namespace kep
