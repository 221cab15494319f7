/*
 * Allocates and frees an image as two blocks, the pixels and the object that describes them;
 * create gives back either both or nothing.
 */
#include "Platform/PlatformImage.h"

#include <cstdlib>
#include <new>

namespace kep::platform {

namespace {

// Row starts of a 64-byte aligned block stay 16-byte aligned for any width: wide stores stay legal.
constexpr std::size_t kPixelAlignment = 64;

} // namespace

PlatformImage* PlatformImage::create(std::int32_t width, std::int32_t height)
{
    if (width < 1 || height < 1) {
        return nullptr;
    }
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::size_t bytes = stride * static_cast<std::size_t>(height);
    // aligned_alloc wants a size that is a multiple of the alignment: 10 x 5 pixels take 200
    // bytes, rounded up to 256.
    bytes = (bytes + kPixelAlignment - 1) / kPixelAlignment * kPixelAlignment;
    void* pixels = std::aligned_alloc(kPixelAlignment, bytes);
    if (pixels == nullptr) {
        return nullptr;
    }
    // Without an exception on failure, the pixels can still be freed here before null is returned.
    auto* image = new (std::nothrow) PlatformImage;
    if (image == nullptr) {
        std::free(pixels);
        return nullptr;
    }
    image->pixels_ = static_cast<std::uint8_t*>(pixels);
    image->width_ = width;
    image->height_ = height;
    image->stride_ = static_cast<std::int32_t>(stride);
    return image;
}

void PlatformImage::destroy(PlatformImage* image) noexcept
{
    if (image != nullptr) {
        std::free(image->pixels_);
        delete image;
    }
}

} // namespace kep::platform
