#pragma once
// CAudioVizData: one packet of measurement data on its way from a DSP module (audio thread) to the
// editors: posted to the instance's visualisation collector, possibly shared through an export
// slot, finally serialised into a "viz-data" message and rebuilt by the editor's reader.
//
// The record family is a small class tree with one kind number per class. Each record writes its
// own payload; wherever a record travels in a stream it is framed by an envelope {int32 kind,
// int32 payload size, payload}, so a reader skips the payload of a kind it does not know.
//
// Payload of every kind starts with the common part (24 bytes, little-endian): int32 channel,
// int32 group, int32 element, float64 time, int32 slot. kind, refCount and next are not written.
//
// Records come from the memory pools and keep short arrays inside the record. A meter's records are
// made on the editor thread for its collector entry and only refilled on the audio thread; the copy
// for an export slot is still cloned there. refCount is a plain integer: it changes only under the
// data lock of the export slot that shares the record; a record held by one queue alone is given
// back to its collector entry for reuse, or deleted off the audio thread.

#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

#include <cstdint>

namespace kep {

class CWriteSeqBuffer;

class CAudioVizData : public CCheckedObject {
public:
    static constexpr std::int32_t kKindMeter = 0;
    static constexpr std::int32_t kKindInfo = 1;
    static constexpr std::int32_t kKindPlain = 2;
    static constexpr std::int32_t kKindSpectrum = 3;
    static constexpr std::int32_t kKindVScope = 4;
    // Bytes of the common part of every payload.
    static constexpr std::int32_t kCommonBytes = 24;
    // The most items (values, cells, channels) a reader accepts from a stream that cannot tell its
    // size; a stream that can is limited by the bytes it holds.
    static constexpr std::int32_t kMaxStreamItems = 1 << 22;

    // A plain record (kind 2): refCount 1, next null, slot -1.
    CAudioVizData() noexcept = default;
    ~CAudioVizData() override = default;
    CAudioVizData(const CAudioVizData&) = delete;
    CAudioVizData& operator=(const CAudioVizData&) = delete;

    // Any thread. Writes the payload of this record's kind (no envelope); the first failing write
    // ends it with its error.
    virtual CError* write(COutputStream& stream) const;
    // Any thread. Reads the payload of this record's kind; a failure leaves a partly read record,
    // which the caller discards.
    virtual CError* read(CInputStream& stream);

    // Reads one envelope. A kind this system makes (0, 1, 3, 4) replaces out (deleting what it held)
    // by the record read; any other kind, 2 included, has its payload skipped and out becomes null
    // (deleting what it held). On a failure out is left as it was and nothing read is kept.
    static CError* createFromStream(CInputStream& stream, CAudioVizData*& out);
    // Writes record framed by its envelope; scratch (cleared afterwards) receives the payload first,
    // to measure it.
    static CError* writeEnvelope(COutputStream& stream, const CAudioVizData& record, CWriteSeqBuffer& scratch);
    // A new record of the same class with the same content (kinds 2 and unknown ones: a plain kind-2
    // record of the common fields), refCount 1 and next null.
    static CAudioVizData* clone(const CAudioVizData& source);

    // True when other comes from the same source: kind, channel, group, element and slot.
    bool sameSource(const CAudioVizData& other) const noexcept
    {
        return kind == other.kind && channel == other.channel && group == other.group && element == other.element &&
               slot == other.slot;
    }
    // True when other, of the same source, shows exactly what this record shows (its time aside).
    // A kind that does not say counts as always new.
    virtual bool sameValues(const CAudioVizData& other) const;

    // With the sharing slot's data lock held: drops one reference. True when this was the last one
    // and the caller must delete the record (after leaving the lock).
    bool dropRef() noexcept
    {
        if (refCount >= 2) {
            --refCount;
            return false;
        }
        return true;
    }
    // Releases one reference: deletes the record when it was the last. null is ignored.
    static void release(CAudioVizData* record) noexcept
    {
        if (record != nullptr && record->dropRef()) {
            delete record;
        }
    }

    std::int32_t kind = kKindPlain;
    std::int32_t channel = 0; // channel index of the source; 0 for a whole group
    std::int32_t group = 0;   // group index of the source (0 to 7)
    std::int32_t element = 0; // element index within the group
    double time = 0.0;        // stream time in seconds the data belongs to; 0 through an export slot
    std::int32_t slot = -1;   // -1: the instance's own data; else the export slot it came through
    std::int32_t refCount = 1;
    CAudioVizData* next = nullptr; // chains records in one queue or a list being discarded; not written

protected:
    explicit CAudioVizData(std::int32_t recordKind) noexcept : kind(recordKind) {}
    // The common part: written, read, or copied from another record (kind stays).
    CError* writeCommon(COutputStream& stream) const;
    CError* readCommon(CInputStream& stream);
    void copyCommon(const CAudioVizData& source) noexcept;
    // Reads an int32 count of items of itemBytes each and checks it against the stream.
    static CError* readCount(CInputStream& stream, std::int32_t itemBytes, std::int32_t& count);
};

} // namespace kep
