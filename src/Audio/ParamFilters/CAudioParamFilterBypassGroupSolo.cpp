/*
 * Scans the source for a soloed group and writes the resulting bypass value to the destination as
 * an ordinary parameter change.
 */
#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSolo.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamStorage.h"

namespace kep {

void CAudioParamFilterBypassGroupSolo::evaluate(const Slot* sources, const Slot* destinations,
                                                const CAudioParamChange& change, CAudioParamChangeContext& context)
{
    double v = 1.0;
    const CAudioParamStorage& solo = *sources[0].values;
    // An unformatted source has no groups to scan, so the result stays 1.0.
    if (solo.isFormatted()) {
        for (std::int32_t g = 0; g < solo.getGroupCount(); ++g) {
            // A NaN compares false: not soloed.
            if (solo.getElementCount(g) > 0 && solo.getValues(g)[0] >= 0.5) {
                v = 0.0;
                break;
            }
        }
    }
    CAudioParamChange written;
    written.group = 0;
    written.elementOffset = 0;
    written.elementCount = 1;
    written.isReplacing = true;
    // The write carries the source of the change that triggered it.
    written.source = change.source;
    written.format = destinations[0].info != nullptr ? destinations[0].info->format : destinations[0].values->getFormat();
    // Points at a local, so the change must not be used after this call returns.
    written.values = &v;
    written.data = nullptr;
    destinations[0].entry->applyChange(written, destinations[0].lock, context);
}

} // namespace kep
