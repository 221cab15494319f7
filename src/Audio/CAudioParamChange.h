#pragma once
// One write to a parameter's values: a range of elements of one group with its new values. Every
// value write takes this form: storages apply it, entries pass it to their listeners, and the
// parameter interface carries it in its stream form between the audio side and editor clients.
//
// The record owns nothing: values and data point into a storage, a copy, or the
// CAudioParamChangeBuffer of a load, which must outlive it. Save and load take no lock.
//
// Stream form (little-endian int32 unless said): group, element offset, element count n,
// is-replacing (0 or 1), element size, data type, is-single-group (0 or 1), is-single-element
// (0 or 1); then for float data n x element size doubles; for string and raw data n keys, then
// the items (CAudioParamData) that those keys name, renumbered 1, 2, 3 ... by the writer.

#include "Audio/CAudioParamChangeBuffer.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamFormat.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

#include <cstdint>

namespace kep {

class CAudioParamAudioWriter;

// The group of a change that re-initialises a whole storage from its values and writes group 0.
inline constexpr std::int32_t kParamGroupReinit = 9999;

struct CAudioParamChange {
    std::int32_t group = 0;                // group index, or kParamGroupReinit
    std::int32_t elementOffset = 0;        // first element written
    std::int32_t elementCount = 0;         // elements written (n)
    bool isReplacing = false;              // the group's length becomes elementOffset + n
    void* source = nullptr;                // the object that caused the change; never streamed
    CAudioParamFormat format;              // layout of the values
    const double* values = nullptr;        // n x element size doubles, or n item keys; may be null when empty
    const CAudioParamData* data = nullptr; // the items that keyed values name
    // Set on the main thread's completion of an audio-thread write (and kept by the changes it
    // causes): the writer and the write's number. The audio thread drops copies whose writer has
    // written again since. Never streamed.
    const CAudioParamAudioWriter* audioWriter = nullptr;
    std::uint64_t audioWriteSeq = 0;

    // Writes the stream form. Keys that name no item of data are written as empty items. Any
    // thread; the record's pointers must be valid.
    CError* save(COutputStream& stream) const;
    // Reads the stream form into this record and buffer (emptied first); on success values and
    // data point into buffer (values null when there are none) and source is the given object.
    // Keys, group and offset are taken as written. A negative element count, an element size
    // below 1 (or other than 1 for string and raw data), an unknown data type, or values beyond
    // the stream's end fail before anything is allocated. After a failure the record and buffer are partly
    // filled and must be discarded.
    CError* load(CAudioParamChangeBuffer& buffer, CInputStream& stream, void* newSource);
};

} // namespace kep
