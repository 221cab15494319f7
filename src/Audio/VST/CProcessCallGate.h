#pragma once
// CProcessCallGate: keeps the host's process calls apart from the calls that stop, deactivate or
// release a plug-in instance, for hosts that let them overlap (a host that removes a plug-in while
// its audio thread still processes, a crash handler, an offline render thread).
//
// A process call passes the gate for its whole length (CPass) or, while the gate is closed, is
// turned away at once and touches nothing of the instance. A call that must not overlap
// processing closes the gate, for good until it is opened again (shut) or for a section (CExclusion),
// and then waits until every call that passed has left. A new gate is shut: nothing passes before
// its owner has prepared what the calls use and opens it.
//
// Implementation notes (threads and memory order):
// - The audio side never waits and takes no lock: passing is one atomic increment of the count of
//   calls inside and one load of the gate's state; leaving is one atomic decrement.
// - The closing side writes the state first and reads the count after; the audio side raises the
//   count first and reads the state after. All four are sequentially consistent, so in their single
//   total order one side sees the other's write: either the closer sees the call inside and waits
//   for it, or the call sees the gate closed and turns back. Acquire and release alone would let both
//   read the old values.
// - Leaving releases and the closer's reads of the count acquire: all a call did happens before what
//   the closer does after its wait. Opening writes the state and a call's load of it acquires: what
//   the opener prepared happens before the calls it lets in.
// - The state counts the reasons to keep calls out: bit 0 is "shut" (shut and open set and clear it;
//   setting it twice counts once), each exclusive section adds 2 while it lives, so sections nest
//   and overlap a shut gate without opening it early, and the top bit retires the gate for good.
// - Closers take turns (CTurn): the calls that set up, start, stop, deactivate, load or release run
//   their work on what process calls use one at a time, whichever threads they come on (a host may
//   stop processing on its audio thread while its UI thread sets up). An exclusive section takes
//   the turn before it closes the gate. A thread may take the turn again inside its own (a host
//   that answers a notice with another such call). The turn is a recursive mutex taken by polling,
//   so that its wait is bounded like the wait for process calls; process calls never touch it.
// - Lock order: the turn comes before the wait for process calls, so a closer that waits for a
//   call inside holds the turn, and one that waits for the turn waits for a closer, never for a
//   process call. The audio thread may take the turn between its blocks (setProcessing), never
//   inside a process call: a closer holding the turn may be waiting for that very call.
// - The waits are bounded: they yield, then sleep in steps growing to 1 ms, log one line when they
//   took longer than kLogAfterNanos, and give up after kWaitLimitNanos. A caller whose wait gave up
//   leaves everything a process call uses in place. A shut gate stays shut all the same, so no
//   call comes in, and a later close waits again; a section that gave up ends like any other.
//   Times come from platform::monotonicNanos (a fake clock in tests).
// - A closer called from inside a process call on that call's thread (a host that calls back from
//   its parameter queues) would wait for the caller itself: taking the turn and shutting fail at
//   once, with the gate left as it was. The gate knows the thread of the process call inside (one
//   relaxed store as a call passes, one exchange as it leaves; calls that overlap on one instance,
//   which hosts do not make, can make it miss such a closer, which then waits as before).
// - Every gate that lives is on one list of the module's (linked through the gates, under a mutex
//   that process calls never take), so that the module's teardown can shut the gates of instances
//   a host never released (shutAll): a host that exits while its audio thread processes gets its
//   calls turned away before the framework they use goes.
// - The host's other calls into an instance (CHostCall) are counted the same way as process calls,
//   on any thread, never waiting: one atomic increment and one load of the state to enter, one
//   decrement to leave. Closing them (closeHostCalls, for an instance's terminate) turns later ones
//   away until openHostCalls (the next initialize), and waits for those inside; shutAll does the
//   same for good, so that neither frees anything a call on another thread still reads. Calls that
//   need only the instance and the module, not what initialize made (initialize itself, terminate,
//   the editor's, the host run loop's), are counted apart: they pass a closed gate and closing does
//   not wait for them (a delivery inside the host's handler, which may wait for a lock the host
//   holds around terminate, is bounded by the notifier's own wait); none passes a retired gate, and
//   shutAll waits for them too. A call that goes on to call the host's handler, which may hand a
//   closer to another thread and wait for it, counts as one of them from then on (awaitsHost): a
//   closer that waited for it would wait for itself.
// - A closer never waits for the host's calls on its own thread: the thread keeps a list of the
//   calls it is inside (linked through their scopes on its stack), and the closer waits until the
//   count is down to those. A host that calls terminate from inside another call of the instance
//   (answering a notice) gets it without waiting for itself; the teardown does not wait for a call
//   its own thread is inside either, and frees nothing then.
// - The module's calls that make instances or read the shared objects (CModuleCall: the factory's)
//   are counted in the same way on a module-wide count: shutAll turns them away for good first, and
//   waits for those inside before it retires the gates, so that every instance made meanwhile has
//   its gate on the list.
// - shutAll waits once for all of it: the gate's limit runs from its first wait that does not end
//   at once, and later waits get what is left of it (a host that quits with several instances
//   stuck waits one limit, not one per instance).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace kep {

class CProcessCallGate {
public:
    // A wait that takes longer than this is logged (once per wait), in ns.
    static constexpr std::uint64_t kLogAfterNanos = 1'000'000'000;
    // A wait gives up after this, in ns.
    static constexpr std::uint64_t kWaitLimitNanos = 5'000'000'000;

    CProcessCallGate();
    ~CProcessCallGate();
    CProcessCallGate(const CProcessCallGate&) = delete;
    CProcessCallGate& operator=(const CProcessCallGate&) = delete;

    // Audio thread (any thread that processes), for the length of one process call. Never waits.
    class CPass {
    public:
        explicit CPass(CProcessCallGate& gate) noexcept : m_gate(gate), m_admitted(gate.enter()) {}
        ~CPass()
        {
            if (m_admitted) {
                m_gate.leave();
            }
        }
        CPass(const CPass&) = delete;
        CPass& operator=(const CPass&) = delete;
        // False: the gate is closed; the call must touch nothing the closers may release.
        explicit operator bool() const noexcept { return m_admitted; }

    private:
        CProcessCallGate& m_gate;
        bool m_admitted;
    };

    // Any thread: one call of the host's other than process, for its whole length. Never waits or
    // locks. Begins and ends on one thread (a local of the call).
    class CHostCall {
    public:
        // What the call reads besides the instance's own memory.
        enum class Needs {
            // What initialize made (the host parameters, the buses, the notices): turned away while
            // the gate's host calls are closed (from terminate to the next initialize).
            Initialized,
            // Only the module's shared objects: passes a closed gate (initialize, terminate, the
            // editor's calls).
            Module,
        };
        explicit CHostCall(CProcessCallGate& gate, Needs needs = Needs::Initialized) noexcept;
        ~CHostCall();
        CHostCall(const CHostCall&) = delete;
        CHostCall& operator=(const CHostCall&) = delete;
        // False when turned away: the call must touch nothing but the instance's own memory and
        // answer at once (kResultFalse, or an empty answer).
        explicit operator bool() const noexcept { return m_admitted; }
        // The call's thread: from here on the call reads only the instance and the module, and calls
        // into the host, which may wait for a closer (a host's handler that hands terminate to
        // another thread and waits for it there): it counts as a call that needs the module only,
        // which closeHostCalls does not wait for.
        void awaitsHost() noexcept;

    private:
        friend class CProcessCallGate;
        CProcessCallGate& m_gate;
        // The host call this thread was inside when this one began (any gate's); null when none.
        CHostCall* m_outer = nullptr;
        Needs m_needs;
        bool m_admitted;
    };

    // Any thread: one call of the module's that makes an instance or reads the shared objects (the
    // factory's), for its whole length. Never waits or locks. Begins and ends on one thread.
    class CModuleCall {
    public:
        CModuleCall() noexcept;
        ~CModuleCall();
        CModuleCall(const CModuleCall&) = delete;
        CModuleCall& operator=(const CModuleCall&) = delete;
        // False once the module's teardown has begun: the call must answer at once with nothing.
        explicit operator bool() const noexcept { return m_admitted; }

    private:
        bool m_admitted;
    };

    // Any thread: the closers' turn, held while it lives; waits for the closer that holds it on
    // another thread, and fails at once inside a process call on this thread. caller names the
    // waiting call in the log line.
    class CTurn {
    public:
        CTurn(CProcessCallGate& gate, const char* caller);
        ~CTurn();
        CTurn(const CTurn&) = delete;
        CTurn& operator=(const CTurn&) = delete;
        // True when the turn is held; false when the wait gave up: the caller must change nothing
        // a closer changes.
        explicit operator bool() const noexcept { return m_held; }

    private:
        CProcessCallGate& m_gate;
        bool m_held;
    };

    // Any thread: takes the closers' turn, then keeps process calls out while it lives, whatever
    // shut and open do meanwhile, and waits for the calls inside (never exclusive inside a process
    // call on this thread). caller names the waiting call in the log line.
    class CExclusion {
    public:
        CExclusion(CProcessCallGate& gate, const char* caller);
        ~CExclusion();
        CExclusion(const CExclusion&) = delete;
        CExclusion& operator=(const CExclusion&) = delete;
        // True when the turn is held and every call inside has left: the section may change what
        // process calls use. False when a wait gave up: it must change none of it.
        bool isExclusive() const noexcept { return m_exclusive; }

    private:
        CTurn m_turn;
        CProcessCallGate& m_gate;
        bool m_exclusive;
    };

    // Any thread: keeps process calls out until open, and waits for the calls inside; false when
    // the wait gave up (the gate stays shut), and at once, with the gate as it was, inside a
    // process call on this thread.
    bool shut(const char* caller);
    // Any thread: lets process calls in again, once no exclusive section lives.
    void open() noexcept;
    // Any thread: turns the host's calls that need what initialize made away until openHostCalls,
    // and waits for those inside on other threads (never for this thread's, nor for the calls that
    // need the module only). Process calls are kept out meanwhile too. False when the wait gave up
    // (a call is still inside; they stay turned away all the same), and at once when the gate is
    // retired.
    bool closeHostCalls(const char* caller);
    // Any thread: lets those calls in again (process calls stay as shut and open left them).
    void openHostCalls() noexcept;
    // True while the host's calls that need what initialize made come in.
    bool areHostCallsOpen() const noexcept
    {
        return (m_state.load(std::memory_order_seq_cst) & (kHostCallsClosed | kRetired)) == 0;
    }
    // The module's teardown: turns the module's calls away for good and waits for those inside,
    // then shuts every gate that lives for good (open lets no call in again), turns the host's
    // other calls away from then on, and waits for the process calls and the other calls inside
    // each; all of it within one wait limit. The number of gates that live; callsLeft false when a
    // call is still inside: a wait gave up, or this thread is inside one (the caller must then free
    // nothing those calls read).
    static std::size_t shutAll(const char* caller, bool& callsLeft);
    // True while process calls pass.
    bool isOpen() const noexcept { return m_state.load(std::memory_order_seq_cst) == 0; }
    // True once the module's teardown has shut the gate.
    bool isRetired() const noexcept { return (m_state.load(std::memory_order_seq_cst) & kRetired) != 0; }
    // The process calls inside now.
    std::int32_t callsInside() const noexcept { return m_inside.load(std::memory_order_acquire); }
    // True on the thread of a process call inside this gate.
    bool isInsideProcessCall() const noexcept
    {
        return m_processThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

    // The wait limit of one closer, which may wait several times: it runs from the first wait that
    // did not end at once.
    class CWaitLimit {
    public:
        // ns since the first wait began; the first call begins it.
        std::uint64_t waited() noexcept;

    private:
        std::uint64_t m_start = 0;
        bool m_started = false;
    };

    // Tests: runs on a closer's thread each time it has taken the turn, before its work. Set while
    // no closer runs.
    void setTurnHookForTests(std::function<void()> hook) { m_turnHook = std::move(hook); }

private:
    static constexpr std::uint32_t kShut = 1;
    static constexpr std::uint32_t kSection = 2;
    // The host's calls that need what initialize made are turned away (closeHostCalls).
    static constexpr std::uint32_t kHostCallsClosed = 1u << 30;
    // Set by shutAll, never cleared.
    static constexpr std::uint32_t kRetired = 1u << 31;

    bool enter() noexcept
    {
        m_inside.fetch_add(1, std::memory_order_seq_cst);
        if (m_state.load(std::memory_order_seq_cst) == 0) {
            m_processThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
            return true;
        }
        m_inside.fetch_sub(1, std::memory_order_release);
        return false;
    }
    void leave() noexcept
    {
        // Only this thread's own mark goes: one that overlapping calls wrote over stays theirs.
        std::thread::id self = std::this_thread::get_id();
        m_processThread.compare_exchange_strong(self, std::thread::id(), std::memory_order_relaxed);
        m_inside.fetch_sub(1, std::memory_order_release);
    }
    // After closing: true once no process call is inside, false when limit passed first.
    bool waitForCallsInside(const char* caller, CWaitLimit& limit) const;
    // After closing host calls: true once none that needs what initialize made (with everyCall: no
    // host call at all) is inside but this thread's, false when limit passed first.
    bool waitForHostCalls(const char* caller, CWaitLimit& limit, bool everyCall) const;
    // The host calls of this gate with those needs this thread is inside.
    std::int32_t hostCallsOnThisThread(CHostCall::Needs needs) const noexcept;
    // True once the turn is taken, false when the wait limit passed first.
    bool takeTurn(const char* caller);

    std::atomic<std::uint32_t> m_state{kShut};
    std::atomic<std::int32_t> m_inside{0};
    // The host's other calls inside, by what they need (CHostCall::Needs).
    std::atomic<std::int32_t> m_hostCalls[2] = {0, 0};
    // The thread of the process call inside (none when no call is inside).
    std::atomic<std::thread::id> m_processThread{};
    // The closers' turn.
    std::recursive_mutex m_turn;
    // The neighbours on the list of gates that live.
    CProcessCallGate* m_prevGate = nullptr;
    CProcessCallGate* m_nextGate = nullptr;
    std::function<void()> m_turnHook;
};

} // namespace kep
