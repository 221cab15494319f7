#pragma once
// List-item helpers shared by the text views and the caption glyph runs.

#include "Core/CString.h"

namespace kep {

// "[N/A]" in front of text, which makes its paragraph unavailable; an already marked item and the
// list separator item are returned unchanged.
CString markUnavailable(const CString& text);

} // namespace kep
