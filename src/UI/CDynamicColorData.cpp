/*
 * Turns a colour's tones and L* offsets into tinted ramps, one per gradient step plus an optional
 * hover ramp, and moves the result to and from its stream form. compute keeps its seven inputs
 * beside the ramps and does nothing when the same ones come again, so content loaded by read
 * serves without a rebuild. read and write must agree field by field, because the record carries
 * no tags. The object owns its ramps through raw pointers, which the constructor, read,
 * freeStepsFrom and the destructor manage between them.
 */
#include "UI/CDynamicColorData.h"
#include "Core/RelativeTolerance.h"
#include "Core/RoundHalfAway.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kCDynamicColorDataSourcePath = "UI/CDynamicColorData";

// Shift 16 picks red, 8 green and 0 blue: 0x3f3e2b with shift 8 gives 0x3e, which is 62. The mask
// also drops the sign bits, so -1 gives 255 for each channel.
std::int32_t channel(std::int32_t tone, int shift) noexcept
{
    return (tone >> shift) & 255;
}

// Half away from zero; the blends give values from 0 to 255.
std::int32_t blend(std::int32_t from, std::int32_t to, double w) noexcept
{
    // From 10 to 20 at w = 0.25 is 12.5, which rounds to 13.
    return roundToInt32(from + (to - from) * w);
}

} // namespace

CDynamicColorData::CDynamicColorData(std::int32_t gradientSize, bool hoverable)
{
    for (std::int32_t i = 0; i < gradientSize; ++i) {
        m_steps.add(new CColor());
    }
    if (hoverable) {
        m_hover = new CColor();
    }
}

CDynamicColorData::~CDynamicColorData()
{
    freeStepsFrom(0);
    delete m_hover;
    m_hover = nullptr;
}

// Does nothing when from is at or past the end, so it can shorten the array but not lengthen it.
void CDynamicColorData::freeStepsFrom(std::int32_t from) noexcept
{
    for (std::int32_t i = from; i < m_steps.count(); ++i) {
        delete m_steps[i];
        m_steps[i] = nullptr;
    }
    if (from < m_steps.count()) {
        m_steps.setCount(from);
    }
}

bool CDynamicColorData::compute(std::int32_t tone, std::int32_t tone2, std::int32_t tone3, double brightness,
                                double contrast, double opacity, double hoverBrightness)
{
    if (nearlyEqual(brightness, m_brightness) && nearlyEqual(contrast, m_contrast) && nearlyEqual(opacity, m_opacity) &&
        nearlyEqual(hoverBrightness, m_hoverBrightness) && tone == m_tone && tone2 == m_tone2 && tone3 == m_tone3) {
        return false;
    }
    // The inputs are stored before the ramps are built; they are what the next call compares with
    // and what write puts in the record.
    m_brightness = brightness;
    m_contrast = contrast;
    m_opacity = opacity;
    m_hoverBrightness = hoverBrightness;
    m_tone = tone;
    m_tone2 = tone2;
    m_tone3 = tone3;

    const std::int32_t r1 = channel(tone, 16);
    const std::int32_t g1 = channel(tone, 8);
    const std::int32_t b1 = channel(tone, 0);
    const std::int32_t n = m_steps.count();
    // A single step shows tone alone and is handled apart, since 1 / (n - 1) below would divide by
    // zero.
    if (n < 2) {
        if (n == 1) {
            m_steps[0]->buildTintedRamp(r1, g1, b1, contrast, opacity, brightness);
        }
    } else {
        const std::int32_t r2 = channel(tone2, 16);
        const std::int32_t g2 = channel(tone2, 8);
        const std::int32_t b2 = channel(tone2, 0);
        const std::int32_t r3 = channel(tone3, 16);
        const std::int32_t g3 = channel(tone3, 8);
        const std::int32_t b3 = channel(tone3, 0);
        const double t = 1.0 / (n - 1);
        for (std::int32_t i = 0; i < n; ++i) {
            const double v = i * t;
            std::int32_t r = 0;
            std::int32_t g = 0;
            std::int32_t b = 0;
            // With two tones the steps run straight from tone to tone2. With three, tone2 sits in
            // the middle: for n = 5, v = 0.25 gives w = 0.5, halfway from tone to tone2, and v =
            // 0.5 takes the last branch with w = 0, exactly tone2. With n = 2 only tone and tone3
            // appear.
            if (tone3 == -1) {
                r = blend(r1, r2, v);
                g = blend(g1, g2, v);
                b = blend(b1, b2, v);
            } else if (v < 0.5) {
                const double w = 2.0 * v;
                r = blend(r1, r2, w);
                g = blend(g1, g2, w);
                b = blend(b1, b2, w);
            } else {
                const double w = 2.0 * (v - 0.5);
                r = blend(r2, r3, w);
                g = blend(g2, g3, w);
                b = blend(b2, b3, w);
            }
            m_steps[i]->buildTintedRamp(r, g, b, contrast, opacity, brightness);
        }
    }
    if (m_hover != nullptr) {
        m_hover->buildTintedRamp(r1, g1, b1, contrast, opacity, brightness + hoverBrightness);
    }
    return true;
}

CError* CDynamicColorData::read(CInputStream& stream)
{
    // The field order is that of the record, with hover brightness before opacity, unlike the
    // parameter order of compute.
    for (double* field : {&m_brightness, &m_contrast, &m_hoverBrightness, &m_opacity}) {
        if (CError* err = stream.readValue(*field)) {
            return makeError(err, kCDynamicColorDataSourcePath, __LINE__);
        }
    }
    for (std::int32_t* field : {&m_tone, &m_tone2, &m_tone3}) {
        if (CError* err = stream.readValue(*field)) {
            return makeError(err, kCDynamicColorDataSourcePath, __LINE__);
        }
    }
    std::int32_t n = 0;
    if (CError* err = stream.readValue(n)) {
        return makeError(err, kCDynamicColorDataSourcePath, __LINE__);
    }
    if (n < 0) {
        return makeError(nullptr, kCDynamicColorDataSourcePath, __LINE__, emptyString,
                         "@kepstr_CDynamicColorData_read_BadStepCount Invalid step count %1.", CString::initInt(n));
    }
    // The product is taken in 64 bits: 3,000,000 steps of 776 bytes already exceed what 32 signed
    // bits hold.
    if (CError* err = stream.checkCount(static_cast<std::int64_t>(n) * kColorStreamBytes)) {
        return makeError(err, kCDynamicColorDataSourcePath, __LINE__);
    }
    // Surplus steps go first, then missing ones are added. With 5 steps held and n = 3, kept is 3;
    // with 2 held, kept is 2 and only those two are replaced in the loop.
    freeStepsFrom(n);
    const std::int32_t kept = m_steps.count();
    while (m_steps.count() < n) {
        m_steps.add(new CColor());
    }
    for (std::int32_t i = 0; i < n; ++i) {
        if (i < kept) {
            // The new ramp is made before the old one is deleted, so the slot never points at
            // freed memory.
            CColor* fresh = new CColor();
            delete m_steps[i];
            m_steps[i] = fresh;
        }
        if (CError* err = m_steps[i]->read(stream)) {
            return makeError(err, kCDynamicColorDataSourcePath, __LINE__);
        }
    }
    std::uint8_t hasHover = 0;
    if (CError* err = stream.readValue(hasHover)) {
        return makeError(err, kCDynamicColorDataSourcePath, __LINE__);
    }
    if (hasHover == 0) {
        delete m_hover;
        m_hover = nullptr;
        return nullptr;
    }
    CColor* fresh = new CColor();
    delete m_hover;
    m_hover = fresh;
    if (CError* err = m_hover->read(stream)) {
        return makeError(err, kCDynamicColorDataSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CDynamicColorData::write(COutputStream& stream) const
{
    for (double field : {m_brightness, m_contrast, m_hoverBrightness, m_opacity}) {
        if (CError* err = stream.writeValue(field)) {
            return makeError(err, kCDynamicColorDataSourcePath, __LINE__);
        }
    }
    // The step count travels as the fourth integer, right after the tones, where read expects it.
    for (std::int32_t field : {m_tone, m_tone2, m_tone3, m_steps.count()}) {
        if (CError* err = stream.writeValue(field)) {
            return makeError(err, kCDynamicColorDataSourcePath, __LINE__);
        }
    }
    for (const CColor* step : m_steps) {
        if (CError* err = step->write(stream)) {
            return makeError(err, kCDynamicColorDataSourcePath, __LINE__);
        }
    }
    const std::uint8_t hasHover = m_hover != nullptr ? 1 : 0;
    if (CError* err = stream.writeValue(hasHover)) {
        return makeError(err, kCDynamicColorDataSourcePath, __LINE__);
    }
    if (m_hover != nullptr) {
        if (CError* err = m_hover->write(stream)) {
            return makeError(err, kCDynamicColorDataSourcePath, __LINE__);
        }
    }
    return nullptr;
}

} // namespace kep
