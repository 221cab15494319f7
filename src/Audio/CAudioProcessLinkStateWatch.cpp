/*
 * Turns a watched parameter's value into a whole state number and reports whether it moved since
 * the previous poll.
 */
#include "Audio/CAudioProcessLinkStateWatch.h"

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBypassWatch.h"

#include <cmath>
#include <limits>

namespace kep {

bool CAudioProcessLinkStateWatch::poll() noexcept
{
    std::int32_t now = kNoValue;
    if (source != nullptr && (source->getGroupCount() > 0 || source->getDefaultCount() > 0)) {
        const double v = std::round(CAudioProcessBypassWatch::readValue(source, group, 0));
        // NaN fails this comparison just as too large values do, so both give kNoValue and stay
        // away from the cast.
        if (std::fabs(v) <= std::numeric_limits<std::int32_t>::max()) {
            now = static_cast<std::int32_t>(v);
        }
    }
    if (now == value) {
        return false;
    }
    value = now;
    return true;
}

} // namespace kep
