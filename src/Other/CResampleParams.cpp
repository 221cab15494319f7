#include "Other/CResampleParams.h"

namespace kep {

const CResampleParams& CResampleParams::defaults()
{
    // A function-local static: made once, thread-safely, on first use.
    static const CResampleParams record{};
    return record;
}

} // namespace kep
