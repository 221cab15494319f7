#pragma once
// CAudioParamAudioWriter: a writer of parameter values on the audio thread (a host-visible
// parameter taking host automation, a host fact such as the tempo). The audio thread never takes a
// parameter lock: it writes the process side at once, filters included (writeProcessValue), and
// hands the rest of the write to the main thread through the collector's queue of audio writes
// (CAudioParamAudioWriteQueue), which completes it there in order: current values, listeners,
// filters and host notices, as an ordinary write.
//
// Each write of the audio thread is numbered, from 1 in 64 bits, so that numbers never wrap (a
// write per sample at 768 kHz would take hundreds of thousands of years) and 0 (kNoAudioWrite)
// never stands for a write. A completed write hands the audio thread copies of
// its changes (the change's audio writer and number) as every write does; the audio thread drops a
// copy whose writer has written again on its side since, so a late completion never takes the
// process side back to an older value, while the last one leaves entry and process side agreeing.
//
// Implementation notes: the number and the value kept for a write the queue had no room for are
// atomics written by the audio thread alone; the kept value is read like a sequence lock (its
// number is kNoAudioWrite while it is written).

#include <atomic>
#include <cstdint>

namespace kep {

class CAudioParamAudioWriteQueue;
class CAudioParamEntry;
struct CAudioParamChange;

class CAudioParamAudioWriter {
public:
    // The number of no write.
    static constexpr std::uint64_t kNoAudioWrite = 0;

    CAudioParamAudioWriter() noexcept = default;
    // Leaves the queue it was added to.
    virtual ~CAudioParamAudioWriter();
    CAudioParamAudioWriter(const CAudioParamAudioWriter&) = delete;
    CAudioParamAudioWriter& operator=(const CAudioParamAudioWriter&) = delete;

    // Main thread: completes the audio thread's write number seq of value.
    virtual void completeAudioWrite(double value, std::uint64_t seq) = 0;

    // Audio thread: numbers a new write; copies of earlier writes are stale from now on.
    std::uint64_t beginAudioWrite() noexcept;
    // Any thread: the number of the latest write (kNoAudioWrite before the first).
    std::uint64_t latestAudioWrite() const noexcept { return m_latest.load(std::memory_order_acquire); }
    // The thread that processes, or while nothing processes: the next write is numbered seq + 1
    // (tests start the numbering where a narrower count would overflow).
    void continueAudioWritesAfter(std::uint64_t seq) noexcept { m_latest.store(seq, std::memory_order_release); }
    // Audio thread: a copy the audio thread takes (tagged by a completion) is stale.
    static bool isStale(const CAudioParamChange& change) noexcept;
    // Tags change as the completion of write seq of this writer.
    void tagCompletion(CAudioParamChange& change, std::uint64_t seq) const noexcept;

    // Audio thread: write seq of value found the queue full; the value waits here.
    void keepLostWrite(double value, std::uint64_t seq) noexcept;
    // The queue's consumer: the kept value when it is still the latest write (it is taken);
    // false when there is none or a later write came through the queue.
    bool takeLostWrite(double& value, std::uint64_t& seq) noexcept;

    // Audio thread: component 0 of element of group of entry's process side becomes value at once
    // (the element's other components kept), the process-side filters run, and the subscribers
    // learn of it. False, with nothing written, when the process side does not hold that element
    // as floats yet: the completion's copy brings the value then.
    static bool writeProcessValue(CAudioParamEntry* entry, std::int32_t group, std::int32_t element, double value,
                                  void* source) noexcept;

    // The queue's own bookkeeping: the queue this writer was added to (null when none).
    CAudioParamAudioWriteQueue* queue() const noexcept { return m_queue; }
    void setQueue(CAudioParamAudioWriteQueue* queue) noexcept { m_queue = queue; }

private:
    std::atomic<std::uint64_t> m_latest{kNoAudioWrite};
    std::atomic<std::uint64_t> m_lostSeq{kNoAudioWrite}; // none, or being written
    std::atomic<double> m_lostValue{0.0};
    CAudioParamAudioWriteQueue* m_queue = nullptr;
};

} // namespace kep
