#pragma once
// The text view: text with markup laid out in a view, scrollable with its own scroll bars. What is
// here so far is the look-up the other views need of it.

#include "UI/CView.h"

namespace kep {

class CTextView : public CView {
public:
    // The vertical scroll bar of a scrollable view (the view at ".scroller-v.bar" below it); null
    // for a view that does not scroll or has none.
    static CView* getVScroller(const CView* view);
};

} // namespace kep
