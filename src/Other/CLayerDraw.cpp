/*
 * Prepares the draw of one image layer and supplies the functions that composite its runs of
 * pixels. setup reduces the opacity to 15 bits, picks the ramp and decides between full and
 * partial; compositors then returns the table for the layer's pixel size and that decision,
 * indexed by run kind. The span functions share one signature, and the blending ones mostly pass a
 * source and a factor lambda to floorSpan or roundedSpan, while opaque runs at full opacity are
 * plain copies or fills. Destination pixels are four bytes wide.
 */
#include "Other/CLayerDraw.h"

#include "Other/GfxRound.h"
#include "Other/PixelBlend.h"

#include <cstring>

namespace kep {

namespace {

using namespace pixelblend;

// The ramp of a colour without one: every entry white.
struct WhiteRamp {
    std::uint8_t bytes[kColorRampBytes];
    constexpr WhiteRamp() : bytes()
    {
        for (std::uint8_t& b : bytes) {
            b = 255;
        }
    }
};
constexpr WhiteRamp kWhiteRamp;

// Floor blend of bytes 0 to 2 toward source(i) at factor(i) >> shift; byte 3 stays.
template <typename SourceAt, typename FactorAt>
inline void floorSpan(std::uint8_t* dst, std::int32_t count, int shift, SourceAt source, FactorAt factor)
{
    // The right shift rounds down for negative differences too. At factor 255 and shift 8, going
    // from 100 to 200 adds 25500 >> 8 = 99 and gives 199, while going from 200 to 100 adds -100
    // and gives 100. Callers keep the factor at or below 2^shift, so the result stays between d
    // and s and needs no clamp.
    for (std::int32_t i = 0; i < count; ++i, dst += 4) {
        const std::uint8_t* s = source(i);
        const std::int64_t f = factor(i);
        for (int c = 0; c < 3; ++c) {
            const std::int64_t d = dst[c];
            dst[c] = static_cast<std::uint8_t>(d + (((s[c] - d) * f) >> shift));
        }
    }
}

// Rounded blend of all four bytes toward source(i) at factor(i) (below 32768), four pixels a step.
template <typename SourceAt, typename FactorAt>
inline void roundedSpan(std::uint8_t* dst, std::int32_t count, SourceAt source, FactorAt factor)
{
    std::int32_t i = 0;
    // Source pixels may be scattered ramp entries, so four are gathered into one buffer first. The
    // aligned load needs that buffer on a 16-byte boundary; dst may start anywhere and uses
    // unaligned access.
    for (; i + 4 <= count; i += 4) {
        alignas(16) std::uint8_t s[16];
        for (int j = 0; j < 4; ++j) {
            std::memcpy(s + 4 * j, source(i + j), 4);
        }
        std::uint8_t* d = dst + 4 * i;
        const __m128i result = blend4Pixels(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d)),
                                            _mm_load_si128(reinterpret_cast<const __m128i*>(s)),
                                            blendWeights(factor(i)), blendWeights(factor(i + 1)),
                                            blendWeights(factor(i + 2)), blendWeights(factor(i + 3)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), result);
    }
    // The last zero to three pixels go byte by byte: a run of 10 takes two steps of four and
    // leaves two here.
    for (; i < count; ++i) {
        const std::uint8_t* s = source(i);
        const std::int32_t f = factor(i);
        std::uint8_t* d = dst + 4 * i;
        for (int c = 0; c < 4; ++c) {
            d[c] = blendByteRounded(d[c], s[c], f);
        }
    }
}

// A mask has no ramp index of its own, so it takes the last entry, at byte 1020.
const std::uint8_t* maskColour(const std::uint8_t* ramp)
{
    return ramp + 255 * 4;
}

void spanNone(const std::uint8_t*, std::uint8_t*, std::int32_t, std::int32_t, const std::uint8_t*) {}

// 1 byte per pixel: coverage tinted with ramp[255].
void mask1Full(const std::uint8_t* p, std::uint8_t* dst, std::int32_t n, std::int32_t, const std::uint8_t* ramp)
{
    floorSpan(dst, n, 8, [&](std::int32_t) { return maskColour(ramp); }, [&](std::int32_t i) { return p[i]; });
}
void mask1Partial(const std::uint8_t* p, std::uint8_t* dst, std::int32_t n, std::int32_t o, const std::uint8_t* ramp)
{
    // Shift 23 removes the 15 bits of opacity and the 8 bits of coverage together: o 16384 with
    // coverage 128 gives 2097152, a quarter of 2^23.
    floorSpan(dst, n, 23, [&](std::int32_t) { return maskColour(ramp); },
              [&](std::int32_t i) { return static_cast<std::int64_t>(o) * p[i]; });
}
void maskOpaqueFull(const std::uint8_t*, std::uint8_t* dst, std::int32_t n, std::int32_t, const std::uint8_t* ramp)
{
    fillValue(dst, maskColour(ramp), n);
}
void maskOpaquePartial(const std::uint8_t*, std::uint8_t* dst, std::int32_t n, std::int32_t o,
                       const std::uint8_t* ramp)
{
    floorSpan(dst, n, 15, [&](std::int32_t) { return maskColour(ramp); }, [&](std::int32_t) { return o; });
}

// 2 bytes per pixel: ramp index and alpha.
void shade1Full(const std::uint8_t* p, std::uint8_t* dst, std::int32_t n, std::int32_t, const std::uint8_t* ramp)
{
    floorSpan(dst, n, 8, [&](std::int32_t i) { return ramp + 4 * p[2 * i]; },
              [&](std::int32_t i) { return p[2 * i + 1]; });
}
void shade1Partial(const std::uint8_t* p, std::uint8_t* dst, std::int32_t n, std::int32_t o, const std::uint8_t* ramp)
{
    // Dropping 8 bits of opacity keeps the product on the 15-bit scale: o 16384 and alpha 128 give
    // 64 x 128 = 8192, a quarter. A partial o is below 32640, so the largest factor is 127 x 255 =
    // 32385.
    roundedSpan(dst, n, [&](std::int32_t i) { return ramp + 4 * p[2 * i]; },
                [&](std::int32_t i) { return (o >> 8) * p[2 * i + 1]; });
}
void shade2Full(const std::uint8_t* p, std::uint8_t* dst, std::int32_t n, std::int32_t, const std::uint8_t* ramp)
{
    for (std::int32_t i = 0; i < n; ++i) {
        std::memcpy(dst + 4 * i, ramp + 4 * p[i], 4);
    }
}
void shade2Partial(const std::uint8_t* p, std::uint8_t* dst, std::int32_t n, std::int32_t o, const std::uint8_t* ramp)
{
    roundedSpan(dst, n, [&](std::int32_t i) { return ramp + 4 * p[i]; }, [&](std::int32_t) { return o; });
}
void shade3Full(const std::uint8_t* p, std::uint8_t* dst, std::int32_t n, std::int32_t, const std::uint8_t* ramp)
{
    // The payload is a single index for the whole run, so p must not be advanced per pixel.
    fillValue(dst, ramp + 4 * p[0], n);
}
void shade3Partial(const std::uint8_t* p, std::uint8_t* dst, std::int32_t n, std::int32_t o, const std::uint8_t* ramp)
{
    floorSpan(dst, n, 15, [&](std::int32_t) { return ramp + 4 * p[0]; }, [&](std::int32_t) { return o; });
}

// 4 bytes per pixel: R, G, B, alpha.
void colour1Full(const std::uint8_t* p, std::uint8_t* dst, std::int32_t n, std::int32_t, const std::uint8_t*)
{
    // Multiplying by 128 brings alpha to the 15-bit scale; 255 becomes 32640, still below the
    // 32768 limit of roundedSpan.
    roundedSpan(dst, n, [&](std::int32_t i) { return p + 4 * i; }, [&](std::int32_t i) { return p[4 * i + 3] * 128; });
}
void colour1Partial(const std::uint8_t* p, std::uint8_t* dst, std::int32_t n, std::int32_t o, const std::uint8_t*)
{
    roundedSpan(dst, n, [&](std::int32_t i) { return p + 4 * i; },
                [&](std::int32_t i) { return (o >> 8) * p[4 * i + 3]; });
}
void colour2Full(const std::uint8_t* p, std::uint8_t* dst, std::int32_t n, std::int32_t, const std::uint8_t*)
{
    std::memcpy(dst, p, static_cast<std::size_t>(n) * 4);
}
void colour2Partial(const std::uint8_t* p, std::uint8_t* dst, std::int32_t n, std::int32_t o, const std::uint8_t*)
{
    blendBytes(dst, p, static_cast<std::size_t>(n) * 4, o);
}
void colour3Full(const std::uint8_t* p, std::uint8_t* dst, std::int32_t n, std::int32_t, const std::uint8_t*)
{
    const std::uint8_t value[4] = {p[0], p[1], p[2], 255};
    fillValue(dst, value, n);
}
void colour3Partial(const std::uint8_t* p, std::uint8_t* dst, std::int32_t n, std::int32_t o, const std::uint8_t*)
{
    blendValue(dst, p, n, o);
}

// The position in each table is the run kind. Masks use one function for kinds 2 and 3, since
// neither carries a payload.
constexpr CLayerDraw::SpanCompositor kMaskFull[4] = {spanNone, mask1Full, maskOpaqueFull, maskOpaqueFull};
constexpr CLayerDraw::SpanCompositor kMaskPartial[4] = {spanNone, mask1Partial, maskOpaquePartial, maskOpaquePartial};
constexpr CLayerDraw::SpanCompositor kShadeFull[4] = {spanNone, shade1Full, shade2Full, shade3Full};
constexpr CLayerDraw::SpanCompositor kShadePartial[4] = {spanNone, shade1Partial, shade2Partial, shade3Partial};
constexpr CLayerDraw::SpanCompositor kColourFull[4] = {spanNone, colour1Full, colour2Full, colour3Full};
constexpr CLayerDraw::SpanCompositor kColourPartial[4] = {spanNone, colour1Partial, colour2Partial, colour3Partial};

} // namespace

const CLayerDraw::SpanCompositor* CLayerDraw::compositors(std::int32_t bpp, bool isPartial) noexcept
{
    // The choice must agree with the draw's partial flag: the full functions ignore the opacity
    // they are given and would draw a half-opaque layer at full strength.
    switch (bpp) {
    case 1: return isPartial ? kMaskPartial : kMaskFull;
    case 2: return isPartial ? kShadePartial : kShadeFull;
    case 4: return isPartial ? kColourPartial : kColourFull;
    default: return nullptr;
    }
}

void CLayerDraw::setup(const CImageLayerData* layer, const CColor* colour, bool plain, double opacity)
{
    if (!plain && colour != nullptr) {
        opacity *= colour->opacity();
    }
    // Written as a negated comparison so that NaN also ends here. The early returns leave ramp,
    // layerData and partial as they were, so opacity15 has to be checked before those are used.
    if (!(opacity >= 0.005) || layer == nullptr) {
        opacity15 = 0;
        return;
    }
    width = layer->width;
    height = layer->height;
    xOffset = layer->x;
    yOffset = layer->y;
    if (width <= 0 || height <= 0) {
        opacity15 = 0;
        return;
    }
    bytesPerPixel = layer->bytesPerPixel;
    // Only pointers are kept, so the layer and the colour's ramp must outlive the draw.
    ramp = colour != nullptr && colour->ramp() != nullptr ? colour->ramp() : kWhiteRamp.bytes;
    layerData = layer;
    opacity15 = scaledToO15(opacity * 32768.0);
    // Opacities just under 1 already count as full: 0.997 scales to about 32669, above the 32640
    // threshold, while 0.995 gives about 32604 and stays partial.
    partial = opacity15 < kO15Opaque;
}

} // namespace kep
