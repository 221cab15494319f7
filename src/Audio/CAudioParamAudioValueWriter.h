#pragma once
// CAudioParamAudioValueWriter: writes the one value of group 0 of a float parameter from the audio
// thread (the frame's host facts: tempo, recording, latency change) without a lock: the process
// side at once, the rest completed on the main thread as a write of the given source. Without a
// queue (never added to one) a write goes through the entry at once.

#include "Audio/CAudioParamAudioWriter.h"

namespace kep {

class CAudioParamEntry;

class CAudioParamAudioValueWriter : public CAudioParamAudioWriter {
public:
    // entry: the parameter (null: writes do nothing); source: whom the writes name.
    CAudioParamAudioValueWriter(CAudioParamEntry* entry, void* source) noexcept : m_entry(entry), m_source(source) {}

    // Audio thread: group 0 of the parameter becomes value.
    void write(double value);
    // Main thread: the queued part of write seq.
    void completeAudioWrite(double value, std::uint64_t seq) override;

    CAudioParamEntry* entry() const noexcept { return m_entry; }

private:
    // The entry's write of value, tagged as the completion of seq unless it is kNoAudioWrite.
    void writeEntry(double value, std::uint64_t seq);

    CAudioParamEntry* m_entry;
    void* m_source;
};

} // namespace kep
