#pragma once
// CAudioParamAudioWriteQueue: the parameter writes of the audio thread waiting for the main thread
// (CAudioParamAudioWriter). The audio thread queues each write without waiting and without taking
// memory; the main thread completes them in the order they were made. When the queue is full, a
// write's value waits in its writer instead, and the main thread completes it after the queue's
// writes unless a later write of the same writer came through the queue: intermediate points may
// then be lost, never the last value of a parameter.
//
// Implementation notes: a ring of fixed size with one producer (the thread that processes; the
// host never processes on two threads at once) and atomic head and tail. The main side (complete,
// writers added and removed) runs under a mutex the audio thread never takes; a completion that
// causes another completion on the same thread returns at once, leaving the rest to the running one.
// Completions take parameter locks under that mutex, so writers are added and removed with no
// parameter lock held.

#include "Core/CArray.h"
#include "Platform/RecursiveMutex.h"

#include <atomic>
#include <cstdint>

namespace kep {

class CAudioParamAudioWriter;

class CAudioParamAudioWriteQueue {
public:
    static constexpr std::uint32_t kCapacity = 2048;

    CAudioParamAudioWriteQueue() = default;
    // Detaches the writers still added (they outlive it without a queue).
    ~CAudioParamAudioWriteQueue();
    CAudioParamAudioWriteQueue(const CAudioParamAudioWriteQueue&) = delete;
    CAudioParamAudioWriteQueue& operator=(const CAudioParamAudioWriteQueue&) = delete;

    // Main thread, before the writer's first write: writes lost to a full queue are completed for
    // writers added here. A writer belongs to one queue; adding it again changes nothing.
    void addWriter(CAudioParamAudioWriter* writer);
    // Main thread, processing stopped: the writer leaves; its queued writes are dropped.
    void removeWriter(CAudioParamAudioWriter* writer);

    // Audio thread: queues write seq of value of writer; never waits, takes no memory.
    void push(CAudioParamAudioWriter* writer, double value, std::uint64_t seq) noexcept;
    // Main thread (any thread but the audio thread): completes the queued writes in order, then the
    // lost ones. Returns at once when called from inside a completion.
    void complete();
    // Writes waiting (for tests and diagnostics).
    std::uint32_t size() const noexcept
    {
        return m_tail.load(std::memory_order_acquire) - m_head.load(std::memory_order_acquire);
    }

private:
    struct Item {
        CAudioParamAudioWriter* writer;
        double value;
        std::uint64_t seq;
    };

    Item m_items[kCapacity] = {};
    std::atomic<std::uint32_t> m_head{0};
    std::atomic<std::uint32_t> m_tail{0};
    std::atomic<bool> m_lost{false};
    platform::RecursiveMutex m_mutex; // the main side
    bool m_completing = false;        // guarded by m_mutex
    CArray<CAudioParamAudioWriter*> m_writers;
};

} // namespace kep
