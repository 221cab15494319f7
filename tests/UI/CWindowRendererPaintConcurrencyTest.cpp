// A window painted by the UI thread alone and with 1, 2 and 8 extra drawing threads shows the same
// pixels: overlapping views, half-transparent ones (per-sector scratch bitmaps) and a dynamic one
// (per-sector cache), over twelve sectors, first paint and repaints.

#include "UI/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::fillNode;
using glent::test::NodeSpec;
using glent::test::RecordingRenderer;

class RenderConcurrencyTest : public glent::test::RenderFixture {
protected:
    // 600 x 400 points: three by four sectors, views crossing their edges.
    RecordingRenderer* openBusyEditor(const std::string& name)
    {
        std::vector<NodeSpec> views = {fillNode("bg", 0, 0, 600, 400)};
        for (int i = 0; i < 24; ++i) {
            const int x = 15 + (i % 6) * 95;
            const int y = 10 + (i / 6) * 92;
            glent::test::Attrs extra;
            if (i % 3 == 1) {
                extra.push_back({"opacity", "0.5"});
            }
            views.push_back(fillNode(("v" + std::to_string(i)).c_str(), x, y, 130, 110, extra));
        }
        views.push_back(fillNode("dyn", 200, 100, 240, 200, {{"is-dynamic", "true"}, {"opacity", "0.7"}}));
        views.push_back(fillNode("over", 230, 120, 60, 60));
        RecordingRenderer* w = openEditor(600, 400, views, {}, false, name.c_str());
        if (w != nullptr) {
            fill(w, "bg")->colour = colours[0].get();
            for (int i = 0; i < 24; ++i) {
                fill(w, ("v" + std::to_string(i)).c_str())->colour = colours[static_cast<std::size_t>(1 + i % 3)].get();
            }
            fill(w, "dyn")->colour = colours[3].get();
            fill(w, "over")->colour = colours[1].get();
        }
        return w;
    }

    // Repaints after the dynamic view changed colour and a static view was invalidated.
    void repaint(RecordingRenderer* w, int round)
    {
        fill(w, "dyn")->colour = colours[static_cast<std::size_t>(round % 4)].get();
        fill(w, "dyn")->invalidate();
        fill(w, ("v" + std::to_string(round % 24)).c_str())->invalidate();
        ASSERT_EQ(w->runEvent(CString("render-timer")), nullptr);
        pump();
    }
};

TEST_F(RenderConcurrencyTest, ExtraDrawingThreadsPaintTheSamePixelsAsTheUIThreadAlone)
{
    CWindowRenderer::forceRenderThreads(0);
    RecordingRenderer* serial = openBusyEditor("serial");
    ASSERT_NE(serial, nullptr);
    pump();
    std::vector<std::vector<std::uint32_t>> expected{pixels(serial)};
    for (int round = 1; round <= 3; ++round) {
        repaint(serial, round);
        expected.push_back(pixels(serial));
    }
    ASSERT_NE(expected[0], expected[1]) << "the repaints change the picture";

    for (int threads : {1, 2, 8}) {
        CWindowRenderer::forceRenderThreads(threads);
        RecordingRenderer* w = openBusyEditor("threads" + std::to_string(threads));
        ASSERT_NE(w, nullptr);
        pump();
        EXPECT_EQ(pixels(w), expected[0]) << threads << " threads, first paint";
        for (int round = 1; round <= 3; ++round) {
            repaint(w, round);
            EXPECT_EQ(pixels(w), expected[static_cast<std::size_t>(round)]) << threads << " threads, round " << round;
        }
        w->getRootView()->destroy();
        pump();
    }
}

} // namespace
