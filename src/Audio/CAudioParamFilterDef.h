#pragma once
// CAudioParamFilterDef: the declaration of a parameter filter in a process definition: the names of
// its source and destination parameters ("src" and "dst", separated by ","). Each filter kind has
// a declaration class that makes its runtime filter; the kind's own attributes stay on the
// declaration and the filter reads them when it is initialised.
//
// Threads: initialised on the loading thread, then only read.

#include "Core/CObject.h"

namespace kep {

class CAudioParamFilter;

class CAudioParamFilterDef : public CObject {
public:
    // Reads the names; no source or no destination name fails.
    CError* init() override;

    // Loading thread. A new, uninitialised runtime filter of the kind; the caller owns it.
    virtual CAudioParamFilter* createFilter() const = 0;

    // The declared names in declaration order (relative to the process that holds the declaration).
    const CStringList& getSourceNames() const noexcept { return m_sourceNames; }
    const CStringList& getDestinationNames() const noexcept { return m_destinationNames; }

private:
    CStringList m_sourceNames;
    CStringList m_destinationNames;
};

} // namespace kep
