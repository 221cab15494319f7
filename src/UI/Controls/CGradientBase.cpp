/*
 * Fills the rows of a view with a vertical three-stop gradient, or scales the pixels already there
 * by one. The settings are copied into fields by init, so draw reads no attributes. For each
 * bitmap row draw computes a position t from the view's top and height, asks colorAt or
 * multiplierAt for that row's value, and applies it across the clipped width.
 */
#include "UI/Controls/CGradientBase.h"

#include "Core/CError.h"
#include "Core/RoundHalfAway.h"
#include "Other/CLinearBitmap.h"
#include "UI/CSector.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kCGradientBaseSourcePath = "UI/Controls/CGradientBase";
// Half away from zero, low 8 bits kept.
std::uint8_t roundChannel(double value) noexcept
{
    return static_cast<std::uint8_t>(roundToInt64(value) & 0xff);
}

} // namespace

CError* CGradientBase::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCGradientBaseSourcePath, __LINE__, getFullName());
    }
    m_isRgbMode = getAttrBool("is-rgb-mode");
    m_multTop = getAttrDouble("mult-top");
    m_multCenter = getAttrDouble("mult-center");
    m_multBottom = getAttrDouble("mult-bottom");
    m_top = splitColor(getAttrInt("color-top"));
    m_center = splitColor(getAttrInt("color-center"));
    m_bottom = splitColor(getAttrInt("color-bottom"));
    return nullptr;
}

CGradientBase::Rgb CGradientBase::splitColor(std::int32_t value) noexcept
{
    // The unsigned cast makes the shifts plain bit moves for negative ints too. 0xFF8000 splits
    // into red 255, green 128 and blue 0.
    const auto bits = static_cast<std::uint32_t>(value);
    return Rgb{static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8),
               static_cast<std::uint8_t>(bits)};
}

CGradientBase::Rgb CGradientBase::colorAt(double t) const noexcept
{
    // g runs from 0 to 1 over the upper half and from 1 to 2 over the lower. At t = 0.25 top and
    // center count half each; at t = 0.75 center and bottom do.
    const double g = 2.0 * t;
    const auto mix = [&](std::uint8_t top, std::uint8_t center, std::uint8_t bottom) {
        return t < 0.5 ? roundChannel(top * (1.0 - g) + center * g)
                       : roundChannel(center * (2.0 - g) + bottom * (g - 1.0));
    };
    return Rgb{mix(m_top.red, m_center.red, m_bottom.red), mix(m_top.green, m_center.green, m_bottom.green),
               mix(m_top.blue, m_center.blue, m_bottom.blue)};
}

double CGradientBase::multiplierAt(double t) const noexcept
{
    const double g = 2.0 * t;
    return t < 0.5 ? m_multTop + g * (m_multCenter - m_multTop)
                   : m_multBottom * (g - 1.0) + m_multCenter * (2.0 - g);
}

void CGradientBase::draw(CSector* sector)
{
    const double a = getEffectiveDrawOpacity();
    const CRectD& view = getTotalRect();
    CLinearBitmap* target = sector->target;
    // The negated height test also rejects a height that is not a number, and it keeps the
    // division by the height below away from zero.
    if (target == nullptr || !std::isfinite(a) || a == 0.0 || !(view.height >= 1.0)) {
        return;
    }
    const CIntRect clip = CIntRect::intersect(sector->clipRect, target->bounds());
    for (std::int32_t row = clip.y; row < clip.y + clip.height; ++row) {
        const double t = (row + sector->y - view.y) / view.height;
        std::uint8_t* p = target->pixelAt(clip.x, row);
        std::uint8_t* const end = p + static_cast<std::ptrdiff_t>(clip.width) * 4;
        if (m_isRgbMode) {
            const Rgb c = colorAt(t);
            for (; p != end; p += 4) {
                p[0] = c.red;
                p[1] = c.green;
                p[2] = c.blue;
                p[3] = 255;
            }
            continue;
        }
        // A factor below 0 would make negative bytes: it counts as 0. The top clamp keeps the 64-bit
        // products in range; any factor above 256 already turns every lit byte to 255.
        const double factor = std::trunc(a * 65536.0 * (multiplierAt(t) - 1.0) + 65536.0);
        if (std::isnan(factor)) {
            continue;
        }
        // Clamped before the cast, because converting an out-of-range double to an integer is
        // undefined. Opacity 0.5 with multiplier 0 gives 32768, so a byte of 200 becomes 100.
        const std::int64_t k = factor <= 0.0 ? 0 : (factor >= 16777216.0 ? 16777216 : static_cast<std::int64_t>(factor));
        // 65536 is a factor of exactly 1, which would write back the same bytes.
        if (k == 65536) {
            continue;
        }
        for (; p != end; p += 4) {
            for (int channel = 0; channel < 3; ++channel) {
                const std::int64_t v = (p[channel] * k) >> 16;
                p[channel] = static_cast<std::uint8_t>(v >= 255 ? 255 : v);
            }
        }
    }
}

} // namespace kep
