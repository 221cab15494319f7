// The headless parent: records it refuses, presents copied into the host's buffer (cut to it),
// finished paints counted, and size changes of the embedded view reported.

#include "Platform/Clock.h"
#include "Platform/HeadlessParentBackend.h"
#include "Platform/MainLoop.h"
#include "Platform/PlatformImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kep::platform;

class Painter : public WindowEventListener {
public:
    explicit Painter(WindowBackend& backend) : backend(backend) {}
    void windowEvent(const WindowEvent& event) override
    {
        if (event.kind != WindowEvent::Kind::Paint) {
            return;
        }
        ++paints;
        PresentTarget* target = backend.presentTarget(view);
        ASSERT_NE(target, nullptr);
        // A 2 x 2 image of one colour per paint, presented at (x, y); with reach, presented also
        // across the target's right edge.
        PlatformImage* image = PlatformImage::create(2, 2);
        for (int i = 0; i < 4; ++i) {
            std::memcpy(image->pixels() + i * 4, &colour, 4);
        }
        target->present(*image, 0, 0, 2, 2, x, y);
        PlatformImage::destroy(image);
    }

    WindowBackend& backend;
    ViewId view = 0;
    std::uint32_t colour = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    int paints = 0;
};

class HeadlessParentTest : public ::testing::Test {
protected:
    HeadlessParentTest()
    {
        parent.width = 6;
        parent.height = 4;
        parent.pixels = pixels.data();
    }

    std::uint32_t at(int px, int py) const
    {
        std::uint32_t v;
        std::memcpy(&v, pixels.data() + (py * parent.width + px) * 4, 4);
        return v;
    }

    FakeClock clock;
    MainLoop loop;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(6 * 4 * 4, 0);
    HeadlessParent parent;
    std::vector<Size> resized;
};

TEST_F(HeadlessParentTest, UnusableRecordsAreRefused)
{
    struct Case {
        const char* what;
        std::uint32_t version;
        std::int32_t width, height;
        bool pixels;
        const char* error;
    } cases[] = {
        {"no version", 0, 6, 4, true, "headless parent record of version 0, expected 2"},
        {"the version without clicks", 1, 6, 4, true, "headless parent record of version 1, expected 2"},
        {"no pixels", 2, 6, 4, false, "headless parent record without pixels"},
        {"empty", 2, 0, 4, true, "headless parent size 0 x 4 outside 1 to 16384"},
        {"negative", 2, 6, -1, true, "headless parent size 6 x -1 outside 1 to 16384"},
        {"too tall", 2, 6, 16385, true, "headless parent size 6 x 16385 outside 1 to 16384"},
    };
    for (const Case& c : cases) {
        HeadlessParent record;
        record.version = c.version;
        record.width = c.width;
        record.height = c.height;
        record.pixels = c.pixels ? pixels.data() : nullptr;
        EmbedRequest request;
        request.type = PlatformTypes::kHeadlessParent;
        request.parent = &record;
        std::string error;
        EXPECT_EQ(HeadlessParentBackend::open(request, error), nullptr) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
    EmbedRequest none;
    std::string error;
    EXPECT_EQ(HeadlessParentBackend::open(none, error), nullptr);
    EXPECT_EQ(error, "no headless parent record");
}

TEST_F(HeadlessParentTest, EveryPresentReachesTheBufferCutToItAndEachPaintCounts)
{
    HeadlessParentBackend backend(parent, nullptr, loop);
    Painter painter(backend);
    ViewOptions options;
    options.parent = backend.parentHandle();
    options.frame = {0, 0, 8, 3}; // wider than the buffer, lower too
    painter.view = backend.createView(options, &painter);
    ASSERT_NE(painter.view, 0u);
    painter.colour = 0x00332211;
    painter.x = 5; // reaches one pixel past the buffer's right edge
    painter.y = 2;
    loop.pump();
    ASSERT_EQ(painter.paints, 1);
    EXPECT_EQ(parent.frames, 1u);
    EXPECT_EQ(at(5, 2), 0x00332211u);
    EXPECT_EQ(at(5, 3), 0x00332211u);
    EXPECT_EQ(at(4, 2), 0u);
    // The view's own surface got the present too, the part beyond the buffer included.
    EXPECT_EQ(backend.surface(painter.view)->pixel(6, 2), 0x00332211u);

    painter.colour = 0x00665544;
    painter.x = -1; // starts left of the buffer
    painter.y = 0;
    backend.setNeedsDisplay(painter.view, {0, 0, 1, 1});
    loop.pump();
    EXPECT_EQ(parent.frames, 2u);
    EXPECT_EQ(at(0, 0), 0x00665544u);
    EXPECT_EQ(at(0, 1), 0x00665544u);
    EXPECT_EQ(at(1, 0), 0u);

    // A view of its own window draws only into its surface.
    Painter other(backend);
    ViewOptions own;
    own.frame = {10, 10, 4, 4};
    other.view = backend.createView(own, &other);
    other.colour = 0x00ffffff;
    backend.orderFront(other.view);
    loop.pump();
    EXPECT_EQ(other.paints, 1);
    EXPECT_EQ(parent.frames, 2u);
    EXPECT_EQ(at(0, 0), 0x00665544u);

    // After the view is gone nothing reaches its listener or the buffer.
    backend.setNeedsDisplay(painter.view, {0, 0, 1, 1});
    backend.destroyView(painter.view);
    loop.pump();
    EXPECT_EQ(painter.paints, 2);
    EXPECT_EQ(parent.frames, 2u);
}

TEST_F(HeadlessParentTest, SizeChangesOfTheEmbeddedViewAreReportedInDevicePixels)
{
    HeadlessParentBackend backend(parent, [&](Size s) { resized.push_back(s); }, loop);
    backend.setScreens({Screen{{0, 0, 1000, 800}, {0, 0, 1000, 760}, 2.0}});
    Painter painter(backend);
    ViewOptions options;
    options.parent = backend.parentHandle();
    options.frame = {0, 0, 3, 2};
    painter.view = backend.createView(options, &painter);
    backend.setViewSize(painter.view, {3, 2}); // unchanged: nothing
    backend.setViewSize(painter.view, {5, 4});
    ViewOptions own;
    own.frame = {10, 10, 4, 4};
    const ViewId other = backend.createView(own, &painter);
    backend.setViewSize(other, {7, 7});
    EXPECT_EQ(resized, (std::vector<Size>{{10, 8}}));
}

} // namespace
