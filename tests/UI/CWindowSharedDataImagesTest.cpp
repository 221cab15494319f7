// The window's scaled image preparation: layer draws queued by the views wait for their copy at
// the window scale, every layer is resampled once per scale, the work estimate decides on extra
// threads, and the prepared-draw records are recycled from frame to frame.

#include "UI/CWindowSharedData.h"

#include "Other/BitmapTestSupport.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/LayerTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace kep;
using glent::test::fillAll;
using glent::test::makeRawLayer;
using glent::test::Pixel;
using glent::test::pixelOf;

// An opaque 4-byte layer of size x size pixels at scale 1, every pixel (red, green, blue).
std::unique_ptr<CImageLayer> solidLayer(std::int32_t size, int red, int green, int blue)
{
    auto layer = std::make_unique<CImageLayer>();
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(size * size * 4), 255);
    for (std::size_t i = 0; i < raw.size(); i += 4) {
        raw[i] = static_cast<std::uint8_t>(blue);
        raw[i + 1] = static_cast<std::uint8_t>(green);
        raw[i + 2] = static_cast<std::uint8_t>(red);
    }
    makeRawLayer(*layer, size, size, 4, 1.0, raw);
    return layer;
}

TEST(WindowSharedDataImages, DrawsOfOneLayerWaitForOneCopyAndThenDrawIt)
{
    CWindowSharedData shared;
    auto layer = solidLayer(4, 200, 10, 20);
    CLayerDraw* draws[3];
    for (CLayerDraw*& d : draws) {
        d = shared.takeLayerDraw();
        shared.queueLayerDraw(d, layer.get(), nullptr, true, 1.0, 2.0);
        EXPECT_EQ(d->layerData, nullptr) << "set up before its copy exists";
    }
    EXPECT_EQ(layer->scaledCopyCount(), 0);

    shared.prepareImages(4);
    ASSERT_EQ(layer->scaledCopyCount(), 1);
    const CImageLayerData* copy = layer->getScaled(2.0);
    for (CLayerDraw* d : draws) {
        EXPECT_EQ(d->layerData, copy);
        EXPECT_EQ(d->width, 8);
        EXPECT_EQ(d->opacity15, 32768);
    }

    // The prepared draw puts the doubled block, every pixel of it, where it belongs.
    CLinearBitmap bitmap;
    bitmap.resize(12, 12, true);
    fillAll(bitmap, Pixel{1, 2, 3, 255});
    bitmap.drawLayer(*draws[0], 2, 3, bitmap.bounds());
    for (std::int32_t y = 0; y < 12; ++y) {
        for (std::int32_t x = 0; x < 12; ++x) {
            const bool inside = x >= 2 && x < 10 && y >= 3 && y < 11;
            const Pixel expected = inside ? Pixel{200, 10, 20, 255} : Pixel{1, 2, 3, 255};
            EXPECT_EQ(pixelOf(bitmap, x, y), expected) << x << "," << y;
        }
    }

    // A later frame finds the copy in the window's cache and sets up at once.
    CLayerDraw* again = shared.takeLayerDraw();
    shared.queueLayerDraw(again, layer.get(), nullptr, true, 0.5, 2.0);
    EXPECT_EQ(again->layerData, copy);
    EXPECT_EQ(again->opacity15, 16384);
    EXPECT_EQ(shared.getScaleGroupCount(), 1);
}

TEST(WindowSharedDataImages, ScalesGetTheirOwnCopiesAndEncodedLayersNeedNone)
{
    CWindowSharedData shared;
    auto layer = solidLayer(4, 50, 60, 70);
    CLayerDraw* atTwo = shared.takeLayerDraw();
    CLayerDraw* atThree = shared.takeLayerDraw();
    shared.queueLayerDraw(atTwo, layer.get(), nullptr, true, 1.0, 2.0);
    shared.queueLayerDraw(atThree, layer.get(), nullptr, true, 1.0, 3.0);

    CImageLayerData encoded;
    glent::test::encodeLayer(encoded, 2, 2, 1, std::vector<std::uint8_t>(4, 255));
    CColor colour;
    colour.buildLinearRamp(10, 20, 30);
    CLayerDraw* plain = shared.takeLayerDraw();
    shared.queueLayerDraw(plain, &encoded, &colour, false, 1.0, 2.0);
    EXPECT_EQ(plain->layerData, &encoded);
    EXPECT_EQ(plain->ramp, colour.ramp());

    shared.prepareImages(0);
    EXPECT_EQ(shared.getScaleGroupCount(), 2);
    EXPECT_EQ(layer->scaledCopyCount(), 2);
    EXPECT_EQ(atTwo->width, 8);
    EXPECT_EQ(atThree->width, 12);
    EXPECT_NE(atTwo->layerData, atThree->layerData);
}

TEST(WindowSharedDataImages, ExtraThreadsFollowTheWorkEstimate)
{
    // A 100 x 100 layer doubled: 40000 output pixels, 160000 bytes: 4.55 units each. At its own
    // scale a layer counts only its 10000 pixels: 0.4375 units.
    struct Case {
        const char* what;
        int layers;
        std::int32_t size;
        double scale;
        std::int32_t maxThreads;
        std::int32_t expected;
    } cases[] = {
        {"one pending layer stays on the caller", 1, 100, 2.0, 8, 0},
        {"no extra threads allowed", 6, 100, 2.0, 0, 0},
        {"at most maxThreads", 6, 100, 2.0, 2, 2},
        {"at most one per layer beyond the caller's", 6, 100, 2.0, 8, 5},
        {"equal scale counts its own pixels only", 6, 100, 1.0, 8, 3},
        {"0.875 units round to one thread", 2, 100, 1.0, 8, 1},
        {"small work stays on the caller", 4, 20, 1.0, 8, 0},
    };
    for (const Case& c : cases) {
        CWindowSharedData shared;
        std::vector<std::unique_ptr<CImageLayer>> layers;
        std::vector<CLayerDraw*> draws;
        for (int i = 0; i < c.layers; ++i) {
            layers.push_back(solidLayer(c.size, i, 2 * i, 3 * i));
            draws.push_back(shared.takeLayerDraw());
            shared.queueLayerDraw(draws.back(), layers.back().get(), nullptr, true, 1.0, c.scale);
        }
        shared.prepareImages(c.maxThreads);
        EXPECT_EQ(shared.getLastPrepareThreadCount(), c.expected) << c.what;
        for (int i = 0; i < c.layers; ++i) {
            EXPECT_EQ(layers[static_cast<std::size_t>(i)]->scaledCopyCount(), 1) << c.what;
            EXPECT_EQ(draws[static_cast<std::size_t>(i)]->layerData, layers[static_cast<std::size_t>(i)]->getScaled(c.scale))
                << c.what;
        }
    }
}

TEST(WindowSharedDataImages, RecordsAreRecycledEveryFrame)
{
    CWindowSharedData shared;
    auto layer = solidLayer(2, 1, 2, 3);
    for (int frame = 0; frame < 4; ++frame) {
        for (int i = 0; i < 3000; ++i) {
            CLayerDraw* d = shared.takeLayerDraw();
            shared.queueLayerDraw(d, layer.get(), nullptr, true, 1.0, 1.5);
        }
        shared.prepareImages(0);
        EXPECT_EQ(shared.getLayerDrawCapacity(), 4096) << "frame " << frame;
    }
}

} // namespace
