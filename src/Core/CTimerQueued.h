#pragma once
// The framework's periodic timer, the object made by the tag "core:timer": it sends the event
// "tick" at a fixed rate, set by the attribute "fps" (ticks a second) or "interval" (seconds; the
// later setting wins). The timer runs on the platform's main loop, so ticks start on the main
// thread, and each "tick" is always posted: every listener's handler runs later, on its own
// context thread through the context's event bridge, never inside the timer callback.
//
// A timer whose listeners have nothing to do can be put to sleep: it spends no wake-up of the
// main loop until woken (by its owner, or by MainLoop::wakeSleepers from any thread), and its first
// tick after waking comes within one period, in step with its old ticks.
//
// Register it with {"core:timer", &createObject<CTimerQueued>, &CTimerQueued::describeClass}.
// Main thread only (the main loop's thread): setting a rate, initTimer, deinit and destruction.

#include "Core/CObject.h"
#include "Platform/MainLoop.h"

#include <cstdint>

namespace kep {

class CTimerQueued : public CObject {
public:
    // No rate and no timer.
    CTimerQueued() = default;
    // Removes a timer still installed (an object deleted without deinit).
    ~CTimerQueued() override;

    // "fps", "interval" and "is-high-precision", plus CObject's event.
    static void describeClass(CObjectClassInfo& info);

    // Removes the timer, then CObject::deinit.
    CError* deinit() override;

    // "fps": interval = 1 / min(value, 1000) s; a value below 0.001 (or not a number) gives 1000 s.
    virtual CError* attrFps(const CAttrValue& value);
    // "interval": interval = max(value, 0.001) s, at most 1e9 s (a value that is not a number
    // counts as 0).
    virtual CError* attrInterval(const CAttrValue& value);
    // "is-high-precision": accepted and ignored.
    virtual CError* attrIsHighPrecision(const CAttrValue& value);

    // (Re)installs the timer for the current interval, first tick one interval from now; none
    // while the interval is 0. A new timer is awake.
    CError* initTimer();

    // Puts the timer to sleep until woken, or at the latest until wakeAt (monotonic ns; UINT64_MAX:
    // no such time), or wakes it (its next tick within one period). With ownerOnly only its owner
    // (or wakeAt) wakes it, never MainLoop::wakeSleepers. Nothing without an installed timer.
    void setAsleep(bool asleep, std::uint64_t wakeAt = UINT64_MAX, bool ownerOnly = false);
    // True while an installed timer sleeps.
    bool isAsleep() const;

    // The period in seconds (0: no rate set yet) and whether a timer is installed.
    double getInterval() const noexcept { return m_interval; }
    bool isInstalled() const noexcept { return m_installed; }

private:
    // Stores a new interval and reinstalls the timer, unless it equals the current one within
    // rounding.
    CError* changeInterval(double interval);
    void removeTimer() noexcept;
    // The timer callback: posts "tick" to every listener; errors are logged.
    void onTimer();

    double m_interval = 0.0; // seconds; 0 means no timer
    bool m_installed = false;
    platform::MainLoop::TimerId m_timer = 0; // valid while m_installed
};

} // namespace kep
