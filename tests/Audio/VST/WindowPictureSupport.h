#pragma once
// Pictures of the in-process editor's windows as the headless back-end holds them.

#include "Platform/HeadlessPresentTarget.h"
#include "Platform/WindowBackend.h"
#include "host/HostFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace glent::test {

// The pixels a window's content view last presented, or an empty picture (a test failure) when the
// back-end holds none for it.
inline Picture presentedPicture(kep::platform::WindowBackend* backend, kep::platform::ViewId view)
{
    auto* target = dynamic_cast<kep::platform::HeadlessPresentTarget*>(backend->presentTarget(view));
    EXPECT_NE(target, nullptr);
    if (target == nullptr) {
        return {};
    }
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(target->width()) *
                                     static_cast<std::size_t>(target->height()) * 4);
    for (std::int32_t y = 0; y < target->height(); ++y) {
        for (std::int32_t x = 0; x < target->width(); ++x) {
            const std::uint32_t p = target->pixel(x, y);
            std::uint8_t* out = pixels.data() + (static_cast<std::size_t>(y) * target->width() + x) * 4;
            for (int k = 0; k < 4; ++k) {
                out[k] = static_cast<std::uint8_t>(p >> (8 * k));
            }
        }
    }
    return pictureOfPixels(target->width(), target->height(), pixels);
}

// The part of picture at (x, y) of width x height pixels, cut to the picture.
inline Picture cropPicture(const Picture& picture, int x, int y, int width, int height)
{
    Picture out;
    x = std::clamp(x, 0, picture.width);
    y = std::clamp(y, 0, picture.height);
    out.width = std::min(width, picture.width - x);
    out.height = std::min(height, picture.height - y);
    for (int row = y; row < y + out.height; ++row) {
        const auto from = picture.rgb.begin() + (static_cast<std::ptrdiff_t>(row) * picture.width + x) * 3;
        out.rgb.insert(out.rgb.end(), from, from + static_cast<std::ptrdiff_t>(out.width) * 3);
    }
    return out;
}

} // namespace glent::test
