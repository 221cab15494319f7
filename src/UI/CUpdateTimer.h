#pragma once
// A periodic "tick" source of the editor ("ui:update-timer"): render timers, auto-click and
// deactivate timers, polling timers. The rate is "fps" or "interval" (seconds), kept as a whole
// number of milliseconds; timers of one period share a group (CUpdateTimerGroup) below
// "ui.window-shared-data" and with it one main-loop timer. Within a group lower "order-asc" values
// tick first, so a render timer (order 1000) runs after the timers that change what it draws.
//
// A timer registers only once it receives a non-empty rate. A timer whose listener has nothing to
// do is put to sleep by it; a group whose members all sleep puts its main-loop timer to sleep, and
// one member woken wakes it. Sleeping members of a group that ticks still tick (they check for
// work at no extra wake-up). A timer put to sleep for its owner alone (a window nobody can see)
// keeps its group asleep when work appears elsewhere (MainLoop::wakeSleepers): only its owner
// wakes it. Main thread only.

#include "Core/CObject.h"

#include <cstdint>

namespace kep {

class CUpdateTimer : public CObject {
public:
    CUpdateTimer() = default;

    // "fps" and "interval", plus CObject's event.
    static void describeClass(CObjectClassInfo& info);

    // CObject::init, then reads "order-asc" (0 when missing).
    CError* init() override;
    // Leaves its group, then CObject::deinit.
    CError* deinit() override;

    // Ticks a second, clamped to 0.001..1000 (not a number counts as 0): period rnd(1000 / fps).
    virtual CError* attrFps(const CAttrValue& value);
    // Seconds (not a number counts as 0): period rnd(seconds * 1000).
    virtual CError* attrInterval(const CAttrValue& value);

    // The period in whole milliseconds for a rate and for an interval, before the 1 ms floor that
    // reregister applies (rounded half away from zero; beyond the 32-bit range: its end).
    static std::int32_t periodOfFps(double fps) noexcept;
    static std::int32_t periodOfInterval(double seconds) noexcept;

    // Moves the timer to the group of period ms (at least 1); nothing when the period is unchanged.
    // A failed registration leaves the new period set and the timer in no group.
    CError* reregister(std::int32_t ms);

    // Sends "tick" (called by the group).
    CError* tick();

    // Puts the timer to sleep until woken, or at the latest until wakeAt (monotonic ns; UINT64_MAX:
    // no such time), or wakes it; a woken timer's group ticks within one period. With ownerOnly
    // only the owner's own wake-up (or wakeAt) counts for it.
    void setAsleep(bool asleep, std::uint64_t wakeAt = UINT64_MAX, bool ownerOnly = false);
    bool isAsleep() const noexcept { return m_asleep; }
    // Asleep for its owner alone.
    bool isAsleepForOwner() const noexcept { return m_asleep && m_ownerOnly; }
    // While asleep: the time it wants a tick at the latest.
    std::uint64_t getWakeAt() const noexcept { return m_wakeAt; }
    // The group's main-loop timer went to sleep (set by the group): the next tick comes after a
    // pause, not after a period. Taking it clears it.
    void noteGroupSlept() noexcept { m_groupSlept = true; }
    bool takeGroupSlept() noexcept
    {
        const bool slept = m_groupSlept;
        m_groupSlept = false;
        return slept;
    }
    // Asleep, or nobody listens to its "tick": its group need not wake for it.
    bool isIdle() const;

    // The registered period in ms, -1 before the first rate.
    std::int32_t getInterval() const noexcept { return m_interval; }
    std::int32_t getOrder() const noexcept { return m_order; }

private:
    std::int32_t m_interval = -1;
    std::int32_t m_order = 0;
    bool m_asleep = false;
    bool m_ownerOnly = false;
    bool m_groupSlept = false;
    std::uint64_t m_wakeAt = UINT64_MAX;
};

} // namespace kep
