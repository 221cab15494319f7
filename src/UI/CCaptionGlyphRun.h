#pragma once
// A single line of font characters and image tags ("[IMG=set#glyph:range]") placed as glyph
// images, optionally under a shadow of outline and diagonal passes: the renderer the caption
// control embeds. measure and layout run on the UI thread; draw runs on render workers and only
// reads the placements layout made. Also holds the list-item helper markUnavailable.

#include "Core/CArray.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CColor;
class CFont;
class CFontObject;
class CImageLayer;
class CLayerDraw;
class CView;
struct CSector;

// "[N/A]" in front of text, which makes its paragraph unavailable; an already marked item and the
// list separator item are returned unchanged.
CString markUnavailable(const CString& text);

// One placed glyph: the image origin in window pixels and its prepared layer.
struct CGlyphPlacement {
    std::int32_t x = 0;
    std::int32_t y = 0;
    CLayerDraw* draw = nullptr;
};

class CCaptionGlyphRun {
public:
    // The glyph at text position pos: the first layer of the character's font image (glyph 164
    // when the character has none, else null), or of an image tag's image, whose range name
    // ("Text" when the tag names none) goes to rangeName (empty for a character). For a tag pos
    // moves to its closing ']'; other bracket text is logged once per caption text and skipped.
    void parseGlyph(const CFont* table, std::int32_t& pos, CImageLayer*& layer, CString& rangeName);
    // Size of the text in pixels at scale; precise keeps the last character's advance to 1/1000 px.
    void measure(double& width, double& height, bool precise);
    // Appends the placements of one pass offset by (dx, dy); color null: each glyph's own colour.
    void addPass(const CFont* table, const CColor* color, double dx, double dy);
    // Rebuilds the placements (shadow passes first, then the text); false without a font.
    bool layout();
    // Draws the placements into the sector's bitmap. Render workers.
    void draw(CSector* sector) const;
    // Index of the first c at or after from; -1 when from is past the text or there is none.
    static std::int32_t findChar(const CString& text, char32_t c, std::int32_t from);

    std::int32_t textColourIndex = 0;
    std::int32_t shadowColourIndex = -1; // -1: no shadow
    const CFontObject* font = nullptr;
    double rightSideGap = 0.0; // points
    CString text;
    std::int32_t alignH = 0; // 1 right, 0 centre, -1 left
    std::int32_t alignV = 0; // 1 bottom, 0 centre, -1 top
    double measuredWidth = 0.0; // px, from measure
    double measuredHeight = 0.0;
    double originX = 0.0; // the owner's position and size, px
    double originY = 0.0;
    double availWidth = 0.0;
    double availHeight = 0.0;
    double rightInset = 0.0; // px
    double scale = 1.0;      // window scale
    CArray<CGlyphPlacement, 4> placements;
    CView* owner = nullptr;

private:
    // The face the run draws with: regular, else the first the font object has.
    const CFont* face() const;

    CString m_reportedText; // the caption text last reported as faulty
};

} // namespace kep
