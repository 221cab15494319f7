/*
 * Turns a rate attribute into a periodic main-loop timer that sends an event on every tick. Both
 * rate attributes are reduced to one interval in seconds, and a real change of it removes the old
 * timer and installs a new one. The installed flag says whether the timer id means anything, so
 * sleeping, waking and removal check it first.
 */
#include "Core/CTimerQueued.h"
#include "Core/RelativeTolerance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kep {

namespace {

constexpr const char* kCTimerQueuedSourcePath = "Core/CTimerQueued";

// Shortest period: 1 ms (1000 ticks a second at most); "fps" below kMinFps gives 1000 s. An
// "interval" is kept finite (at most about 31 years) so that it converts to main-loop nanoseconds.
constexpr double kMinInterval = 0.001;
constexpr double kMaxInterval = 1.0e9;
constexpr double kMaxFps = 1000.0;
constexpr double kMinFps = 0.001;
constexpr double kSlowestInterval = 1000.0;

// A number read from data; text that is no number, and NaN, count as 0.
double readNumber(const CAttrValue& value)
{
    const double number = value.getDouble(0.0);
    // NaN compares false with everything, so it would pass through the limits applied by the
    // callers.
    return std::isnan(number) ? 0.0 : number;
}


} // namespace

CTimerQueued::~CTimerQueued()
{
    removeTimer();
}

void CTimerQueued::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CTimerQueued::attrFps>("fps");
    info.addAttr<&CTimerQueued::attrInterval>("interval");
    info.addAttr<&CTimerQueued::attrIsHighPrecision>("is-high-precision");
}

CError* CTimerQueued::deinit()
{
    // The timer's callback uses this object, so it is removed before the base class is taken down.
    removeTimer();
    return CObject::deinit();
}

CError* CTimerQueued::attrFps(const CAttrValue& value)
{
    const double fps = readNumber(value);
    // 50 gives 0.02 s and 5000 is capped to give 0.001 s. Zero and negative values take the
    // slowest interval, which also avoids dividing by zero.
    return changeInterval(fps < kMinFps ? kSlowestInterval : 1.0 / std::min(fps, kMaxFps));
}

CError* CTimerQueued::attrInterval(const CAttrValue& value)
{
    return changeInterval(std::clamp(readNumber(value), kMinInterval, kMaxInterval));
}

CError* CTimerQueued::attrIsHighPrecision(const CAttrValue&)
{
    return nullptr;
}

CError* CTimerQueued::changeInterval(double interval)
{
    // Setting the same rate again keeps the running timer and its phase: an fps of 50 followed by
    // an interval of 0.02 does not restart it.
    if (nearlyEqual(interval, m_interval)) {
        return nullptr;
    }
    m_interval = interval;
    if (CError* err = initTimer()) {
        return makeError(err, kCTimerQueuedSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CTimerQueued::initTimer()
{
    // m_timer holds a single id, so an old timer left installed could no longer be removed.
    removeTimer();
    if (m_interval <= 0.0) {
        return nullptr;
    }
    // 0.02 s becomes 20,000,000 ns, and the longest interval becomes 1e18 ns, which still fits in
    // 64 bits.
    m_timer = platform::MainLoop::instance().addTimer(static_cast<std::uint64_t>(m_interval * 1.0e9), [this] { onTimer(); });
    m_installed = true;
    return nullptr;
}

void CTimerQueued::setAsleep(bool asleep, std::uint64_t wakeAt, bool ownerOnly)
{
    if (!m_installed) {
        return;
    }
    platform::MainLoop& loop = platform::MainLoop::instance();
    if (asleep) {
        loop.pauseTimer(m_timer, wakeAt, ownerOnly);
    } else {
        loop.resumeTimer(m_timer);
    }
}

bool CTimerQueued::isAsleep() const
{
    return m_installed && platform::MainLoop::instance().isTimerPaused(m_timer);
}

void CTimerQueued::removeTimer() noexcept
{
    // The flag makes repeated calls harmless, as when deinit is followed by the destructor.
    if (m_installed) {
        platform::MainLoop::instance().removeTimer(m_timer);
        m_installed = false;
        m_timer = 0;
    }
}

void CTimerQueued::onTimer()
{
    // The main loop's callback has no caller to take an error, so it is logged and freed here, and
    // the timer stays installed for the next tick.
    if (CError* err = sendEvent("tick", true)) {
        logErrors(err);
        freeError(err);
    }
}

} // namespace kep
