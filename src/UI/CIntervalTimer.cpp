/*
 * Derives a slow tick from the window's renders. Construction starts the count, and initChilds
 * subscribes to the renderer; each render then runs onUpdateTimer, which lets tickAt compare the
 * elapsed time with the interval. The last tick time is the state shared by that test and by
 * nextTickNanos, which tells when a render is next needed.
 */
#include "UI/CIntervalTimer.h"

#include "Core/CArray.h"
#include "Core/CObjectEventRegistry.h"
#include "Platform/Clock.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace kep {

namespace {

constexpr const char* kCIntervalTimerSourcePath = "UI/CIntervalTimer";

} // namespace

CIntervalTimer::CIntervalTimer() : m_lastTick(platform::monotonicNanos()) {}

void CIntervalTimer::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CIntervalTimer::attrInterval>("interval");
    info.addEvent<&CIntervalTimer::onUpdateTimer>("update-timer");
}

bool CIntervalTimer::needsRenderTicks() const
{
    if (m_passive || getEventRegistry() == nullptr) {
        return false;
    }
    // Without a listener for "tick" there is no reason to keep the window rendering, even when the
    // interval has run out.
    CArray<CObject*> listeners;
    getEventRegistry()->getListeners(getFullName(), CString("tick"), listeners);
    return !listeners.isEmpty();
}

std::uint64_t CIntervalTimer::nextTickNanos() const noexcept
{
    // An interval that is not a positive number of seconds ticks at every render.
    if (!(m_interval > 0.0)) {
        return m_lastTick;
    }
    const double nanos = m_interval * 1e9;
    // Compared as doubles before the cast, because converting a value too large for 64 bits is
    // undefined; a huge interval saturates to the latest possible time.
    return nanos >= static_cast<double>(UINT64_MAX - m_lastTick) ? UINT64_MAX
                                                                 : m_lastTick + static_cast<std::uint64_t>(nanos);
}

CError* CIntervalTimer::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCIntervalTimerSourcePath, __LINE__, getFullName());
    }
    CView* view = nullptr;
    for (CObject* o = getParent(); o != nullptr && view == nullptr; o = o->getParent()) {
        view = dynamic_cast<CView*>(o);
    }
    if (view == nullptr) {
        return nullptr;
    }
    CWindowRenderer* renderer = view->getWindowRenderer();
    if (renderer == nullptr) {
        printWithFullName("No parent CView for the interval timer!");
        return nullptr;
    }
    // The third name must match the event registered in describeClass, which leads to
    // onUpdateTimer.
    listenObject(renderer->getFullName(), CString("render"), CString("update-timer"));
    return nullptr;
}

CError* CIntervalTimer::attrInterval(const CAttrValue& value)
{
    m_interval = value.getDouble(0.0);
    return nullptr;
}

CError* CIntervalTimer::onUpdateTimer()
{
    return tickAt(platform::monotonicNanos());
}

CError* CIntervalTimer::tickAt(std::uint64_t nowNanos)
{
    // Signed: a clock source replaced by an earlier one must not look like a long wait.
    const double elapsed = static_cast<double>(static_cast<std::int64_t>(nowNanos - m_lastTick)) * 1e-9;
    if (!(elapsed >= m_interval)) {
        return nullptr;
    }
    // Counting restarts from this render, not from the due time, so late ticks are not made up:
    // with 0.5 s, a tick at 10.53 makes the next due at 11.03. Set before sending, so a failing
    // listener does not cause a repeat on the next render.
    m_lastTick = nowNanos;
    if (CError* err = sendEvent(CString("tick"), false)) {
        return makeError(err, kCIntervalTimerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep
