#pragma once
// The product instance's two colour parameters, as the colour tests read them: the colour preset's
// name ("mode-name", text) and the palette ("palette", raw data).

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamStorage.h"

#include <cstdint>
#include <string>

namespace glent::test {

// The colour parameter of that name ("mode-name" or "palette") in collector; null when missing.
inline kep::CAudioParamEntry* colourParam(kep::CAudioParamCollector* collector, const char* name)
{
    return collector->getParam(kep::CString((std::string("plugin.modMain.uicolor-params.") + name).c_str()));
}

// The current value of a one-element parameter: the text of a string parameter, else its bytes.
inline std::string firstParamValue(kep::CAudioParamEntry* entry)
{
    const kep::CAudioParamStorage& values = entry->getValues();
    const std::int32_t item = kep::paramKeyFromValue(values.getValues(0)[0]);
    if (values.getFormat().dataType == kep::kParamDataString) {
        return values.getData().getString(item).data8();
    }
    const kep::CBuffer<std::uint8_t>& raw = values.getData().getRaw(item);
    return std::string(reinterpret_cast<const char*>(raw.data()), static_cast<std::size_t>(raw.size()));
}

} // namespace glent::test
