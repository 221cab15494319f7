#include "Audio/Filters/CAudioFilterBypassGen.h"

namespace kep {

void CAudioFilterBypassGen::design(CAudioFilterSectionList& /*out*/, const CAudioFilterGenParams& /*params*/,
                                   CZORPAContext* /*context*/, double /*fs*/) const
{
}

} // namespace kep
