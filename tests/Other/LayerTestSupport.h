#pragma once
// Image layers built in memory for the graphics tests.

#include "Core/CBuffer.h"
#include "Other/CImageLayer.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace glent::test {

// A raw layer header of width x height pixels at scale 1 (pixels not stored).
inline void setRawHeader(kep::CImageLayerData& layer, std::int32_t width, std::int32_t height,
                         std::int32_t bytesPerPixel)
{
    layer.width = width;
    layer.height = height;
    layer.bytesPerPixel = bytesPerPixel;
    layer.isEncoded = false;
}

// An encoded layer made from raw pixels (bytesPerPixel x width x height bytes).
inline void encodeLayer(kep::CImageLayerData& layer, std::int32_t width, std::int32_t height,
                        std::int32_t bytesPerPixel, const std::vector<std::uint8_t>& raw)
{
    setRawHeader(layer, width, height, bytesPerPixel);
    layer.encodeRows(raw.data(), bytesPerPixel * 8);
}

// A raw layer at scale that owns its pixels (bpp x width x height bytes).
inline void makeRawLayer(kep::CImageLayerData& layer, std::int32_t width, std::int32_t height, std::int32_t bpp,
                         double scale, const std::vector<std::uint8_t>& raw)
{
    setRawHeader(layer, width, height, bpp);
    layer.scale = scale;
    layer.invScale = 1.0 / scale;
    kep::CBuffer<std::uint8_t> block;
    block.alloc(static_cast<std::int32_t>(raw.size()));
    if (!raw.empty()) {
        std::memcpy(block.data(), raw.data(), raw.size());
    }
    layer.setOwnedPixels(static_cast<kep::CBuffer<std::uint8_t>&&>(block), static_cast<std::int32_t>(raw.size()));
}

inline std::string blockOf(const kep::CImageLayerData& layer)
{
    return std::string(reinterpret_cast<const char*>(layer.pixelData()), static_cast<std::size_t>(layer.pixelBytes()));
}

// Raw 4-byte pixels (blue, green, red, alpha) from (red, green, blue, alpha) quadruples.
inline std::vector<std::uint8_t> rawBGRA(const std::vector<std::vector<int>>& rgba)
{
    std::vector<std::uint8_t> out;
    for (const auto& p : rgba) {
        out.push_back(static_cast<std::uint8_t>(p[2]));
        out.push_back(static_cast<std::uint8_t>(p[1]));
        out.push_back(static_cast<std::uint8_t>(p[0]));
        out.push_back(static_cast<std::uint8_t>(p[3]));
    }
    return out;
}

} // namespace glent::test
