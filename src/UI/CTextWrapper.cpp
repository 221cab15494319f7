#include "UI/CTextWrapper.h"

#include "Core/RelativeTolerance.h"
#include "Core/RoundHalfAway.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/TextAdvance.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {

constexpr const char* kCTextWrapperSourcePath = "UI/CTextWrapper";

// Two doubles closer than this share of their magnitudes count as equal.

// The ascent is taken a hair smaller than the font says, so that rounding up a line height made of
// ascent and descent does not add a pixel for a metric that is already whole.
constexpr double kAscentFactor = 0.9998;

// Shown for a character that the face has no glyph for, when the face has that many glyphs.
constexpr std::int32_t kWrapperFallbackGlyph = 164;

constexpr char32_t kNewline = 10;

// The dump's number format: x to two decimals, rounded half away from zero.
CString fixed2(double x)
{
    const double scaled = roundHalfAwayFromZero(x * 100.0);
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.0e18) {
        return CString(std::isnan(x) ? "nan" : (x < 0.0 ? "-inf" : "inf"));
    }
    return CString::initFixed(static_cast<std::int64_t>(scaled), 2);
}

// Whether characters from to to - 1 of s are exactly the text lit.
bool rangeEquals(const CString& s, std::int32_t from, std::int32_t to, const char* lit) noexcept
{
    std::int32_t i = from;
    for (; *lit != '\0'; ++lit, ++i) {
        if (i >= to || s.charAt(i) != static_cast<unsigned char>(*lit)) {
            return false;
        }
    }
    return i == to;
}

bool startsWithText(const CString& s, std::int32_t from, std::int32_t to, const char* lit) noexcept
{
    std::int32_t i = from;
    for (; *lit != '\0'; ++lit, ++i) {
        if (i >= to || s.charAt(i) != static_cast<unsigned char>(*lit)) {
            return false;
        }
    }
    return true;
}

std::int32_t indexOfName(const CStringList& list, const CString& name) noexcept
{
    for (std::int32_t i = 0; i < list.count(); ++i) {
        if (*list[i] == name) {
            return i;
        }
    }
    return -1;
}

// The style switches of the markup.
struct MarkupStyle {
    bool bold = false;
    bool italic = false;
    bool superscript = false;
    bool color1 = false;
    bool color2 = false;

    std::int32_t face() const noexcept
    {
        if (superscript) {
            return CTextWrapper::kFaceSuperscript;
        }
        if (bold) {
            return italic ? CTextWrapper::kFaceBoldItalic : CTextWrapper::kFaceBold;
        }
        return italic ? CTextWrapper::kFaceItalic : CTextWrapper::kFaceRegular;
    }
    std::uint32_t colorIndex() const noexcept { return color2 ? 2u : (color1 ? 1u : 0u); }

    // Switches the style the tag T[from, to) names; false when it names none.
    bool apply(const CString& t, std::int32_t from, std::int32_t to) noexcept
    {
        struct Switch {
            const char* tag;
            bool MarkupStyle::*flag;
            bool on;
        };
        static constexpr Switch kSwitches[] = {
            {"B", &MarkupStyle::bold, true},          {"/B", &MarkupStyle::bold, false},
            {"I", &MarkupStyle::italic, true},        {"/I", &MarkupStyle::italic, false},
            {"C1", &MarkupStyle::color1, true},       {"/C1", &MarkupStyle::color1, false},
            {"C2", &MarkupStyle::color2, true},       {"/C2", &MarkupStyle::color2, false},
            {"SUP", &MarkupStyle::superscript, true}, {"/SUP", &MarkupStyle::superscript, false},
        };
        for (const Switch& sw : kSwitches) {
            if (rangeEquals(t, from, to, sw.tag)) {
                this->*sw.flag = sw.on;
                return true;
            }
        }
        return false;
    }
};

// The glyph of c in face, the fallback glyph where it has none, or null; only glyphs with a layer.
CImage* glyphOf(const CFont* face, char32_t c) noexcept
{
    if (face == nullptr || c < 32) {
        return nullptr;
    }
    const std::int32_t count = face->images().count();
    CImage* glyph = c < static_cast<char32_t>(count) ? face->imageAt(static_cast<std::int32_t>(c)) : nullptr;
    if (glyph == nullptr && count > kWrapperFallbackGlyph) {
        glyph = face->imageAt(kWrapperFallbackGlyph);
    }
    return glyph != nullptr && glyph->layers().count() > 0 ? glyph : nullptr;
}

} // namespace

CTextWrapper::CTextWrapper(CTextWrapperOwner* ownerView) : owner(ownerView) {}

CTextWrapper::~CTextWrapper()
{
    lineIndex.clear();
    pendingParagraphs.clear();
    paragraphs.clear();
}

// ---- paragraphs ---------------------------------------------------------------------------------

std::int32_t CTextWrapper::addParagraph(const CString& text)
{
    paragraphs.addNew();
    const std::int32_t index = paragraphs.count() - 1;
    setParagraphText(index, text);
    return index;
}

void CTextWrapper::insertParagraph(std::int32_t index, const CString& text)
{
    if (index < 0 || index > paragraphs.count()) {
        return;
    }
    paragraphs.insertNew(index);
    setParagraphText(index, text);
    renumberFrom(index + 1);
    isRelayoutPending = true;
}

void CTextWrapper::insertParagraphs(std::int32_t index, const CStringList& texts)
{
    if (index < 0 || index > paragraphs.count() || texts.isEmpty()) {
        return;
    }
    paragraphs.insertNew(index, texts.count());
    for (std::int32_t i = 0; i < texts.count(); ++i) {
        setParagraphText(index + i, *texts[i]);
    }
    renumberFrom(index + texts.count());
    isRelayoutPending = true;
}

void CTextWrapper::removeParagraph(std::int32_t index)
{
    if (index < 0 || index >= paragraphs.count()) {
        return;
    }
    // The index would point into the destroyed lines until the next stacking rebuilds it.
    lineIndex.clear();
    paragraphs.removeAt(index);
    renumberFrom(index);
    isRelayoutPending = true;
}

void CTextWrapper::clearParagraphs()
{
    lineIndex.clear();
    paragraphs.clear();
    pendingParagraphs.clear();
    isRelayoutPending = true;
    isRetokenizePending = true;
}

void CTextWrapper::setParagraphText(std::int32_t index, const CString& text)
{
    if (index < 0 || index >= paragraphs.count()) {
        return;
    }
    CTextParagraph& para = *paragraphs[index];
    para.isUnavailable = false;
    para.text = text;
    para.rawText = text;
    if (text.length() >= 5 && rangeEquals(text, 0, 5, kUnavailableMarker)) {
        para.isUnavailable = true;
        para.text = CString::initSubstring(text, 5, -1);
    }
    if (maxParagraphLength > 0 && para.text.length() > maxParagraphLength) {
        para.text = CString::initSubstring(para.text, 0, maxParagraphLength);
    }
    queueParagraph(index, false);
}

bool CTextWrapper::updateParagraphText(std::int32_t index, const CString& text)
{
    if (index < 0 || index >= paragraphs.count() || text == paragraphs[index]->text) {
        return false;
    }
    setParagraphText(index, text);
    return true;
}

void CTextWrapper::setMarkedParagraph(std::int32_t index)
{
    if (index == markedParagraph) {
        return;
    }
    queueParagraph(markedParagraph, true);
    markedParagraph = index;
    queueParagraph(index, true);
    if (owner != nullptr) {
        owner->requestAreaUpdate();
    }
}

void CTextWrapper::queueParagraph(std::int32_t index, bool unlessQueued)
{
    if (unlessQueued) {
        for (std::int32_t queued : pendingParagraphs) {
            if (queued == index) {
                return;
            }
        }
    }
    pendingParagraphs.add(index);
}

void CTextWrapper::renumberFrom(std::int32_t index) noexcept
{
    for (std::int32_t i = index; i < paragraphs.count(); ++i) {
        for (CTextLine* line : paragraphs[i]->lines) {
            line->paragraphIndex = i;
        }
    }
}

// ---- settings -----------------------------------------------------------------------------------

CError* CTextWrapper::setFontObject(const CFontObject* font)
{
    if (font == nullptr) {
        return makeError(nullptr, kCTextWrapperSourcePath, __LINE__, emptyString,
                         "@kepstr_CTextWrapper_setFontObject_NoFontObject Font object is empty.");
    }
    for (std::int32_t i = 0; i < kFaceCount; ++i) {
        const CFont* face = font->font(i);
        if (face == nullptr) {
            face = font->font(CFontObject::kRegular);
        }
        if (face != faces[i]) {
            faces[i] = face;
            isRetokenizePending = true;
        }
    }
    return nullptr;
}

void CTextWrapper::setTextWrapped(bool wrapped)
{
    if (wrapped != isTextWrapped) {
        isTextWrapped = wrapped;
        isRetokenizePending = true;
    }
}

void CTextWrapper::setLineHeightModifier(double modifier)
{
    if (std::isfinite(modifier) && !nearlyEqual(modifier, lineHeightModifier)) {
        lineHeightModifier = modifier;
        isRelayoutPending = true;
    }
}

void CTextWrapper::setParagraphSpacing(double spacing)
{
    if (std::isfinite(spacing) && !nearlyEqual(spacing, paragraphSpacing)) {
        paragraphSpacing = spacing;
        isRelayoutPending = true;
    }
}

void CTextWrapper::setAlignment(std::int32_t value)
{
    if (value != alignment) {
        alignment = value;
        isRetokenizePending = true;
    }
}

void CTextWrapper::setAlignmentV(std::int32_t value)
{
    if (value != alignmentV) {
        alignmentV = value;
        isRetokenizePending = true;
    }
}

void CTextWrapper::setWidth(double value)
{
    if (std::isfinite(value) && !nearlyEqual(value, width)) {
        width = value;
        isRetokenizePending = true;
    }
}

void CTextWrapper::setHeight(double value)
{
    if (std::isfinite(value) && !nearlyEqual(value, availableHeight)) {
        availableHeight = value;
        if (alignmentV == kAlignVCentre) {
            isRetokenizePending = true;
        }
    }
}

void CTextWrapper::setSeparatorRowHigh(bool value)
{
    if (value != isSeparatorRowHigh) {
        isSeparatorRowHigh = value;
        requestRetokenize();
    }
}

bool CTextWrapper::setInsets(double left, double right, double top, double bottom)
{
    bool changed = false;
    const auto store = [&changed](double& field, double value) {
        if (std::isfinite(value) && !nearlyEqual(value, field)) {
            field = value;
            changed = true;
        }
    };
    store(insetLeft, left);
    store(insetRight, right);
    store(insetTop, top);
    store(insetBottom, bottom);
    if (changed) {
        requestRetokenize();
    }
    return changed;
}

// ---- layout -------------------------------------------------------------------------------------

double CTextWrapper::windowScale() const
{
    return owner != nullptr ? owner->getWindowScale() : 1.0;
}

void CTextWrapper::updateLayout()
{
    while (paragraphs.isEmpty() && !allowNoParagraphs) {
        addParagraph(CString());
    }
    const double s = windowScale();
    const CFont* regular = faces[kFaceRegular];
    if (isRetokenizePending && regular != nullptr) {
        isRetokenizePending = false;
        ascent = regular->ascent * s * kAscentFactor;
        descent = regular->descent * s;
        fontHeight = regular->height * s;
        // New metrics change the height of a text without lines too.
        isRelayoutPending = true;
        for (std::int32_t i = 0; i < paragraphs.count(); ++i) {
            tokenizeParagraph(i);
        }
    } else {
        // Tokenizing never queues, so the list stays as it is while it is walked.
        for (std::int32_t i = 0; i < pendingParagraphs.count(); ++i) {
            tokenizeParagraph(pendingParagraphs[i]);
        }
    }
    pendingParagraphs.clear();
    if (isRelayoutPending) {
        isRelayoutPending = false;
        restack(s);
    }
}

void CTextWrapper::restack(double s)
{
    lineIndex.clear();
    textWidth = 0.0;
    double y = 0.0;
    CTextLine* previous = nullptr;
    // The modifier is added in whole pixels, half above and half below the text.
    const double r = roundHalfAwayFromZero(lineHeightModifier * 0.5 * s);
    for (std::int32_t i = 0; i < paragraphs.count(); ++i) {
        CTextParagraph& para = *paragraphs[i];
        para.y = y;
        para.height = 0.0;
        if (i > 0) {
            y += paragraphSpacing * s;
        }
        for (CTextLine* line : para.lines) {
            line->prev = previous;
            const double m = 2.0 * r + line->naturalHeight;
            const double h = std::ceil(m);
            // Half of the rounding slack goes above the text.
            line->y = y + (h - m) * 0.5;
            line->height = h;
            if (previous != nullptr) {
                previous->next = line;
            }
            line->indexKey = y;
            lineIndex.findOrInsert(y)->value = line;
            y += h;
            para.height += h;
            textWidth = std::max(textWidth, line->width);
            previous = line;
        }
    }
    if (previous != nullptr) {
        previous->next = nullptr;
    }
    textHeight = previous != nullptr ? y : ascent + descent;
    alignOffsetY = 0.0;
    if (alignmentV == kAlignVCentre && !paragraphs.isEmpty()) {
        // The index keeps the stacking positions; lookups test the found line's own y and height.
        const double d = (availableHeight - textHeight) * 0.5;
        alignOffsetY = d;
        for (CTextParagraph* para : paragraphs) {
            para->y += d;
            for (CTextLine* line : para->lines) {
                line->y += d;
            }
        }
    }
}

void CTextWrapper::getTextSize(double& outWidth, double& outHeight)
{
    updateLayout();
    outWidth = textWidth;
    outHeight = textHeight;
}

double CTextWrapper::plainLineHeight()
{
    updateLayout();
    return 2.0 * roundHalfAwayFromZero(lineHeightModifier * 0.5 * windowScale()) + std::ceil(ascent + descent);
}

CMap<double, CTextLine*>::Node* CTextWrapper::lineNodeAtOrBefore(double y) const
{
    CMap<double, CTextLine*>::Node* after = lineIndex.firstAfter(y);
    CMap<double, CTextLine*>::Node* node = after != nullptr ? lineIndex.prev(after) : lineIndex.last();
    return node != nullptr ? node : lineIndex.first();
}

CTextLine* CTextWrapper::lineAtY(bool includeSeparators, double y)
{
    updateLayout();
    // Bands start at the lines' keys, not at their laid-out tops: a position keeps its line's key,
    // and the slack and the vertical centring must not make that key miss its own line.
    if (lineIndex.count() == 1) {
        const CMap<double, CTextLine*>::Node* only = lineIndex.first();
        return y < only->key + only->value->height ? only->value : nullptr;
    }
    if (!(y >= 0.0)) {
        return nullptr;
    }
    const CMap<double, CTextLine*>::Node* node = lineNodeAtOrBefore(y);
    if (node == nullptr || !(node->key <= y && y < node->key + node->value->height)) {
        return nullptr;
    }
    CTextLine* line = node->value;
    if (!includeSeparators && paragraph(line->paragraphIndex).rawText == kSeparatorText) {
        return nullptr;
    }
    return line;
}

void CTextWrapper::dumpLayout(CStringList& list)
{
    const CFont* regular = faces[kFaceRegular];
    if (regular == nullptr) {
        return;
    }
    const double s = windowScale();
    const double r = roundHalfAwayFromZero(lineHeightModifier * 0.5 * s);
    const auto add = [&list](const CString& line) { list.add(line); };
    add(CString::concat(CString("FontAscent "), fixed2(regular->ascent * s * kAscentFactor)));
    add(CString::concat(CString("FontDescent "), fixed2(regular->descent * s)));
    add(CString::concat(CString("FontHeight "), fixed2(regular->height * s)));
    CString modifier = CString::concat(CString("LineHeightModifier "), fixed2(2.0 * r));
    modifier.appendText(" (original ");
    modifier.append(fixed2(lineHeightModifier));
    modifier.appendText(", winscale ");
    modifier.append(fixed2(s));
    modifier.appendText(")");
    add(modifier);

    updateLayout();

    CString size = CString::concat(CString("TextSize "), fixed2(textWidth));
    size.appendText(" x ");
    size.append(fixed2(textHeight));
    add(size);
    add(CString::concat(CString("AvailableHeight "), fixed2(availableHeight)));
    add(CString::concat(CString("AlignOffsetY "),
                        fixed2(alignmentV != kAlignVCentre ? 0.0 : (availableHeight - textHeight) * 0.5)));
    for (std::int32_t i = 0; i < paragraphs.count(); ++i) {
        const CTextParagraph& para = *paragraphs[i];
        CString paraName("Paragraph[");
        paraName.append(CString::initInt(i));
        paraName.appendText("]");
        add(CString::concat(CString::initConcat(paraName, ".StartY "), fixed2(para.y)));
        for (std::int32_t j = 0; j < para.lines.count(); ++j) {
            const CTextLine& line = *para.lines[j];
            CString lineName = CString::initConcat(paraName, ".Line[");
            lineName.append(CString::initInt(j));
            lineName.appendText("]");
            add(CString::concat(CString::initConcat(lineName, ".StartY "), fixed2(line.y)));
            add(CString::concat(CString::initConcat(lineName, ".Height "), fixed2(line.height)));
            for (std::int32_t k = 0; k < line.chars.count(); ++k) {
                CString charName = CString::initConcat(lineName, ".Char[");
                charName.append(CString::initInt(k));
                charName.appendText("].ShiftY ");
                add(CString::concat(charName, fixed2(line.chars[k].shiftY)));
            }
        }
    }
}

// ---- markup -------------------------------------------------------------------------------------

void CTextWrapper::tokenizeParagraph(std::int32_t index)
{
    if (index < 0 || index >= paragraphs.count()) {
        return;
    }
    const double s = windowScale();
    CTextParagraph& para = *paragraphs[index];
    ++para.tokenizeCount;
    ++m_tokenizeTotal;
    para.colorNames.clear();
    para.lines.clear();
    isRelayoutPending = true;

    const double available = width - insetLeft - insetRight;
    if (isTextWrapped && available < 1.0) {
        return;
    }

    // The text as shown: masked for passwords, with the marker prefix readable in front.
    CString t;
    if (isPassword) {
        const std::int32_t n = para.text.length();
        t.setLength(n, false);
        std::fill_n(t.data8(), n, '*');
    } else {
        t = para.text;
    }
    if (index == markedParagraph) {
        t = CString::concat(markerPrefix, t);
    }
    const std::int32_t n = t.length();
    const double textLineHeight = ascent + descent;
    // The line-height modifier, half above the text (as the stacking adds it).
    const double r = roundHalfAwayFromZero(lineHeightModifier * 0.5 * s);
    // The baseline from the top of a plain text line.
    const double charTop = r + std::ceil(ascent + descent) - std::ceil(descent);

    const auto alignedX = [&](double lineWidth) {
        switch (alignment) {
        case kAlignLeft:
        case kAlignJustify:
            return insetLeft;
        case kAlignRight:
            return width - lineWidth - 2.0 * s - insetRight;
        default:
            return (width - lineWidth) * 0.5;
        }
    };

    if (n == 0) {
        CTextLine* line = para.lines.addNew();
        line->naturalHeight = textLineHeight;
        line->paragraphIndex = index;
        line->x = alignedX(0.0);
        return;
    }

    MarkupStyle style;
    double x = 0.0;
    double xAfter = 0.0; // x plus the pixel that a break after the last glyph keeps
    // The separator's line is exactly as high as its rule image, or a plain line's height.
    double lineHeight = rangeEquals(t, 0, n, kSeparatorText) && !isSeparatorRowHigh ? 0.0 : textLineHeight;
    double baseline = 0.0;
    bool rule = false;
    std::int32_t spaces = 0;
    std::int32_t lineStart = 0;
    m_lineChars.clear();
    // The state at the last space, where a wrapped line ends.
    std::int32_t savedOffset = 0;
    double savedX = 0.0;
    double savedHeight = textLineHeight;
    double savedBaseline = 0.0;
    // The first "]" at or after closeFrom is at closeAt (-1: none); re-reads after a break may
    // start before closeFrom again.
    std::int32_t closeFrom = n + 1;
    std::int32_t closeAt = -1;

    std::int32_t p = 0;
    while (p <= n) {
        char32_t c = p < n ? t.charAt(p) : kNewline;
        if (c == ' ') {
            ++spaces;
            savedOffset = p;
            savedX = xAfter;
            savedHeight = lineHeight;
            savedBaseline = baseline;
        }
        std::int32_t next = p + 1;
        CImage* glyph = nullptr; // the character's glyph, or the markup image
        bool isImage = false;
        bool isRuleImage = false;
        bool tagDone = false; // a tag that places nothing
        double a = 0.0;
        double imageHeight = 0.0;
        std::int32_t colorNameIndex = -1;

        if (c == '[') {
            if (p + 1 < closeFrom || (closeAt >= 0 && p + 1 > closeAt)) {
                closeFrom = p + 1;
                closeAt = -1;
                for (std::int32_t i = p + 1; i < n; ++i) {
                    if (t.charAt(i) == ']') {
                        closeAt = i;
                        break;
                    }
                }
            }
            const std::int32_t q = closeAt;
            if (q >= 0) {
                if (style.apply(t, p + 1, q)) {
                    next = q + 1;
                    tagDone = true;
                } else if (rangeEquals(t, p + 1, q, "BR")) {
                    next = q + 1;
                    c = kNewline;
                } else if (startsWithText(t, p + 1, q, "IMG=")) {
                    CStringList parts;
                    CString::initSubstring(t, p + 5, q - p - 5).split(parts, ':', true, true);
                    CStringList ref;
                    if (parts.count() > 0) {
                        parts[0]->split(ref, '#', true, true);
                    }
                    CImage* image = nullptr;
                    if (ref.count() > 0) {
                        image = CImageSetObject::findImage(*ref[0], ref.count() > 1 ? *ref[1] : emptyString, true);
                    }
                    if (image != nullptr) {
                        next = q + 1;
                        if (image->layers().count() == 0) {
                            tagDone = true; // an empty image takes no space
                        } else {
                            const CImageLayer& layer = *image->layers()[0];
                            if (parts.count() > 1) {
                                colorNameIndex = indexOfName(para.colorNames, *parts[1]);
                                if (colorNameIndex < 0) {
                                    para.colorNames.add(*parts[1]);
                                    colorNameIndex = para.colorNames.count() - 1;
                                }
                            }
                            imageHeight = (layer.y + layer.height) * s * layer.invScale;
                            isRuleImage = *ref[0] == "is.button" && ref.count() > 1 && *ref[1] == "HR";
                            isImage = true;
                            glyph = image;
                            a = (isRuleImage || rule) ? 0.0 : std::trunc((layer.x + layer.width) * s * layer.invScale);
                        }
                    }
                }
            }
        }

        if (glyph == nullptr && !tagDone && c != kNewline) {
            glyph = glyphOf(faces[style.face()], c);
            if (glyph != nullptr) {
                const CImageLayer& layer = *glyph->layers()[0];
                const bool lineEnds = p == n - 1 || (p + 1 < n && t.charAt(p + 1) == kNewline);
                a = lineEnds ? roundHalfAwayFromZero(layer.advance * s * layer.invScale)
                             : characterAdvancePixels(c, layer, s);
            }
        }

        bool closeLine = c == kNewline;
        bool wrapped = false;
        if (glyph != nullptr && isTextWrapped && x + a > available) {
            const std::int32_t k = m_lineChars.count();
            std::int32_t u = 0;
            if (c == ' ') {
                u = k;
            } else {
                for (std::int32_t i = k - 1; i >= 1; --i) {
                    if (m_lineChars[i].isSpace) {
                        u = i;
                        break;
                    }
                }
            }
            if (u != 0) {
                // Break at that space: what follows it is read again on the next line, with the
                // style switches as they are now.
                m_lineChars.setCount(u);
                --spaces;
                baseline = savedBaseline;
                lineHeight = savedHeight;
                x = xAfter = savedX;
                next = savedOffset + 1;
                closeLine = true;
                wrapped = true;
            }
        }

        if (closeLine) {
            CTextLine* line = para.lines.addNew();
            line->chars = m_lineChars;
            line->naturalHeight = lineHeight;
            line->startOffset = lineStart;
            line->paragraphIndex = index;
            line->baselineShift = baseline;
            line->width = x;
            if (!rule) {
                line->x = alignedX(x);
                if (alignment == kAlignJustify && wrapped && spaces > 0) {
                    line->spaceExtra = (available - x) / spaces;
                }
            }
            m_lineChars.clear();
            lineHeight = textLineHeight;
            baseline = 0.0;
            rule = false;
            spaces = 0;
            x = xAfter = 0.0;
            lineStart = next;
        } else if (glyph != nullptr) {
            CTextChar& rec = *m_lineChars.addNew();
            rec = CTextChar{};
            rec.image = glyph;
            rec.colorIndex = style.colorIndex();
            rec.advance = a;
            rec.textOffset = p;
            if (isImage) {
                // An image taller than the line makes the line as high as the image and moves the
                // text down to the image's middle; a rule sits at the top of its line.
                if (imageHeight > lineHeight) {
                    baseline = fontHeight * 0.5 + imageHeight * 0.5 - ascent;
                    lineHeight = imageHeight;
                }
                if (isRuleImage) {
                    baseline = 0.0;
                    rule = true;
                }
                rec.colorNameIndex = colorNameIndex;
                rec.hasNoColorName = colorNameIndex < 0;
                rec.isFontChar = false;
                const double ruleShift = isSeparatorRowHigh ? std::max(0.0, textLineHeight - imageHeight) * 0.5 : 0.0;
                rec.shiftY = rule ? r + ruleShift : r + textLineHeight * 0.5 - imageHeight * 0.5;
            } else {
                rec.shiftY = charTop + (style.superscript ? -0.5 * fontHeight : 0.0);
            }
            rec.isRule = rule;
            rec.isSpace = c == ' ';
            xAfter = x + a + 1.0;
            x += a;
        } else {
            // A tag or a character without a glyph between the last glyph and a space drops the
            // extra pixel of a break there.
            xAfter = x;
        }
        p = next;
    }
}

} // namespace kep
