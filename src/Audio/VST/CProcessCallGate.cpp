#include "Audio/VST/CProcessCallGate.h"

#include "Core/CConsole.h"
#include "Platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kep {

namespace {

// A process call ends within microseconds: the first rounds only yield.
constexpr int kProcessCallGateYieldRounds = 64;
constexpr std::int64_t kProcessCallGateFirstSleepMicros = 50;
constexpr std::int64_t kProcessCallGateLongestSleepMicros = 1000;

} // namespace

CProcessCallGate::CExclusion::CExclusion(CProcessCallGate& gate, const char* caller) : m_gate(gate), m_exclusive(false)
{
    m_gate.m_state.fetch_add(kSection, std::memory_order_seq_cst);
    m_exclusive = m_gate.waitForCallsInside(caller);
}

CProcessCallGate::CExclusion::~CExclusion()
{
    m_gate.m_state.fetch_sub(kSection, std::memory_order_seq_cst);
}

bool CProcessCallGate::shut(const char* caller)
{
    m_state.fetch_or(kShut, std::memory_order_seq_cst);
    return waitForCallsInside(caller);
}

void CProcessCallGate::open() noexcept
{
    m_state.fetch_and(~kShut, std::memory_order_seq_cst);
}

bool CProcessCallGate::waitForCallsInside(const char* caller) const
{
    if (m_inside.load(std::memory_order_seq_cst) == 0) {
        return true;
    }
    const std::uint64_t start = platform::monotonicNanos();
    std::int64_t sleepMicros = kProcessCallGateFirstSleepMicros;
    bool left = false;
    std::uint64_t waited = 0;
    for (int round = 0; !left && waited < kWaitLimitNanos; ++round) {
        if (round < kProcessCallGateYieldRounds) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(sleepMicros));
            sleepMicros = std::min(sleepMicros * 2, kProcessCallGateLongestSleepMicros);
        }
        left = m_inside.load(std::memory_order_seq_cst) == 0;
        waited = platform::monotonicNanos() - start;
    }
    if (!left || waited > kLogAfterNanos) {
        char line[256];
        if (left) {
            std::snprintf(line, sizeof(line), "%s waited %.3f s for a process call on another thread to return", caller,
                          static_cast<double>(waited) * 1e-9);
        } else {
            std::snprintf(line, sizeof(line),
                          "%s: a process call on another thread has not returned after %.0f s; nothing it uses "
                          "is changed or released",
                          caller, static_cast<double>(kWaitLimitNanos) * 1e-9);
        }
        consolePrint(line, true);
    }
    return left;
}

} // namespace kep
