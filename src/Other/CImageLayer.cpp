/*
 * Puts the colour slot in front of the stream form of the layer's pixel data, and fills the header
 * of a raw layer from plain arguments. Reading and writing keep the same order, slot first, and an
 * error from either step is passed up with this source path and line added.
 */
#include "Other/CImageLayer.h"

namespace kep {

namespace {

constexpr const char* kCImageLayerSourcePath = "Other/CImageLayer";

} // namespace

CError* CImageLayer::read(CInputStream& stream)
{
    std::int16_t slot = 0;
    if (CError* err = stream.readValue(slot)) {
        return makeError(err, kCImageLayerSourcePath, __LINE__);
    }
    colorSlot = slot;
    if (CError* err = CImageLayerData::read(stream)) {
        return makeError(err, kCImageLayerSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CImageLayer::write(COutputStream& stream) const
{
    if (CError* err = stream.writeValue(static_cast<std::int16_t>(colorSlot))) {
        return makeError(err, kCImageLayerSourcePath, __LINE__);
    }
    if (CError* err = CImageLayerData::write(stream)) {
        return makeError(err, kCImageLayerSourcePath, __LINE__);
    }
    return nullptr;
}

void CImageLayer::init(std::int32_t slot, std::int32_t w, std::int32_t h, std::int32_t px, std::int32_t py,
                       double s, double adv, std::int32_t ew, std::int32_t eh, std::int32_t an, std::int32_t bpp,
                       std::int32_t shade, const std::uint8_t* raw, std::int32_t bitsPerPixel)
{
    colorSlot = slot;
    width = w;
    height = h;
    x = px;
    y = py;
    scale = s;
    invScale = 1.0 / s;
    advance = adv;
    extraWidth = ew;
    extraHeight = eh;
    anchor = an;
    bytesPerPixel = bpp;
    isEncoded = false;
    // A shade of 0 is a given value and is kept; -1 makes computeFillShade sample raw, so raw must
    // then hold w x h pixels.
    fillShade = shade >= 0 ? shade : computeFillShade(raw, w, h, bitsPerPixel == 32 ? 4 : 1);
}

} // namespace kep
