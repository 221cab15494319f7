#pragma once
// One laid-out line of a paragraph. The tokenizer fills the glyphs and the horizontal layout;
// the wrapper's stacking fills y, height and the links between all lines of the text.

#include "Core/CArray.h"
#include "UI/CTextChar.h"

#include <cstdint>

namespace kep {

struct CTextLine {
    CArray<CTextChar, 1> chars;      // glyphs and images in order
    double height = 0.0;             // laid-out height, px (whole pixels)
    double naturalHeight = 0.0;      // max(ascent + descent, tallest image of the line), px
    CTextLine* next = nullptr;       // following line of the whole text, null after the last
    std::int32_t startOffset = 0;    // offset in the tokenized text where the line begins
    std::int32_t paragraphIndex = 0; // index of the line's paragraph
    CTextLine* prev = nullptr;       // preceding line of the whole text, null before the first
    double x = 0.0;                  // position of the first glyph by the alignment, px
    double y = 0.0;                  // top of the line after layout, px
    double indexKey = 0.0;           // key of the line in the wrapper's line index (stacking position), px
    double baselineShift = 0.0;      // vertical shift of the text when an image makes the line taller
    double width = 0.0;              // width of the content, px
    double spaceExtra = 0.0;         // extra width after every space of a justified line, px
};

} // namespace kep
