#pragma once
// The description of one file panel, filled by the caller of CFileDialog::open and copied there.

#include "Core/CAttrMap.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

struct CFileDialogRequest {
    enum Mode : std::int32_t { kOpen = 0, kSave = 1, kChooseFolder = 2 };

    // 0 open file(s), 1 save a file, 2 choose a folder; any other value is refused when the panel
    // is due.
    std::int32_t mode = kOpen;
    // Start folder; the remembered folder of defaultPathKey replaces it when one is stored.
    CString startPath{"."};
    // What the panel does, as its window's title ("Save bank"); empty: the panel's own.
    CString title;
    // Proposed name of a save panel (empty: none).
    CString defaultFileName;
    // Extension (no dot) given to chosen names that have none; empty at open: the first filter's.
    CString defaultExtension;
    // Extension (no dot) -> description; the panel offers these types, in key order.
    CMap<CString, CString> filters;
    // Open panels let the user choose several files; the result then names the files "0", "1", ...
    bool isMultiSelect = false;
    // The event raised on the owner with the result.
    CString resultEvent;
    // Extra arguments of the result event.
    CAttrMap resultParams;
    // Application data key of the remembered folder: a leading '/' means the global store (key
    // without it), else the local store; empty: nothing remembered.
    CString defaultPathKey;
};

} // namespace kep
