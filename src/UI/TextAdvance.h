#pragma once

#include "Other/CImageLayer.h"

#include <algorithm>
#include <cmath>

namespace kep {

// The whole-pixel advance the text layouts (CTextWrapper, CCaptionGlyphRun) give a font character
// that does not end its line: its glyph's advance at the window scale (advance x layer inverse
// scale x window scale, in pixels) rounded up, so that every character keeps at least the room its
// face gives it at every scale. Rounded down, the fraction came off the space after the glyph: the
// space of the body font (5.24 pixels at 1.5) became 4, and a word ran into the next.
// The tolerance keeps an advance that is whole but for rounding noise from growing by a pixel.
inline double characterAdvancePixels(double scaledAdvance) noexcept
{
    constexpr double kWholeTolerance = 1.0 / 1024.0;
    return std::ceil(scaledAdvance - kWholeTolerance);
}

// A hyphen, a dash or a minus sign, which the face sets close to the glyph after it.
inline bool isHyphenOrMinus(char32_t c) noexcept
{
    return c == U'-' || (c >= U'\u2010' && c <= U'\u2013') || c == U'\u2212';
}

// The advance of font character c, drawn from glyph layer at the window scale, that does not end
// its line (characterAdvancePixels). A hyphen or a minus advances at least one blank pixel past the
// pixels its glyph covers at that scale, so that the glyph after it never touches it: the face
// leaves less than a pixel there in places (the minus of "-48" touched the 4 at 1), and a glyph
// scaled from a 2x layer spreads its edge over about a pixel (at 1.5 "-11.5" shared a column).
inline double characterAdvancePixels(char32_t c, const CImageLayer& layer, double windowScale)
{
    const double advance = characterAdvancePixels(layer.advance * windowScale * layer.invScale);
    if (!isHyphenOrMinus(c)) {
        return advance;
    }
    const CScaledGeometry covered = layer.getScaledGeometry(windowScale);
    return std::max(advance, static_cast<double>(covered.x + covered.width) + 1.0);
}

} // namespace kep
