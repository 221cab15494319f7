#include "UI/CUpdateTimerGroup.h"

#include "Core/CTimerQueued.h"
#include "UI/CUpdateTimer.h"

#include <algorithm>
#include <cstdint>

namespace kep {

namespace {

constexpr const char* kCUpdateTimerGroupSourcePath = "UI/CUpdateTimerGroup";

// Drops the first occurrence of timer; true when there was one.
bool removeFirstTimer(CArray<CUpdateTimer*, 8>& list, CUpdateTimer* timer) noexcept
{
    for (std::int32_t i = 0; i < list.count(); ++i) {
        if (list[i] == timer) {
            list.removeAt(i);
            return true;
        }
    }
    return false;
}

} // namespace

void CUpdateTimerGroup::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addEvent<&CUpdateTimerGroup::onSystemTimerTick>("system-timer-tick");
}

CError* CUpdateTimerGroup::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCUpdateTimerGroupSourcePath, __LINE__, getFullName());
    }
    const std::int32_t ms = getAttrInt("interval");
    const CString tag = getAttrString("timer-tag");
    CAttrMap extra;
    extra.setDouble("interval", ms * 0.001);
    CObject* systemTimer = nullptr;
    if (CError* err = createChild(systemTimer, tag, CString("system-timer"), true, &extra)) {
        return makeError(err, kCUpdateTimerGroupSourcePath, __LINE__, getFullName());
    }
    listenObject(systemTimer->getFullName(), CString("tick"), CString("system-timer-tick"));
    m_systemTimer = dynamic_cast<CTimerQueued*>(systemTimer);
    return nullptr;
}

void CUpdateTimerGroup::removeChild(CObject* child)
{
    if (child == m_systemTimer) {
        m_systemTimer = nullptr;
    }
    CObject::removeChild(child);
}

void CUpdateTimerGroup::updateSleep()
{
    // Inside a tick the decision waits for the tick's end, where it is taken anyway. Taken here it
    // would look up the members' listeners while the ticking member holds its own event lock, an
    // order the next member's tick reverses.
    if (m_systemTimer == nullptr || m_ticking) {
        return;
    }
    bool allAsleep = !m_members.isEmpty();
    std::uint64_t wakeAt = UINT64_MAX;
    // A member without a listener has nothing to do whoever wakes the loop; one asleep for work
    // that may appear anywhere must be ticked by wakeSleepers.
    bool ownerOnly = false;
    bool wakeable = false;
    for (std::int32_t i = 0; allAsleep && i < m_members.count(); ++i) {
        allAsleep = m_members[i]->isIdle();
        if (m_members[i]->isAsleep()) {
            wakeAt = std::min(wakeAt, m_members[i]->getWakeAt());
            (m_members[i]->isAsleepForOwner() ? ownerOnly : wakeable) = true;
        }
    }
    if (allAsleep && !m_systemTimer->isAsleep()) {
        for (CUpdateTimer* member : m_members) {
            member->noteGroupSlept();
        }
    }
    m_systemTimer->setAsleep(allAsleep, wakeAt, ownerOnly && !wakeable);
}

void CUpdateTimerGroup::addTimer(CUpdateTimer* timer)
{
    std::int32_t at = 0;
    while (at < m_members.count() && m_members[at]->getOrder() > timer->getOrder()) {
        ++at;
    }
    m_members.insertAt(at, timer);
    // A new member ticks at least once before the group may sleep again.
    if (m_systemTimer != nullptr) {
        m_systemTimer->setAsleep(false);
    }
}

void CUpdateTimerGroup::removeTimer(CUpdateTimer* timer)
{
    removeFirstTimer(m_members, timer);
    if (m_snapshot != nullptr && removeFirstTimer(*m_snapshot, timer) && m_snapshot->isEmpty()) {
        m_snapshot = nullptr;
    }
}

CError* CUpdateTimerGroup::onSystemTimerTick()
{
    if (m_members.isEmpty()) {
        return nullptr;
    }
    CArray<CUpdateTimer*, 8> snapshot(m_members);
    m_snapshot = &snapshot;
    const bool outerTick = !m_ticking;
    m_ticking = true;
    CError* result = nullptr;
    while (m_snapshot != nullptr && !snapshot.isEmpty()) {
        CUpdateTimer* timer = snapshot[snapshot.count() - 1];
        snapshot.removeAt(snapshot.count() - 1);
        if (snapshot.isEmpty()) {
            m_snapshot = nullptr;
        }
        if (CError* err = timer->tick()) {
            result = makeError(err, kCUpdateTimerGroupSourcePath, __LINE__, getFullName());
            break;
        }
    }
    m_snapshot = nullptr;
    if (!outerTick) {
        return result;
    }
    m_ticking = false;
    // A tick of sleeping members (a wake-up of every sleeper) leaves the system timer asleep.
    updateSleep();
    if (m_releasePending) {
        // Emptied by one of its own timers (a frame-rate change): destroyed later by the parent.
        releaseBridged();
    }
    return result;
}

} // namespace kep
