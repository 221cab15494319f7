#include "Platform/HeadlessParentBackend.h"

#include <algorithm>
#include <cstring>

namespace kep::platform {

// One view embedded in the record: it stands between the view and its listener (to count the
// finished paints) and between the drawing code and the view's surface (to copy what is shown).
class HeadlessParentBackend::Embedded : public WindowEventListener, public PresentTarget {
public:
    Embedded(HeadlessParentBackend& owner, WindowEventListener* listener) : owner_(owner), listener_(listener) {}
    ~Embedded() override
    {
        if (clickTimer_ != 0) {
            owner_.loop_.removeTimer(clickTimer_);
        }
    }
    Embedded(const Embedded&) = delete;
    Embedded& operator=(const Embedded&) = delete;

    // Once the view exists: its id, and the loop's look at the record for the host's clicks.
    void setView(ViewId view)
    {
        view_ = view;
        clickTimer_ = owner_.loop_.addTimer(kClickPollNanos, [this] { clickAsAsked(); });
    }

    void windowEvent(const WindowEvent& event) override
    {
        if (listener_ != nullptr) {
            listener_->windowEvent(event);
        }
        if (event.kind == WindowEvent::Kind::Paint) {
            ++owner_.parent_.frames;
        }
    }

    std::int32_t width() const noexcept override
    {
        const HeadlessPresentTarget* s = owner_.surface(view_);
        return s != nullptr ? s->width() : 0;
    }
    std::int32_t height() const noexcept override
    {
        const HeadlessPresentTarget* s = owner_.surface(view_);
        return s != nullptr ? s->height() : 0;
    }

    void present(const PlatformImage& image, std::int32_t srcX, std::int32_t srcY, std::int32_t w, std::int32_t h,
                 std::int32_t deviceX, std::int32_t deviceY) override
    {
        if (HeadlessPresentTarget* s = owner_.surface(view_)) {
            s->present(image, srcX, srcY, w, h, deviceX, deviceY);
        }
        copyToParent(image, srcX, srcY, w, h, deviceX, deviceY);
    }

private:
    // How often the record is looked at for a click the host asks for.
    static constexpr std::uint64_t kClickPollNanos = 10'000'000;

    // The host's pending click: the pointer moves to the point, then the first button goes down
    // and up there. The record is marked first, so a click is taken once whatever it causes.
    void clickAsAsked()
    {
        HeadlessParent& p = owner_.parent_;
        if (p.clicksDone == p.clicksRequested) {
            return;
        }
        p.clicksDone = p.clicksRequested;
        const double scale = owner_.backingScale(view_);
        const Point at{p.clickX / scale, p.clickY / scale};
        owner_.movePointer(view_, at);
        owner_.pressButton(view_, MouseButton::Left);
        owner_.releaseButton(view_, MouseButton::Left);
    }

    // The region cut to the image and to the record's buffer, whatever the caller passed.
    void copyToParent(const PlatformImage& image, std::int32_t srcX, std::int32_t srcY, std::int32_t w,
                      std::int32_t h, std::int32_t deviceX, std::int32_t deviceY) const
    {
        const HeadlessParent& p = owner_.parent_;
        std::int64_t x0 = deviceX;
        std::int64_t y0 = deviceY;
        std::int64_t x1 = std::int64_t{deviceX} + w;
        std::int64_t y1 = std::int64_t{deviceY} + h;
        // Image bounds, in device coordinates.
        x0 = std::max(x0, std::int64_t{deviceX} - srcX);
        y0 = std::max(y0, std::int64_t{deviceY} - srcY);
        x1 = std::min(x1, std::int64_t{deviceX} - srcX + image.width());
        y1 = std::min(y1, std::int64_t{deviceY} - srcY + image.height());
        // Buffer bounds.
        x0 = std::max<std::int64_t>(x0, 0);
        y0 = std::max<std::int64_t>(y0, 0);
        x1 = std::min<std::int64_t>(x1, p.width);
        y1 = std::min<std::int64_t>(y1, p.height);
        if (x0 >= x1 || y0 >= y1) {
            return;
        }
        const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 4;
        for (std::int64_t y = y0; y < y1; ++y) {
            const std::int64_t sx = srcX + (x0 - deviceX);
            const std::int64_t sy = srcY + (y - deviceY);
            const std::uint8_t* from = image.pixels() + sy * image.stride() + sx * 4;
            std::uint8_t* to = p.pixels + (y * p.width + x0) * 4;
            std::memcpy(to, from, bytes);
        }
    }

    HeadlessParentBackend& owner_;
    WindowEventListener* listener_;
    ViewId view_ = 0;
    MainLoop::TimerId clickTimer_ = 0;
};

HeadlessParentBackend::HeadlessParentBackend(HeadlessParent& parent, std::function<void(Size)> contentResized,
                                             MainLoop& loop)
    : HeadlessWindowBackend(loop), parent_(parent), contentResized_(std::move(contentResized)), loop_(loop)
{
}

HeadlessParentBackend::~HeadlessParentBackend()
{
    // The views go first, so nothing left on the loop reaches a listener of ours.
    while (!embedded_.empty()) {
        destroyView(embedded_.begin()->first);
    }
}

std::unique_ptr<WindowBackend> HeadlessParentBackend::open(const EmbedRequest& request, std::string& error)
{
    auto* record = static_cast<HeadlessParent*>(request.parent);
    if (!isUsableHeadlessParent(record, error)) {
        return nullptr;
    }
    return std::make_unique<HeadlessParentBackend>(*record, request.contentResized);
}

ParentHandle HeadlessParentBackend::parentHandle() const noexcept
{
    return static_cast<ParentHandle>(reinterpret_cast<std::uintptr_t>(&parent_));
}

ViewId HeadlessParentBackend::createView(const ViewOptions& options, WindowEventListener* listener)
{
    if (options.parent == 0 || options.parent != parentHandle()) {
        return HeadlessWindowBackend::createView(options, listener);
    }
    auto embedded = std::make_unique<Embedded>(*this, listener);
    const ViewId view = HeadlessWindowBackend::createView(options, embedded.get());
    if (view != 0) {
        embedded->setView(view);
        embedded_[view] = std::move(embedded);
    }
    return view;
}

void HeadlessParentBackend::destroyView(ViewId view)
{
    HeadlessWindowBackend::destroyView(view);
    embedded_.erase(view);
}

void HeadlessParentBackend::setViewSize(ViewId view, Size size)
{
    const Size before = viewSize(view);
    HeadlessWindowBackend::setViewSize(view, size);
    const Size after = viewSize(view);
    if (after != before && embedded_.count(view) != 0 && contentResized_) {
        const double scale = backingScale(view);
        contentResized_(Size{after.width * scale, after.height * scale});
    }
}

PresentTarget* HeadlessParentBackend::presentTarget(ViewId view)
{
    const auto found = embedded_.find(view);
    if (found == embedded_.end()) {
        return HeadlessWindowBackend::presentTarget(view);
    }
    return surface(view) != nullptr ? found->second.get() : nullptr;
}

} // namespace kep::platform
