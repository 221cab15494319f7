/*
 * Races eight threads for the same scaled copy of one raw layer and checks that they all receive
 * one complete, valid result. Every round starts from a fresh layer, so the race is for the first
 * request again.
 */
#include "Other/CImageLayer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace kep;

TEST(CImageLayerDataConcurrency, RacingThreadsEndWithOneCopy)
{
    for (int round = 0; round < 20; ++round) {
        CImageLayer layer;
        layer.width = 24;
        layer.height = 16;
        layer.bytesPerPixel = 4;
        CBuffer<std::uint8_t> raw;
        raw.alloc(24 * 16 * 4);
        for (std::int32_t i = 0; i < raw.size(); ++i) {
            raw[i] = static_cast<std::uint8_t>(i * 13 + round);
        }
        layer.setOwnedPixels(static_cast<CBuffer<std::uint8_t>&&>(raw), 24 * 16 * 4);

        constexpr int kThreads = 8;
        std::atomic<int> ready{0};
        std::vector<CImageLayer*> results(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Threads count themselves in and spin until all eight have arrived, so the
                // getScaled calls start close together.
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                }
                // Every thread writes its own preallocated slot, so the vector needs no lock; the
                // joins make the slots readable below.
                results[static_cast<std::size_t>(t)] = layer.getScaled(1.75);
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (CImageLayer* result : results) {
            EXPECT_EQ(result, results[0]);
        }
        EXPECT_EQ(layer.scaledCopyCount(), 1);
        // The copy is complete for every reader: its block checks out.
        EXPECT_EQ(CImageLayerData::checkPixels(results[0]->pixelData(), results[0]->pixelBytes(), results[0]->width,
                                               results[0]->height, 4, true),
                  nullptr);
    }
}

} // namespace
