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

// Waits until done() answers true (it is asked until then and never after), for at most the gate's
// limit; false when the limit passed first. Logs one line when the wait was long or gave up:
// caller names the waiting call, awaited what it waited for, unchanged what stays as it was.
template <typename Done> bool waitBounded(Done done, const char* caller, const char* awaited, const char* unchanged)
{
    if (done()) {
        return true;
    }
    const std::uint64_t start = platform::monotonicNanos();
    std::int64_t sleepMicros = kProcessCallGateFirstSleepMicros;
    bool finished = false;
    std::uint64_t waited = 0;
    for (int round = 0; !finished && waited < CProcessCallGate::kWaitLimitNanos; ++round) {
        if (round < kProcessCallGateYieldRounds) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(sleepMicros));
            sleepMicros = std::min(sleepMicros * 2, kProcessCallGateLongestSleepMicros);
        }
        finished = done();
        waited = platform::monotonicNanos() - start;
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

std::size_t CProcessCallGate::shutAll(const char* caller, bool& callsLeft)
{
    // Held throughout: no gate goes while it is waited for.
    const std::lock_guard<std::mutex> lock(liveGatesMutex);
    std::size_t count = 0;
    // All first, so that the calls inside the gates return while the first is waited for.
    for (CProcessCallGate* gate = liveGates; gate != nullptr; gate = gate->m_nextGate) {
        gate->m_state.fetch_or(kShut | kRetired, std::memory_order_seq_cst);
        ++count;
    }
    callsLeft = true;
    for (CProcessCallGate* gate = liveGates; gate != nullptr; gate = gate->m_nextGate) {
        callsLeft = gate->waitForCallsInside(caller) && callsLeft;
        callsLeft = waitBounded([gate] { return gate->m_hostCalls.load(std::memory_order_seq_cst) == 0; }, caller,
                                "a call of the host's on another thread", "nothing is released") &&
                    callsLeft;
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
        m_exclusive = m_gate.waitForCallsInside(caller);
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
    return waitForCallsInside(caller);
}

void CProcessCallGate::open() noexcept
{
    m_state.fetch_and(~kShut, std::memory_order_seq_cst);
}

bool CProcessCallGate::waitForCallsInside(const char* caller) const
{
    return waitBounded([this] { return m_inside.load(std::memory_order_seq_cst) == 0; }, caller,
                       "a process call on another thread", "nothing it uses is changed or released");
}

bool CProcessCallGate::takeTurn(const char* caller)
{
    if (isInsideProcessCall()) {
        return false;
    }
    const bool taken = waitBounded([this] { return m_turn.try_lock(); }, caller,
                                   "a call on another thread that sets up, starts or stops processing",
                                   "nothing is changed");
    if (taken && m_turnHook) {
        m_turnHook();
    }
    return taken;
}

} // namespace kep
