/*
 * Runs plug-in callbacks for readable descriptors and for timers that are due. Registration fills
 * two lists that hold one reference per handler; runOnce and runBlocking poll the descriptors
 * first and then call runDueTimers. Callbacks may change these lists while a turn is under way, so
 * each turn works from copies and checks registration again just before a call. There is no lock,
 * so registration and turns belong on one thread.
 */
#include "Vst3/hosting/HostRunLoop.h"

#include <algorithm>
#include <poll.h>
#include <thread>

namespace Steinberg::Vst {

HostRunLoop::~HostRunLoop()
{
    for (Timer& t : timers_) t.handler->release();
    for (Handler& h : handlers_) h.handler->release();
}

tresult HostRunLoop::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr || fd < 0) {
        return kInvalidArgument;
    }
    // The handler is the key: registering it again moves it to the new descriptor without a second
    // entry or reference. One handler thus watches one descriptor at a time.
    for (Handler& h : handlers_) {
        if (h.handler == handler) {
            h.fd = fd;
            return kResultTrue;
        }
    }
    handler->addRef();
    handlers_.push_back({handler, fd});
    return kResultTrue;
}

tresult HostRunLoop::unregisterEventHandler(Linux::IEventHandler* handler)
{
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
        if (it->handler == handler) {
            // The pointer is saved because erase invalidates the iterator. The entry goes before
            // the release, which may destroy the handler, so the list does not hold a dead
            // pointer.
            Linux::IEventHandler* gone = it->handler;
            handlers_.erase(it);
            gone->release();
            return kResultTrue;
        }
    }
    return kInvalidArgument;
}

std::vector<Linux::FileDescriptor> HostRunLoop::descriptors() const
{
    std::vector<Linux::FileDescriptor> fds;
    for (const Handler& h : handlers_) {
        fds.push_back(h.fd);
    }
    return fds;
}

tresult HostRunLoop::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    if (handler == nullptr || milliseconds == 0) {
        return kInvalidArgument;
    }
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(milliseconds));
    for (Timer& t : timers_) {
        if (t.handler == handler) {
            t.period = period;
            // Registering again also restarts the wait: the next call comes a full new period from
            // now.
            t.due = Clock::now() + period;
            return kResultTrue;
        }
    }
    handler->addRef();
    timers_.push_back({handler, period, Clock::now() + period});
    return kResultTrue;
}

tresult HostRunLoop::unregisterTimer(Linux::ITimerHandler* handler)
{
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->handler == handler) {
            Linux::ITimerHandler* gone = it->handler;
            timers_.erase(it);
            gone->release();
            return kResultTrue;
        }
    }
    return kInvalidArgument;
}

bool HostRunLoop::callHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    // A callback may unregister others, or itself: only a handler still registered is called, and
    // it is kept alive while its callback runs.
    const bool registered =
        std::any_of(handlers_.begin(), handlers_.end(), [&](const Handler& h) { return h.handler == handler; });
    if (!registered) {
        return false;
    }
    // Counted before the callback, so a handler that reads descriptorCalls sees its own call
    // included.
    ++descriptorCalls_[fd];
    handler->addRef();
    handler->onFDIsSet(fd);
    handler->release();
    return true;
}

std::size_t HostRunLoop::runDueTimers()
{
    std::size_t calls = 0;
    const Clock::time_point now = Clock::now();
    // Due timers are collected first and called afterwards, because a callback that registers or
    // unregisters a timer would invalidate an iteration over timers_.
    std::vector<Linux::ITimerHandler*> due;
    for (Timer& t : timers_) {
        // The due time moves on in whole periods until it lies after now, which keeps the timer's
        // rhythm. With a period of 10 ms, due at 100 and now 125, it steps through 110 and 120 to
        // 130, and the timer is called once.
        if (t.due <= now) {
            // Missed periods are skipped, not run in a burst.
            while (t.due <= now) t.due += t.period;
            // This reference keeps the handler alive until its turn, even if an earlier callback
            // unregisters it.
            t.handler->addRef();
            due.push_back(t.handler);
        }
    }
    for (Linux::ITimerHandler* handler : due) {
        // An earlier callback in this round may have unregistered the timer; it is then skipped,
        // but its extra reference is still released below.
        const bool stillRegistered =
            std::any_of(timers_.begin(), timers_.end(), [&](const Timer& t) { return t.handler == handler; });
        if (stillRegistered) {
            ++timerCalls_;
            handler->onTimer();
            ++calls;
        }
        handler->release();
    }
    return calls;
}

std::size_t HostRunLoop::runOnce()
{
    std::size_t calls = 0;
    // A snapshot: a callback may change the list.
    const std::vector<Handler> handlers = handlers_;
    for (const Handler& h : handlers) {
        // A timeout of 0 makes poll return at once, so a quiet descriptor does not hold up the
        // others or the timers.
        pollfd p{h.fd, POLLIN, 0};
        // POLLHUP is reported without being asked for. Testing it too lets a handler learn that
        // the other end has closed, even with no data left to read.
        if (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0 && callHandler(h.handler, h.fd)) {
            ++calls;
        }
    }
    return calls + runDueTimers();
}

void HostRunLoop::runFor(int milliseconds)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    // One turn runs even for 0 milliseconds, unlike runBlocking, which then returns 0 without
    // polling.
    do {
        runOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (Clock::now() < end);
}

std::size_t HostRunLoop::runBlocking(int milliseconds)
{
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(milliseconds);
    std::size_t calls = 0;
    std::vector<pollfd> fds;
    std::vector<Handler> polled;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= end) {
            return calls;
        }
        // The sleep ends at the earliest due timer or at the end of the run, whichever comes
        // first. This is worked out anew each turn, since callbacks may have changed the timers.
        Clock::time_point wake = end;
        for (const Timer& t : timers_) {
            wake = std::min(wake, t.due);
        }
        // polled and fds must keep the same order, since the results are matched by index.
        // Callbacks change handlers_ but not this copy.
        polled = handlers_;
        fds.clear();
        for (const Handler& h : polled) {
            fds.push_back(pollfd{h.fd, POLLIN, 0});
        }
        // One poll a turn, as a host's loop does; rounded up, so no timer runs before it is due.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - now).count();
        // With 12.3 ms to go, the wait is 13 ms. A timer already overdue gives a negative wait,
        // which is raised to 0 because poll takes a negative timeout as endless. A result of 0 or
        // less, for a timeout or an interruption, goes straight on to the timers.
        if (poll(fds.data(), fds.size(), static_cast<int>(std::max<decltype(wait)>(wait, 0))) > 0) {
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if ((fds[i].revents & (POLLIN | POLLHUP)) != 0 && callHandler(polled[i].handler, polled[i].fd)) {
                    ++calls;
                }
            }
        }
        calls += runDueTimers();
    }
}

tresult HostRunLoop::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, Linux::IRunLoop::iid)) {
        addRef();
        *obj = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
