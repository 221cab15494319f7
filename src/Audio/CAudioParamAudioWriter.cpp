#include "Audio/CAudioParamAudioWriter.h"

#include "Audio/CAudioParamAudioWriteQueue.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamEntry.h"

namespace kep {

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the audio thread numbers its writes without waiting");

CAudioParamAudioWriter::~CAudioParamAudioWriter()
{
    if (m_queue != nullptr) {
        m_queue->removeWriter(this);
    }
}

std::uint64_t CAudioParamAudioWriter::beginAudioWrite() noexcept
{
    const std::uint64_t seq = m_latest.load(std::memory_order_relaxed) + 1;
    m_latest.store(seq, std::memory_order_release);
    return seq;
}

bool CAudioParamAudioWriter::isStale(const CAudioParamChange& change) noexcept
{
    return change.audioWriter != nullptr && change.audioWriter->latestAudioWrite() != change.audioWriteSeq;
}

void CAudioParamAudioWriter::tagCompletion(CAudioParamChange& change, std::uint64_t seq) const noexcept
{
    change.audioWriter = this;
    change.audioWriteSeq = seq;
}

void CAudioParamAudioWriter::keepLostWrite(double value, std::uint64_t seq) noexcept
{
    m_lostSeq.store(kNoAudioWrite);
    m_lostValue.store(value);
    m_lostSeq.store(seq);
}

bool CAudioParamAudioWriter::takeLostWrite(double& value, std::uint64_t& seq) noexcept
{
    std::uint64_t kept = m_lostSeq.load();
    if (kept == kNoAudioWrite) {
        return false;
    }
    value = m_lostValue.load();
    if (m_lostSeq.load() != kept) {
        return false; // written again meanwhile: that write sets the queue's flag again
    }
    if (!m_lostSeq.compare_exchange_strong(kept, kNoAudioWrite)) {
        return false;
    }
    seq = kept;
    return kept == latestAudioWrite();
}

bool CAudioParamAudioWriter::writeProcessValue(CAudioParamEntry* entry, std::int32_t group, std::int32_t element,
                                               double value, void* source) noexcept
{
    const CAudioParamStorage& process = entry->getProcessValues();
    if (!process.isFormatted() || process.getFormat().dataType != kParamDataFloat || group < 0 ||
        group >= process.getGroupCount() || element < 0 || element >= process.getElementCount(group)) {
        return false;
    }
    const CAudioParamFormat& format = process.getFormat();
    constexpr std::int32_t kMaxWidth = 16;
    const std::int32_t width = format.valuesPerElement();
    if (width < 1 || width > kMaxWidth) {
        return false;
    }
    double values[kMaxWidth];
    const double* present = process.getValues(group) + std::int64_t{element} * width;
    for (std::int32_t i = 1; i < width; ++i) {
        values[i] = present[i];
    }
    values[0] = value;
    CAudioParamChange change;
    change.group = group;
    change.elementOffset = element;
    change.elementCount = 1;
    change.isReplacing = false;
    change.source = source;
    change.format = format;
    change.values = values;
    change.data = &process.getData();
    entry->applyProcessWrite(change);
    return true;
}

} // namespace kep
