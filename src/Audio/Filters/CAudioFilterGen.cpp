/*
 * Gives filter designs their two shared steps: reading the input values, then turning raw
 * coefficients into a stored section. Each step returns false to refuse. appendSection finishes
 * its checks before it touches the list, so a refused design leaves out as it was.
 */
#include "Audio/Filters/CAudioFilterGen.h"

#include "Audio/Processes/CZORPAContext.h"
#include "Audio/Processes/CZORPAFilterWorkspace.h"
#include "Audio/Processes/ZORPABiquadOps.h"

#include <cmath>

namespace kep {

bool CAudioFilterGen::readCommonParams(const CAudioFilterGenParams& params, double fs, double& f, double& g, double& b)
{
    // Exactly half the sample rate still passes: at 48000, 24000 is accepted. After a false return
    // the outputs may be only partly set.
    if (!params.lookup("freq", f) || 2.0 * f > fs) {
        return false;
    }
    return params.lookup("gain", g) && params.lookup("bw", b);
}

bool CAudioFilterGen::appendSection(CAudioFilterSectionList& out, CZORPAContext* context, std::int32_t kind, double b0,
                                    double b1, double b2, double a0, double a1, double a2)
{
    if (!std::isfinite(a0) || a0 == 0.0) {
        return false;
    }
    // Dividing by a0 makes the leading denominator coefficient 1, which is why only d1 and d2 are
    // stored.
    const double n[3] = {b0 / a0, b1 / a0, b2 / a0};
    const double d1 = a1 / a0;
    const double d2 = a2 / a0;
    for (double v : {n[0], n[1], n[2], d1, d2}) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    // Both poles strictly inside the unit circle (the stability triangle of 1 + d1·z⁻¹ + d2·z⁻²):
    // a section that would ring forever or grow is refused, so the running filter stays.
    if (!(std::fabs(d2) < 1.0 && std::fabs(d1) < 1.0 + d2)) {
        return false;
    }
    CZORPAOpSet* opSet = nullptr;
    // Without a context, or with a kind outside the table, the section is still appended, with a
    // null op set.
    if (context != nullptr && kind >= 0 && kind < kZORPABiquadKindCount) {
        opSet = context->getFilterWorkspace()->getOpSet(kZORPABiquadFirstOpSetId + kind, kZORPABiquadOpSets[kind]);
    }
    // Spares are reused before allocating. The coefficients below are added, not assigned, so a
    // spare must arrive with empty lists.
    CAudioFilterSection* section = takeSpareSection(out);
    if (section == nullptr) {
        section = new CAudioFilterSection();
    }
    section->opSet = opSet;
    for (double v : n) {
        section->numerator.add(v);
    }
    section->denominator.add(d1);
    section->denominator.add(d2);
    out.add(section);
    return true;
}

} // namespace kep
