/*
 * Finds a link's index among the port's incoming links, comparing pointers, not contents.
 */
#include "Audio/CAudioProcessPort.h"

namespace kep {

std::int32_t CAudioProcessPort::indexOfLink(const CAudioProcessLink* link) const noexcept
{
    for (std::int32_t i = 0; i < links.count(); ++i) {
        if (links[i] == link) {
            return i;
        }
    }
    return -1;
}

} // namespace kep
