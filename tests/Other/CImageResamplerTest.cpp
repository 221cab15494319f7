#include "Other/CImageResampler.h"

#include "Other/CImageLayer.h"
#include "Other/LayerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <vector>

namespace {

using namespace kep;

using ByteVector = std::vector<std::uint8_t>;

TEST(CResampleKernel, SizesFollowTheStep)
{
    struct Case {
        double step;
        std::int32_t channels;
        double d, support;
        std::int32_t taps, entryLength;
    } cases[] = {
        {2.0, 1, 0.5, 6.0, 12, 12}, {0.5, 1, 1.0, 3.0, 6, 8}, {1.0, 3, 1.0, 3.0, 6, 20}, {1.5, 4, 1 / 1.5, 4.5, 10, 40},
    };
    for (const Case& c : cases) {
        CResampleKernel kernel;
        EXPECT_TRUE(kernel.setup(3.0, c.step, c.channels));
        EXPECT_DOUBLE_EQ(kernel.widthFactor(), c.d) << c.step;
        EXPECT_DOUBLE_EQ(kernel.support(), c.support) << c.step;
        EXPECT_EQ(kernel.taps(), c.taps) << c.step;
        EXPECT_EQ(kernel.entryLength(), c.entryLength) << c.step;
    }
}

TEST(CResampleKernel, PhasesAreQuantisedTabulatedAndNormalised)
{
    EXPECT_EQ(CResampleKernel::phaseIndex(0.9996), 1000);
    EXPECT_EQ(CResampleKernel::phaseIndex(0.9994), 999);
    EXPECT_EQ(CResampleKernel::phaseIndex(0.0004), 0);
    EXPECT_EQ(CResampleKernel::phaseIndex(0.0005), 1);

    CResampleKernel kernel;
    kernel.setup(3.0, 0.5, 1);
    const std::int32_t r = kernel.radius();
    // Phase index 1000 (phase 0): the sample after floor(u) (position R) takes the centre weight,
    // and at d = 1 every other sample sits on a zero of the sinc.
    const float* atEnd = kernel.getPhase(0.9996);
    EXPECT_NEAR(atEnd[r], 1.0f, 1e-6f);
    for (std::int32_t k = 0; k < kernel.taps(); ++k) {
        if (k != r) {
            EXPECT_NEAR(atEnd[k], 0.0f, 1e-6f) << k;
        }
    }
    // Phase index 0 (fraction 0): floor(u) itself, position R - 1.
    const float* atStart = kernel.getPhase(0.0);
    EXPECT_NEAR(atStart[r - 1], 1.0f, 1e-6f);
    EXPECT_EQ(kernel.getPhase(0.9999), atEnd); // the same slot
    EXPECT_EQ(kernel.computedEntries(), 2);

    // A half phase at step 2: symmetric weights summing to 1, negative lobes included.
    kernel.setup(3.0, 2.0, 1);
    EXPECT_EQ(kernel.computedEntries(), 0); // the change emptied the table
    const float* half = kernel.getPhase(0.5);
    double sum = 0;
    bool negative = false;
    for (std::int32_t k = 0; k < kernel.taps(); ++k) {
        sum += half[k];
        negative = negative || half[k] < 0;
        EXPECT_NEAR(half[k], half[kernel.taps() - 1 - k], 1e-6f) << k;
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    EXPECT_TRUE(negative);
    EXPECT_FALSE(kernel.setup(3.0, 2.0, 1));
}

TEST(CResampleKernel, EntriesRepeatWeightsPerChannelAndFillEveryPhase)
{
    CResampleKernel kernel;
    kernel.setup(3.0, 1.0, 3);
    const float* e = kernel.getPhase(0.3);
    for (std::int32_t k = 0; k < kernel.taps(); ++k) {
        EXPECT_EQ(e[3 * k], e[3 * k + 1]);
        EXPECT_EQ(e[3 * k], e[3 * k + 2]);
    }
    EXPECT_EQ(e[18], 0.0f);
    EXPECT_EQ(e[19], 0.0f);
    // All 1001 phases: four blocks of entries, every entry distinct and aligned.
    std::set<const float*> entries;
    for (int i = 0; i <= 1000; ++i) {
        const float* entry = kernel.getPhase(i / 1000.0);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(entry) % 16, 0u);
        entries.insert(entry);
    }
    EXPECT_EQ(entries.size(), 1001u);
    EXPECT_EQ(kernel.computedEntries(), 1001);
}

// Resamples with default parameters (edge coordinates, step = size ratio).
ByteVector resampled(const ByteVector& src, std::int32_t sw, std::int32_t sh, std::int32_t dw, std::int32_t dh, std::int32_t c,
                const CResampleParams* params = nullptr)
{
    CImageResampler resampler;
    ByteVector dst(static_cast<std::size_t>(dw) * dh * c, 0xAB);
    EXPECT_EQ(resampler.resample(src.data(), sw, sh, dst.data(), dw, dh, c, params), dh);
    return dst;
}

TEST(CImageResampler, ConstantImagesStayConstant)
{
    for (const auto& size : {std::pair{32, 16}, std::pair{64, 48}, std::pair{12, 37}, std::pair{23, 5}}) {
        for (const std::int32_t c : {1, 2, 3, 4}) {
            ByteVector src;
            for (int i = 0; i < 20 * 10; ++i) {
                for (std::int32_t ch = 0; ch < c; ++ch) {
                    src.push_back(static_cast<std::uint8_t>(77 + 50 * ch));
                }
            }
            const ByteVector dst = resampled(src, 20, 10, size.first, size.second, c);
            for (std::size_t i = 0; i < dst.size(); ++i) {
                ASSERT_EQ(dst[i], 77 + 50 * static_cast<int>(i % static_cast<std::size_t>(c)))
                    << size.first << " x " << size.second << ", channels " << c << ", byte " << i;
            }
        }
    }
}

TEST(CImageResampler, BorderPixelsAreRepeatedOutward)
{
    const ByteVector one{10, 20, 30, 40};
    const ByteVector dst = resampled(one, 1, 1, 5, 3, 4);
    for (std::size_t i = 0; i < dst.size(); ++i) {
        EXPECT_EQ(dst[i], one[i % 4]) << i;
    }
    // The doubled copy's last pixel reads three source pixels past the end, all copies of 200.
    const ByteVector row{0, 200, 200, 200};
    const ByteVector wide = resampled(row, 4, 1, 8, 1, 1);
    EXPECT_EQ(wide.back(), 200);
}

TEST(CImageResampler, RingingIsClampedAndColourBleedsRegardlessOfAlpha)
{
    ByteVector edge(16, 0);
    std::fill(edge.begin() + 8, edge.end(), 255);
    const ByteVector up = resampled(edge, 16, 1, 64, 1, 1);
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(up[i] < 128, i < 32) << i; // nothing wrapped around
    }
    // The lobes next to the edge undershoot below 0 and overshoot above 255: clamped.
    for (std::size_t i = 26; i < 30; ++i) {
        EXPECT_EQ(up[i], 0) << i;
    }
    for (std::size_t i = 34; i < 38; ++i) {
        EXPECT_EQ(up[i], 255) << i;
    }

    // A transparent red pixel beside an opaque blue one: its red still reaches its neighbour.
    const ByteVector pair{200, 0, 0, 0, 0, 0, 200, 255};
    const ByteVector mixed = resampled(pair, 2, 1, 4, 1, 4);
    EXPECT_GT(mixed[2 * 4 + 0], 0); // red in the third pixel
    EXPECT_GT(mixed[1 * 4 + 3], 0); // and alpha between
}

TEST(CImageResampler, BandsAndStridesDoNotChangeTheResult)
{
    // Wide enough that a band is shorter than the destination height.
    const std::int32_t sw = 1500, sh = 60, dw = 1500, dh = 400, c = 4;
    ByteVector src(static_cast<std::size_t>(sw) * sh * c);
    for (std::size_t i = 0; i < src.size(); ++i) {
        src[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    }
    CImageResampler resampler;
    ByteVector banded(static_cast<std::size_t>(dw) * dh * c);
    ASSERT_EQ(resampler.resample(src.data(), sw, sh, banded.data(), dw, dh, c, nullptr), dh);
    const std::int32_t bandRows = resampler.lastBandRows();
    EXPECT_GE(bandRows, 8);
    EXPECT_LT(bandRows, dh);

    // The same source with 3 bytes of padding per row (other band size), into a padded destination.
    const std::int32_t srcStride = sw * c + 3, dstStride = dw * c + 5;
    ByteVector padded(static_cast<std::size_t>(srcStride) * sh, 0xEE);
    for (std::int32_t row = 0; row < sh; ++row) {
        std::copy_n(src.begin() + row * sw * c, sw * c, padded.begin() + row * srcStride);
    }
    CResampleParams params;
    params.srcStride = srcStride;
    params.dstStride = dstStride;
    ByteVector out(static_cast<std::size_t>(dstStride) * dh, 0x11);
    CImageResampler other;
    ASSERT_EQ(other.resample(padded.data(), sw, sh, out.data(), dw, dh, c, &params), dh);
    EXPECT_NE(other.lastBandRows(), bandRows);
    for (std::int32_t row = 0; row < dh; ++row) {
        ASSERT_TRUE(std::equal(banded.begin() + row * dw * c, banded.begin() + (row + 1) * dw * c,
                               out.begin() + row * dstStride))
            << "row " << row;
        EXPECT_EQ(out[static_cast<std::size_t>(row * dstStride + dw * c)], 0x11); // padding untouched
    }
}

TEST(CImageResampler, RefusesInvalidCalls)
{
    ByteVector src(16, 9), dst(16, 0xAB);
    CImageResampler resampler;
    CResampleParams lowLobes;
    lowLobes.lobes = 1.99;
    CResampleParams farOffset;
    farOffset.xStep = -1.0;
    farOffset.xOffset = 1e30;
    CResampleParams nanStep;
    nanStep.yStep = std::nan("");
    EXPECT_EQ(resampler.resample(src.data(), 2, 2, dst.data(), 2, 2, 4, &lowLobes), 0);
    EXPECT_EQ(resampler.resample(src.data(), 2, 2, src.data(), 2, 2, 4, nullptr), 0);
    EXPECT_EQ(resampler.resample(nullptr, 2, 2, dst.data(), 2, 2, 4, nullptr), 0);
    EXPECT_EQ(resampler.resample(src.data(), 2, 2, dst.data(), 0, 2, 4, nullptr), 0);
    EXPECT_EQ(resampler.resample(src.data(), -1, 2, dst.data(), 2, 2, 4, nullptr), 0);
    EXPECT_EQ(resampler.resample(src.data(), 2, 2, dst.data(), 2, 2, 5, nullptr), 0);
    EXPECT_EQ(resampler.resample(src.data(), 2, 2, dst.data(), 2, 2, 4, &farOffset), 0);
    EXPECT_EQ(resampler.resample(src.data(), 2, 2, dst.data(), 2, 2, 4, &nanStep), 0);
    EXPECT_EQ(dst, ByteVector(16, 0xAB));
    // A source of width 0 gives zeros.
    EXPECT_EQ(resampler.resample(src.data(), 0, 2, dst.data(), 2, 2, 4, nullptr), 2);
    EXPECT_EQ(dst, ByteVector(16, 0));
    CResampleParams lobes2;
    lobes2.lobes = 2.0;
    EXPECT_EQ(resampler.resample(src.data(), 2, 2, dst.data(), 2, 2, 4, &lobes2), 2);
}

// Scaled copies can be made before the module's start-up (the image code works without it); the
// start-up must free the resamplers pooled by then, not forget them.
TEST(CImageResampler, TheStartUpFreesResamplersPooledBeforeIt)
{
    CImageResampler::finalizeCache();
    const std::int32_t before = CImageResampler::liveCount();
    CImageLayer layer;
    glent::test::makeRawLayer(layer, 8, 6, 4, 1.0, ByteVector(8 * 6 * 4, 200));
    ASSERT_NE(layer.getScaled(1.5), nullptr);
    EXPECT_EQ(CImageResampler::liveCount(), before + 1); // pooled for reuse

    CImageResampler::initCache();
    EXPECT_EQ(CImageResampler::liveCount(), before);
    {
        platform::SpinLockGuard guard(CImageResampler::cacheLock());
        EXPECT_EQ(CImageResampler::popFree(), nullptr);
    }
    // The pool still serves after the start-up.
    ASSERT_NE(layer.getScaled(0.5), nullptr);
    EXPECT_EQ(CImageResampler::liveCount(), before + 1);
    CImageResampler::finalizeCache();
    EXPECT_EQ(CImageResampler::liveCount(), before);
}

} // namespace
