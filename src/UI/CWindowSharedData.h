#pragma once
// The window services shared by every window of one editor tree, at "ui.window-shared-data" (tag
// "ui:window-shared-data"). For now it holds the shared clock that views read as their frame time;
// the window renderer refreshes it.
//
// Main thread only.

#include "Core/CObject.h"

namespace kep {

class CView;
class CWindowRenderer;

class CWindowSharedData : public CObject {
public:
    CWindowSharedData() = default;

    // Seconds of the shared clock at the last refresh.
    double getClock() const noexcept { return m_clock; }
    void setClock(double seconds) noexcept { m_clock = seconds; }

    // The view under the pointer in the window (hintMode: the nearest view with a hint;
    // skipClickThrough: click-through views are passed over), or null. Answers none until the
    // pointer state and the windows' sector maps are tracked here.
    virtual CView* hitTest(CWindowRenderer* window, bool hintMode, bool skipClickThrough);
    // Refreshes the chain of views under the pointer that track top-level hover; succeeds without
    // doing anything until hover tracking exists.
    virtual CError* updateTopHover(CView* view);

private:
    double m_clock = 0.0;
};

} // namespace kep
