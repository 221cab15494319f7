#pragma once
// CAudioFilterGen: the base of the filter generators of the shared object tree. A generator turns
// the named values "freq" (Hz), "gain" (a linear factor, not dB) and "bw" into normalised biquad
// sections and names the op set that runs each one. Generators are made by tag with the shared tree
// and read their attributes in init; their designs keep no state between calls.
//
// What a design does not append (the caller then keeps the filter it has): nothing when "freq" is
// missing or above half the sample rate, or "gain" or "bw" is missing; nothing when the coefficients
// come out non-finite, with a0 = 0, or with a pole on or outside the unit circle.

#include "Audio/Filters/CAudioFilterGenParams.h"
#include "Audio/Filters/CAudioFilterSection.h"
#include "Core/CObject.h"

#include <cstdint>

namespace kep {

class CZORPAContext;

class CAudioFilterGen : public CObject {
public:
    // Audio thread (inside a module's update); also any thread that owns the context. Appends the
    // sections of the design for params at sample rate fs (Hz) to out. context may be null: the
    // sections then have no op set.
    virtual void design(CAudioFilterSectionList& out, const CAudioFilterGenParams& params, CZORPAContext* context,
                        double fs) const = 0;

protected:
    // The values every design starts from: f = "freq", g = "gain", b = "bw". False when one is
    // missing or 2·f > fs.
    static bool readCommonParams(const CAudioFilterGenParams& params, double fs, double& f, double& g, double& b);
    // Appends a section of b0..a2 divided by a0, run by the op set of numerator shape kind (0 any,
    // 1 low-pass, 2 high-pass, 3 band-pass, 4 notch) from context's filter workspace. False, with
    // nothing appended, for a design that could not run: non-finite values, a0 = 0, or an unstable
    // denominator.
    static bool appendSection(CAudioFilterSectionList& out, CZORPAContext* context, std::int32_t kind, double b0,
                              double b1, double b2, double a0, double a1, double a2);
};

} // namespace kep
