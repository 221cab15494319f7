#pragma once
// The product's UI scale as stored in the local store's "ui-scale": one rule for the plug-in's
// editor, its windows and the scale selector, so that all of them take the same stored value.

#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CString.h"

#include <cmath>

namespace kep {

// True for a finite scale in 0.25..4: a window at zero or near zero would be sized to nothing,
// one far above any display to a window no screen holds.
inline bool isUsableUIScale(double scale) noexcept
{
    return std::isfinite(scale) && scale >= 0.25 && scale <= 4.0;
}

// The stored scale (default 1.0); 1.0 when it does not parse or is not usable. Main thread.
inline double readStoredUIScale()
{
    const CString text = CAppData::loadString(CAppData::localStore(), CString("ui-scale"), CString("1.0"));
    bool ok = false;
    const double scale = parseDouble(text, &ok);
    return ok && isUsableUIScale(scale) ? scale : 1.0;
}

} // namespace kep
