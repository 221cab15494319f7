#pragma once
// Whole windows that render: a main window embedded in a host window (or an own window) built with
// its views in one go, as the interface loader builds it, so "content-ready" shows it through the
// headless back-end; views that fill their rectangle with one colour; and the surface the back-end
// captured.

#include "Platform/HeadlessPresentTarget.h"
#include "Platform/MainLoop.h"
#include "UI/CSectorMap.h"
#include "UI/ViewPaintTestSupport.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace glent::test {

// Fills its whole rectangle (slot 1, cut to the sector's clip) with `colour`; counts its draws and
// the clip rectangles it drew in; reports `opaqueness` to the renderer's occlusion test.
class FillView : public RecordingView {
public:
    void draw(kep::CSector* sector) override
    {
        ++draws;
        if (recordClips) {
            clips.push_back(sector->clipRect);
        }
        if (colour != nullptr) {
            fillImageSlot(sector, 1, colour, 255);
        }
    }
    double getOpaqueness(const kep::CRectD&) override { return opaqueness; }

    const kep::CColor* colour = nullptr;
    double opaqueness = 0.0;
    std::atomic<int> draws{0};
    bool recordClips = false; // serial paints only
    std::vector<kep::CIntRect> clips;
};

// The outer border that places a view at (x, y) of its parent.
inline std::string border(int x, int y)
{
    char text[32];
    std::snprintf(text, sizeof text, "L%d T%d", x, y);
    return text;
}

// A fill view at (x, y) of w x h points inside its parent.
inline NodeSpec fillNode(const char* name, int x, int y, int w, int h, Attrs extra = {})
{
    Attrs attrs = {{"placement", "overlay"},
                   {"alignment-h", "left"},
                   {"alignment-v", "top"},
                   {"outer-border", border(x, y)},
                   {"width", std::to_string(w)},
                   {"height", std::to_string(h)}};
    attrs.insert(attrs.end(), extra.begin(), extra.end());
    return NodeSpec{"test:fill-view", name, attrs, {}};
}

// The headless back-end, recording the frame, size and redraw requests the renderer makes.
class FrameRecordingBackend : public kep::platform::HeadlessWindowBackend {
public:
    void setViewSize(kep::platform::ViewId view, kep::platform::Size size) override
    {
        sizes.push_back(size);
        HeadlessWindowBackend::setViewSize(view, size);
    }
    void setWindowFrame(kep::platform::ViewId view, const kep::platform::Rect& frame) override
    {
        frames.push_back(frame);
        HeadlessWindowBackend::setWindowFrame(view, frame);
    }
    void setNeedsDisplay(kep::platform::ViewId view, const kep::platform::Rect& rect) override
    {
        redraws.push_back(rect);
        HeadlessWindowBackend::setNeedsDisplay(view, rect);
    }
    void forget()
    {
        sizes.clear();
        frames.clear();
        redraws.clear();
    }

    std::vector<kep::platform::Size> sizes;
    std::vector<kep::platform::Rect> frames;
    std::vector<kep::platform::Rect> redraws;
};

class RenderFixture : public PaintFixture {
protected:
    static constexpr std::uintptr_t kHostWindow = 0x5a;

    void SetUp() override
    {
        PaintFixture::SetUp();
        ASSERT_EQ(root->setAttrPointer(kep::CString(kep::CWindowBackendLink::kAttrBackend), &recorder, false), nullptr);
        static const kep::CreatorEntry creators[] = {
            {"test:fill-view", &kep::createObject<FillView>, &kep::CView::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        for (int i = 0; i < 4; ++i) {
            colours.push_back(plainColour(40 + 50 * i, 200 - 40 * i, 30 * i));
        }
    }
    void TearDown() override
    {
        kep::CWindowRenderer::forceRenderThreads(-1);
        PaintFixture::TearDown();
    }

    // A main window of w x h points holding views; embedded in the host window unless `own`. Null
    // (error in lastError) when building failed.
    RecordingRenderer* openEditor(int w, int h, std::vector<NodeSpec> views, Attrs rootAttrs = {}, bool own = false,
                                  const char* name = "editor")
    {
        EXPECT_EQ(root->setAttrPointer(kep::CString(kep::CWindowBackendLink::kAttrParentWindow),
                                       own ? nullptr : reinterpret_cast<void*>(kHostWindow), false),
                  nullptr);
        Attrs attrs = {{"is-root-view", "true"},
                       {"window-alignment", "center"},
                       {"width", std::to_string(w)},
                       {"height", std::to_string(h)}};
        attrs.insert(attrs.end(), rootAttrs.begin(), rootAttrs.end());
        views.insert(views.begin(), rendererNode({{"is-main-window", "true"}}));
        kep::CObject* view = build(ui, NodeSpec{"test:view", name, attrs, views});
        return view != nullptr ? static_cast<RecordingRenderer*>(view->findChild(kep::CString("window-renderer")))
                               : nullptr;
    }

    static FillView* fill(RecordingRenderer* w, const char* name)
    {
        return static_cast<FillView*>(w->getRootView()->findChild(kep::CString(name)));
    }

    // Runs what the main loop has queued (paints among it).
    static void pump() { kep::platform::MainLoop::instance().pump(); }

    kep::platform::HeadlessPresentTarget* surface(RecordingRenderer* w)
    {
        return recorder.surface(w->getContentView());
    }

    // Every pixel of the window's surface, row by row.
    std::vector<std::uint32_t> pixels(RecordingRenderer* w)
    {
        std::vector<std::uint32_t> out;
        kep::platform::HeadlessPresentTarget* s = surface(w);
        for (std::int32_t y = 0; s != nullptr && y < s->height(); ++y) {
            for (std::int32_t x = 0; x < s->width(); ++x) {
                out.push_back(s->pixel(x, y));
            }
        }
        return out;
    }

    // The surface value of a colour of `colours` (red, green, blue in the low bytes).
    std::uint32_t colourValue(int i) const
    {
        const int r = 40 + 50 * i, g = 200 - 40 * i, b = 30 * i;
        return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 |
               static_cast<std::uint32_t>(b) << 16;
    }

    FrameRecordingBackend recorder; // the back-end of these windows
    std::vector<std::unique_ptr<kep::CColor>> colours;
};

} // namespace glent::test
