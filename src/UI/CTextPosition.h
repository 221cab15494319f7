#pragma once
// A place in a laid-out text: the line it lies on (found again by its key in the wrapper's line
// index), the character of the paragraph text, and its x in view pixels.

#include <cstdint>

namespace kep {

struct CTextPosition {
    static constexpr double kNoLine = -1000.0;   // the position lies on no line
    static constexpr double kNotEditing = -1.0;  // stored when editing ends
    double lineY = kNotEditing;   // key of the line in the wrapper's line index
    std::int32_t charIndex = 0;   // 0: before the first character; the text length: after the last
    double x = 0.0;               // view px: left edge of the glyph that follows
    double preferredX = 0.0;      // column that vertical moves aim at
};

} // namespace kep
