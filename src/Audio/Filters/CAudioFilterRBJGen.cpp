/*
 * Computes one biquad from closed formulas in the sine and cosine of the filter frequency. The
 * design method first reduces bandwidth or quality to alpha and a shelf term, then a switch on the
 * type fills the coefficients and names the numerator shape. That shape travels with them to
 * appendSection. The flags read by init steer these steps, and design leaves them unchanged.
 */
#include "Audio/Filters/CAudioFilterRBJGen.h"

#include <cmath>
#include <numbers>

namespace kep {

namespace {

constexpr const char* kCAudioFilterRBJGenSourcePath = "Audio/Filters/CAudioFilterRBJGen";

// ln 2 / 2: a bandwidth in octaves into the argument of sinh.
constexpr double kHalfLn2 = 0.34657359027997264;

// Numerator shapes (CAudioFilterGen::appendSection).
constexpr std::int32_t kGeneric = 0;
constexpr std::int32_t kLowPass = 1;
constexpr std::int32_t kHighPass = 2;
constexpr std::int32_t kBandPass = 3;
constexpr std::int32_t kNotch = 4;

} // namespace

CError* CAudioFilterRBJGen::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioFilterRBJGenSourcePath, __LINE__, getFullName());
    }
    m_type = getAttrInt("type");
    if (m_type < 0 || m_type >= kTypeCount) {
        return makeError(nullptr, kCAudioFilterRBJGenSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioFilterRBJGen_init_InvalidType Invalid filter type '%1' specified.",
                         getAttrString("type"));
    }
    m_isQ = getAttrBool("is-q");
    m_isType2 = getAttrBool("is-type2");
    m_isInverted = getAttrBool("is-inverted");
    m_isGainQ = getAttrBool("is-gain-q");
    return nullptr;
}

void CAudioFilterRBJGen::design(CAudioFilterSectionList& out, const CAudioFilterGenParams& params,
                                CZORPAContext* context, double fs) const
{
    double f = 0.0;
    double g = 0.0;
    double b = 0.0;
    if (!readCommonParams(params, fs, f, g, b)) {
        return;
    }
    const double w0 = 2.0 * std::numbers::pi * f / fs;
    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    // A is the square root of the linear gain. In type 6 the numerator and denominator at the
    // centre reduce to alpha·A and alpha/A, so their ratio is A² = g.
    const double A = std::sqrt(g);

    double q = b;
    double alpha = 0.0;
    double S = 0.0;
    if (m_isGainQ || m_isQ) {
        q = m_isGainQ ? g : b;
        alpha = sn / (2.0 * q);
        S = std::sqrt(A) * sn / q;
    } else {
        double L = kHalfLn2 * b;
        if (!m_isType2) {
            // The warp grows with frequency: at a quarter of the sample rate w0/sn is 1.571, so
            // one octave gives L = 0.544 and alpha = 0.572 instead of 0.354.
            L *= w0 / sn;
        }
        alpha = sn * std::sinh(L);
        // Equals the S of the quality branch, since alpha there is sn/(2q).
        S = 2.0 * std::sqrt(A) * alpha;
    }

    // Defaults shared by most cases. A case that leaves kind alone is run as generic.
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 1.0 + alpha, a1 = -2.0 * cs, a2 = 1.0 - alpha;
    std::int32_t kind = kGeneric;
    switch (m_type) {
    case 0:
        b0 = (1.0 - cs) / 2.0;
        b1 = 1.0 - cs;
        b2 = (1.0 - cs) / 2.0;
        kind = kLowPass;
        break;
    case 1:
        b0 = (1.0 + cs) / 2.0;
        b1 = -1.0 - cs;
        b2 = (1.0 + cs) / 2.0;
        kind = kHighPass;
        break;
    case 2:
        b0 = alpha;
        b2 = -alpha;
        kind = kBandPass;
        break;
    case 3:
        // Dividing by alpha = sn/(2q) at the centre yields a peak of q.
        b0 = sn / 2.0;
        b2 = -sn / 2.0;
        kind = kBandPass;
        break;
    case 4:
        b0 = 1.0;
        b1 = -2.0 * cs;
        b2 = 1.0;
        kind = kNotch;
        break;
    case 5:
        b0 = 1.0 - alpha;
        b1 = -2.0 * cs;
        b2 = 1.0 + alpha;
        break;
    case 6:
        b0 = 1.0 + alpha * A;
        b1 = -2.0 * cs;
        b2 = 1.0 - alpha * A;
        a0 = 1.0 + alpha / A;
        a2 = 1.0 - alpha / A;
        break;
    case 7:
        // At DC the sums reduce to 4A²(1 − cs) over 4(1 − cs), which is g; at half the sample rate
        // they give 1. Type 8 swaps the two ends.
        b0 = A * ((A + 1.0) - (A - 1.0) * cs + S);
        b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs);
        b2 = A * ((A + 1.0) - (A - 1.0) * cs - S);
        a0 = (A + 1.0) + (A - 1.0) * cs + S;
        a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cs);
        a2 = (A + 1.0) + (A - 1.0) * cs - S;
        break;
    case 8:
        b0 = A * ((A + 1.0) + (A - 1.0) * cs + S);
        b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cs);
        b2 = A * ((A + 1.0) + (A - 1.0) * cs - S);
        a0 = (A + 1.0) - (A - 1.0) * cs + S;
        a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cs);
        a2 = (A + 1.0) - (A - 1.0) * cs - S;
        break;
    case 9: {
        const double r = q;
        // Since sn² + cs² = 1, b2 comes to 1 and a2 to r². The numerator is the denominator
        // reversed, hence all-pass: r = 0.5 gives b0 = 0.25, b2 = 1, a0 = 1, a2 = 0.25.
        b0 = r * r;
        b1 = -2.0 * r * r * (cs / r);
        b2 = r * r * ((sn / r) * (sn / r) + (cs / r) * (cs / r));
        a0 = 1.0;
        a1 = -2.0 * (r * cs);
        a2 = (r * sn) * (r * sn) + (r * cs) * (r * cs);
        break;
    }
    case 10:
        // At half the sample rate the ratio is −1: unity gain with the sign turned.
        b0 = -cs;
        b1 = 2.0;
        b2 = -cs;
        break;
    default:
        return;
    }
    // Negating all three terms keeps their proportions, so kind still describes the numerator.
    if (m_isInverted && (m_type == 0 || m_type == 1)) {
        b0 = -b0;
        b1 = -b1;
        b2 = -b2;
    }
    appendSection(out, context, kind, b0, b1, b2, a0, a1, a2);
}

} // namespace kep
