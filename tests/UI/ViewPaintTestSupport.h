#pragma once
// Painting views for tests: a view whose draw fills its clip with the colour of its colour slot 0
// (or the colour named by the sector's image-set range), and sectors over plain bitmaps.

#include "Other/BitmapTestSupport.h"
#include "Other/CColor.h"
#include "UI/CSector.h"
#include "UI/CViewColorSet.h"
#include "UI/CViewStateSet.h"
#include "UI/ViewTestSupport.h"
#include "UI/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace glent::test {

// Draws slot 1 in its colour slot 0's colour, or, when rangeColours names the sector's image-set
// range, in that colour.
class PaintView : public RecordingView {
public:
    void draw(kep::CSector* sector) override
    {
        ++draws;
        const std::string range = lowBytes(sector->imageSetRange);
        const auto named = rangeColours.find(range);
        const kep::CColor* colour = named != rangeColours.end() ? named->second : getColorSet()->getColor(0);
        fillImageSlot(sector, 1, colour, 255);
    }
    kep::CViewStateSet* states() { return ensureStates(); }

    std::atomic<int> draws{0};
    std::map<std::string, const kep::CColor*> rangeColours;
};

// A plain opaque colour (ramp entry 255 = red, green, blue).
inline std::unique_ptr<kep::CColor> plainColour(int red, int green, int blue)
{
    auto colour = std::make_unique<kep::CColor>();
    colour->buildLinearRamp(red, green, blue);
    return colour;
}

// A sector of width x height at window px (x, y), clipped to itself, drawing into its bitmap,
// which is filled with background.
inline std::unique_ptr<kep::CSector> testSector(std::int32_t x, std::int32_t y, std::int32_t width,
                                                std::int32_t height, const Pixel& background)
{
    auto sector = std::make_unique<kep::CSector>();
    sector->x = x;
    sector->y = y;
    sector->width = width;
    sector->height = height;
    sector->extent = kep::CIntRect{0, 0, width, height};
    sector->clipRect = sector->extent;
    static_cast<kep::CLinearBitmap&>(sector->bitmap).resize(width, height, true);
    fillAll(sector->bitmap, background);
    sector->target = &sector->bitmap;
    return sector;
}

// A sector's pixels, row by row.
inline std::vector<std::uint8_t> pixelsOf(const kep::CSector& sector)
{
    const kep::CLinearBitmap& b = sector.bitmap;
    std::vector<std::uint8_t> out;
    for (std::int32_t y = 0; y < b.height(); ++y) {
        out.insert(out.end(), b.pixelAt(0, y), b.pixelAt(0, y) + b.width() * 4);
    }
    return out;
}

// Paints view into four 16-pixel-wide sectors side by side (height rows, over background) one
// after another, then, in 20 rounds, on four threads at once: every parallel sector must get the
// pixels of its serial paint, and the serial paint must draw something.
inline void expectFourThreadsPaintAsOne(kep::CView* view, std::int32_t height, const Pixel& background)
{
    std::vector<std::vector<std::uint8_t>> serial;
    for (int i = 0; i < 4; ++i) {
        auto s = testSector(16 * i, 0, 16, height, background);
        kep::CView::paint(view, s.get());
        serial.push_back(pixelsOf(*s));
    }
    ASSERT_NE(serial[0], pixelsOf(*testSector(0, 0, 16, height, background))) << "the paint drew nothing";

    for (int round = 0; round < 20; ++round) {
        std::vector<std::unique_ptr<kep::CSector>> sectors;
        for (int i = 0; i < 4; ++i) {
            sectors.push_back(testSector(16 * i, 0, 16, height, background));
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&, i] { kep::CView::paint(view, sectors[static_cast<std::size_t>(i)].get()); });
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

// Windows with painting views ("test:paint-view") and the palette colours "Panel" (red),
// "Panel_hot" (blue), "Disabled" (grey 90) and "DisabledText" (grey 30); red and blue at hand.
class PaintFixture : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"test:paint-view", &kep::createObject<PaintView>, &kep::CView::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        palette->setColor(kep::CString("Panel"), plainColour(200, 0, 0).release());
        palette->setColor(kep::CString("Panel_hot"), plainColour(0, 0, 200).release());
        palette->setColor(kep::CString("Disabled"), plainColour(90, 90, 90).release());
        palette->setColor(kep::CString("DisabledText"), plainColour(30, 30, 30).release());
        red = plainColour(200, 0, 0);
        blue = plainColour(0, 0, 200);
    }

    PaintView* paintView(const Attrs& attrs = {})
    {
        auto* v = static_cast<PaintView*>(make(window, "p", attrs, "test:paint-view"));
        EXPECT_NE(v, nullptr);
        return v;
    }

    std::unique_ptr<kep::CColor> red;
    std::unique_ptr<kep::CColor> blue;
};

} // namespace glent::test
