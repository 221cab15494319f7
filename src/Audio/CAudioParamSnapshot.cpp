/*
 * Copies snapshots and finds a group's record by scanning the list in order.
 */
#include "Audio/CAudioParamSnapshot.h"

namespace kep {

void CAudioParamSnapshot::assign(CAudioParamSnapshot& target, const CAudioParamSnapshot& source)
{
    // Copying onto itself ends here, so the records are not replaced from their own list.
    if (&target == &source) {
        return;
    }
    target.records.assign(source.records);
    target.touchedElements = source.touchedElements;
}

CAudioParamGroupRecord* CAudioParamSnapshot::findRecord(std::int32_t group) const noexcept
{
    for (CAudioParamGroupRecord* record : records) {
        if (record->group == group) {
            return record;
        }
    }
    return nullptr;
}

} // namespace kep
