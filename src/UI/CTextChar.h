#pragma once
// One placed character or inline image of a laid-out text line. The text view draws it at the
// line's x plus the advances before it (plus the line's spaceExtra after every space), and at the
// line's y plus shiftY plus the line's baselineShift.

#include "Other/CImage.h"

#include <cstdint>

namespace kep {

struct CTextChar {
    std::uint32_t colorIndex = 0;     // 0 text colour, 1 colour 1 ("C1"), 2 colour 2 ("C2", wins over "C1")
    CImage* image = nullptr;          // glyph of the character in its face, or the markup image
    std::int32_t colorNameIndex = -1; // index into the paragraph's colorNames, -1 for none
    double advance = 0.0;             // horizontal space taken, px; 0 for a rule
    bool hasNoColorName = true;       // false only for an image with a colour name
    bool isFontChar = true;           // a character of the text, not an image
    bool isRule = false;              // the line's rule flag when the record was made
    bool isSpace = false;             // the character is a space
    std::int32_t textOffset = 0;      // offset in the tokenized text (of the "[" for an image)
    double shiftY = 0.0;              // px from the top of the line, before the line's baselineShift
};

} // namespace kep
