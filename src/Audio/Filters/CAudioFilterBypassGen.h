#pragma once
// CAudioFilterBypassGen ("audio:fltgen-bypass"): designs no section, so a filter that picks it
// passes its input through (the "Off" entry of a generator array).

#include "Audio/Filters/CAudioFilterGen.h"

namespace kep {

class CAudioFilterBypassGen : public CAudioFilterGen {
public:
    // Appends nothing.
    void design(CAudioFilterSectionList& out, const CAudioFilterGenParams& params, CZORPAContext* context,
                double fs) const override;
};

} // namespace kep
