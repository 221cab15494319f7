#include "Audio/VST/CProcessCallGate.h"

#include "Core/CConsole.h"
#include "Platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace kep {

namespace {

// A process call ends within microseconds, a closer's work within milliseconds: the first rounds
// only yield.
constexpr int kProcessCallGateYieldRounds = 64;
constexpr std::int64_t kProcessCallGateFirstSleepMicros = 50;
constexpr std::int64_t kProcessCallGateLongestSleepMicros = 1000;

// Waits until done() answers true (it is asked until then and never after), until limit has run
// out; false when it ran out first. Logs one line when the wait was long or gave up: caller names
// the waiting call, awaited what it waited for, unchanged what stays as it was.
template <typename Done>
bool waitBounded(Done done, CProcessCallGate::CWaitLimit& limit, const char* caller, const char* awaited,
                 const char* unchanged)
{
    if (done()) {
        return true;
    }
    std::uint64_t waited = limit.waited();
    std::int64_t sleepMicros = kProcessCallGateFirstSleepMicros;
    bool finished = false;
    for (int round = 0; !finished && waited < CProcessCallGate::kWaitLimitNanos; ++round) {
        if (round < kProcessCallGateYieldRounds) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(sleepMicros));
            sleepMicros = std::min(sleepMicros * 2, kProcessCallGateLongestSleepMicros);
        }
        finished = done();
        waited = limit.waited();
    }
    if (!finished || waited > CProcessCallGate::kLogAfterNanos) {
        char line[320];
        if (finished) {
            std::snprintf(line, sizeof(line), "%s waited %.3f s for %s to return", caller,
                          static_cast<double>(waited) * 1e-9, awaited);
        } else {
            std::snprintf(line, sizeof(line), "%s: %s has not returned after %.0f s; %s", caller, awaited,
                          static_cast<double>(CProcessCallGate::kWaitLimitNanos) * 1e-9, unchanged);
        }
        consolePrint(line, true);
    }
    return finished;
}

// The host calls this thread is inside, innermost first, linked through their m_outer.
thread_local CProcessCallGate::CHostCall* t_innermostHostCall = nullptr;

// The module's calls (CModuleCall) inside, on all threads and on this one; turned away once retired.
std::atomic<std::int32_t> moduleCalls{0};
std::atomic<bool> moduleRetired{false};
thread_local std::int32_t t_moduleCalls = 0;

// The gates that live, linked through them. Constant-initialised and trivially destructible: the
// list serves the module's teardown, after the static destructors of the other units.
std::mutex liveGatesMutex;
CProcessCallGate* liveGates = nullptr;

} // namespace

CProcessCallGate::CProcessCallGate()
{
    const std::lock_guard<std::mutex> lock(liveGatesMutex);
    m_nextGate = liveGates;
    if (liveGates != nullptr) {
        liveGates->m_prevGate = this;
    }
    liveGates = this;
}

CProcessCallGate::~CProcessCallGate()
{
    const std::lock_guard<std::mutex> lock(liveGatesMutex);
    if (m_prevGate != nullptr) {
        m_prevGate->m_nextGate = m_nextGate;
    } else {
        liveGates = m_nextGate;
    }
    if (m_nextGate != nullptr) {
        m_nextGate->m_prevGate = m_prevGate;
    }
}

std::uint64_t CProcessCallGate::CWaitLimit::waited() noexcept
{
    const std::uint64_t now = platform::monotonicNanos();
    if (!m_started) {
        m_start = now;
        m_started = true;
    }
    return now - m_start;
}

// The call is linked while it lives on its thread's stack and unlinked by its destructor; the
// compiler cannot see that pairing.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
CProcessCallGate::CHostCall::CHostCall(CProcessCallGate& gate, Needs needs) noexcept : m_gate(gate), m_needs(needs)
{
    const std::uint32_t refused = needs == Needs::Initialized ? (kRetired | kHostCallsClosed) : kRetired;
    std::atomic<std::int32_t>& count = gate.m_hostCalls[static_cast<int>(needs)];
    count.fetch_add(1, std::memory_order_seq_cst);
    m_admitted = (gate.m_state.load(std::memory_order_seq_cst) & refused) == 0;
    if (!m_admitted) {
        count.fetch_sub(1, std::memory_order_release);
        return;
    }
    m_outer = t_innermostHostCall;
    t_innermostHostCall = this;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

CProcessCallGate::CHostCall::~CHostCall()
{
    if (!m_admitted) {
        return;
    }
    // Calls end in the reverse order of their start; one that ends out of turn (held apart from
    // the stack) is taken out where it is.
    CHostCall** link = &t_innermostHostCall;
    while (*link != nullptr && *link != this) {
        link = &(*link)->m_outer;
    }
    if (*link == this) {
        *link = m_outer;
    }
    m_gate.m_hostCalls[static_cast<int>(m_needs)].fetch_sub(1, std::memory_order_release);
}

void CProcessCallGate::CHostCall::awaitsHost() noexcept
{
    if (!m_admitted || m_needs == Needs::Module) {
        return;
    }
    // Counted as the other first, so that the teardown, which waits for both, never misses it.
    m_gate.m_hostCalls[static_cast<int>(Needs::Module)].fetch_add(1, std::memory_order_seq_cst);
    m_needs = Needs::Module;
    m_gate.m_hostCalls[static_cast<int>(Needs::Initialized)].fetch_sub(1, std::memory_order_seq_cst);
}

CProcessCallGate::CModuleCall::CModuleCall() noexcept
{
    moduleCalls.fetch_add(1, std::memory_order_seq_cst);
    m_admitted = !moduleRetired.load(std::memory_order_seq_cst);
    if (!m_admitted) {
        moduleCalls.fetch_sub(1, std::memory_order_release);
        return;
    }
    ++t_moduleCalls;
}

CProcessCallGate::CModuleCall::~CModuleCall()
{
    if (m_admitted) {
        --t_moduleCalls;
        moduleCalls.fetch_sub(1, std::memory_order_release);
    }
}

std::size_t CProcessCallGate::shutAll(const char* caller, bool& callsLeft)
{
    CWaitLimit limit;
    // The module's calls first: an instance made meanwhile has its gate on the list once they are
    // out (its constructor takes the list's mutex, held below).
    moduleRetired.store(true, std::memory_order_seq_cst);
    const std::int32_t ownModuleCalls = t_moduleCalls;
    callsLeft = waitBounded([ownModuleCalls] { return moduleCalls.load(std::memory_order_seq_cst) <= ownModuleCalls; },
                            limit, caller, "a call of the module's factory on another thread", "nothing is released") &&
                ownModuleCalls == 0;
    // Held throughout: no gate goes while it is waited for.
    const std::lock_guard<std::mutex> lock(liveGatesMutex);
    std::size_t count = 0;
    // All first, so that the calls inside the gates return while the first is waited for.
    for (CProcessCallGate* gate = liveGates; gate != nullptr; gate = gate->m_nextGate) {
        gate->m_state.fetch_or(kShut | kRetired, std::memory_order_seq_cst);
        ++count;
    }
    for (CProcessCallGate* gate = liveGates; gate != nullptr; gate = gate->m_nextGate) {
        // A process call this thread is inside (a host that exits from its parameter queues) would
        // be waited for by itself.
        const bool ownProcessCall = gate->isInsideProcessCall();
        callsLeft = !ownProcessCall && gate->waitForCallsInside(caller, limit) && callsLeft;
        callsLeft = gate->waitForHostCalls(caller, limit, true) &&
                    gate->hostCallsOnThisThread(CHostCall::Needs::Initialized) == 0 &&
                    gate->hostCallsOnThisThread(CHostCall::Needs::Module) == 0 && callsLeft;
    }
    return count;
}

CProcessCallGate::CTurn::CTurn(CProcessCallGate& gate, const char* caller) : m_gate(gate), m_held(gate.takeTurn(caller))
{
}

CProcessCallGate::CTurn::~CTurn()
{
    if (m_held) {
        m_gate.m_turn.unlock();
    }
}

CProcessCallGate::CExclusion::CExclusion(CProcessCallGate& gate, const char* caller)
    : m_turn(gate, caller), m_gate(gate), m_exclusive(false)
{
    // Without the turn the section keeps nothing out: the closer that holds it works meanwhile.
    if (m_turn) {
        m_gate.m_state.fetch_add(kSection, std::memory_order_seq_cst);
        CWaitLimit limit;
        m_exclusive = m_gate.waitForCallsInside(caller, limit);
    }
}

CProcessCallGate::CExclusion::~CExclusion()
{
    if (m_turn) {
        m_gate.m_state.fetch_sub(kSection, std::memory_order_seq_cst);
    }
}

bool CProcessCallGate::shut(const char* caller)
{
    if (isInsideProcessCall()) {
        return false;
    }
    m_state.fetch_or(kShut, std::memory_order_seq_cst);
    CWaitLimit limit;
    return waitForCallsInside(caller, limit);
}

void CProcessCallGate::open() noexcept
{
    m_state.fetch_and(~kShut, std::memory_order_seq_cst);
}

bool CProcessCallGate::closeHostCalls(const char* caller)
{
    if ((m_state.fetch_or(kHostCallsClosed, std::memory_order_seq_cst) & kRetired) != 0) {
        return false;
    }
    CWaitLimit limit;
    return waitForHostCalls(caller, limit, false);
}

void CProcessCallGate::openHostCalls() noexcept
{
    m_state.fetch_and(~kHostCallsClosed, std::memory_order_seq_cst);
}

bool CProcessCallGate::waitForCallsInside(const char* caller, CWaitLimit& limit) const
{
    return waitBounded([this] { return m_inside.load(std::memory_order_seq_cst) == 0; }, limit, caller,
                       "a process call on another thread", "nothing it uses is changed or released");
}

bool CProcessCallGate::waitForHostCalls(const char* caller, CWaitLimit& limit, bool everyCall) const
{
    // This thread's calls stay inside while it waits.
    const std::int32_t ownInitialized = hostCallsOnThisThread(CHostCall::Needs::Initialized);
    const std::int32_t ownModule = hostCallsOnThisThread(CHostCall::Needs::Module);
    return waitBounded(
        [this, ownInitialized, ownModule, everyCall] {
            return m_hostCalls[static_cast<int>(CHostCall::Needs::Initialized)].load(std::memory_order_seq_cst) <=
                       ownInitialized &&
                   (!everyCall || m_hostCalls[static_cast<int>(CHostCall::Needs::Module)].load(
                                      std::memory_order_seq_cst) <= ownModule);
        },
        limit, caller, "a call of the host's on another thread", "nothing is released");
}

std::int32_t CProcessCallGate::hostCallsOnThisThread(CHostCall::Needs needs) const noexcept
{
    std::int32_t count = 0;
    for (const CHostCall* call = t_innermostHostCall; call != nullptr; call = call->m_outer) {
        count += &call->m_gate == this && call->m_needs == needs ? 1 : 0;
    }
    return count;
}

bool CProcessCallGate::takeTurn(const char* caller)
{
    if (isInsideProcessCall()) {
        return false;
    }
    CWaitLimit limit;
    const bool taken =
        waitBounded([this] { return m_turn.try_lock(); }, limit, caller,
                    "a call on another thread that sets up, starts or stops processing", "nothing is changed");
    if (taken && m_turnHook) {
        m_turnHook();
    }
    return taken;
}

} // namespace kep
