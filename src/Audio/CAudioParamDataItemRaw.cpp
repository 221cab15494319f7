/*
 * Implements the byte-block kind of parameter item: copying, writing and reading its buffer, with
 * stream errors wrapped under the collection's path.
 */
#include "Audio/CAudioParamDataItemRaw.h"

#include "Audio/CAudioParamFormat.h"

namespace kep {

namespace {

// Items report under their collection's path.
constexpr const char* kCAudioParamDataItemRawSourcePath = "Audio/CAudioParamData";

} // namespace

CAudioParamDataItem* CAudioParamDataItemRaw::clone() const
{
    // bytes is const here, so this picks the copying constructor and the original keeps its data.
    return new CAudioParamDataItemRaw(bytes);
}

CError* CAudioParamDataItemRaw::save(COutputStream& stream) const
{
    if (CError* err = stream.writeBuffer(bytes)) {
        return makeError(err, kCAudioParamDataItemRawSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CAudioParamDataItemRaw::load(CInputStream& stream)
{
    if (CError* err = stream.readBuffer(bytes)) {
        return makeError(err, kCAudioParamDataItemRawSourcePath, __LINE__);
    }
    return nullptr;
}

std::int32_t CAudioParamDataItemRaw::getType() const
{
    // CAudioParamData::getRaw relies on this id before it casts an item to this class.
    return kParamDataRaw;
}

} // namespace kep
