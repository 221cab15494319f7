#pragma once
// The host's VST3 Linux run loop as the platform layer's HostRunLoop: each timer and reader is a
// small handler object that the host keeps a reference to. The adapter remembers every handler it
// registered, so removeAll undoes them all (an editor that closes, or fails half-way while opening).
// A registration the host answers with anything but kResultTrue (kNotImplemented included) counts
// as refused: nothing stays registered and the handle is 0.
//
// Threads: the host's UI thread only, like the run loop itself. The calls of the handlers an
// adapter made with a gate count themselves with it, as the host's calls into the module
// (CProcessCallGate::CHostCall, needing the module only): after the module's teardown they do
// nothing, and the teardown waits for one inside.

#include "Audio/VST/CProcessCallGate.h"
#include "Platform/HostRunLoop.h"
#include "Vst3/FObject.h"
#include "Vst3/IPlugView.h"

#include <map>
#include <string>
#include <utility>

namespace kep {

class CHostRunLoopVST3 : public platform::HostRunLoop {
public:
    // One timer or reader as the host sees it. The host may hold its reference a little longer
    // than its owner (a run loop that releases after its callback returns): detach makes such a
    // late call do nothing.
    class Handler : public Steinberg::FObject,
                    public Steinberg::Linux::ITimerHandler,
                    public Steinberg::Linux::IEventHandler {
    public:
        explicit Handler(Callback callback) : m_callback(std::move(callback)) {}
        void detach() { m_callback = nullptr; }

        void onTimer() override { run(); }
        void onFDIsSet(Steinberg::Linux::FileDescriptor) override { run(); }

        Steinberg::tresult queryInterface(const Steinberg::TUID iid, void** obj) override;
        Steinberg::uint32 addRef() override { return FObject::addRef(); }
        Steinberg::uint32 release() override { return FObject::release(); }

    private:
        void run()
        {
            // A copy: the callback may remove its own handler.
            if (Callback callback = m_callback) {
                callback();
            }
        }

        Callback m_callback;
    };

    // Keeps a reference to loop (not null); gate (null: none) counts the handlers' calls and must
    // outlive the adapter.
    explicit CHostRunLoopVST3(Steinberg::Linux::IRunLoop* loop, CProcessCallGate* gate = nullptr);
    // removeAll, then lets go of the loop.
    ~CHostRunLoopVST3() override;

    Handle addTimer(std::uint64_t periodMs, Callback callback) override;
    Handle addReader(int fd, Callback callback) override;
    void remove(Handle handle) override;

    // Unregisters every timer and reader still registered; their callbacks never run again.
    void removeAll();
    std::size_t registeredCount() const noexcept { return m_entries.size(); }
    // Names the last refusal ("registerTimer answered kNotImplemented"); empty when none.
    const std::string& lastRefusal() const noexcept { return m_lastRefusal; }

private:
    struct Entry {
        Handler* handler;
        bool timer;
    };

    // Registers a new handler of callback through registerFn; 0 (and the refusal named) when the
    // host answers anything but kResultTrue.
    template <typename Register, typename Unregister>
    Handle add(bool timer, Callback callback, Register registerFn, Unregister unregisterFn, const char* what);

    Steinberg::Linux::IRunLoop* m_loop;
    CProcessCallGate* m_gate;
    std::map<Handle, Entry> m_entries;
    Handle m_next = 1;
    std::string m_lastRefusal;
};

} // namespace kep
