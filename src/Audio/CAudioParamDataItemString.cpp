#include "Audio/CAudioParamDataItemString.h"

#include "Audio/CAudioParamFormat.h"

namespace kep {

namespace {

// Items report under their collection's path.
constexpr const char* kCAudioParamDataItemStringSourcePath = "Audio/CAudioParamData";

} // namespace

CAudioParamDataItem* CAudioParamDataItemString::clone() const
{
    return new CAudioParamDataItemString(value);
}

CError* CAudioParamDataItemString::save(COutputStream& stream) const
{
    if (CError* err = stream.writeString(value)) {
        return makeError(err, kCAudioParamDataItemStringSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CAudioParamDataItemString::load(CInputStream& stream)
{
    if (CError* err = stream.readString(value)) {
        return makeError(err, kCAudioParamDataItemStringSourcePath, __LINE__);
    }
    // A single blank is how stored data spells the empty text.
    if (value.length() == 1 && value.charAt(0) == U' ') {
        value = CString();
    }
    return nullptr;
}

std::int32_t CAudioParamDataItemString::getType() const
{
    return kParamDataString;
}

} // namespace kep
