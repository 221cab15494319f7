#pragma once
// What a view shows: its active state names, its colour state and its image-set range. The state
// machinery keeps four of them (base, current, target, queued); drawing reads the current and the
// target look.

#include "Core/CString.h"

namespace kep {

struct CViewLook {
    CString names;         // active state names in name order, joined by one blank
    CString colorState;    // selects the row of the view's colour set
    CString imageSetRange; // range of the image set used for drawing; empty: the view's own
};

} // namespace kep
