#pragma once
// The system clipboard's plain text, for edit boxes, readouts and the error window. Called from
// the editor's thread.

#include "Core/CString.h"

namespace kep {

class CClipboard {
public:
    CClipboard() = delete;

    // Replaces text by the clipboard's text; empty when the clipboard holds none.
    static void getText(CString& text);
    // Puts the text on the clipboard in place of what it held (as UTF-8, up to a zero character).
    static void setText(const CString& text);
};

} // namespace kep
