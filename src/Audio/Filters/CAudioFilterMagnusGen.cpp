/*
 * Turns a frequency, gain and bandwidth into one biquad whose response follows an analogue
 * prototype up to half the sample rate. The design method reads the parameters, converts them to
 * fractions of the sample rate and hands them to one of six local functions picked by type. Those
 * functions share a pattern: work out the prototype's squared gain at half the sample rate, then
 * solve for coefficients that reproduce it together with the gains at DC and the centre. The
 * result goes to appendSection unnormalised. Designing changes no member, so init must have set
 * the type beforehand.
 */
#include "Audio/Filters/CAudioFilterMagnusGen.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kep {

namespace {

constexpr const char* kCAudioFilterMagnusGenSourcePath = "Audio/Filters/CAudioFilterMagnusGen";

constexpr double kMagnusPi = std::numbers::pi;
constexpr double kTwoPiSquared = 19.739208802178716; // 2π²
constexpr double kHalfPiSquared = 4.93480220054468;  // π²/2
constexpr double kPiSquared = 9.869604401089358;     // π²
constexpr double kHalfPiFourth = 48.7045455170012;   // π⁴/2
constexpr double kPiFourth = 97.40909103400243;      // π⁴
constexpr double kTwoPiFourth = 194.8181820680049;   // 2π⁴
constexpr double kInvTwoPi = 0.15915494309189535;    // 1/(2π)
// The clamps of the normalised centre and lower edge frequency, as single-precision 0.49 and 0.48.
constexpr double kMaxCentre = 0.49000000953674316;
// Lower than the centre's clamp, so that when both limits apply the edge and the centre still
// differ.
constexpr double kMaxLowerEdge = 0.47999998927116394;
// The halves and twos of the formulas carry the rounding they were fitted with.
constexpr double kHalfUp = 0.5000000000000001;
constexpr double kHalfDown = 0.4999999999999999;
constexpr double kTwoUp = 2.0000000000000004;

// An unnormalised biquad. The design functions return brace lists that fill it by position, so the
// member order must stay b0, b1, b2, a0, a1, a2.
struct Coefficients {
    double b0, b1, b2, a0, a1, a2;
};

double sq(double v)
{
    return v * v;
}

// Peaking, matched at DC, the centre and the band edges.
Coefficients peakingMatched(double x, double xl, double G, double G0, double Gb)
{
    // At x = 0.5 the tangent of πx below would blow up, so the centre stops just short of half the
    // sample rate.
    x = std::min(x, kMaxCentre);
    xl = std::min(xl, kMaxLowerEdge);
    // W1 and W0 are squared angular frequencies in radians per sample: x = 0.25 gives W0 = (π/2)²
    // ≈ 2.467.
    const double W1 = sq(2.0 * kMagnusPi * xl);
    const double W0 = sq(2.0 * kMagnusPi * x);
    const double D = G * G - G0 * G0;
    const double E3 = (Gb * Gb - G * G) * W1 * (W0 * W0 + kPiFourth);
    const double E8 = D * W0 * W1 * kTwoPiSquared;
    const double E1 = (G0 * G0 - Gb * Gb) * kPiSquared * (W1 * W1 + W0 * W0);
    // P is the prototype's squared gain at half the sample rate, found by eliminating the
    // prototype's bandwidth term through the condition that the gain at xl is Gb. It is a weighted
    // mean of G² and G0², so it lies between them.
    const double P = (E1 * G * G + Gb * Gb * E8 + E3 * G0 * G0) / (E8 + E1 + E3);
    const double s = std::sqrt(P);
    const double tn = std::tan(kMagnusPi * x);
    // W0/(2π) is half the angle W0/π, the mirror of π about the centre on a logarithmic scale,
    // where the prototype has the same gain as at π. For x = 0.25 the mirror is π/4, and tw =
    // tan(π/8) ≈ 0.414.
    const double tw = std::tan(W0 * kInvTwoPi);
    const double k = 1.0 / (tw * tw * D);
    // The tw² factors cancel apart from rounding, leaving √((G² − P)/D). For a cut both G² − P and
    // D are negative, so the product under the root stays positive.
    const double u = std::fabs(tw * tw * k) * std::sqrt((G * G - P) * D);
    const double o = u * tn * tn;
    const double kp = k * (G0 * G0 - P);
    const double E5 = -2.0 - kp * tn * tn + 2.0 * u;
    const double r = std::sqrt(E5) * std::fabs(tn);
    const double qq = std::sqrt(tn * tn * P * E5 + (2.0 * (G0 - s) * s - kp * D * o) * o);
    // The coefficient sums show the match: at DC the ratio is 4·o·G0 / 4·o = G0, and with
    // alternating signs, at half the sample rate, it is 4s/4 = √P. Changing one term breaks one of
    // these.
    return {o * G0 + s + qq, 2.0 * (o * G0 - s), o * G0 + s - qq, o + 1.0 + r, 2.0 * o - 2.0, o + 1.0 - r};
}

// Peaking, matched at DC, the centre, the lower edge and half the sample rate.
Coefficients peakingLowerEdge(double x, double xl, double G, double G0, double Gb)
{
    // From here frequencies are fractions of half the sample rate, so x = 0.1 becomes u0 = 0.2.
    double u0 = std::min(2.0 * x, 0.99);
    double u1 = std::min(2.0 * xl, 0.98);
    // With the centre at exactly 0.5, Pa below would equal G² and k would divide by zero. Both
    // values are scaled alike, keeping the edge-to-centre ratio: x = 0.25 gives u0 = 0.5, which
    // becomes 0.495.
    if (std::fabs(u0 - 0.5) < 0.01) {
        u0 *= 0.99;
        u1 *= 0.99;
    }
    const double p0 = u0 * u0;
    const double p1 = u1 * u1;
    const double q0 = p0 * p0;
    const double D = G0 * G0 - G * G;
    const double m7 = (G * G - Gb * Gb) * p1;
    const double m10 = m7 * (q0 + 1.0);
    double m19 = (Gb * Gb - G0 * G0) * (p1 * p1 + q0);
    const double m20 = 2.0 * p0 * p1 * D;
    const double m7b = m7 * (4.0 * q0 + 0.25);
    const double m4 = G * G * m19;
    m19 += m20;
    // Pa is the prototype's squared gain at a quarter of the sample rate, Pb the one at half of
    // it. They differ only in the factor on m7: 4·q0 + 0.25 for the first, q0 + 1 for the second.
    const double Pa = (Gb * Gb * m20 + m4 + m7b * G0 * G0) / (m19 + m7b);
    const double Pb = (m10 * G0 * G0 + Gb * Gb * m20 + m4) / (m19 + m10);
    const double T = sq(std::tan(u0 * kMagnusPi / 2.0));
    const double d = Pb - G * G;
    const double k = 1.0 / ((Pa - G * G) * d);
    const double e = std::sqrt(D / d);
    const double z = std::sqrt(Pb) * e;
    const double dT = d * T;
    const double c13 = (G0 * G0 - Pa) * T * dT + (Pb - Pa) * D;
    const double c24 = -2.0 * D * dT;
    const double c7 = 2.0 * (Pa - G * G) * e * dT;
    const double S0 = std::sqrt(k * (std::sqrt(Pb) * G0 * c7 + G * G * c13 + Pa * c24));
    const double S1 = std::sqrt(k * (c7 + c13 + c24));
    // Here the denominator's alternating sum is 4e and the numerator's 4z, so the gain at half the
    // sample rate is z/e = √Pb; at DC it is G0.
    return {T * G0 + z + S0, 2.0 * (T * G0 - z), T * G0 + z - S0, e + T + S1, 2.0 * (T - e), e + T - S1};
}

// Peaking by bandwidth Δ = x·(2^(b/2) − 2^(−b/2)).
Coefficients peakingBandwidth(double x, double delta, double G, double G0, double Gb)
{
    // Absolute differences let the same formulas serve boost and cut: G = 4 has Gb = 2 and E1 = 3,
    // while G = 0.25 has Gb = 0.5 and E1 = 0.75.
    const double E1 = std::fabs(Gb * Gb - G0 * G0);
    const double E11 = std::fabs(G * G - Gb * Gb) * sq(sq(2.0 * kMagnusPi * x) - kPiSquared);
    const double E10 = E1 * kPiSquared * sq(2.0 * kMagnusPi * delta);
    // Again the squared gain at half the sample rate, this time with the bandwidth given directly
    // by delta instead of through a gain at the lower edge.
    const double P = (E11 * G0 * G0 + E10 * G * G) / (E11 + E10);
    const double s = std::sqrt(P);
    const double E9 = std::fabs(Gb * Gb - P);
    const double T = sq(std::tan(kMagnusPi * x)) * std::sqrt(std::fabs(G * G - P) / std::fabs(G * G - G0 * G0));
    const double t = (std::sqrt(E1 / E9) * T + 1.0) * std::tan(kMagnusPi * delta);
    const double W = (std::sqrt(E1 * E9) - std::fabs(Gb * Gb - s * G0)) * 2.0 * T + t * t * E9;
    const double V =
        (std::fabs(G * G - s * G0) - std::sqrt(std::fabs(G * G - P) * std::fabs(G * G - G0 * G0))) * 2.0 * T;
    const double h = 1.0 / std::fabs(G * G - Gb * Gb);
    const double S0 = std::sqrt(h * (V * Gb * Gb + G * G * W));
    const double S1 = std::sqrt(h * (W + V));
    return {s + G0 * T + S0, -2.0 * (s - G0 * T), s + G0 * T - S0, 1.0 + T + S1, 2.0 * T - 2.0, 1.0 + T - S1};
}

// Band-pass with peak gain g.
Coefficients bandPassGain(double x, double xl, double g)
{
    x = std::min(x, kMaxCentre);
    xl = std::min(xl, kMaxLowerEdge);
    const double W1 = sq(2.0 * kMagnusPi * xl);
    const double W0 = sq(2.0 * kMagnusPi * x);
    const double t4 = W0 * kTwoPiSquared * W1;
    const double t2 = (W1 * W1 + W0 * W0) * (-kHalfPiSquared);
    // The ratio of peakingMatched with G = 1, G0 = 0 and Gb² = 1/2. K is thus the squared gain of
    // a unit-peak band-pass at half the sample rate; g scales only the numerator at the end.
    const double K = (t4 * kHalfUp + t2) / ((W0 * W0 * (-kHalfDown) - kHalfPiFourth) * W1 + t4 + t2);
    const double s = std::sqrt(K);
    const double tn = std::tan(kMagnusPi * x);
    const double tw = std::tan(W0 * kInvTwoPi);
    const double u = tw * tw * (1.0 / (tw * tw)) * std::sqrt(1.0 - K);
    const double o = u * tn * tn;
    const double v = -K / (tw * tw);
    const double E8 = -2.0 - v * tn * tn + 2.0 * u;
    const double r = std::sqrt(E8) * std::fabs(tn);
    const double qq = std::sqrt(tn * tn * K * E8 + (-2.0 * K - o * v) * o);
    // The numerator adds up to zero, which puts the required null at DC whatever g is.
    return {(qq + s) * g, -2.0 * s * g, (s - qq) * g, 1.0 + o + r, 2.0 * o - 2.0, 1.0 + o - r};
}

// Band-pass with 0 dB peak, matched at the lower band edge.
Coefficients bandPassLowerEdge(double x, double xl)
{
    double u0 = std::min(2.0 * xl, 0.98);
    double u1 = std::min(2.0 * x, 0.99);
    // Same nudge as in peakingLowerEdge: with the centre at 0.5, P0 becomes 1 and k divides by
    // zero.
    if (std::fabs(u1 - 0.5) < 0.01) {
        u0 *= 0.99;
        u1 *= 0.99;
    }
    const double p0 = u0 * u0;
    const double p1 = u1 * u1;
    const double q1 = p1 * p1;
    const double h = (q1 + p0 * p0) * kHalfUp;
    const double m = -2.0 * p0 * p1;
    const double N1 = m + h;
    const double N2 = h + m * kHalfUp;
    const double c = p0 * kHalfDown;
    // P0 and P1 are the squared gains at a quarter and at half the sample rate for a prototype
    // with unit peak and half power at the lower edge.
    const double P0 = N2 / (N1 + c * (4.0 * q1 + 0.25));
    const double P1 = N2 / (N1 + c * (q1 + 1.0));
    const double T = sq(std::tan(u1 * kMagnusPi / 2.0));
    const double r = std::sqrt(-1.0 / (P1 - 1.0));
    const double d5 = T * (P1 - 1.0);
    const double k = 1.0 / ((P1 - 1.0) * (P0 - 1.0));
    const double e = (P0 - P1) - P0 * T * d5;
    const double S0 = std::sqrt(k * (e + 2.0 * d5 * P0));
    const double S1 = std::sqrt(k * (e + (P0 - 1.0) * 2.0 * d5 * r + 2.0 * d5));
    const double z = std::sqrt(P1) * r;
    return {S0 + z, -2.0 * z, z - S0, T + r + S1, 2.0 * (T - r), T + r - S1};
}

// Band-pass with 0 dB peak, matched at both band edges.
Coefficients bandPassBothEdges(double x, double b)
{
    x = std::min(x, 0.5);
    // The upper edge is cut off at half the sample rate, which narrows delta: x = 0.4 and b = 1
    // put it at 0.566, so 0.5 is used and delta is 0.5 − 0.283 = 0.217.
    const double xh = std::min(std::exp2(b / 2.0) * x, 0.5);
    const double xl = std::exp2(-b / 2.0) * x;
    const double W = sq(2.0 * kMagnusPi * x);
    const double delta = xh - xl;
    // The ratio of peakingBandwidth with G = 1, G0 = 0 and Gb² = 1/2.
    const double K = delta * delta * kTwoPiFourth / (sq(W - kPiSquared) * kHalfDown + delta * delta * kTwoPiFourth);
    const double e = std::fabs(kHalfUp - K);
    const double T = sq(std::tan(kMagnusPi * x)) * std::sqrt(std::fabs(1.0 - K));
    const double t = (std::sqrt(kHalfUp / e) * T + 1.0) * std::tan(kMagnusPi * delta);
    const double V = (std::sqrt(e * kHalfUp) - kHalfUp) * 2.0 * T + t * t * e;
    const double U = (1.0 - std::sqrt(std::fabs(1.0 - K))) * 2.0 * T;
    const double sK = std::sqrt(K);
    const double sW = std::sqrt((V + U) * kTwoUp);
    const double d1 = std::sqrt((U * kHalfUp + V) * kTwoUp);
    return {d1 + sK, -2.0 * sK, sK - d1, 1.0 + T + sW, 2.0 * T - 2.0, 1.0 + T - sW};
}

} // namespace

// The accepted range mirrors the cases in design, so a new type needs both a case there and a
// larger kTypeCount.
CError* CAudioFilterMagnusGen::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioFilterMagnusGenSourcePath, __LINE__, getFullName());
    }
    m_type = getAttrInt("type");
    if (m_type < 0 || m_type >= kTypeCount) {
        return makeError(nullptr, kCAudioFilterMagnusGenSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioFilterMagnusGen_init_InvalidType Invalid filter type '%1' specified.",
                         getAttrString("type"));
    }
    return nullptr;
}

void CAudioFilterMagnusGen::design(CAudioFilterSectionList& out, const CAudioFilterGenParams& params,
                                   CZORPAContext* context, double fs) const
{
    double f = 0.0;
    double g = 0.0;
    double b = 0.0;
    if (!readCommonParams(params, fs, f, g, b)) {
        return;
    }
    const double x = f / fs;
    // The edges lie half the bandwidth either side of the centre in octaves: 1000 Hz at 48000 Hz
    // with b = 1 gives x = 0.02083, xl = 0.01473 and xh = 0.02946.
    const double xl = std::exp2(-b / 2.0) * x;
    const double xh = std::exp2(b / 2.0) * x;
    // Only the peaking types need this; type 3 merely scales by g, and types 4 and 5 ignore it. A
    // gain of 1.0005 also becomes 0.999, about −0.009 dB.
    if (m_type <= 2 && std::fabs(g - 1.0) < 0.001) {
        // The matched peaking designs divide by G² − 1.
        g = 0.999;
    }
    const double G = g;
    const double G0 = 1.0;
    // The square root is half the gain in decibels: G = 4 (12.04 dB) gives edges at 2 (6.02 dB).
    const double Gb = std::sqrt(G);

    Coefficients c{};
    switch (m_type) {
    case 0:
        c = peakingMatched(x, xl, G, G0, Gb);
        break;
    case 1:
        c = peakingLowerEdge(x, xl, G, G0, Gb);
        break;
    case 2:
        c = peakingBandwidth(x, xh - xl, G, G0, Gb);
        break;
    case 3:
        c = bandPassGain(x, xl, g);
        break;
    case 4:
        c = bandPassLowerEdge(x, xl);
        break;
    case 5:
        c = bandPassBothEdges(x, b);
        break;
    default:
        return;
    }
    appendSection(out, context, 0, c.b0, c.b1, c.b2, c.a0, c.a1, c.a2);
}

} // namespace kep
