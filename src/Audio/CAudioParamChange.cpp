#include "Audio/CAudioParamChange.h"

#include <cstddef>
#include <limits>

namespace kep {

namespace {

// Change records report under the storage's path: the record and its stream belong to it.
constexpr const char* kCAudioParamChangeSourcePath = "Audio/CAudioParamStorage";

CError* writeFlag(COutputStream& stream, bool flag)
{
    const std::int32_t value = flag ? 1 : 0;
    return stream.writeValue(value);
}

CError* readFlag(CInputStream& stream, bool& flag)
{
    std::int32_t value = 0;
    CError* err = stream.readValue(value);
    flag = value != 0;
    return err;
}

} // namespace

CError* CAudioParamChange::save(COutputStream& stream) const
{
    const std::int32_t header[4] = {group, elementOffset, elementCount, isReplacing ? 1 : 0};
    for (const std::int32_t field : header) {
        if (CError* err = stream.writeValue(field)) {
            return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
        }
    }
    if (CError* err = stream.writeValue(format.elementSize)) {
        return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
    }
    if (CError* err = stream.writeValue(format.dataType)) {
        return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
    }
    if (CError* err = writeFlag(stream, format.isSingleGroup)) {
        return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
    }
    if (CError* err = writeFlag(stream, format.isSingleElement)) {
        return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
    }
    if (!format.isKeyed()) {
        const std::int64_t bytes = std::int64_t{elementCount} * format.elementSize * 8;
        if (bytes > 0) {
            if (bytes > std::numeric_limits<std::int32_t>::max()) {
                return makeError(nullptr, kCAudioParamChangeSourcePath, __LINE__, emptyString,
                                 "@kepstr_CAudioParamChange_save_TooLarge Change of %1 elements too large to write.",
                                 CString::initInt(elementCount));
            }
            if (CError* err = stream.write(values, static_cast<std::int32_t>(bytes))) {
                return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
            }
        }
        return nullptr;
    }
    // The items travel renumbered 1, 2, 3 ... in value order, whatever their keys in memory.
    CAudioParamData renumbered;
    for (std::int32_t i = 0; i < elementCount; ++i) {
        const std::int32_t key = renumbered.copyItemOrEmpty(paramKeyFromValue(values[i]), data, format.dataType);
        if (CError* err = stream.writeValue(key)) {
            return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
        }
    }
    if (CError* err = renumbered.save(stream)) {
        return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CAudioParamChange::load(CAudioParamChangeBuffer& buffer, CInputStream& stream, void* newSource)
{
    std::int32_t replacing = 0;
    for (std::int32_t* field : {&group, &elementOffset, &elementCount, &replacing}) {
        if (CError* err = stream.readValue(*field)) {
            return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
        }
    }
    isReplacing = replacing != 0;
    source = newSource;
    if (CError* err = stream.readValue(format.elementSize)) {
        return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
    }
    if (CError* err = stream.readValue(format.dataType)) {
        return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
    }
    if (CError* err = readFlag(stream, format.isSingleGroup)) {
        return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
    }
    if (CError* err = readFlag(stream, format.isSingleElement)) {
        return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
    }

    // The counts come from outside: they are checked against the format and the bytes present
    // before anything is reserved.
    const std::int64_t valueCount = std::int64_t{elementCount} * format.elementSize;
    if (!format.isValid() || elementCount < 0 || valueCount > std::numeric_limits<std::int32_t>::max() / 8) {
        return makeError(nullptr, kCAudioParamChangeSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioParamChange_load_FormatError Invalid change (element size %1, data type "
                         "%2, element count %3).",
                         CString::initInt(format.elementSize), CString::initInt(format.dataType),
                         CString::initInt(elementCount));
    }
    const std::int64_t valueBytes = format.isKeyed() ? valueCount * 4 : valueCount * 8;
    if (CError* err = stream.checkCount(valueBytes)) {
        return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
    }
    const auto n = static_cast<std::int32_t>(valueCount);
    buffer.values.alloc(n);

    if (format.isKeyed()) {
        CBuffer<std::int32_t, 16> keys;
        keys.alloc(n);
        if (CError* err = stream.read(keys.data(), n * 4)) {
            return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
        }
        if (CError* err = buffer.data.load(stream)) {
            return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
        }
        for (std::int32_t i = 0; i < n; ++i) {
            buffer.values[i] = keys[i];
        }
    } else {
        if (CError* err = stream.read(buffer.values.data(), n * 8)) {
            return makeError(err, kCAudioParamChangeSourcePath, __LINE__);
        }
    }
    values = n > 0 ? buffer.values.data() : nullptr;
    data = &buffer.data;
    return nullptr;
}

} // namespace kep
