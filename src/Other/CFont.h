#pragma once
// A font: an image set whose image indexes are code points (one glyph image of one layer per
// character, its advance in the layer) and four metrics in layout units at window scale 1.
// Stored as a font file: int32 version 1, the image-set file, then ascent, descent, the spare
// metric and height as doubles.

#include "Other/CImageSet.h"

#include <cstdint>

namespace kep {

class CFont : public CImageSet {
public:
    // "font".
    std::uint32_t getTypeId() const override;
    // A font version other than 1 leaves the font as it was and succeeds (one log line).
    CError* read(CInputStream& stream) override;
    CError* write(COutputStream& stream) override;

    double ascent = 0.0;      // line height above the baseline
    double descent = 0.0;     // below the baseline; a line is ascent + descent high
    double spareMetric = 0.0; // stored and written back, not used
    double height = 0.0;      // glyph body height (superscript raise, inline image centring)
};

} // namespace kep
