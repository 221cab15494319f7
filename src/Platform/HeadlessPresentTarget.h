#pragma once
// The present target of the headless back-end: an off-screen 32-bit surface that receives every
// presented region, and a record of the calls, so tests can see exactly what reached the display.

#include "Platform/PresentTarget.h"

#include <cstdint>
#include <vector>

namespace kep::platform {

class HeadlessPresentTarget : public PresentTarget {
public:
    // One present call as it arrived.
    struct Call {
        std::int32_t srcX, srcY, width, height, deviceX, deviceY;
        bool operator==(const Call&) const = default;
    };

    // A surface of width x height pixels (negative sizes count as 0), every pixel 0.
    HeadlessPresentTarget(std::int32_t width, std::int32_t height);

    std::int32_t width() const noexcept override { return width_; }
    std::int32_t height() const noexcept override { return height_; }
    // Copies the region into the surface; whatever lies outside the surface or the image is
    // dropped, so a faulty caller cannot write past either.
    void present(const PlatformImage& image, std::int32_t srcX, std::int32_t srcY, std::int32_t width,
                 std::int32_t height, std::int32_t deviceX, std::int32_t deviceY) override;

    // The surface pixel at (x, y) as bytes 0 to 3 in the low to high bytes of the value.
    std::uint32_t pixel(std::int32_t x, std::int32_t y) const { return surface_[index(x, y)]; }
    // Sets every surface pixel to value and forgets the calls.
    void clear(std::uint32_t value = 0);
    const std::vector<Call>& calls() const noexcept { return calls_; }

private:
    std::size_t index(std::int32_t x, std::int32_t y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }

    std::int32_t width_;
    std::int32_t height_;
    std::vector<std::uint32_t> surface_;
    std::vector<Call> calls_;
};

} // namespace kep::platform
