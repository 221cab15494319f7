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
    // Stores the owner's inner borders and requests re-tokenizing when one changed; true then.
    bool setInsets(double left, double right, double top, double bottom);
    // Marks every paragraph for tokenizing (after the insets were written directly).
    void requestRetokenize() noexcept { isRetokenizePending = true; }

    // ---- layout ----

    // Brings metrics, lines and positions up to date; cheap when nothing is pending.
    void updateLayout();
    // updateLayout, then the widest line's width and the stacked height.
    void getTextSize(double& outWidth, double& outHeight);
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
    bool isPassword = false;        // every character shown as "*" (set by the view)
    bool isTextWrapped = false;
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

private:
    // Rebuilds the lines of paragraph index (outside the list: nothing).
    void tokenizeParagraph(std::int32_t index);
    // Stacks every line, rebuilds the y index and centres vertically.
    void restack(double scale);
    // Gives each line of the paragraphs from index on its paragraph's index.
    void renumberFrom(std::int32_t index) noexcept;
    double windowScale() const;
    void queueParagraph(std::int32_t index, bool unlessQueued);

    CArray<CTextChar> m_lineChars; // records of the line being made, reused across lines
    std::uint32_t m_tokenizeTotal = 0;
};

} // namespace kep
