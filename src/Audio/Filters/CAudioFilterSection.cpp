#include "Audio/Filters/CAudioFilterSection.h"

#include "Audio/CAudioBufferPool.h"

namespace kep {

void destroyFilterSections(CAudioFilterSectionList& sections, std::int32_t first)
{
    if (first < 0) {
        first = 0;
    }
    for (std::int32_t i = sections.count() - 1; i >= first; --i) {
        CAudioFilterSection* section = sections[i];
        if (section != nullptr) {
            CAudioBufferPool::release(section->cachedCoefficients);
            delete section;
        }
    }
    if (first < sections.count()) {
        sections.setCount(first);
    }
}

} // namespace kep
