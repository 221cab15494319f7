// The editing half of CTextWrapper: cursor and selection as positions in the laid-out text, moves,
// editing keys, insertion and deletion under the length limit and the accepted characters, undo
// snapshots, the clipboard, mouse placement and paragraph hover and selection.
//
// Positions keep the line index key of their line (the stacking position), so a position finds its
// line again after a re-stack; the pointer operations take view pixels and shift a vertically
// centred text back by alignOffsetY before looking a line up. Every change asks the owner to draw
// the affected rectangles again (old place first, then new place).

#include "Core/RelativeTolerance.h"
#include "UI/CTextWrapper.h"

#include "Core/CClipboard.h"
#include "UI/KeyCode.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {

constexpr double kNoLine = CTextPosition::kNoLine;
constexpr char32_t kLineFeed = 10;
constexpr char32_t kSpace = 32;

// Far right of any line: the position after its last glyph.
constexpr double kLineEndX = 9999.0;

// Stands for a cursor that is on no line: lineOf gives null for it, so redraws and selection
// rectangles built from it stay empty.
CTextPosition noLinePosition() noexcept
{
    CTextPosition p;
    p.lineY = kNoLine;
    return p;
}

// The characters from to to - 1 of text (clamped to the text).
CString part(const CString& text, std::int32_t from, std::int32_t to)
{
    // The order matters: to is clamped against the already clamped from, so a reversed or
    // out-of-range request yields an empty string and never a negative length.
    from = std::clamp(from, 0, text.length());
    to = std::clamp(to, from, text.length());
    return CString::initSubstring(text, from, to - from);
}

} // namespace

// ---- queries ------------------------------------------------------------------------------------

CTextLine* CTextWrapper::lineOf(const CTextPosition& position)
{
    // Keys are never negative; the no-line and not-editing marks must not hit a single line.
    if (!(position.lineY >= 0.0)) {
        // The condition is written as a negated comparison so that a NaN key is refused along with
        // the negative marks.
        return nullptr;
    }
    return lineAtY(true, position.lineY);
}

CTextLine* CTextWrapper::lineAtPointer(bool includeSeparators, double y)
{
    // The layout has to be current before the subtraction, because both the offset and the line
    // lookup depend on it. With an offset of 30, a pointer at 45 looks up 15 in the text.
    updateLayout();
    return lineAtY(includeSeparators, y - alignOffsetY);
}

// Returns -1 when the position is on no line. Callers use this as their test for "there is nothing
// to edit here", so it must stay negative.
std::int32_t CTextWrapper::paragraphOf(const CTextPosition& position)
{
    const CTextLine* line = lineOf(position);
    return line != nullptr ? line->paragraphIndex : -1;
}

bool CTextWrapper::isUnavailableAt(double y)
{
    // Separators are left out of the lookup, and a point that hits no line counts as unavailable
    // too.
    const CTextLine* line = lineAtPointer(false, y);
    return line == nullptr || paragraph(line->paragraphIndex).isUnavailable;
}

bool CTextWrapper::isSamePosition(const CTextPosition& a, const CTextPosition& b) noexcept
{
    // The coordinates are compared with a tolerance because x is a sum of glyph advances.
    // preferredX is ignored on purpose of the comparison: two positions with different remembered
    // columns still make an empty selection.
    return nearlyEqual(a.lineY, b.lineY) && a.charIndex == b.charIndex && nearlyEqual(a.x, b.x);
}

// Brings any paragraph and character pair into range by carrying over paragraph ends, each break
// counting as one character. With "ab" and "cde", (0, 3) becomes (1, 0), and (1, -1) becomes (0,
// 2), the end of "ab". This is what lets Left, Right, Backspace and Delete cross paragraphs with
// plain addition.
void CTextWrapper::normalizePosition(std::int32_t& p, std::int32_t& c) const
{
    const std::int32_t last = paragraphs.count() - 1;
    if (last < 0) {
        // Without paragraphs there is nothing to clamp to, and std::clamp with an upper bound of
        // -1 would break its precondition.
        p = 0;
        c = 0;
        return;
    }
    p = std::clamp(p, 0, last);
    for (;;) {
        if (c < 0) {
            if (p < 1) {
                c = 0;
                return;
            }
            --p;
            // The extra 1 is the break itself, so that -1 lands on the end of the previous
            // paragraph and not before its last character.
            c += paragraph(p).text.length() + 1;
            continue;
        }
        const std::int32_t length = paragraph(p).text.length();
        // An offset equal to the length is valid: it is the place after the last character.
        if (c <= length) {
            return;
        }
        if (p >= last) {
            c = length;
            return;
        }
        c -= length + 1;
        ++p;
    }
}

// Gives the signed number of characters from the position to the next word boundary, counting
// paragraph breaks as one. It only measures: the key handler adds the result to the cursor offset
// to move, or passes it to deleteChars.
std::int32_t CTextWrapper::wordDistance(const CTextPosition& position, std::int32_t d)
{
    std::int32_t p = paragraphOf(position);
    if (d == 0 || p < 0) {
        return 0;
    }
    d = d < 0 ? -1 : 1;
    // Going back starts one character further, so that a space directly before the cursor is
    // passed over and does not stop the search at once.
    std::int32_t c = d < 0 ? position.charIndex - 1 : position.charIndex;
    std::int32_t s = 0;
    for (;;) {
        c += d;
        normalizePosition(p, c);
        // The count follows the steps taken, not c, because normalizePosition rewrites c whenever
        // a paragraph end is crossed.
        s += d;
        const CString& text = paragraph(p).text;
        if (d < 0 && c <= 0) {
            // The search reads one character ahead of the count. In "ab" from offset 2 it reaches
            // character 0 with s at -1, so one more step is needed to arrive at offset 0.
            return s - 1;
        }
        if (d > 0 && c >= text.length() - 1) {
            // The last character was reached but not yet passed. In "cd" from offset 0, s is 1 at
            // the "d", and 2 is the distance to the end.
            return s + 1;
        }
        // Going back from the next paragraph lands on the end of this one, past its last character.
        if (c < text.length() && text.charAt(c) == kSpace) {
            // Back, this is the place just after the space; forward, the place just before it. In
            // "ab cd", going back from 5 gives -2 (offset 3), and going forward from 0 gives 2
            // (offset 2).
            return s;
        }
    }
}

// Stops at the first or last line when there are fewer lines than asked for, so a page move near
// an edge ends on the edge line. A null line stays null.
CTextLine* CTextWrapper::stepLines(CTextLine* line, std::int32_t n) noexcept
{
    for (; line != nullptr && n > 0 && line->next != nullptr; --n) {
        line = line->next;
    }
    for (; line != nullptr && n < 0 && line->prev != nullptr; ++n) {
        line = line->prev;
    }
    return line;
}

// Finds the gap between glyphs nearest to x. The middle of a glyph decides: with glyphs 10 wide
// starting at 0, x = 4 gives the place before the first one and x = 6 the place after it.
// preferredX is not filled in; the caller sets it.
CTextPosition CTextWrapper::positionAtX(const CTextLine* line, double x) const
{
    if (line == nullptr) {
        return noLinePosition();
    }
    const std::int32_t count = line->chars.count();
    std::int32_t i = 0;
    // Starting at the line's own x takes an indented or aligned line into account.
    double px = line->x;
    for (; i < count; ++i) {
        const CTextChar& glyph = line->chars[i];
        if (x < px + glyph.advance * 0.5) {
            break;
        }
        px += glyph.advance;
        // Here x is in the right half of the glyph, so the position is after it. Leaving before
        // spaceExtra is added keeps the cursor at the glyph's edge and not behind the widened gap.
        if (x < px) {
            ++i;
            break;
        }
        if (glyph.isSpace) {
            px += line->spaceExtra;
        }
    }
    // For an empty line this is -1, and the position falls back to the offset at which the line
    // starts.
    const std::int32_t k = std::min(i, count - 1);
    CTextPosition position;
    position.lineY = line->indexKey;
    if (k < 0) {
        position.charIndex = line->startOffset;
    } else if (i >= count) {
        // Past the last glyph there is no next one to take the offset from, so it is derived from
        // the last one. Offsets come from the glyphs, not from i, because glyph index and text
        // offset need not agree.
        position.charIndex = line->chars[k].textOffset + 1;
    } else {
        position.charIndex = line->chars[k].textOffset;
    }
    position.x = std::max(0.0, px);
    return position;
}

// ---- redraw requests ----------------------------------------------------------------------------

void CTextWrapper::redrawRect(const CRectD& rect)
{
    if (owner != nullptr) {
        owner->redrawTextRect(rect);
    }
}

void CTextWrapper::redrawCursorRect(const CTextPosition& position)
{
    // A position on no line asks for nothing, so callers may redraw a cursor without first
    // checking that there is one.
    if (const CTextLine* line = lineOf(position)) {
        redrawRect(CRectD{position.x, line->y, 2.0, line->height});
    }
}

void CTextWrapper::redrawSelectionRects()
{
    for (const CRectD& rect : selectionRects) {
        redrawRect(rect);
    }
}

CRectD CTextWrapper::paragraphRect(std::int32_t index) const
{
    const CTextParagraph& p = paragraph(index);
    // The rectangle reaches 4 beyond the text on the left and right and 1 below it, so that what
    // is drawn around a paragraph is refreshed with it.
    return CRectD{-4.0, p.y, width + 8.0, p.height + 1.0};
}

void CTextWrapper::redrawParagraph(std::int32_t index)
{
    redrawRect(paragraphRect(index));
}

void CTextWrapper::redrawParagraphsFrom(std::int32_t index)
{
    if (index < 0 || index >= paragraphs.count()) {
        return;
    }
    // One rectangle from the top of the given paragraph to the bottom of the last, for changes
    // that shift everything below. It reads the current layout, so it has to be requested once
    // before the change and once after the new layout.
    const CRectD first = paragraphRect(index);
    const CRectD last = paragraphRect(paragraphs.count() - 1);
    redrawRect(CRectD{first.x, first.y, first.width, last.y + last.height - first.y});
}

// ---- positions ----------------------------------------------------------------------------------

void CTextWrapper::setPositionAtX(const CTextLine* line, CTextPosition& position, bool redraw, bool setPreferredX,
                                  double x)
{
    if (redraw) {
        redrawCursorRect(position);
    }
    // positionAtX returns a fresh position, so the remembered column has to be read before the
    // assignment and put back after it.
    const double preferred = position.preferredX;
    position = positionAtX(line, x);
    position.preferredX = setPreferredX ? position.x : preferred;
    if (redraw) {
        redrawCursorRect(position);
    }
}

// Places a position at a character and works out its line and x from the glyphs. The pair may be
// out of range, since it is normalized first. p and c are copies, so a caller may pass fields of
// the very position being changed.
void CTextWrapper::setPositionAtChar(std::int32_t p, std::int32_t c, CTextPosition& position, bool redraw,
                                     bool setPreferredX, bool snapBack)
{
    if (redraw) {
        redrawCursorRect(position);
    }
    // The old cursor place is requested above, before this call, because a new layout can move the
    // line it was on.
    updateLayout();
    normalizePosition(p, c);
    // The end of the paragraph is a place of its own: snapping it back to the last glyph would
    // make Left from the start of the next paragraph skip a character.
    if (c >= paragraph(p).text.length()) {
        snapBack = false;
    }
    const CTextLine* kept = nullptr;
    double px = 0.0;
    bool matched = false;
    for (const CTextLine* line : paragraph(p).lines) {
        // Lines are in text order, so the search ends at the first line that starts after c. The
        // last line before it stays in kept and holds the position if no glyph matches.
        if (line->startOffset > c) {
            break;
        }
        kept = line;
        px = line->x;
        const std::int32_t count = line->chars.count();
        for (std::int32_t j = 0; j < count; ++j) {
            const CTextChar& glyph = line->chars[j];
            const bool match = snapBack ? (j == count - 1 || line->chars[j + 1].textOffset > c) : glyph.textOffset >= c;
            if (match) {
                // The offset is taken over from the glyph, since a character without a glyph has
                // no place of its own for the cursor.
                c = glyph.textOffset;
                matched = true;
                break;
            }
            // Must add up the same widths as positionAtX, or clicking and moving by keys would put
            // the cursor at different x for the same character.
            px += glyph.advance + (glyph.isSpace ? line->spaceExtra : 0.0);
        }
        if (matched) {
            break;
        }
    }
    // With c at the paragraph end no glyph matches, and px has run to the right edge of the last
    // line, which is where the cursor belongs.
    position.lineY = kept != nullptr ? kept->indexKey : kNoLine;
    position.charIndex = c;
    position.x = kept != nullptr ? px : 0.0;
    if (setPreferredX) {
        position.preferredX = position.x;
    }
    if (redraw) {
        redrawCursorRect(position);
    }
}

void CTextWrapper::refreshCursor()
{
    const std::int32_t p = paragraphOf(cursor);
    if (p < 0) {
        return;
    }
    // Running the cursor through its own character offset gives it a new key, x and remembered
    // column that fit the current layout.
    setPositionAtChar(p, cursor.charIndex, cursor, true, true, false);
}

// ---- selection ----------------------------------------------------------------------------------

void CTextWrapper::updateSelectionRects()
{
    // Cleared first, so that each early return below leaves no selection to draw.
    for (CRectD& rect : selectionRects) {
        rect = CRectD{};
    }
    const CTextLine* anchorLine = lineOf(selAnchor);
    const CTextLine* endLine = lineOf(selEnd);
    if (isReadOnly != 0 || anchorLine == nullptr || endLine == nullptr || isSamePosition(selAnchor, selEnd)) {
        return;
    }
    // The selection may have been made backwards. Paragraph and offset decide which end comes
    // first, and a and b are then the start and the end in reading order.
    const bool endIsLast = endLine->paragraphIndex > anchorLine->paragraphIndex ||
                           (endLine->paragraphIndex == anchorLine->paragraphIndex && selEnd.charIndex > selAnchor.charIndex);
    const CTextPosition& a = endIsLast ? selAnchor : selEnd;
    const CTextPosition& b = endIsLast ? selEnd : selAnchor;
    const CTextLine* la = endIsLast ? anchorLine : endLine;
    const CTextLine* lb = endIsLast ? endLine : anchorLine;
    if (la == lb) {
        // Over several lines the first rectangle runs to the right edge, the last one from the
        // left edge, and one block covers what lies between. On a single line one rectangle is
        // enough, 1 wider than the distance between the two ends.
        selectionRects[0] = CRectD{a.x, la->y, b.x - a.x + 1.0, la->height};
        return;
    }
    selectionRects[0] = CRectD{a.x, la->y, width - a.x, la->height};
    selectionRects[2] = CRectD{0.0, lb->y, b.x + 1.0, lb->height};
    // The space between the first and last line: with the first at y 0 and 20 high and the last at
    // y 60, the middle block starts at 20 and is 40 high. Neighbouring lines give 0, an empty
    // block.
    const double gap = lb->y - (la->y + la->height);
    if (gap >= 0.0) {
        selectionRects[1] = CRectD{0.0, la->y + la->height, width, gap};
    }
}

void CTextWrapper::collapseSelection(bool redraw)
{
    if (redraw) {
        // The old rectangles have to be requested before the ends change, because
        // updateSelectionRects overwrites them.
        redrawSelectionRects();
    }
    selAnchor = cursor;
    selEnd = cursor;
    updateSelectionRects();
    redrawSelectionRects();
}

void CTextWrapper::extendSelectionTo(const CTextPosition& position)
{
    redrawSelectionRects();
    // Only the moving end changes. The anchor stays where the last collapse put it, so repeated
    // calls grow or shrink the same selection.
    selEnd = position;
    updateSelectionRects();
    redrawSelectionRects();
}

void CTextWrapper::selectAll(bool moveCursor)
{
    if (moveCursor) {
        const CTextPosition end = positionAtX(lineAtY(false, 0.0), kLineEndX);
        if (!isSamePosition(end, cursor)) {
            redrawCursorRect(cursor);
            cursor = end;
            cursor.preferredX = end.x;
            redrawCursorRect(cursor);
            collapseSelection(true);
        }
    }
    redrawSelectionRects();
    // Neither end draws a cursor, so no cursor redraw is asked for here; the selection rectangles
    // are requested once both ends are set.
    setPositionAtChar(0, 0, selAnchor, false, false, false);
    const std::int32_t last = std::max(0, paragraphs.count() - 1);
    setPositionAtChar(last, paragraph(last).text.length(), selEnd, false, false, false);
    updateSelectionRects();
    redrawSelectionRects();
}

bool CTextWrapper::selectParagraph(std::int32_t index)
{
    // A paragraph beyond the list cannot be shown as selected; it is refused like an unavailable one.
    const auto refused = [this](std::int32_t i) {
        return i >= paragraphs.count() || paragraph(i).isUnavailable;
    };
    // A refused choice keeps the present selection if that is still allowed, and otherwise clears
    // it to -1.
    if (refused(index)) {
        index = refused(selectedParagraph) ? -1 : selectedParagraph;
    }
    if (index < 0) {
        index = -1;
    }
    if (isParagraphSelectable == 0 || index == selectedParagraph) {
        // The result tells whether the selection changed; choosing the same paragraph again
        // reports false and redraws nothing.
        return false;
    }
    redrawParagraph(selectedParagraph);
    selectedParagraph = index;
    redrawParagraph(selectedParagraph);
    return true;
}

void CTextWrapper::selectParagraphAt(double /*x*/, double y)
{
    if (const CTextLine* line = lineAtPointer(false, y)) {
        if (!paragraph(line->paragraphIndex).isUnavailable) {
            selectParagraph(line->paragraphIndex);
        }
    }
    // The sticky mark set by beginEditing survives mousePressAt and blocks dragging in
    // mouseMoveAt. It ends here, with one last select-all, and later clicks then place the cursor
    // normally.
    if (selectAllSticky != 0) {
        selectAllSticky = 0;
        selectAll(true);
    }
}

// ---- focus period -------------------------------------------------------------------------------

void CTextWrapper::beginEditing(bool selectAllText, bool sticky)
{
    cursorVisible = 1;
    // Keeps the cursor visible through the next blink tick, which would otherwise hide it right
    // after it appeared.
    skipNextBlink = 1;
    isCancelled = 0;
    redrawCursorRect(cursor);
    if (selectAllText && isReadOnly == 0) {
        selectAllSticky = sticky ? 1 : 0;
        selectAll(true);
    }
}

void CTextWrapper::endEditing()
{
    cursorVisible = 0;
    skipNextBlink = 0;
    // Has to come before the cursor is reset, since the rectangle to clear is found from the old
    // position.
    redrawCursorRect(cursor);
    cursor = CTextPosition{};
    collapseSelection(true);
}

void CTextWrapper::blinkCursor()
{
    if (skipNextBlink != 0) {
        skipNextBlink = 0;
    } else {
        cursorVisible = cursorVisible != 0 ? 0 : 1;
    }
    redrawCursorRect(cursor);
}

// ---- keys ---------------------------------------------------------------------------------------

void CTextWrapper::handleKey(std::int32_t key, bool isCtrl, bool isShift, bool& finished)
{
    // Each key shows the cursor at once and holds it through one blink tick, so it does not vanish
    // while someone types.
    cursorVisible = 1;
    skipNextBlink = 1;
    finished = false;
    if (key < 1 || isReadOnly != 0) {
        return;
    }
    // Codes up to kKeyLastChar are characters to insert, higher ones are commands. Only characters
    // are checked against the accepted set.
    const bool isChar = key <= kKeyLastChar;
    if (isChar && !acceptsChar(key)) {
        return;
    }
    CTextLine* line = lineOf(cursor);
    if (line == nullptr) {
        return;
    }
    // Undo and redo come before any change to the selection, because restoring a snapshot sets
    // both the cursor and the selection itself.
    if (key == kKeyUndo) {
        undo();
        return;
    }
    if (key == kKeyRedo) {
        redo();
        return;
    }
    // With nothing selected, the anchor is moved to the cursor, so that a following Shift move
    // starts its selection there.
    if (isSamePosition(selAnchor, selEnd)) {
        collapseSelection(true);
    }
    if (isChar) {
        if (static_cast<char32_t>(key) == kSpace) {
            // A snapshot before each space makes typing undoable word by word. It must precede the
            // deletion and the insertion to hold the old text.
            saveUndoSnapshot();
        }
        deleteSelection(false);
        insertChar(static_cast<char32_t>(key), true);
        collapseSelection(true);
        return;
    }

    bool isMove = false;
    switch (key) {
    case kKeyEscape:
        isCancelled = 1;
        finished = true;
        collapseSelection(true);
        break;
    case kKeyDelete:
    case kKeyBackspace: {
        saveUndoSnapshot();
        if (!isSamePosition(selAnchor, selEnd)) {
            deleteSelection(false);
        } else {
            const std::int32_t d = key == kKeyDelete ? 1 : -1;
            // At a paragraph start, Backspace passes offset -1, which deleteRange carries into the
            // previous paragraph, so the two are joined.
            deleteChars(cursor, isCtrl ? wordDistance(cursor, d) : d);
        }
        break;
    }
    case kKeyTab:
        // deleteSelection(true) saves a snapshot even when nothing is selected, so this call is
        // also what makes the insertion undoable.
        deleteSelection(true);
        insertText(CString("    "), true);
        collapseSelection(true);
        break;
    case kKeyReturn:
        // Ctrl+Return wants a line feed inside the paragraph, plain Return a new paragraph. If the
        // wanted one is not allowed, the key ends the editing instead.
        if (isCtrl ? allowLineFeed == 0 : allowParagraphSplit == 0) {
            finished = true;
        } else {
            deleteSelection(true);
            if (isCtrl) {
                insertChar(kLineFeed, true);
            } else {
                splitParagraph();
            }
        }
        collapseSelection(true);
        break;
    case kKeyHome:
    case kKeyEnd: {
        const bool home = key == kKeyHome;
        const CTextLine* target = line;
        // With Ctrl the target is the first or last line of the whole text, taken from the index,
        // which is ordered by position.
        if (isCtrl && !lineIndex.isEmpty()) {
            target = home ? lineIndex.first()->value : lineIndex.last()->value;
        }
        setPositionAtX(target, cursor, true, true, home ? 0.0 : width);
        isMove = true;
        break;
    }
    case kKeyPageUp:
    case kKeyPageDown:
    case kKeyUp:
    case kKeyDown: {
        const std::int32_t n = key == kKeyPageUp ? -10 : key == kKeyPageDown ? 10 : key == kKeyUp ? -1 : 1;
        // On the first line, moving up goes to the line start, and on the last line, moving down
        // goes to the line end; both set a new remembered column.
        if (n < 0 && line->prev == nullptr) {
            setPositionAtX(line, cursor, true, true, 0.0);
        } else if (n > 0 && line->next == nullptr) {
            setPositionAtX(line, cursor, true, true, width);
        } else {
            setPositionAtX(stepLines(line, n), cursor, true, false, cursor.preferredX);
        }
        isMove = true;
        break;
    }
    case kKeyLeft:
    case kKeyRight: {
        const std::int32_t d = key == kKeyLeft ? -1 : 1;
        const std::int32_t n = isCtrl ? wordDistance(cursor, d) : d;
        // The sum may be below 0 or past the paragraph end; setPositionAtChar carries it into the
        // neighbouring paragraph.
        setPositionAtChar(line->paragraphIndex, cursor.charIndex + n, cursor, true, true, n < 0);
        cursorVisible = 1;
        isMove = true;
        break;
    }
    case kKeySelectAll:
        selectAll(true);
        break;
    case kKeyCut:
    case kKeyCopy:
        if (isPassword) {
            break; // a cut that cannot copy would only lose the text
        }
        // The copy must come first, because deleteSelection removes both the text and the
        // selection that copyToClipboard reads.
        copyToClipboard();
        if (key == kKeyCut) {
            deleteSelection(true);
        }
        break;
    case kKeyPaste:
        deleteSelection(true);
        pasteFromClipboard();
        if (owner != nullptr) {
            owner->redrawWholeText();
        }
        break;
    default:
        break;
    }
    if (isMove) {
        // With Shift the anchor stays and the selection follows the cursor; without it, any
        // selection is dropped at the new place.
        if (isShift) {
            extendSelectionTo(cursor);
        } else {
            collapseSelection(true);
        }
    }
}

// ---- text changes -------------------------------------------------------------------------------

bool CTextWrapper::acceptsChar(std::int32_t code) const noexcept
{
    // An empty set means no restriction, not that nothing is accepted.
    if (acceptChars.isEmpty()) {
        return true;
    }
    return std::binary_search(acceptChars.begin(), acceptChars.end(), code);
}

// Keeps the codes sorted and free of duplicates, as the binary search in acceptsChar requires:
// "ba1b" is stored as 49, 97, 98. Codes that handleKey would not treat as characters are left out.
void CTextWrapper::setAcceptChars(const CString& text)
{
    acceptChars.clear();
    for (std::int32_t i = 0; i < text.length(); ++i) {
        const auto code = static_cast<std::int32_t>(text.charAt(i));
        if (code < 1 || code > kKeyLastChar) {
            continue;
        }
        const std::int32_t* at = std::lower_bound(acceptChars.begin(), acceptChars.end(), code);
        if (at == acceptChars.end() || *at != code) {
            acceptChars.insertAt(static_cast<std::int32_t>(at - acceptChars.begin()), code);
        }
    }
}

// Must be called on each change of the text after an undo. Example: with snapshots A and B and A
// shown, undoPos is -1; a change makes it 0 and cuts the list to A, so the next undo returns to A
// and B is gone.
void CTextWrapper::noteTextChange()
{
    if (!m_isShowingSnapshot) {
        return;
    }
    // The shown state was the snapshot after undoPos: it becomes the step the next undo returns
    // to, and the states after it can no longer be redone.
    m_isShowingSnapshot = false;
    ++undoPos;
    undoSnapshots.setCount(std::min(undoSnapshots.count(), undoPos + 1));
}

bool CTextWrapper::storeParagraphText(std::int32_t index, const CString& text)
{
    updateLayout();
    // Requested while the old layout still holds, so the old area is covered even if the paragraph
    // becomes smaller; the second request covers the new one.
    redrawParagraph(index);
    if (!updateParagraphText(index, text)) {
        return false;
    }
    noteTextChange();
    updateLayout();
    redrawParagraph(index);
    return true;
}

void CTextWrapper::insertChar(char32_t code, bool advance)
{
    CString one;
    one.appendChar(code);
    insertText(one, advance);
}

// Inserts as much of the text as the paragraph limit allows. With a limit of 10 and 8 characters
// present, a text of 5 is cut to its first 2. advance decides whether the cursor ends after the
// inserted part or stays before it.
void CTextWrapper::insertText(const CString& text, bool advance)
{
    const std::int32_t p = paragraphOf(cursor);
    if (p < 0 || text.isEmpty()) {
        return;
    }
    // A copy, because the head and tail are still being cut from it while the changed text is
    // built.
    const CString current = paragraph(p).text;
    const std::int32_t limit = maxParagraphLength > 0 ? maxParagraphLength : 999999999;
    const std::int32_t room = limit - current.length();
    if (room <= 0) {
        return;
    }
    const std::int32_t n = std::min(text.length(), room);
    const std::int32_t c = std::clamp(cursor.charIndex, 0, current.length());
    CString changed = part(current, 0, c);
    changed.append(n < text.length() ? CString::initSubstring(text, 0, n) : text);
    changed.append(part(current, c, current.length()));
    storeParagraphText(p, changed);
    setPositionAtChar(p, c + (advance ? n : 0), cursor, true, true, false);
}

void CTextWrapper::splitParagraph()
{
    const std::int32_t p = paragraphOf(cursor);
    if (p < 0) {
        return;
    }
    const CString current = paragraph(p).text;
    const std::int32_t c = std::clamp(cursor.charIndex, 0, current.length());
    redrawParagraph(p);
    // The empty paragraph goes in at p and pushes the old one to p + 1; then p receives the head
    // and p + 1 the tail. "abcd" split at 1 gives "a" and "bcd", with the cursor at the start of
    // "bcd".
    insertParagraph(p, CString());
    noteTextChange();
    updateParagraphText(p, part(current, 0, c));
    updateParagraphText(p + 1, part(current, c, current.length()));
    updateLayout();
    redrawParagraph(p);
    redrawParagraph(p + 1);
    setPositionAtChar(p + 1, 0, cursor, true, true, false);
}

// Deletes between two places given in either order and possibly out of range, and reports the
// earlier one, where the cursor belongs afterwards. From "abc" and "def", (0, 2) to (1, 1) leaves
// "abef" and reports (0, 2).
void CTextWrapper::deleteRange(std::int32_t p1, std::int32_t c1, std::int32_t p2, std::int32_t c2,
                               std::int32_t& outParagraph, std::int32_t& outChar)
{
    normalizePosition(p1, c1);
    normalizePosition(p2, c2);
    if (p2 < p1 || (p2 == p1 && c2 < c1)) {
        std::swap(p1, p2);
        std::swap(c1, c2);
    }
    // Set before the empty-range return, so the caller gets a normalized place even if nothing is
    // deleted.
    outParagraph = p1;
    outChar = c1;
    if (p1 == p2 && c1 == c2) {
        return;
    }
    // Built before any paragraph is removed, since the tail comes from the last one, which the
    // loop below deletes.
    CString merged = part(paragraph(p1).text, 0, c1);
    merged.append(part(paragraph(p2).text, c2, paragraph(p2).text.length()));
    updateLayout();
    redrawCursorRect(cursor);
    redrawParagraph(p1);
    // Runs from the back so that the indices still to be removed stay valid. Within a single
    // paragraph it does not run at all.
    for (std::int32_t i = p2; i > p1; --i) {
        redrawParagraph(i);
        removeParagraph(i);
        noteTextChange();
    }
    storeParagraphText(p1, merged);
}

void CTextWrapper::deleteChars(CTextPosition& position, std::int32_t n)
{
    const std::int32_t p = paragraphOf(position);
    if (n == 0 || p < 0) {
        return;
    }
    std::int32_t rp = p;
    std::int32_t rc = position.charIndex;
    // n may be negative or reach beyond the paragraph; deleteRange orders and normalizes both
    // ends.
    deleteRange(p, position.charIndex, p, position.charIndex + n, rp, rc);
    setPositionAtChar(rp, rc, position, true, true, false);
    collapseSelection(true);
}

void CTextWrapper::deleteSelection(bool saveUndo)
{
    if (saveUndo) {
        saveUndoSnapshot();
    }
    redrawSelectionRects();
    const std::int32_t pa = paragraphOf(selAnchor);
    const std::int32_t pe = paragraphOf(selEnd);
    if (pa >= 0 && pe >= 0 && !isSamePosition(selAnchor, selEnd)) {
        std::int32_t p = pa;
        std::int32_t c = selAnchor.charIndex;
        deleteRange(pa, selAnchor.charIndex, pe, selEnd.charIndex, p, c);
        setPositionAtChar(p, c, cursor, true, true, false);
    }
    // Also done when nothing was selected, so after this call the selection is empty at the cursor
    // in every case.
    selAnchor = cursor;
    selEnd = cursor;
    updateSelectionRects();
    redrawSelectionRects();
}

// ---- undo ---------------------------------------------------------------------------------------

void CTextWrapper::fillSnapshot(CTextUndoSnapshot& snapshot)
{
    snapshot.cursor = cursor;
    snapshot.cursorLine = -1;
    if (const CTextLine* line = lineOf(cursor)) {
        std::int32_t n = 0;
        // The line is stored by its number in the stacking order, not by its key, because
        // restoring builds the paragraphs anew and the keys may differ.
        for (auto* node = lineIndex.first(); node != nullptr && node->value != line; node = lineIndex.next(node)) {
            ++n;
        }
        snapshot.cursorLine = n;
    }
    snapshot.texts.clear();
    for (const CTextParagraph* p : paragraphs) {
        snapshot.texts.add(p->rawText);
    }
}

// Saves the state before a change, so callers run it ahead of the edit. Everything after undoPos
// is cut off, which ends the chance to redo. If a snapshot is being shown, its own slot at undoPos
// + 1 is filled again.
void CTextWrapper::saveUndoSnapshot()
{
    updateLayout();
    m_isShowingSnapshot = false;
    ++undoPos;
    undoSnapshots.setCount(undoPos + 1);
    fillSnapshot(*undoSnapshots[undoPos]);
    if (undoSnapshots.count() > kMaxUndoSnapshots) {
        undoSnapshots.removeAt(0);
        // Removing the oldest snapshot shifts the others down by one, and undoPos has to follow to
        // keep naming the same one.
        --undoPos;
    }
}

void CTextWrapper::appendSnapshot()
{
    updateLayout();
    fillSnapshot(*undoSnapshots.addNew());
    if (undoSnapshots.count() > kMaxUndoSnapshots) {
        undoSnapshots.removeAt(0);
        --undoPos;
    }
}

void CTextWrapper::restoreUndoSnapshot()
{
    if (undoPos < 0 || undoPos >= undoSnapshots.count()) {
        return;
    }
    const CTextUndoSnapshot& snapshot = *undoSnapshots[undoPos];
    clearParagraphs();
    for (const CString* text : snapshot.texts) {
        addParagraph(*text);
    }
    updateLayout();
    cursor = snapshot.cursor;
    // Walks the new line index to the stored line number and takes that line's key, which replaces
    // the key the snapshot had kept.
    auto* node = lineIndex.first();
    for (std::int32_t n = snapshot.cursorLine; n > 0 && node != nullptr; --n) {
        node = lineIndex.next(node);
    }
    cursor.lineY = node != nullptr ? node->key : kNoLine;
    selAnchor = cursor;
    selEnd = cursor;
    updateSelectionRects();
    redrawSelectionRects();
    if (owner != nullptr) {
        owner->redrawWholeText();
    }
}

// undoPos names the snapshot the next undo returns to, and while a snapshot is shown it is the one
// at undoPos + 1. After saving A and typing to B, undo appends B, restores A at 0 and leaves
// undoPos at -1.
void CTextWrapper::undo()
{
    if (undoPos < 0 || undoPos >= undoSnapshots.count()) {
        return;
    }
    if (!m_isShowingSnapshot) {
        // Keep what is shown now, so that redo can come back to it.
        undoSnapshots.setCount(undoPos + 1);
        appendSnapshot();
        // At the snapshot limit the append may have pushed out the very snapshot to return to;
        // then there is nothing left to restore.
        if (undoPos < 0) {
            return;
        }
    }
    restoreUndoSnapshot();
    --undoPos;
    m_isShowingSnapshot = true;
}

void CTextWrapper::redo()
{
    if (!m_isShowingSnapshot || undoPos + 2 >= undoSnapshots.count()) {
        return;
    }
    // The shown snapshot is at undoPos + 1, so the next newer one is at + 2. After restoring it,
    // stepping back by one makes the shown state undoPos + 1 again.
    undoPos += 2;
    restoreUndoSnapshot();
    --undoPos;
}

// ---- clipboard ----------------------------------------------------------------------------------

void CTextWrapper::copyToClipboard()
{
    // Every client of the display can read the clipboard: a password never goes there.
    if (isPassword) {
        return;
    }
    std::int32_t p1 = paragraphOf(selAnchor);
    std::int32_t p2 = paragraphOf(selEnd);
    if (p1 < 0 || p2 < 0 || isSamePosition(selAnchor, selEnd)) {
        return;
    }
    std::int32_t c1 = selAnchor.charIndex;
    std::int32_t c2 = selEnd.charIndex;
    normalizePosition(p1, c1);
    normalizePosition(p2, c2);
    // Puts the ends in reading order for a selection made backwards; the loop below counts upwards
    // from p1.
    if (p2 < p1 || (p2 == p1 && c2 < c1)) {
        std::swap(p1, p2);
        std::swap(c1, c2);
    }
    CString text;
    if (p1 == p2) {
        text = part(paragraph(p1).text, c1, c2);
    } else {
        for (std::int32_t p = p1; p <= p2; ++p) {
            const CString& source = paragraph(p).text;
            CString piece = part(source, p == p1 ? c1 : 0, p == p2 ? c2 : source.length());
            // Across paragraphs, a line feed inside one is written as [BR], so that it can be told
            // from a paragraph break. "a", line feed, "b" followed by a paragraph "c" gives
            // "a[BR]b", a CR LF and "c"; pasteFromClipboard turns this back.
            piece.replaceAll("\n", "[BR]");
            text.append(piece);
            if (p < p2) {
                text.appendText("\r\n");
            }
        }
    }
    CClipboard::setText(text);
}

void CTextWrapper::pasteFromClipboard()
{
    CString text;
    CClipboard::getText(text);
    // Cut to the maximum before filtering and splitting, so the work below is bounded however much
    // the clipboard holds.
    if (text.length() > kMaxPasteLength) {
        text = CString::initSubstring(text, 0, kMaxPasteLength);
    }
    if (!acceptChars.isEmpty()) {
        CString kept;
        for (std::int32_t i = 0; i < text.length(); ++i) {
            const auto code = static_cast<std::int32_t>(text.charAt(i));
            // A line feed passes only if it is in the accepted set; otherwise the pasted lines run
            // together into one.
            if (code >= 1 && code <= kKeyLastChar && acceptsChar(code)) {
                kept.appendChar(static_cast<char32_t>(code));
            }
        }
        text = kept;
    }
    CStringList lines;
    text.split(lines, kLineFeed, true, true);
    for (CString* line : lines) {
        line->replaceAll("\r", "");
        // The mark becomes a line feed again where the text allows one, and a space otherwise, so
        // that the words do not run together.
        line->replaceAll("[BR]", allowLineFeed != 0 ? "\n" : " ");
    }
    if (lines.count() > 1 && allowParagraphSplit == 0) {
        // A text that stays one paragraph takes the pasted lines side by side, as a single-line
        // text field does: split, the later lines and the text after the cursor would fall out of
        // the one paragraph the edit reports.
        CString joined(*lines[0]);
        for (std::int32_t i = 1; i < lines.count(); ++i) {
            joined.appendText(" ");
            joined.append(*lines[i]);
        }
        insertText(joined, true);
    } else if (lines.count() == 1) {
        insertText(*lines[0], true);
    } else if (lines.count() > 1) {
        insertLines(lines);
    }
    collapseSelection(true);
}

void CTextWrapper::insertLines(CStringList& lines)
{
    // The same text as inserting each line and splitting the paragraph after it, made in one
    // change with one layout: line by line, a long paste would re-stack the whole text per line.
    const std::int32_t p = paragraphOf(cursor);
    if (p < 0) {
        return;
    }
    updateLayout();
    const CString current = paragraph(p).text;
    const std::int32_t c = std::clamp(cursor.charIndex, 0, current.length());
    const CString tail = part(current, c, current.length());
    const std::int32_t limit = maxParagraphLength > 0 ? maxParagraphLength : 999999999;
    // Each line goes into a paragraph that holds the old text (the first) or the tail (the rest).
    const auto fit = [limit](CString& line, std::int32_t held) {
        const std::int32_t room = std::max(limit - held, 0);
        if (line.length() > room) {
            line = CString::initSubstring(line, 0, room);
        }
    };
    // The first line is measured against the whole old paragraph, later ones against the tail
    // only. With a limit of 10, 8 characters present and a tail of 2, the first line may have 2
    // characters and each later one 8.
    fit(*lines[0], current.length());
    for (std::int32_t i = 1; i < lines.count(); ++i) {
        fit(*lines[i], tail.length());
    }
    const std::int32_t lastIndex = lines.count() - 1;
    // Measured before the tail is appended, so the cursor ends between the pasted text and the old
    // tail.
    const std::int32_t cursorChar = lines[lastIndex]->length();
    lines[lastIndex]->append(tail);
    CString first = part(current, 0, c);
    first.append(*lines[0]);

    redrawParagraphsFrom(p);
    // The first line is already part of first, so it leaves the list, and the rest become
    // paragraphs of their own. lastIndex was taken before this and still counts from p.
    lines.removeAt(0);
    updateParagraphText(p, first);
    insertParagraphs(p + 1, lines);
    noteTextChange();
    updateLayout();
    redrawParagraphsFrom(p);
    setPositionAtChar(p + lastIndex, cursorChar, cursor, true, true, false);
}

// ---- mouse --------------------------------------------------------------------------------------

void CTextWrapper::mousePressAt(bool isDoubleClick, double x, double y)
{
    // A press on no line or on an unavailable paragraph leaves the cursor and selection untouched.
    const CTextLine* line = lineAtPointer(false, y);
    if (line == nullptr || paragraph(line->paragraphIndex).isUnavailable) {
        return;
    }
    if (isReadOnly == 0) {
        if (isDoubleClick) {
            selectAll(true);
        } else {
            setPositionAtX(line, cursor, true, true, x);
            collapseSelection(true);
        }
    }
    // While the sticky mark is set, the press selects everything again, undoing the collapse made
    // by placing the cursor above.
    if (selectAllSticky != 0) {
        selectAll(true);
    }
}

void CTextWrapper::mouseMoveAt(bool isDragging, double x, double y)
{
    const CTextLine* line = lineAtPointer(false, y);
    if (isParagraphHoverable != 0) {
        // Beside the text nothing is hovered, but the line itself is kept, because a drag may go
        // on beyond the left or right edge.
        const CTextLine* hovered = x < 0.0 || x > width ? nullptr : line;
        std::int32_t hover = -1;
        if (hovered != nullptr && !paragraph(hovered->paragraphIndex).isUnavailable) {
            hover = hovered->paragraphIndex;
        }
        // Redraws only on a change of paragraph, the old one first, so moving the pointer within
        // one paragraph asks for nothing.
        if (hover != hoverParagraph) {
            redrawParagraph(hoverParagraph);
            hoverParagraph = hover;
            redrawParagraph(hoverParagraph);
        }
    }
    if (isDragging && selectAllSticky == 0) {
        const CTextPosition position = positionAtX(line, x);
        // Above or below the text there is no line, and the selection then keeps its last end.
        // Dragging moves only the selection end; the cursor stays where the press put it.
        if (!nearlyEqual(position.lineY, kNoLine)) {
            extendSelectionTo(position);
        }
    }
}

} // namespace kep
