#include "UI/CTextView.h"

namespace kep {

CView* CTextView::getVScroller(const CView* view)
{
    if (view == nullptr || !view->isScrollable()) {
        return nullptr;
    }
    return dynamic_cast<CView*>(view->findObject(CString(".scroller-v.bar")));
}

} // namespace kep
