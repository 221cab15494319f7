#pragma once
// A presentable image: 32-bit pixels (bytes red, green, blue, unused) in rows from top to bottom,
// owned by the platform layer so that a present target can hand them to the display without the
// drawing code knowing how. The headless back-end keeps them in ordinary aligned memory; display
// back-ends may place them where their transfer wants them.

#include <cstdint>

namespace kep::platform {

class PlatformImage {
public:
    // A new image of width x height pixels (both at least 1), content undefined; null when the
    // memory cannot be had. Any thread.
    static PlatformImage* create(std::int32_t width, std::int32_t height);
    // Frees the image and its pixels; null is ignored. Any thread.
    static void destroy(PlatformImage* image) noexcept;

    PlatformImage(const PlatformImage&) = delete;
    PlatformImage& operator=(const PlatformImage&) = delete;

    std::uint8_t* pixels() const noexcept { return pixels_; }
    std::int32_t width() const noexcept { return width_; }
    std::int32_t height() const noexcept { return height_; }
    // Bytes per row: width x 4 (rows follow each other without gaps).
    std::int32_t stride() const noexcept { return stride_; }

private:
    PlatformImage() = default;
    ~PlatformImage() = default;

    std::uint8_t* pixels_ = nullptr;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t stride_ = 0;
};

} // namespace kep::platform
