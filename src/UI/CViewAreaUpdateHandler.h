#pragma once
// What a layout area knows of its owner (the view): where the solved rectangles go and who reports
// the content size. Views take it as their second base.

#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "UI/CRectD.h"

namespace kep {

struct CError;

class CViewAreaUpdateHandler : public CCheckedObject {
public:
    CViewAreaUpdateHandler() = default;
    ~CViewAreaUpdateHandler() override = default;

    // Main thread. The layout pass hands over the area's new total and clip rectangles (window
    // pixels). The default logs them when isDebug is set ("no" as the clip when it equals the
    // total) and succeeds.
    virtual CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip);
    // Main thread. The owner reports its content size to its area (compact width and height). The
    // default does nothing and succeeds.
    virtual CError* updateCompactSize();

    bool isDebug = false; // every area update of the owner goes to the log
    CString debugName;    // the owner's full name, for those lines
};

// "(x y; width x height)", each number with two decimals (hundredths rounded half away from zero).
CString formatRect(const CRectD& rect);

} // namespace kep
