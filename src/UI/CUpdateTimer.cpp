/*
 * Turns a rate attribute into a whole-millisecond period and registers the timer for that period
 * with the window's shared data. Both rate attributes end in reregister, so the one set last
 * decides the period. The sleep state is stored here, but whether the system timer pauses is
 * decided over all members by the group, which reads the state back.
 */
#include "UI/CUpdateTimer.h"

#include "Core/CArray.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/CTimerQueued.h"
#include "Core/RoundHalfAway.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CWindowSharedData.h"

#include <cmath>
#include <limits>

namespace kep {

namespace {

constexpr const char* kCUpdateTimerSourcePath = "UI/CUpdateTimer";

CWindowSharedData* sharedDataOf(const CObject* o)
{
    return dynamic_cast<CWindowSharedData*>(o->findObject(CString("ui.window-shared-data")));
}

} // namespace

void CUpdateTimer::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CUpdateTimer::attrFps>("fps");
    info.addAttr<&CUpdateTimer::attrInterval>("interval");
}

CError* CUpdateTimer::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCUpdateTimerSourcePath, __LINE__, getFullName());
    }
    m_order = getAttrInt("order-asc");
    return nullptr;
}

CError* CUpdateTimer::deinit()
{
    // Groups hold plain pointers to their members, so the timer has to leave before it is torn
    // down; -1 means it never registered.
    if (m_interval != -1) {
        if (CWindowSharedData* shared = sharedDataOf(this)) {
            shared->unregisterTimer(this);
        }
    }
    return CObject::deinit();
}

std::int32_t CUpdateTimer::periodOfFps(double fps) noexcept
{
    if (!(fps >= 0.001)) { // below the floor, or not a number
        fps = 0.001;
    } else if (fps > 1000.0) {
        fps = 1000.0;
    }
    // 60 fps gives 16.67, hence 17 ms; the clamp bounds the result to 1..1000000 and keeps zero
    // out of the division.
    return roundToInt32(1000.0 / fps);
}

std::int32_t CUpdateTimer::periodOfInterval(double seconds) noexcept
{
    // Zero, negative and tiny values pass through here: 0.0004 s gives 0, which reregister raises
    // to 1.
    return roundToInt32(seconds * 1000.0);
}

CError* CUpdateTimer::attrFps(const CAttrValue& value)
{
    if (CError* err = reregister(periodOfFps(value.getDouble(0.0)))) {
        return makeError(err, kCUpdateTimerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CUpdateTimer::attrInterval(const CAttrValue& value)
{
    if (CError* err = reregister(periodOfInterval(value.getDouble(0.0)))) {
        return makeError(err, kCUpdateTimerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CUpdateTimer::reregister(std::int32_t ms)
{
    if (ms < 2) {
        ms = 1;
    }
    if (ms == m_interval) {
        return nullptr;
    }
    CWindowSharedData* shared = nullptr;
    if (CError* err = findObjectChecked(shared, CString("ui.window-shared-data"))) {
        return makeError(err, kCUpdateTimerSourcePath, __LINE__, getFullName());
    }
    // Both calls get only the timer, so its stored period must still be the old one while it
    // leaves and already the new one when it joins.
    shared->unregisterTimer(this);
    m_interval = ms;
    if (CError* err = shared->registerTimer(this)) {
        return makeError(err, kCUpdateTimerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CUpdateTimer::setAsleep(bool asleep, std::uint64_t wakeAt, bool ownerOnly)
{
    if (!asleep) {
        // Waking resets both values, so a second wake-up compares equal below and returns early.
        wakeAt = UINT64_MAX;
        ownerOnly = false;
    }
    if (asleep == m_asleep && wakeAt == m_wakeAt && ownerOnly == m_ownerOnly) {
        return;
    }
    m_asleep = asleep;
    m_wakeAt = wakeAt;
    m_ownerOnly = ownerOnly;
    if (m_interval == -1) {
        return;
    }
    if (CWindowSharedData* shared = sharedDataOf(this)) {
        if (CUpdateTimerGroup* group = shared->getTimerGroup(m_interval)) {
            // One woken member is enough to restart the system timer, but falling asleep needs the
            // group to ask every member.
            if (asleep) {
                group->updateSleep();
            } else if (CTimerQueued* system = group->getSystemTimer()) {
                system->setAsleep(false);
            }
        }
    }
}

bool CUpdateTimer::isIdle() const
{
    if (m_asleep || getEventRegistry() == nullptr) {
        return true;
    }
    CArray<CObject*> listeners;
    getEventRegistry()->getListeners(getFullName(), CString("tick"), listeners);
    return listeners.isEmpty();
}

CError* CUpdateTimer::tick()
{
    if (CError* err = sendEvent(CString("tick"), false)) {
        return makeError(err, kCUpdateTimerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep
