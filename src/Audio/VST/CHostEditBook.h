#pragma once
// What a plug-in instance's host knows of the values the instance sent it, and what the host did
// since: which of the host's writes only repeat what the instance sent (echoes), which queued
// edits a later write or load of the host's overrules, and which of the process calls' points
// repeat writes that a later state or program replaced (leftovers).
//
// An echo is a write of the value the instance sent last for that parameter while the host may
// still be catching up on it (its gesture open, or at most kEchoWindowMs after it); any other write
// of the host's is its own, and a load of the host's (a state, a program) forgets what was sent.
// A leftover is a value the host queued for the processor before one of its loads (its last write
// of the parameter, or an edit it was sent), taken by one of the next kLeftoverCalls process calls.
//
// Threads: the host's calls note writes and loads and ask for echoes; the deliverer notes what it
// sent; the audio thread counts its process calls and asks for leftovers (atomics only: it never
// waits and never allocates). The bookkeeping lock covers the echo records, for a few instructions;
// the audio thread never takes it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>

namespace kep {

class CHostEditBook {
public:
    // Values of a parameter sent as edits that the process calls after a load may still bring.
    static constexpr std::size_t kSentValues = 32;
    // How long after the gesture of the value sent last the host's write of that value is an echo
    // (a host answers an edit on its next turn or flush).
    static constexpr int kEchoWindowMs = 500;
    // Values per parameter that the next process calls after a host's load may still bring.
    static constexpr std::size_t kLeftoverValues = 4;
    // The process calls after a load whose points may be leftovers.
    static constexpr std::uint32_t kLeftoverCalls = 2;
    // Two values closer than this are one (a host keeps values as floats).
    static constexpr double kSameValue = 1e-6;

    // Main thread. Records for hostParams host parameters, and one more for programId.
    CHostEditBook(std::int32_t hostParams, std::uint32_t programId);
    CHostEditBook(const CHostEditBook&) = delete;
    CHostEditBook& operator=(const CHostEditBook&) = delete;

    // The slot of a host id (the program parameter's after the host parameters'); -1 for other ids.
    std::int32_t slotOf(std::uint32_t id) const noexcept;

    // ---- stamps (any thread) ----
    // The count of the host's writes and loads so far: an edit queued now carries it.
    std::uint64_t stamp() const noexcept { return m_writeCount.load(std::memory_order_acquire); }
    // The stamp of the host's last load (0: none).
    std::uint64_t lastLoad() const noexcept { return m_hostLoad.load(std::memory_order_acquire); }

    // ---- the host's calls ----
    // A load of the host's (a state, a program, a write that moved other values), before the host
    // parameters take its values: edits stamped before it are overruled, the process calls right
    // after it drop the leftovers of the writes it replaced, and what was sent is forgotten.
    void noteHostLoad();
    // At the start of a call of the host's that loads, and again by noteHostLoad: what the process
    // calls may still bring of the host's writes and the edits it was sent is dropped from now on,
    // also by a process call already under way (isLateLeftover).
    void armLeftovers();
    // True when value is the value sent last as an edit of slot while the host may still be
    // catching up on it, and neither a write nor a load of the host's came since: the write is an
    // echo and must change nothing.
    bool isEcho(std::int32_t slot, double value);
    // A write of the host's that is not an echo: edits of slot stamped before it are overruled.
    void noteHostWrite(std::int32_t slot, double value);

    // ---- the deliverer ----
    // True when an edit of slot stamped stamp carries a value the host replaced since (a load, or a
    // write of slot).
    bool isOverruled(std::uint64_t stamp, std::int32_t slot) const noexcept;
    // A gesture of slot told to the host begins or ends.
    void noteBeginEdit(std::int32_t slot) noexcept;
    void noteEndEdit(std::int32_t slot);
    // True while a gesture of slot told to the host has not ended.
    bool isInGesture(std::int32_t slot) const noexcept;
    // Before the host hears it: value goes to the host as an edit of slot (a host that writes it
    // back from inside is echoing).
    void noteSent(std::int32_t slot, double value);

    // ---- the process calls (audio thread) ----
    // Starts a process call; its points are checked against this call's leftovers.
    void beginProcessCall() noexcept
    {
        m_processCalls.fetch_add(1, std::memory_order_acq_rel);
        m_callGeneration = m_leftoverGeneration.load(std::memory_order_acquire);
    }
    // True (and forgotten) when value of slot repeats a write of the host's, or an edit the host
    // was sent, that a later load of the host's replaced: the host queued it for the processor
    // before the load.
    bool isLeftover(std::int32_t slot, double value) noexcept;
    // As the process call applies a point it took: true (and forgotten) when a load of the host's
    // began since the call took its points and the point is a leftover of it.
    bool isLateLeftover(std::int32_t slot, double value) noexcept;

private:
    struct Slot {
        Slot();
        // Stamp of the host's last write of this parameter (0: none).
        std::atomic<std::uint64_t> hostWrite{0};
        // The leftovers of the last load (NaN: none) and the last process call they may come in.
        std::atomic<double> leftovers[kLeftoverValues];
        std::atomic<std::uint32_t> leftoversUntil{0};
        // Under m_bookLock: the host's last write (value and the process call count then; NaN:
        // none), and the values sent as edits since the host last set the parameter, newest at
        // sentNext - 1, with the process call count when each went.
        double hostWriteValue;
        std::uint32_t hostWriteCall = 0;
        double sent[kSentValues];
        std::uint32_t sentCall[kSentValues] = {};
        std::size_t sentCount = 0;
        std::size_t sentNext = 0;
        // Under m_bookLock: the value sent last (NaN: none since the host last set the parameter
        // or loaded), whether its gesture is still open, and when it was sent or its gesture ended.
        double lastSent;
        bool lastSentOpen = false;
        std::int64_t lastSentAtMs = 0;
        // Deliverer only: gestures told and not ended.
        std::int32_t openEdits = 0;
    };

    // NaN in a value record: none.
    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

    Slot* slotAt(std::int32_t slot) const noexcept
    {
        return slot >= 0 && slot < m_slotCount ? &m_slots[static_cast<std::size_t>(slot)] : nullptr;
    }

    const std::int32_t m_hostParams;
    const std::uint32_t m_programId;
    const std::int32_t m_slotCount;
    std::unique_ptr<Slot[]> m_slots;

    std::atomic<std::uint64_t> m_writeCount{0};
    std::atomic<std::uint64_t> m_hostLoad{0};
    std::atomic<std::uint32_t> m_processCalls{0};
    // Counts armLeftovers; the count when the current process call began (audio thread only).
    std::atomic<std::uint64_t> m_leftoverGeneration{0};
    std::uint64_t m_callGeneration = 0;
    std::mutex m_bookLock;
};

} // namespace kep
