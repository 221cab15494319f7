#include "Audio/CAudioParamAudioValueWriter.h"

#include "Audio/CAudioParamAudioWriteQueue.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"

namespace kep {

void CAudioParamAudioValueWriter::write(double value)
{
    if (m_entry == nullptr) {
        return;
    }
    if (queue() == nullptr) {
        writeEntry(value, kNoAudioWrite);
        return;
    }
    const std::uint64_t seq = beginAudioWrite();
    writeProcessValue(m_entry, 0, 0, value, m_source);
    queue()->push(this, value, seq);
}

void CAudioParamAudioValueWriter::completeAudioWrite(double value, std::uint64_t seq)
{
    writeEntry(value, seq);
}

void CAudioParamAudioValueWriter::writeEntry(double value, std::uint64_t seq)
{
    if (m_entry == nullptr) {
        return;
    }
    CAudioParamLock lock(m_entry, nullptr);
    const CAudioParamStorage& values = m_entry->getValues();
    if (!values.isFormatted() || values.getFormat().dataType != kParamDataFloat) {
        return;
    }
    // As CAudioParamEntry::setValue writes it.
    CAudioParamChange change;
    change.group = 0;
    change.elementOffset = 0;
    change.elementCount = 1;
    change.isReplacing = true;
    change.source = m_source != nullptr ? m_source : m_entry;
    change.format = values.getFormat();
    change.values = &value;
    change.data = &values.getData();
    if (seq != kNoAudioWrite) {
        tagCompletion(change, seq);
    }
    CAudioParamChangeContext context;
    m_entry->applyChange(change, &lock, context);
}

} // namespace kep
