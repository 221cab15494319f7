#include "Audio/Converters/CAudioParamConverterText.h"

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamInfo.h"

namespace kep {

double CAudioParamConverterText::parseValue(const CAudioParamInfo&, std::int32_t, const CString&, bool* ok) const
{
    setOk(ok, true);
    return 0.0;
}

double CAudioParamConverterText::parseValueUnclamped(const CAudioParamInfo&, std::int32_t, const CString&,
                                                     bool* ok) const
{
    setOk(ok, true);
    return 0.0;
}

CString CAudioParamConverterText::formatValue(const CAudioParamInfo&, std::int32_t, const CAudioParamData* data,
                                              std::int32_t, double v) const
{
    // paramKeyFromValue gives 0, which names no item, for a value that is no key (NaN included).
    return data != nullptr ? data->getString(paramKeyFromValue(v)) : emptyString;
}

} // namespace kep
