/*
 * Writes, reads and copies a record made of a text and a number, placing both after the common
 * fields. A three-byte text gives a payload of 24 + 4 + 3 + 4 = 35 bytes.
 */
#include "Audio/CAudioVizDataInfo.h"

namespace kep {

namespace {
constexpr const char* kCAudioVizDataInfoSourcePath = "Audio/CAudioVizDataInfo";
} // namespace

CError* CAudioVizDataInfo::write(COutputStream& stream) const
{
    CError* err = writeCommon(stream);
    if (err == nullptr) {
        err = stream.writeString(text);
    }
    if (err == nullptr) {
        err = stream.writeValue(value);
    }
    return err != nullptr ? makeError(err, kCAudioVizDataInfoSourcePath, __LINE__) : nullptr;
}

CError* CAudioVizDataInfo::read(CInputStream& stream)
{
    CError* err = readCommon(stream);
    if (err == nullptr) {
        err = stream.readString(text);
    }
    if (err == nullptr) {
        err = stream.readValue(value);
    }
    return err != nullptr ? makeError(err, kCAudioVizDataInfoSourcePath, __LINE__) : nullptr;
}

// The copy starts with the constructor's kind and reference count; the caller owns it.
CAudioVizDataInfo* CAudioVizDataInfo::cloneInfo() const
{
    auto* copy = new CAudioVizDataInfo();
    copy->copyCommon(*this);
    copy->text = text;
    copy->value = value;
    return copy;
}

} // namespace kep
