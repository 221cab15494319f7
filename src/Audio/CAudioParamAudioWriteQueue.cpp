#include "Audio/CAudioParamAudioWriteQueue.h"

#include "Audio/CAudioParamAudioWriter.h"

#include <mutex>

namespace kep {

CAudioParamAudioWriteQueue::~CAudioParamAudioWriteQueue()
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    for (CAudioParamAudioWriter* writer : m_writers) {
        writer->setQueue(nullptr);
    }
    m_writers.clear();
}

void CAudioParamAudioWriteQueue::addWriter(CAudioParamAudioWriter* writer)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    if (writer->queue() == this) {
        return;
    }
    if (writer->queue() != nullptr) {
        writer->queue()->removeWriter(writer);
    }
    writer->setQueue(this);
    m_writers.add(writer);
}

void CAudioParamAudioWriteQueue::removeWriter(CAudioParamAudioWriter* writer)
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    for (std::int32_t i = 0; i < m_writers.count(); ++i) {
        if (m_writers[i] == writer) {
            m_writers.removeAt(i);
            break;
        }
    }
    if (writer->queue() == this) {
        writer->setQueue(nullptr);
    }
    const std::uint32_t tail = m_tail.load(std::memory_order_acquire);
    for (std::uint32_t i = m_head.load(std::memory_order_relaxed); i != tail; ++i) {
        Item& item = m_items[i % kCapacity];
        if (item.writer == writer) {
            item.writer = nullptr;
        }
    }
}

void CAudioParamAudioWriteQueue::push(CAudioParamAudioWriter* writer, double value, std::uint64_t seq) noexcept
{
    const std::uint32_t tail = m_tail.load(std::memory_order_relaxed);
    if (tail - m_head.load(std::memory_order_acquire) >= kCapacity) {
        writer->keepLostWrite(value, seq);
        m_lost.store(true, std::memory_order_release);
        return;
    }
    m_items[tail % kCapacity] = Item{writer, value, seq};
    m_tail.store(tail + 1, std::memory_order_release);
}

void CAudioParamAudioWriteQueue::complete()
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    if (m_completing) {
        return;
    }
    m_completing = true;
    for (;;) {
        const std::uint32_t head = m_head.load(std::memory_order_relaxed);
        if (head == m_tail.load(std::memory_order_acquire)) {
            break;
        }
        const Item item = m_items[head % kCapacity];
        m_head.store(head + 1, std::memory_order_release);
        if (item.writer != nullptr) {
            item.writer->completeAudioWrite(item.value, item.seq);
        }
    }
    if (m_lost.exchange(false, std::memory_order_acq_rel)) {
        for (std::int32_t i = 0; i < m_writers.count(); ++i) {
            double value = 0.0;
            std::uint64_t seq = CAudioParamAudioWriter::kNoAudioWrite;
            if (m_writers[i]->takeLostWrite(value, seq)) {
                m_writers[i]->completeAudioWrite(value, seq);
            }
        }
    }
    m_completing = false;
}

} // namespace kep
