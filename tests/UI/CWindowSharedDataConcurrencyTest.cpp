// Scaled image preparation on prepare threads: the copies and the pixels they draw are the same
// as when the calling thread prepares alone.

#include "UI/CWindowSharedData.h"

#include "Other/CLinearBitmap.h"
#include "Other/LayerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace kep;

// Draws every layer of a set of patterned layers at scale 1.37 through one shared data and
// returns the pixels (one 48 x 48 bitmap per layer, concatenated).
std::vector<std::uint8_t> preparedPixels(std::int32_t maxThreads, std::int32_t& threadsUsed)
{
    constexpr int kLayers = 12;
    constexpr std::int32_t kSize = 34;
    std::vector<std::unique_ptr<CImageLayer>> layers;
    CWindowSharedData shared;
    std::vector<CLayerDraw*> draws;
    for (int n = 0; n < kLayers; ++n) {
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(kSize * kSize * 4));
        for (std::size_t i = 0; i < raw.size(); ++i) {
            raw[i] = static_cast<std::uint8_t>((i * 37 + static_cast<std::size_t>(n) * 101) ^ (i >> 5));
        }
        layers.push_back(std::make_unique<CImageLayer>());
        glent::test::makeRawLayer(*layers.back(), kSize, kSize, 4, 1.0, raw);
        // Two views draw each layer.
        for (int view = 0; view < 2; ++view) {
            draws.push_back(shared.takeLayerDraw());
            shared.queueLayerDraw(draws.back(), layers.back().get(), nullptr, true, view == 0 ? 1.0 : 0.6, 1.37);
        }
    }
    shared.prepareImages(maxThreads);
    threadsUsed = shared.getLastPrepareThreadCount();

    std::vector<std::uint8_t> out;
    for (CLayerDraw* draw : draws) {
        CLinearBitmap bitmap;
        bitmap.resize(48, 48, true);
        bitmap.drawLayer(*draw, 1, 2, bitmap.bounds());
        const std::uint8_t* p = bitmap.pixels();
        for (std::int32_t y = 0; y < bitmap.height(); ++y) {
            out.insert(out.end(), p + y * bitmap.stride(), p + y * bitmap.stride() + bitmap.width() * 4);
        }
    }
    return out;
}

TEST(WindowSharedDataConcurrency, PrepareThreadsGiveTheCallersPixels)
{
    std::int32_t serialThreads = -1;
    const std::vector<std::uint8_t> serial = preparedPixels(0, serialThreads);
    EXPECT_EQ(serialThreads, 0);
    ASSERT_NE(std::count(serial.begin(), serial.end(), 0), static_cast<std::ptrdiff_t>(serial.size()));
    for (int round = 0; round < 5; ++round) {
        std::int32_t threads = 0;
        const std::vector<std::uint8_t> parallel = preparedPixels(6, threads);
        EXPECT_EQ(threads, 6);
        ASSERT_EQ(parallel.size(), serial.size());
        EXPECT_TRUE(parallel == serial) << "round " << round;
    }
}

} // namespace
