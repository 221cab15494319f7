#pragma once
// The update timers of one period ("ui:update-timer-group", a child "group-timer" of
// "ui.window-shared-data"): one system timer (its child "system-timer", made from the tag in
// "timer-tag") ticks every member in ascending "order-asc", among equal orders the first registered
// first.
//
// A tick handler may add, move or remove timers of this group: the tick runs over a snapshot, a
// timer removed during the tick is not ticked any more, one added waits for the next tick. A group
// emptied during its own tick is released after the tick returns (never destroyed inside it).
//
// The system timer sleeps while every member is idle (asleep, CUpdateTimer::setAsleep, or without
// a listener) at the end of a tick or when a member falls asleep; a new member or a member woken
// wakes it. When the sleeping members all sleep for their owners alone, so does the system timer:
// work that appears elsewhere (MainLoop::wakeSleepers) does not tick the group.
//
// Main thread only.

#include "Core/CArray.h"
#include "Core/CObject.h"

#include <cstdint>

namespace kep {

class CTimerQueued;
class CUpdateTimer;

class CUpdateTimerGroup : public CObject {
public:
    CUpdateTimerGroup() = default;

    // The event "system-timer-tick", plus CObject's.
    static void describeClass(CObjectClassInfo& info);

    // CObject::init, then creates the system timer ("interval" ms from the attribute, as seconds)
    // and listens to its "tick".
    CError* init() override;

    // Forgets the system timer when it is the child removed.
    void removeChild(CObject* child) override;

    // Keeps the members sorted by order, highest first, the newest first among equal orders.
    void addTimer(CUpdateTimer* timer);
    // Drops the first occurrence from the members and from a tick in progress.
    void removeTimer(CUpdateTimer* timer);

    // Ticks the members (handler of "system-timer-tick"). A failing tick stops this tick there.
    virtual CError* onSystemTimerTick();

    // Puts the system timer to sleep when every member is idle (asleep, or without a listener)
    // until the earliest time a sleeping member asked for, for the owners alone when every sleeping
    // member sleeps so; wakes it otherwise. Asked during a tick, it decides when the tick is over.
    void updateSleep();
    // The system timer when it is a "core:timer" (null otherwise: it then never sleeps).
    CTimerQueued* getSystemTimer() const noexcept { return m_systemTimer; }

    std::int32_t getMemberCount() const noexcept { return m_members.count(); }
    CUpdateTimer* getMember(std::int32_t i) const noexcept { return m_members[i]; }
    // True for the whole of a tick, also while its last timer runs.
    bool isTicking() const noexcept { return m_ticking; }
    // The shared data no longer holds this group: release it once the running tick returns.
    void releaseAfterTick() noexcept { m_releasePending = true; }
    bool isReleasePending() const noexcept { return m_releasePending; }

private:
    CArray<CUpdateTimer*, 8> m_members;           // highest order first
    CArray<CUpdateTimer*, 8>* m_snapshot = nullptr; // the rest of the running tick; null outside
    bool m_ticking = false;
    bool m_releasePending = false;
    CTimerQueued* m_systemTimer = nullptr; // a child
};

} // namespace kep
