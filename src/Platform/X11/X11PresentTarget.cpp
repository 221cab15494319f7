#include "Platform/X11/X11PresentTarget.h"

#include "Platform/X11/X11Connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace kep::platform {

namespace {

// Where an 8-bit channel goes in a pixel of the visual: shifted left (or right, for channels of
// fewer bits) under the visual's mask.
struct Channel {
    unsigned long mask = 0;
    int shift = 0; // of the channel's top bit below bit 31 of a 32-bit value

    explicit Channel(unsigned long m = 0) : mask(m)
    {
        if (m != 0) {
            shift = 31 - (63 - std::countl_zero(static_cast<std::uint64_t>(m)));
        }
    }
    std::uint32_t place(std::uint32_t value) const noexcept
    {
        const std::uint32_t top = value << 24; // the channel's bits at the top of 32
        return static_cast<std::uint32_t>((top >> shift) & mask);
    }
};

} // namespace

struct X11PresentTarget::Image {
    XImage* image = nullptr;
    GC gc = nullptr;
    XShmSegmentInfo segment{};
    bool shared = false;
    int completionEvent = -1;
    Channel red, green, blue;
};

X11PresentTarget::X11PresentTarget(X11Connection& connection, unsigned long window, std::int32_t width,
                                   std::int32_t height, bool trySharedMemory)
    : connection_(connection), window_(window), width_(std::max(width, 0)), height_(std::max(height, 0))
{
    auto* display = static_cast<Display*>(connection_.display());
    if (width_ == 0 || height_ == 0 || connection_.isLost()) {
        return;
    }
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window_, &attributes) == 0 || attributes.visual == nullptr) {
        return;
    }
    Visual* visual = attributes.visual;
    auto image = std::make_unique<Image>();
    image->red = Channel(visual->red_mask);
    image->green = Channel(visual->green_mask);
    image->blue = Channel(visual->blue_mask);

    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (trySharedMemory && XShmQueryVersion(display, &major, &minor, &pixmaps) != 0) {
        image->image = XShmCreateImage(display, visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
                                       &image->segment, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
        if (image->image != nullptr && image->image->bits_per_pixel == 32) {
            const std::size_t bytes = static_cast<std::size_t>(image->image->bytes_per_line) * image->image->height;
            image->segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (image->segment.shmid >= 0) {
                void* address = shmat(image->segment.shmid, nullptr, 0);
                if (address != reinterpret_cast<void*>(-1)) {
                    image->segment.shmaddr = static_cast<char*>(address);
                    image->image->data = image->segment.shmaddr;
                    image->segment.readOnly = False;
                    // A remote server cannot attach our memory: that answers with an error.
                    const int error =
                        connection_.trapErrors([&] { XShmAttach(display, &image->segment); });
                    image->shared = error == 0;
                    if (!image->shared) {
                        shmdt(image->segment.shmaddr);
                    }
                }
                // Marked for removal now: it goes when the last of us and the server detaches, so
                // no segment outlives the process whatever happens to it.
                shmctl(image->segment.shmid, IPC_RMID, nullptr);
            }
        }
        if (!image->shared && image->image != nullptr) {
            image->image->data = nullptr;
            XDestroyImage(image->image);
            image->image = nullptr;
        }
        if (image->shared) {
            image->completionEvent = XShmGetEventBase(display) + ShmCompletion;
        }
    }
    if (image->image == nullptr) {
        image->image = XCreateImage(display, visual, static_cast<unsigned>(attributes.depth), ZPixmap, 0, nullptr,
                                    static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, 0);
        if (image->image == nullptr || image->image->bits_per_pixel != 32) {
            if (image->image != nullptr) {
                XDestroyImage(image->image);
            }
            connection_.log("X11: the window's visual has no 32-bit pixels; the editor stays blank");
            return;
        }
        const std::size_t bytes = static_cast<std::size_t>(image->image->bytes_per_line) * image->image->height;
        image->image->data = static_cast<char*>(std::calloc(bytes, 1));
        if (image->image->data == nullptr) {
            XDestroyImage(image->image);
            return;
        }
    }
    // Pixels are written as native 32-bit values; Xlib swaps for a server of the other order.
    image->image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    image->gc = XCreateGC(display, window_, 0, nullptr);
    image_ = std::move(image);
}

X11PresentTarget::~X11PresentTarget()
{
    if (!image_) {
        return;
    }
    auto* display = static_cast<Display*>(connection_.display());
    if (image_->shared) {
        XShmDetach(display, &image_->segment);
        XSync(display, False); // the server lets go before our mapping does: the segment is gone then
        shmdt(image_->segment.shmaddr);
        image_->image->data = nullptr;
    }
    XDestroyImage(image_->image); // frees our own pixel block of a plain image
    XFreeGC(display, image_->gc);
}

bool X11PresentTarget::usesSharedMemory() const noexcept
{
    return image_ && image_->shared;
}

unsigned long X11PresentTarget::graphicsContext() const noexcept
{
    return image_ && image_->gc != nullptr ? XGContextFromGC(image_->gc) : 0;
}

void X11PresentTarget::waitUntilIdle()
{
    if (busy_) {
        // The server has completed every put once it answered a later request.
        XSync(static_cast<Display*>(connection_.display()), False);
        busy_ = false;
    }
}

void X11PresentTarget::present(const PlatformImage& image, std::int32_t srcX, std::int32_t srcY, std::int32_t width,
                               std::int32_t height, std::int32_t deviceX, std::int32_t deviceY)
{
    if (!image_) {
        return;
    }
    const PresentSpan span = clipPresent(image, srcX, srcY, width, height, deviceX, deviceY, width_, height_);
    if (span.isEmpty()) {
        return;
    }
    waitUntilIdle();
    XImage* target = image_->image;
    const Channel& red = image_->red;
    const Channel& green = image_->green;
    const Channel& blue = image_->blue;
    for (std::int64_t row = span.top; row < span.bottom; ++row) {
        const std::uint8_t* src = image.pixels() + (srcY + row) * image.stride() + (srcX + span.left) * 4;
        auto* dst = reinterpret_cast<std::uint32_t*>(target->data + (deviceY + row) * target->bytes_per_line) +
                    (deviceX + span.left);
        for (std::int64_t column = span.left; column < span.right; ++column, src += 4) {
            *dst++ = red.place(src[0]) | green.place(src[1]) | blue.place(src[2]);
        }
    }
    const auto x0 = static_cast<std::int32_t>(deviceX + span.left);
    const auto y0 = static_cast<std::int32_t>(deviceY + span.top);
    const auto x1 = static_cast<std::int32_t>(deviceX + span.right);
    const auto y1 = static_cast<std::int32_t>(deviceY + span.bottom);
    if (dirtyX1_ <= dirtyX0_) {
        dirtyX0_ = x0, dirtyY0_ = y0, dirtyX1_ = x1, dirtyY1_ = y1;
    } else {
        dirtyX0_ = std::min(dirtyX0_, x0), dirtyY0_ = std::min(dirtyY0_, y0);
        dirtyX1_ = std::max(dirtyX1_, x1), dirtyY1_ = std::max(dirtyY1_, y1);
    }
}

bool X11PresentTarget::flush()
{
    if (!image_ || dirtyX1_ <= dirtyX0_) {
        return false;
    }
    auto* display = static_cast<Display*>(connection_.display());
    const int x = dirtyX0_;
    const int y = dirtyY0_;
    const auto w = static_cast<unsigned>(dirtyX1_ - dirtyX0_);
    const auto h = static_cast<unsigned>(dirtyY1_ - dirtyY0_);
    dirtyX0_ = dirtyY0_ = dirtyX1_ = dirtyY1_ = 0;
    if (image_->shared) {
        waitUntilIdle();
        XShmPutImage(display, window_, image_->gc, image_->image, x, y, x, y, w, h, True);
        busy_ = !connection_.isLost();
    } else {
        XPutImage(display, window_, image_->gc, image_->image, x, y, x, y, w, h);
    }
    return true;
}

bool X11PresentTarget::handleEvent(const void* eventPointer)
{
    if (!image_ || !image_->shared) {
        return false;
    }
    const auto* event = static_cast<const XEvent*>(eventPointer);
    if (event->type != image_->completionEvent) {
        return false;
    }
    const auto* completion = reinterpret_cast<const XShmCompletionEvent*>(event);
    if (completion->drawable != window_ || completion->shmseg != image_->segment.shmseg) {
        return false;
    }
    busy_ = false;
    return true;
}

} // namespace kep::platform
