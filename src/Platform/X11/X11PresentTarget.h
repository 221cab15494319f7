#pragma once
// A window's drawable on an X server. Presented regions are converted into an image of the
// window's size on our side; flush() then sends what was presented since the last put as one
// XShmPutImage (the image lives in a shared-memory segment that is marked for removal as soon as
// the server has attached it) or, without MIT-SHM, as one XPutImage.
//
// A shared-memory put is complete only when the server says so (a completion event): until then
// the segment must not be written, so isBusy() holds the next paint back. A present that comes
// while a put is outstanding waits for the server first.
//
// UI thread of the connection.

#include "Platform/PresentTarget.h"

#include <cstdint>
#include <memory>

namespace kep::platform {

class X11Connection;

class X11PresentTarget final : public PresentTarget {
public:
    // The drawable of window, width x height device pixels (negative counts as 0). trySharedMemory:
    // use MIT-SHM when the server offers it and attaching a segment works.
    X11PresentTarget(X11Connection& connection, unsigned long window, std::int32_t width, std::int32_t height,
                     bool trySharedMemory);
    ~X11PresentTarget() override;

    std::int32_t width() const noexcept override { return width_; }
    std::int32_t height() const noexcept override { return height_; }
    void present(const PlatformImage& image, std::int32_t srcX, std::int32_t srcY, std::int32_t width,
                 std::int32_t height, std::int32_t deviceX, std::int32_t deviceY) override;

    // Sends the pixels presented since the last put; false when there were none (or no image).
    bool flush();
    // A shared-memory put the server has not completed yet.
    bool isBusy() const noexcept { return busy_; }
    // Takes an X event (XEvent*); true when it was this target's completion.
    bool handleEvent(const void* event);
    bool usesSharedMemory() const noexcept;
    // The graphics context's id on the server (0 for none).
    unsigned long graphicsContext() const noexcept;

private:
    struct Image;
    void waitUntilIdle();

    X11Connection& connection_;
    unsigned long window_;
    std::int32_t width_;
    std::int32_t height_;
    std::unique_ptr<Image> image_;
    bool busy_ = false;
    // The region presented since the last put, device pixels; empty when x1 <= x0.
    std::int32_t dirtyX0_ = 0, dirtyY0_ = 0, dirtyX1_ = 0, dirtyY1_ = 0;
};

} // namespace kep::platform
