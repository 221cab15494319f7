#pragma once
// A colour of the editor: an opacity and a ramp of 256 entries (red, green, blue, 255) from the
// darkest shade (entry 0) to the colour itself (entry 255). One-byte image layers are tinted with
// entry 255, two-byte layers index the ramp, fills take one entry; a colour without a ramp draws
// white. Also the colour conversions the ramp builders and the colour picker use.
//
// Stream form (776 bytes, little-endian): opacity as a double, then the red, green and blue planes
// of 256 bytes each. Alpha is not stored; reading sets it to 255.
//
// A colour is used by one thread at a time; drawing threads only read it.

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemPool.h"
#include "Core/COutputStream.h"

#include <cstddef>
#include <cstdint>

namespace kep {

// Bytes of one ramp: 256 entries of 4 bytes.
inline constexpr std::int32_t kColorRampBytes = 1024;
// Bytes of a colour's stream form.
inline constexpr std::int32_t kColorStreamBytes = 776;

// The fully saturated colour of a hue (clamped to 0..1): red, green and blue in 0..1.
void hueToRGB(double hue, double& red, double& green, double& blue) noexcept;
// Red, green and blue in 0..1 to hue (0..1, red at 0, 1/3 green, 2/3 blue), saturation and value
// (0..1). A grey has hue and saturation 0. Only a NaN channel leaves hue as the caller set it.
void rgbToHsv(double red, double green, double blue, double& hue, double& saturation, double& value) noexcept;
// sRGB (channels on the 0..255 scale, D65 white) to CIELAB.
void rgbToLab(double red, double green, double blue, double& l, double& a, double& b) noexcept;
// CIELAB to sRGB on the 0..255 scale, neither clamped nor rounded.
void labToRGB(double l, double a, double b, double& red, double& green, double& blue) noexcept;

class CColor {
public:
    CColor() = default;
    CColor(const CColor&) = delete;
    CColor& operator=(const CColor&) = delete;
    ~CColor();

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // Fills the ramp from black to (red, green, blue) (each 0..255) and sets the opacity to 1.
    void buildLinearRamp(std::int32_t red, std::int32_t green, std::int32_t blue);
    // Fills the ramp with shades of (red, green, blue) that keep its hue and chroma and scale its
    // lightness: contrast 0.5 makes lightness proportional to the index, 0 darkens steeply, 1 gives
    // the base colour everywhere; brightness lifts the whole ramp in L* units. Sets the opacity.
    void buildTintedRamp(std::int32_t red, std::int32_t green, std::int32_t blue, double contrast,
                         double opacity, double brightness);
    // Fills the ramp from black to (red, green, blue) (each 0..1) with the saturation raised by up
    // to 65 % in the darker entries (to entry 193) and the value raised by up to 35 % toward the
    // top (full from entry 242), blending linearly between the two; sets the opacity to 1. The
    // knob's pointer colour.
    void buildSaturatedRamp(double red, double green, double blue);

    // Fills every entry with (red, green, blue, 255): a stand-in for a colour not computed yet.
    // The opacity and the change count stay.
    void fillFlat(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    // Reads the stream form. When the planes cannot be read the colour keeps the opacity it read
    // and its old entries.
    CError* read(CInputStream& stream);
    // Writes the stream form; a colour without a ramp writes white planes.
    CError* write(COutputStream& stream) const;

    // Entry index as the four bytes of a pixel; white when there is no ramp or index > 255.
    const std::uint8_t* entry(std::uint32_t index) const noexcept
    {
        return m_ramp != nullptr && index < 256 ? m_ramp + index * 4 : kWhiteEntry;
    }

    // Drawing multiplies its own opacity by this.
    double opacity() const noexcept { return m_opacity; }
    void setOpacity(double opacity) noexcept { m_opacity = opacity; }
    // 1024 bytes or null; owned.
    std::uint8_t* ramp() const noexcept { return m_ramp; }
    // Raised by one by every ramp build; reading leaves it.
    std::int32_t changeCount() const noexcept { return m_changeCount; }

private:
    static constexpr std::uint8_t kWhiteEntry[4] = {255, 255, 255, 255};

    std::uint8_t* ensureRamp();

    double m_opacity = 1.0;
    std::uint8_t* m_ramp = nullptr;
    std::int32_t m_changeCount = 0;
};

} // namespace kep
