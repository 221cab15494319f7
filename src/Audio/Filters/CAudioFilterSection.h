#pragma once
// One normalised biquad section designed by a filter generator (CAudioFilterGen::design): its
// numerator b0, b1, b2 and denominator a1, a2 (each divided by a0), and the op set that runs it.
// Sections live in the memory pools; their owner frees them with destroyFilterSections.

#include "Audio/Processes/CZORPAOpSet.h"
#include "Core/CArray.h"
#include "Core/CMemPool.h"

#include <cstddef>
#include <cstdint>

namespace kep {

struct CAudioFilterSection {
    CZORPAOpSet* opSet = nullptr;         // from the op context's filter workspace; null without a context
    CArray<double> numerator;             // b0/a0, b1/a0, b2/a0
    CArray<double> denominator;           // a1/a0, a2/a0
    double* cachedCoefficients = nullptr; // a prepared pool buffer of the coefficients; designs leave it null
    std::int32_t cachedLength = 0;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }
};

// The sections of a design in cascade order, and beside them the spares: sections an earlier design
// of the same owner gave up (recycleFilterSections). A design takes spares before it makes new
// sections, so a redesign of no more sections than before takes no memory (a filter moving on the
// audio thread).
struct CAudioFilterSectionList : CArray<CAudioFilterSection*> {
    CArray<CAudioFilterSection*> spares;
};

// The sections from first to the end, last first: each cached coefficient buffer is released to its
// pool and the section freed; the list keeps its first entries. The spares are freed too.
void destroyFilterSections(CAudioFilterSectionList& sections, std::int32_t first = 0);

// Moves every section to the spares (each cached coefficient buffer released to its pool), leaving
// the list empty. Takes memory only when the spares lack room (reserveSpareSections gives it).
void recycleFilterSections(CAudioFilterSectionList& sections);

// Room in the spares for every section in use, so that the next recycleFilterSections takes none.
void reserveSpareSections(CAudioFilterSectionList& sections);

// A spare section, emptied (no op set, no coefficients), or null when there is none.
CAudioFilterSection* takeSpareSection(CAudioFilterSectionList& sections) noexcept;

} // namespace kep
