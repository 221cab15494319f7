#pragma once
// One prepared draw of an image layer: the layer (normally its copy at the window scale) bound to
// a colour ramp and a 15-bit opacity, with the full/partial decision made once. The compositing
// itself is CLinearBitmap::drawLayer, which hands each visible run to the span compositor of the
// layer's bytes per pixel, the run's kind and full or partial opacity.
//
// Compositor arithmetic, d destination byte, s source byte, o opacity15:
//   rounded blend at f: d + floor(((s - d) x f + 16384) / 32768), clamped, all four bytes;
//   floor blend at f, shift k: d + floor((s - d) x f / 2^k), bytes 0 to 2; byte 3 stays.
//   bpp kind  payload         full                               partial
//   1   1     m               floor ramp[255], f m, k 8          floor ramp[255], f o x m, k 23
//   1   2/3   none            write ramp[255]                    floor ramp[255], f o, k 15
//   2   1     i, alpha        floor ramp[i], f alpha, k 8        rounded ramp[i], f (o >> 8) x alpha
//   2   2     i               write ramp[i]                      rounded ramp[i], f o
//   2   3     i once          write ramp[i]                      floor ramp[i], f o, k 15
//   4   1     R, G, B, alpha  rounded, f alpha x 128             rounded, f (o >> 8) x alpha
//   4   2     R, G, B, 255    copy                               rounded, f o
//   4   3     R, G, B, 255    write R, G, B, 255                 rounded, f o
// Kind 0 (transparent) does nothing.

#include "Other/CColor.h"
#include "Other/CImageLayerData.h"

#include <cstdint>

namespace kep {

class CLayerDraw {
public:
    // Writes count pixels at dst from a run's payload (the next pixel's, or a one-value run's).
    using SpanCompositor = void (*)(const std::uint8_t* payload, std::uint8_t* dst, std::int32_t count,
                                    std::int32_t opacity15, const std::uint8_t* ramp);

    // Any thread that prepares the layer. Binds layer, colour and opacity: unless plainOpacity,
    // the opacity is multiplied by the colour's; below 0.005 (or NaN), or for an empty layer, the
    // draw does nothing (opacity15 0). A colour without a ramp (or none) tints with white.
    void setup(const CImageLayerData* layer, const CColor* color, bool plainOpacity, double opacity);

    // The four compositors (kinds 0 to 3) for a bytes-per-pixel value and the full/partial choice;
    // null for a bytes-per-pixel value other than 1, 2 or 4.
    static const SpanCompositor* compositors(std::int32_t bytesPerPixel, bool partial) noexcept;

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t xOffset = 0;
    std::int32_t yOffset = 0;
    CLayerDraw* next = nullptr; // link in the lists of the window's draw pool
    const std::uint8_t* ramp = nullptr;
    const CImageLayerData* layerData = nullptr;
    std::int32_t bytesPerPixel = 0;
    std::int32_t opacity15 = 0; // 32768 = 1.0; 0: nothing is drawn
    // Kept for a draw whose setup waits for its scaled copy.
    double requestedOpacity = 0.0;
    const CColor* color = nullptr;
    bool plainOpacity = false;
    bool partial = false; // opacity15 below 32640
};

} // namespace kep
