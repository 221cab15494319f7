/*
 * Manages the lifetime of designed sections, which move between a list in use and its spares.
 * Recycling before a redesign and taking spares during it reuses their memory; destroying ends
 * both groups.
 */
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
    // Spares need no buffer release, because recycling already gave theirs back.
    for (CAudioFilterSection* spare : sections.spares) {
        delete spare;
    }
    sections.spares.clear();
}

void recycleFilterSections(CAudioFilterSectionList& sections)
{
    // Reserved before the loop so that the adds below find room.
    reserveSpareSections(sections);
    for (std::int32_t i = sections.count() - 1; i >= 0; --i) {
        CAudioFilterSection* section = sections[i];
        if (section != nullptr) {
            CAudioBufferPool::release(section->cachedCoefficients);
            // Must be reset here: takeSpareSection clears only the op set and the coefficient
            // arrays.
            section->cachedCoefficients = nullptr;
            section->cachedLength = 0;
            sections.spares.add(section);
        }
    }
    sections.clear();
}

void reserveSpareSections(CAudioFilterSectionList& sections)
{
    // Counts existing spares too: 3 spares and 2 sections in use need room for 5.
    sections.spares.growTo(sections.spares.count() + sections.count());
}

CAudioFilterSection* takeSpareSection(CAudioFilterSectionList& sections) noexcept
{
    const std::int32_t n = sections.spares.count();
    if (n == 0) {
        return nullptr;
    }
    CAudioFilterSection* section = sections.spares[n - 1];
    sections.spares.setCount(n - 1);
    section->opSet = nullptr;
    section->numerator.clear();
    section->denominator.clear();
    return section;
}

} // namespace kep
