#pragma once
// An image layer: its pixels (CImageLayerData) and the slot of the drawing view's colour set whose
// colour tints 1- and 2-byte pixels and scales the layer's opacity. Stream form: int16 colour
// slot, then the layer data.

#include "Other/CImageLayerData.h"

#include <cstdint>

namespace kep {

class CImageLayer : public CImageLayerData {
public:
    CImageLayer() = default;

    CError* read(CInputStream& stream);
    CError* write(COutputStream& stream) const;

    // Sets the header of a raw layer (invScale = 1 / scale, not encoded); a negative fill shade is
    // computed from raw (32 bits per pixel: the 4-byte rule, else the first-byte rule). The pixels
    // are not stored.
    void init(std::int32_t colorSlot, std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y,
              double scale, double advance, std::int32_t extraWidth, std::int32_t extraHeight, std::int32_t anchor,
              std::int32_t bytesPerPixel, std::int32_t fillShade, const std::uint8_t* raw, std::int32_t bitsPerPixel);

    // getScaled of the layer data; a layer's copies are layers with its colour slot.
    CImageLayer* getScaled(double scale) { return static_cast<CImageLayer*>(CImageLayerData::getScaled(scale)); }

    std::int32_t colorSlot = 0;
};

} // namespace kep
