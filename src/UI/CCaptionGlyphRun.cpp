#include "UI/CCaptionGlyphRun.h"

#include "Core/CConsole.h"
#include "Core/RoundHalfAway.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "UI/CDynList.h"
#include "UI/CDynamicPalette.h"
#include "UI/CSector.h"
#include "UI/CTextWrapper.h"
#include "UI/CView.h"
#include "UI/CViewColorSet.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/TextAdvance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kep {

namespace {

constexpr std::int32_t kFallbackGlyph = 164;

// To 1/128 pixel, then to the whole pixel.
std::int32_t snap(double v) noexcept
{
    return roundToInt32(roundHalfAwayFromZero(v * 128.0) * 0.0078125);
}

CImageLayer* firstLayer(const CImage* image) noexcept
{
    return image != nullptr && !image->layers().isEmpty() ? image->layers()[0] : nullptr;
}

double drawnWidth(const CImageLayer& l, double scale) noexcept
{
    return (l.width + l.extraWidth) * scale * l.invScale;
}

double drawnHeight(const CImageLayer& l, double scale) noexcept
{
    return (l.height + l.extraHeight) * scale * l.invScale;
}

// The advance of a glyph: an image's drawn width rounded, character c's advance rounded up
// (characterAdvancePixels), except the text's last character, rounded to 1 / f pixel.
double advanceOf(char32_t c, const CImageLayer& l, bool isTag, bool isLast, double scale, double f)
{
    if (isTag) {
        return roundHalfAwayFromZero(drawnWidth(l, scale));
    }
    if (isLast) {
        return roundHalfAwayFromZero(scale * f * l.advance * l.invScale) / f;
    }
    return characterAdvancePixels(c, l, scale);
}

} // namespace

CString markUnavailable(const CString& text)
{
    if (!isListItemEnabled(text)) {
        return text;
    }
    CString marked(CTextWrapper::kUnavailableMarker);
    marked.append(text);
    return marked;
}

std::int32_t CCaptionGlyphRun::findChar(const CString& text, char32_t c, std::int32_t from)
{
    if (from < 0) {
        from = 0;
    }
    for (std::int32_t i = from; i < text.length(); ++i) {
        if (text.charAt(i) == c) {
            return i;
        }
    }
    return -1;
}

const CFont* CCaptionGlyphRun::face() const
{
    if (font == nullptr) {
        return nullptr;
    }
    if (const CFont* regular = font->font(CTextWrapper::kFaceRegular)) {
        return regular;
    }
    for (const CFont* f : font->fonts()) {
        if (f != nullptr) {
            return f;
        }
    }
    return nullptr;
}

void CCaptionGlyphRun::parseGlyph(const CFont* table, std::int32_t& pos, CImageLayer*& layer, CString& rangeName)
{
    layer = nullptr;
    rangeName = CString();
    const char32_t c = text.charAt(pos);
    if (c != U'[') {
        const std::int32_t count = table->images().count();
        if (c < static_cast<char32_t>(count)) {
            layer = firstLayer(table->images()[static_cast<std::int32_t>(c)]);
        }
        if (layer == nullptr && count > kFallbackGlyph) {
            layer = firstLayer(table->images()[kFallbackGlyph]);
        }
        return;
    }
    const bool isImageTag = pos + 4 < text.length() && text.charAt(pos + 1) == U'I' && text.charAt(pos + 2) == U'M' &&
                            text.charAt(pos + 3) == U'G' && text.charAt(pos + 4) == U'=';
    if (isImageTag) {
        const std::int32_t h = findChar(text, U'#', pos + 5);
        // The range's ':' counts only inside the tag: between '#' and the tag's first ']'.
        const std::int32_t e = h >= 0 ? findChar(text, U']', h + 1) : -1;
        if (h >= 0 && e >= 0) {
            const std::int32_t colon = findChar(text, U':', h + 1);
            const std::int32_t k = colon >= 0 && colon < e ? colon : -1;
            const CString setPath = CString::initSubstring(text, pos + 5, h - pos - 5);
            const std::int32_t glyphEnd = k >= 0 ? k : e;
            const CString glyph = CString::initSubstring(text, h + 1, glyphEnd - h - 1);
            rangeName = k >= 0 ? CString::initSubstring(text, k + 1, e - k - 1) : CString("Text");
            layer = firstLayer(CImageSetObject::findImage(setPath, glyph, true));
            pos = e;
            return;
        }
    }
    // Logged once per caption text: a preset name with brackets would otherwise log every repaint.
    if (!(m_reportedText == text)) {
        m_reportedText = text;
        const CString narrow = CString::initNarrowCopy(text);
        char line[1024];
        std::snprintf(line, sizeof line, "Errors in caption: %s", narrow.data8());
        consolePrint(line, true);
    }
    const std::int32_t close = findChar(text, U']', pos + 1);
    pos = close >= 0 ? close : text.length() - 1;
}

void CCaptionGlyphRun::measure(double& width, double& height, bool precise)
{
    width = 0.0;
    height = 0.0;
    const CFont* table = face();
    if (table == nullptr || text.isEmpty()) {
        return;
    }
    const double f = precise ? 1000.0 : 1.0;
    height = scale * table->ascent + scale * table->descent;
    const std::int32_t last = text.length() - 1;
    for (std::int32_t i = 0; i <= last; ++i) {
        const char32_t c = text.charAt(i);
        CImageLayer* layer = nullptr;
        CString range;
        parseGlyph(table, i, layer, range);
        if (layer == nullptr) {
            continue;
        }
        width += advanceOf(c, *layer, !range.isEmpty(), i == last, scale, f);
        if (!range.isEmpty()) {
            height = std::max(height, drawnHeight(*layer, scale));
        }
    }
}

void CCaptionGlyphRun::addPass(const CFont* table, const CColor* color, double dx, double dy)
{
    double x = originX + dx;
    if (alignH == 1) {
        x += availWidth - measuredWidth - rightSideGap * scale - rightInset;
    } else if (alignH == 0) {
        x += std::max(0.0, (availWidth - measuredWidth) * 0.5);
    }
    double v = originY;
    if (alignV == 1) {
        v += availHeight - measuredHeight;
    } else if (alignV == 0) {
        v += (availHeight - measuredHeight) * 0.5;
    }
    const double m1 = table->ascent * scale;
    const double m2 = table->descent * scale;
    const std::int32_t yt = snap(v + dy + m1 + (measuredHeight - m1 - m2) * 0.5);

    CViewColorSet* set = owner != nullptr ? owner->getColorSet() : nullptr;
    if (set != nullptr) {
        set->update(); // the palette comes with the set's first update
    }
    CDynamicPalette* palette = set != nullptr ? set->getPalette() : nullptr;
    const std::int32_t last = text.length() - 1;
    for (std::int32_t i = 0; i <= last; ++i) {
        const char32_t c = text.charAt(i);
        CImageLayer* layer = nullptr;
        CString range;
        parseGlyph(table, i, layer, range);
        if (layer == nullptr) {
            continue;
        }
        const bool isTag = !range.isEmpty();
        const CColor* glyphColor = color;
        if (glyphColor == nullptr) {
            if (isTag && !(range == "Text")) {
                glyphColor = palette != nullptr ? palette->findColor(range, 0.0) : nullptr;
            } else if (set != nullptr) {
                glyphColor = set->getColor(textColourIndex);
            }
        }
        CGlyphPlacement* placement = placements.add(CGlyphPlacement{});
        placement->x = snap(x);
        placement->y = isTag ? snap(originY + availHeight * 0.5 - drawnHeight(*layer, scale) * 0.5) : yt;
        const double advance = advanceOf(c, *layer, isTag, i == last, scale, 1.0);
        if (owner != nullptr) {
            owner->prepareLayerDraw(placement->draw, layer, const_cast<CColor*>(glyphColor), !isTag, false, 1.0);
        }
        x += advance;
    }
}

bool CCaptionGlyphRun::layout()
{
    const CFont* table = face();
    if (table == nullptr) {
        return false;
    }
    placements.clear();
    if (text.isEmpty()) {
        return true;
    }
    if (shadowColourIndex >= 0) {
        CViewColorSet* set = owner != nullptr ? owner->getColorSet() : nullptr;
        const CColor* shadow = set != nullptr ? set->getColor(shadowColourIndex) : nullptr;
        const double outline[4][2] = {{-1.0, 0.0}, {0.0, -1.0}, {1.0, 0.0}, {0.0, 1.0}};
        for (const auto& d : outline) {
            addPass(table, shadow, d[0], d[1]);
        }
        const auto n = roundToInt32(scale);
        for (std::int32_t k = 1; k <= n; ++k) {
            const double d = scale * 0.75 * k / n;
            addPass(table, shadow, d, d);
        }
    }
    addPass(table, nullptr, 0.0, 0.0);
    return true;
}

void CCaptionGlyphRun::draw(CSector* sector) const
{
    for (const CGlyphPlacement& p : placements) {
        if (p.draw != nullptr) {
            sector->target->drawLayer(*p.draw, p.x - sector->x, p.y - sector->y, sector->clipRect);
        }
    }
}

} // namespace kep
