#pragma once
// A slow "tick" that owns no timer ("ui:interval-timer"): it listens to its window's "render"
// (one per render tick after the window's first paint) and ticks on the first render at which
// "interval" seconds have passed since its previous tick (or its construction). Text cursor blink
// and the window position refresh use it.
//
// Main thread only.

#include "Core/CObject.h"

#include <cstdint>

namespace kep {

class CIntervalTimer : public CObject {
public:
    // Starts counting now (monotonic raw clock).
    CIntervalTimer();

    // "interval" and the event "update-timer", plus CObject's.
    static void describeClass(CObjectClassInfo& info);

    // Listens to the "render" of the nearest view's window renderer. Outside any view: nothing;
    // a view without a renderer: one log line, no error.
    CError* initChilds() override;

    // Seconds; not a number gives 0 (a tick on every render). Never fails.
    virtual CError* attrInterval(const CAttrValue& value);
    // Handler of "update-timer" (the window's "render"): tickAt the current clock.
    virtual CError* onUpdateTimer();

    // Sends "tick" when at least the interval has passed from the last tick to nowNanos.
    CError* tickAt(std::uint64_t nowNanos);

    double getInterval() const noexcept { return m_interval; }

    // A passive timer does not keep its window's render loop awake: it ticks while the window
    // renders for other reasons (a window position refresh, the expiry of data that comes with
    // frames anyway). Any other timer wakes the render loop for its next tick while its "tick" has
    // a listener.
    void setPassive(bool passive) noexcept { m_passive = passive; }
    bool isPassive() const noexcept { return m_passive; }
    // True when the window must render for this timer's ticks.
    bool needsRenderTicks() const;
    // When the next tick is due (monotonic ns): the first render from then on ticks.
    std::uint64_t nextTickNanos() const noexcept;

private:
    double m_interval = 0.0;      // seconds
    std::uint64_t m_lastTick = 0; // ns of the monotonic raw clock
    bool m_passive = false;
};

} // namespace kep
