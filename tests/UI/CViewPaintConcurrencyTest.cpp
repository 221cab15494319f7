// A view in the middle of a colour-state morph painted into four sectors on four threads at once:
// each sector gets the pixels of a serial paint, and the shared colour set is only read.

#include "UI/ViewPaintTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace kep;
using glent::test::Pixel;
using glent::test::testSector;

using ViewPaintConcurrencyTest = glent::test::PaintFixture;

std::vector<std::uint8_t> pixelsOf(const CSector& sector)
{
    const CLinearBitmap& b = sector.bitmap;
    std::vector<std::uint8_t> out;
    for (std::int32_t y = 0; y < b.height(); ++y) {
        out.insert(out.end(), b.pixelAt(0, y), b.pixelAt(0, y) + b.width() * 4);
    }
    return out;
}

TEST_F(ViewPaintConcurrencyTest, AMorphPaintedOnFourThreadsMatchesTheSerialPaint)
{
    glent::test::PaintView* v = paintView();
    ASSERT_TRUE(set(v, "opacity", "0.7").empty());
    ASSERT_EQ(v->handleViewAreaUpdate(CRectD{0, 0, 64, 16}, CRectD{0, 0, 64, 16}), nullptr);
    CViewStateSet* m = v->states();
    m->lookMorphRunning = 1;
    m->morphFactor = 0.3;
    m->targetLook.colorState = CString("hot");
    v->prepareColorStates();

    const Pixel background{10, 20, 30, 255};
    std::vector<std::vector<std::uint8_t>> serial;
    for (int i = 0; i < 4; ++i) {
        auto s = testSector(16 * i, 0, 16, 16, background);
        CView::paint(v, s.get());
        serial.push_back(pixelsOf(*s));
    }
    ASSERT_NE(serial[0], pixelsOf(*testSector(0, 0, 16, 16, background))) << "the paint drew nothing";

    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<CSector>> sectors;
        for (int i = 0; i < 4; ++i) {
            sectors.push_back(testSector(16 * i, 0, 16, 16, background));
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&, i] { CView::paint(v, sectors[static_cast<std::size_t>(i)].get()); });
        }
        for (std::thread& t : threads) {
            t.join();
        }
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(pixelsOf(*sectors[static_cast<std::size_t>(i)]), serial[static_cast<std::size_t>(i)])
                << "round " << round << " sector " << i;
        }
    }
}

} // namespace
