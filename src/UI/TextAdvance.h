#pragma once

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

} // namespace kep
