#pragma once
// The window services shared by every window of one editor tree, at "ui.window-shared-data" (tag
// "ui:window-shared-data"). For now it holds the shared clock that views read as their frame time;
// the window renderer refreshes it.
//
// Main thread only.

#include "Core/CObject.h"

namespace kep {

class CWindowSharedData : public CObject {
public:
    CWindowSharedData() = default;

    // Seconds of the shared clock at the last refresh.
    double getClock() const noexcept { return m_clock; }
    void setClock(double seconds) noexcept { m_clock = seconds; }

private:
    double m_clock = 0.0;
};

} // namespace kep
