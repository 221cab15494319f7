#pragma once
// One paragraph of a text wrapper: its text as given and as shown, and the lines it was laid out
// into.

#include "Core/CObjArray.h"
#include "Core/CString.h"
#include "UI/CTextLine.h"

#include <cstdint>

namespace kep {

struct CTextParagraph {
    CStringList colorNames;          // colour names of the paragraph's images, by first appearance
    double height = 0.0;             // sum of its lines' heights (the spacing above excluded), px
    bool isUnavailable = false;      // the text began with the marker "[N/A]"
    CObjArray<CTextLine> lines;      // lines made by the last tokenizing
    double y = 0.0;                  // top: the stacking position before the spacing above it
    CString text;                    // display text: without the marker, cut to the length limit
    CString rawText;                 // the text as set
    std::uint32_t tokenizeCount = 0; // times the paragraph was tokenized (diagnostics)
};

} // namespace kep
