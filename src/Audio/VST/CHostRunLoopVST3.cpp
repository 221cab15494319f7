/*
 * Turns callbacks into handler objects registered with the host's run loop, and undoes those
 * registrations again. Both kinds of registration pass through add, which enters the accepted
 * handler in a map under a new handle; remove uses that entry to pick the matching unregister
 * call. The adapter's own reference to a handler lasts from its creation until remove, or until
 * the host refuses it.
 */
#include "Audio/VST/CHostRunLoopVST3.h"


namespace kep {

using namespace Steinberg;

namespace {

std::string resultText(tresult result)
{
    switch (result) {
    case kResultTrue: return "kResultTrue";
    case kResultFalse: return "kResultFalse";
    case kNoInterface: return "kNoInterface";
    case kInvalidArgument: return "kInvalidArgument";
    case kNotImplemented: return "kNotImplemented";
    case kInternalError: return "kInternalError";
    case kNotInitialized: return "kNotInitialized";
    case kOutOfMemory: return "kOutOfMemory";
    default: return std::to_string(result);
    }
}

} // namespace

// Each interface is cast to explicitly because its base subobject may sit at a different address
// from the object itself; other ids go to FObject.
tresult CHostRunLoopVST3::Handler::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, Linux::ITimerHandler::iid)) {
        addRef();
        *obj = static_cast<Linux::ITimerHandler*>(this);
        return kResultOk;
    }
    if (obj && iidEqual(iid, Linux::IEventHandler::iid)) {
        addRef();
        *obj = static_cast<Linux::IEventHandler*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

CHostRunLoopVST3::CHostRunLoopVST3(Linux::IRunLoop* loop, CProcessCallGate* gate) : m_loop(loop), m_gate(gate)
{
    m_loop->addRef();
}

CHostRunLoopVST3::~CHostRunLoopVST3()
{
    // Must come before the release: remove still calls the loop to unregister.
    removeAll();
    m_loop->release();
}

template <typename Register, typename Unregister>
platform::HostRunLoop::Handle CHostRunLoopVST3::add(bool timer, Callback callback, Register registerFn,
                                                    Unregister unregisterFn, const char* what)
{
    if (m_gate != nullptr) {
        // The gate is captured by pointer, not through this, so a late call needs the gate but not
        // the adapter.
        callback = [gate = m_gate, counted = std::move(callback)] {
            const CProcessCallGate::CHostCall call(*gate, CProcessCallGate::CHostCall::Needs::Module);
            if (call) {
                counted();
            }
        };
    }
    auto* handler = new Handler(std::move(callback));
    const tresult result = registerFn(handler);
    if (result != kResultTrue) {
        // Appended in place: chained temporaries trip a false -Warray-bounds of g++ 12 at -O1.
        m_lastRefusal.assign(what);
        m_lastRefusal.append(" answered ").append(resultText(result));
        // A host that kept it despite its answer must not call it later.
        unregisterFn(handler);
        handler->detach();
        handler->release();
        return 0;
    }
    // Handles count up from 1, so 0 stays free to mean refused.
    const Handle handle = m_next++;
    m_entries[handle] = Entry{handler, timer};
    return handle;
}

platform::HostRunLoop::Handle CHostRunLoopVST3::addTimer(std::uint64_t periodMs, Callback callback)
{
    // A period of 0 is raised to 1 ms. The lambdas may capture by reference, since add calls them
    // only before it returns.
    return add(
        true, std::move(callback),
        [&](Handler* h) { return m_loop->registerTimer(h, periodMs < 1 ? 1 : periodMs); },
        [&](Handler* h) { m_loop->unregisterTimer(h); }, "registerTimer");
}

platform::HostRunLoop::Handle CHostRunLoopVST3::addReader(int fd, Callback callback)
{
    return add(
        false, std::move(callback), [&](Handler* h) { return m_loop->registerEventHandler(h, fd); },
        [&](Handler* h) { m_loop->unregisterEventHandler(h); }, "registerEventHandler");
}

void CHostRunLoopVST3::remove(Handle handle)
{
    const auto found = m_entries.find(handle);
    if (found == m_entries.end()) {
        return;
    }
    // Copied and erased before the host is called, so a nested remove of the same handle finds
    // nothing and cannot release twice.
    const Entry entry = found->second;
    m_entries.erase(found);
    entry.handler->detach();
    if (entry.timer) {
        m_loop->unregisterTimer(entry.handler);
    } else {
        m_loop->unregisterEventHandler(entry.handler);
    }
    entry.handler->release();
}

void CHostRunLoopVST3::removeAll()
{
    // Looks up the first entry afresh each round, as remove invalidates its iterator.
    while (!m_entries.empty()) {
        remove(m_entries.begin()->first);
    }
}

} // namespace kep
