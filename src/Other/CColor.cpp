/*
 * Converts colours between RGB, hue, HSV and Lab, and uses that to fill a ramp of 256 four-byte
 * entries. The three build methods set the opacity, write the entries and raise the change count;
 * the flat fill and reading write entries through the same lazily allocated block without raising
 * it. The tinted ramp works in Lab so that only lightness varies, the saturated one in HSV so that
 * saturation and value can be boosted separately. In the stream the channels lie in separate
 * planes, so reading and writing rearrange them.
 */
#include "Other/CColor.h"

#include "Core/RelativeTolerance.h"
#include "Other/GfxRound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kep {

namespace {

constexpr const char* kCColorSourcePath = "Other/CColor";

// The low 8 bits of a value rounded half away from zero.
std::uint8_t roundToByte(double v) noexcept
{
    // Values outside the byte range wrap instead of saturating: 256 becomes 0 and -1 becomes 255.
    // Callers whose values can leave 0..255 clamp first.
    return static_cast<std::uint8_t>(roundToInt64(v) & 0xFF);
}

// Companding of one sRGB channel on the 0..255 scale into linear light 0..1.
double linearise(double c) noexcept
{
    if (c / 255.0 > 0.04045) {
        // The sRGB curve with the division by 255 folded in: the constants are 1 / (255 x 1.055)
        // and 0.055 / 1.055.
        return std::pow(c * 0.0037171266610909765 + 0.05213270142180095, 2.4);
    }
    return c * 0.0003035269835488375;
}

double labF(double t) noexcept
{
    // The straight line replaces the cube root near zero, where the root is too steep; both give
    // about 0.2069 at the threshold.
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

double labFInverse(double f) noexcept
{
    const double cube = f * f * f;
    // The cube is the t that labF started from, so testing it switches branches at the same point
    // as labF.
    return cube > 0.008856 ? cube : (f - 16.0 / 116.0) / 7.787;
}

double encode(double v) noexcept
{
    // Negative values from colours outside the sRGB gamut take the linear branch, so pow never
    // gets a negative base.
    return (v > 0.0031308 ? 1.055 * std::pow(v, 1.0 / 2.4) - 0.055 : 12.92 * v) * 255.0;
}

} // namespace

void hueToRGB(double hue, double& red, double& green, double& blue) noexcept
{
    double h = hue > 1.0 ? 1.0 : hue;
    h = h < 0.0 ? 0.0 : h;
    // NaN fails both comparisons above and would reach the integer cast, so it is caught here.
    if (std::isnan(h)) {
        h = 0.0;
    }
    const double x = 6.0 * h;
    const double whole = std::floor(x);
    // The remainder folds hue 1 (x = 6) onto sector 0, red again. Hue 0.25 gives x = 1.5, so
    // sector 1 with f = 0.5: red 0.5, green 1, blue 0.
    const int sector = static_cast<int>(whole) % 6;
    const double f = x - whole;
    switch (sector) {
    case 0: red = 1.0; green = f; blue = 0.0; break;
    case 1: red = 1.0 - f; green = 1.0; blue = 0.0; break;
    case 2: red = 0.0; green = 1.0; blue = f; break;
    case 3: red = 0.0; green = 1.0 - f; blue = 1.0; break;
    case 4: red = f; green = 0.0; blue = 1.0; break;
    default: red = 1.0; green = 0.0; blue = 1.0 - f; break;
    }
}

void rgbToHsv(double red, double green, double blue, double& hue, double& saturation, double& value) noexcept
{
    const double max = std::max(red, std::max(green, blue));
    const double min = std::min(red, std::min(green, blue));
    const double d = max - min;
    value = max;
    // Returning here keeps the divisions by d below from dividing by zero.
    if (d == 0.0 || std::isinf(d)) {
        hue = 0.0;
        saturation = 0.0;
        return;
    }
    saturation = d / max;
    // Gives 1/2 for the largest channel and 2/3 for the smallest. For (1, 0.5, 0) green gives
    // 0.5833 and blue 0.6667, so the hue is 0.0833, an orange.
    const auto distance = [&](double x) { return ((max - x) * 0.16666666666666666 + d * 0.5) / d; };
    // Only a NaN input makes no channel count (the hue then keeps what the caller put there).
    const auto isMax = [&](double x) { return !std::isnan(x) && nearlyEqual(x, max); };
    const double dR = distance(red);
    const double dG = distance(green);
    const double dB = distance(blue);
    if (isMax(red)) {
        hue = dB - dG;
    } else if (isMax(green)) {
        hue = 0.3333333333333333 + dR - dB;
    } else if (isMax(blue)) {
        hue = 0.6666666666666666 + dG - dR;
    }
    // Hues on the blue side of red come out negative: (1, 0, 0.5) gives -0.0833, which becomes
    // 0.9167.
    if (hue < 0.0) {
        hue += 1.0;
    }
    if (hue > 1.0) {
        hue -= 1.0;
    }
}

void rgbToLab(double red, double green, double blue, double& l, double& a, double& b) noexcept
{
    const double r = linearise(red);
    const double g = linearise(green);
    const double bl = linearise(blue);
    const double x = 41.24 * r + 35.76 * g + 18.05 * bl;
    const double y = 21.26 * r + 71.52 * g + 7.22 * bl;
    const double z = 1.93 * r + 11.92 * g + 95.05 * bl;
    // Each sum is divided by that of the D65 white, so white gives about 1 three times, hence
    // lightness 100 with a and b near 0.
    const double fx = labF(x / 95.047);
    const double fy = labF(y / 100.0);
    const double fz = labF(z / 108.883);
    l = 116.0 * fy - 16.0;
    a = 500.0 * (fx - fy);
    b = 200.0 * (fy - fz);
}

void labToRGB(double l, double a, double b, double& red, double& green, double& blue) noexcept
{
    const double fy = l / 116.0 + 16.0 / 116.0;
    const double fx = fy + a / 500.0;
    const double fz = fy - b / 200.0;
    const double fy3 = fy * fy * fy;
    // On the linear part of labF, l = 116 x 7.787 x y = 903.292 x y, so y follows directly from l.
    const double y = fy3 > 0.008856 ? fy3 : l / 903.292;
    const double x = labFInverse(fx);
    const double z = labFInverse(fz);
    // x, y and z are relative to white here, so the matrix has the white point multiplied in:
    // 3.2406 x 0.95047 = 3.080093.
    red = encode(3.080093082 * x - 1.5372 * y - 0.542890638 * z);
    green = encode(-0.920910383 * x + 1.8758 * y + 0.045186445 * z);
    blue = encode(0.052941179 * x - 0.204 * y + 1.15089331 * z);
}

CColor::~CColor()
{
    if (m_ramp != nullptr) {
        poolFree(m_ramp);
    }
}

// The block is allocated once and kept, so a pointer from ramp() stays valid across rebuilds until
// the colour is destroyed.
std::uint8_t* CColor::ensureRamp()
{
    if (m_ramp == nullptr) {
        m_ramp = static_cast<std::uint8_t*>(poolAllocBytes(kColorRampBytes));
    }
    return m_ramp;
}

void CColor::buildLinearRamp(std::int32_t red, std::int32_t green, std::int32_t blue)
{
    m_opacity = 1.0;
    std::uint8_t* e = ensureRamp();
    for (int i = 0; i < 256; ++i, e += 4) {
        const double t = i * 0.00392156862745098;
        e[0] = roundToByte(t * red);
        e[1] = roundToByte(t * green);
        e[2] = roundToByte(t * blue);
        e[3] = 255;
    }
    ++m_changeCount;
}

void CColor::buildTintedRamp(std::int32_t red, std::int32_t green, std::int32_t blue, double contrast,
                             double opacity, double brightness)
{
    m_opacity = opacity;
    // Contrast 0.5 gives exponent 1, contrast 0 gives 4 and contrast 1 gives 0, where every t is
    // 1.
    const double e = (2.0 - 2.0 * contrast) * (2.0 - 2.0 * contrast);
    double l = 0.0;
    double a = 0.0;
    double b = 0.0;
    rgbToLab(red, green, blue, l, a, b);
    l += brightness;
    // A channel divided by 255, clamped to 0..1 (not a number becomes 0), back on the byte scale.
    const auto toByte = [](double v) {
        double c = v / 255.0;
        c = std::isnan(c) ? 0.0 : std::clamp(c, 0.0, 1.0);
        return roundToByte(c * 255.0);
    };
    std::uint8_t* entry = ensureRamp();
    for (int i = 0; i < 256; ++i, entry += 4) {
        // Entries 0 to 7 repeat the shade of entry 8, which keeps the dark end from running down
        // to zero lightness.
        const int k = i < 9 ? 8 : i;
        const double t = std::pow(k / 255.0, e);
        double r = 0.0;
        double g = 0.0;
        double bl = 0.0;
        // Lightness shrinks while a and b stay, so dark shades can leave the sRGB gamut; toByte
        // clamps them.
        labToRGB(l * t, a, b, r, g, bl);
        entry[0] = toByte(r);
        entry[1] = toByte(g);
        entry[2] = toByte(bl);
        entry[3] = 255;
    }
    ++m_changeCount;
}

void CColor::fillFlat(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    std::uint8_t* e = ensureRamp();
    for (int i = 0; i < 256; ++i, e += 4) {
        e[0] = red;
        e[1] = green;
        e[2] = blue;
        e[3] = 255;
    }
}

void CColor::buildSaturatedRamp(double red, double green, double blue)
{
    ++m_changeCount;
    m_opacity = 1.0;
    const auto toByte = [](double v) { return roundToByte((std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0)) * 255.0); };
    std::uint8_t* entry = ensureRamp();
    for (int i = 0; i < 256; ++i, entry += 4) {
        const double f = i / 255.0;
        double hue = 0.0;
        double s = 0.0;
        double v = 0.0;
        rgbToHsv(red * f, green * f, blue * f, hue, s, v);
        // k is 0 up to entry 193 and reaches 1 at entry 242, 49 steps later. At entry 218 it is
        // 25/49 = 0.51, so saturation is multiplied by about 1.32 and value by about 1.18.
        const double k = std::clamp((i - 193) * 0.0204081632653, 0.0, 1.0);
        s *= 1.0 + 0.65 * (1.0 - k);
        v *= 1.0 + 0.35 * k;
        // The six-sector conversion back; a hue of exactly 1 is red again.
        const double x = hue * 6.0;
        const double whole = std::floor(x);
        const double fraction = x - whole;
        const int sector = (static_cast<int>(whole) % 6 + 6) % 6;
        // A boosted saturation above 1 makes p negative, and a boosted value can pass 1; the clamp
        // in toByte brings both back into range.
        const double p = v * (1.0 - s);
        const double q = v * (1.0 - fraction * s);
        const double t = v * (1.0 - (1.0 - fraction) * s);
        double r = v;
        double g = p;
        double b = q;
        switch (sector) {
        case 0: r = v; g = t; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = t; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = t; g = p; b = v; break;
        // Sector 5 needs no case, as r, g and b were initialised with its values.
        default: break;
        }
        entry[0] = toByte(r);
        entry[1] = toByte(g);
        entry[2] = toByte(b);
        entry[3] = 255;
    }
}

CError* CColor::read(CInputStream& stream)
{
    double opacity = 0.0;
    if (CError* err = stream.readValue(opacity)) {
        return makeError(err, kCColorSourcePath, __LINE__);
    }
    m_opacity = opacity;
    std::uint8_t planes[768];
    // The planes go to a local buffer first, so a short stream cannot leave the ramp half
    // overwritten.
    if (CError* err = stream.read(planes, 768)) {
        return makeError(err, kCColorSourcePath, __LINE__);
    }
    std::uint8_t* e = ensureRamp();
    for (int i = 0; i < 256; ++i, e += 4) {
        e[0] = planes[i];
        e[1] = planes[256 + i];
        e[2] = planes[512 + i];
        e[3] = 255;
    }
    return nullptr;
}

CError* CColor::write(COutputStream& stream) const
{
    if (CError* err = stream.writeValue(m_opacity)) {
        return makeError(err, kCColorSourcePath, __LINE__);
    }
    std::uint8_t planes[768];
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint8_t* e = entry(i);
        planes[i] = e[0];
        planes[256 + i] = e[1];
        planes[512 + i] = e[2];
    }
    if (CError* err = stream.write(planes, 768)) {
        return makeError(err, kCColorSourcePath, __LINE__);
    }
    return nullptr;
}

} // namespace kep
