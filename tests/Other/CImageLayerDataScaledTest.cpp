/*
 * Checks how a raw layer yields encoded copies at other scales: first the geometry of a copy, then
 * the caching, then its pixels. getScaled is asked repeatedly, and pointer equality together with
 * scaledCopyCount tells a cached copy from a new one. Unusable scales, empty sources and layers
 * that are already encoded take separate paths. The last test follows alpha and the fill shade
 * through resampling into the encoded runs.
 */
#include "Other/CImageLayer.h"
#include "Other/CImageResampler.h"

#include "Other/LayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace kep;
using glent::test::blockOf;
using glent::test::encodeLayer;
using glent::test::makeRawLayer;
using glent::test::setRawHeader;

using ByteVector = std::vector<std::uint8_t>;

TEST(CImageLayerDataScaled, GeometryPlacesTheSlackByAnchor)
{
    // The anchor packs two choices: the low two bits place the slack horizontally and the next two
    // vertically. 9 is 1 + 2 * 4, so phaseX is 0.0 and phaseY 0.5; a low part of 3 acts like 0.
    struct Case {
        std::int32_t anchor;
        double phaseX, phaseY;
    } cases[] = {
        {0, -0.5, -0.5}, {1, 0.0, -0.5}, {2, 0.5, -0.5}, {3, -0.5, -0.5}, {4, -0.5, 0.0}, {8, -0.5, 0.5}, {9, 0.0, 0.5},
    };
    for (const Case& c : cases) {
        CImageLayerData layer;
        layer.scale = 2.0;
        layer.invScale = 0.5;
        layer.x = 3;
        layer.width = 10;
        layer.y = 3;
        layer.height = 10;
        layer.anchor = c.anchor;
        const CScaledGeometry g = layer.getScaledGeometry(1.0);
        // Source pixels 3 to 13 at half the scale span 1.5 to 6.5. Whole pixels 1 to 7 cover that,
        // so the width is 6 for an extent of 5.
        EXPECT_EQ(g.x, 1);
        EXPECT_EQ(g.width, 6);
        EXPECT_EQ(g.y, 1);
        EXPECT_EQ(g.height, 6);
        EXPECT_EQ(g.step, 2.0);
        EXPECT_DOUBLE_EQ(g.phaseX, c.phaseX) << "anchor " << c.anchor;
        EXPECT_DOUBLE_EQ(g.phaseY, c.phaseY) << "anchor " << c.anchor;
    }
    CImageLayerData same;
    same.scale = 2.0;
    same.invScale = 0.5;
    same.x = 3;
    same.width = 10;
    same.height = 4;
    const CScaledGeometry g = same.getScaledGeometry(2.0);
    EXPECT_EQ(g.width, 10);
    EXPECT_EQ(g.height, 4);
    EXPECT_EQ(g.x, 3);
    EXPECT_EQ(g.phaseX, 0.0);
    EXPECT_EQ(g.step, 1.0);
}

TEST(CImageLayerDataScaled, ExtentsBarelyOverAWholePixelAddNone)
{
    CImageLayerData layer;
    layer.width = 1000;
    layer.height = 1000;
    // A plain ceiling would give 6 for both extents. An excess of 0.004 is dropped, while 0.01
    // still earns a pixel.
    EXPECT_EQ(layer.getScaledGeometry(0.005004).width, 5); // extent 5.004
    EXPECT_EQ(layer.getScaledGeometry(0.00501).width, 6);  // extent 5.01
}

TEST(CImageLayerDataScaled, CopiesAreCachedPerExactScale)
{
    CImageLayer layer;
    ByteVector raw(8 * 6 * 4);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        raw[i] = static_cast<std::uint8_t>(i * 37);
    }
    makeRawLayer(layer, 8, 6, 4, 1.0, raw);
    layer.colorSlot = 5;
    layer.anchor = 6;
    layer.extraWidth = 3;
    layer.advance = 7.5;
    layer.fillShade = 99;

    // 8 x 6 at 1.5 gives 12 x 9. Slot, anchor and an already set fill shade carry over to the
    // copy, but extraWidth and advance stay 0.
    CImageLayer* twice = layer.getScaled(1.5);
    EXPECT_EQ(layer.getScaled(1.5), twice);
    ASSERT_EQ(layer.scaledCopyCount(), 1);
    EXPECT_TRUE(twice->isEncoded);
    EXPECT_EQ(twice->scale, 1.5);
    EXPECT_EQ(twice->colorSlot, 5);
    EXPECT_EQ(twice->anchor, 6);
    EXPECT_EQ(twice->bytesPerPixel, 4);
    EXPECT_EQ(twice->extraWidth, 0);
    EXPECT_EQ(twice->advance, 0.0);
    EXPECT_EQ(twice->fillShade, 99);
    EXPECT_EQ(twice->width, 12);
    EXPECT_EQ(twice->height, 9);
    EXPECT_EQ(CImageLayerData::checkPixels(twice->pixelData(), twice->pixelBytes(), 12, 9, 4, true), nullptr);
    // A copy asked for a copy is itself.
    EXPECT_EQ(twice->getScaled(3.0), twice);

    // The next representable double counts as another scale: the cache compares without tolerance.
    CImageLayer* nextBit = layer.getScaled(std::nextafter(1.5, 2.0));
    EXPECT_NE(nextBit, twice);
    EXPECT_EQ(layer.scaledCopyCount(), 2);

    // The layer's own scale: encoded without resampling, same geometry.
    const std::uint64_t before = CImageResampler::resampleCount();
    CImageLayer* own = layer.getScaled(1.0);
    // The counter is shared by all layers, so the test compares it with its earlier value, not
    // with a fixed number.
    EXPECT_EQ(CImageResampler::resampleCount(), before);
    EXPECT_EQ(own->width, 8);
    EXPECT_EQ(own->height, 6);
    CImageLayerData direct;
    encodeLayer(direct, 8, 6, 4, raw);
    EXPECT_EQ(blockOf(*own), blockOf(direct));

    // An encoded layer is its own copy at every scale.
    EXPECT_EQ(direct.getScaled(0.25), &direct);
    EXPECT_EQ(direct.scaledCopyCount(), 0);
}

TEST(CImageLayerDataScaled, InvalidOrHugeScalesGiveOneEmptyCopy)
{
    CImageLayer layer;
    makeRawLayer(layer, 100, 2, 1, 1.0, ByteVector(200, 255));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CImageLayer* empty = layer.getScaled(nan);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->width, 0);
    EXPECT_EQ(empty->height, 0);
    EXPECT_TRUE(empty->isEncoded);
    for (const double scale : {nan, 0.0, -1.0, std::numeric_limits<double>::infinity()}) {
        // NaN equals nothing, itself included, so a lookup by scale could not find it again; all
        // these scales share one empty copy that scaledCopyCount leaves out.
        EXPECT_EQ(layer.getScaled(scale), empty) << scale;
    }
    EXPECT_EQ(layer.scaledCopyCount(), 0);

    // 100 pixels at 400 times the scale: wider than 32767, made empty instead of overflowing.
    CImageLayer* huge = layer.getScaled(400.0);
    EXPECT_EQ(huge->width, 0);
    EXPECT_EQ(huge->height, 0);
    EXPECT_EQ(layer.getScaled(400.0), huge);
    EXPECT_EQ(layer.getScaled(1e300)->width, 0);
}

TEST(CImageLayerDataScaled, EmptySourcesGiveTransparentCopies)
{
    for (const auto& size : {std::pair{0, 5}, std::pair{5, 0}}) {
        CImageLayer layer;
        makeRawLayer(layer, size.first, size.second, 4, 1.0, {});
        CImageLayer* copy = layer.getScaled(2.0);
        EXPECT_TRUE(copy->isEncoded);
        ASSERT_EQ(CImageLayerData::checkPixels(copy->pixelData(), copy->pixelBytes(), copy->width, copy->height, 4, true),
                  nullptr);
        for (std::int32_t row = 0; row < copy->height; ++row) {
            std::int32_t offset = -1;
            // The block starts with a 2-byte row count, then one 4-byte offset per row; offset 0
            // marks a fully transparent row.
            std::memcpy(&offset, copy->pixelData() + 2 + 4 * row, 4);
            EXPECT_EQ(offset, 0) << row; // every row transparent
        }
    }
}

TEST(CImageLayerDataScaled, ResampledAlphaFollowsTheEncoderAndTheFillShadeRule)
{
    // Equal pixels resample to themselves, so the source alpha reaches the encoder unchanged: up
    // to 3 is transparent (kind 0), 4 to 253 partial (1), and from 254 opaque (3 when the pixels
    // are equal).
    struct Case {
        std::uint8_t alpha;
        int kind; // of the single run of each row
    } cases[] = {{3, 0}, {4, 1}, {253, 1}, {254, 3}};
    for (const Case& c : cases) {
        CImageLayer layer;
        ByteVector raw;
        for (int i = 0; i < 4 * 4; ++i) {
            raw.insert(raw.end(), {40, 50, 60, c.alpha});
        }
        makeRawLayer(layer, 4, 4, 4, 1.0, raw);
        // -1 asks for the shade to be computed from the resampled pixels, unlike the 99 that is
        // carried over in the caching test.
        layer.fillShade = -1;
        CImageLayer* copy = layer.getScaled(2.0);
        ASSERT_EQ(copy->width, 8);
        EXPECT_EQ(copy->fillShade, 40); // the blue byte of the resampled pixels
        std::int32_t offset = 0;
        std::memcpy(&offset, copy->pixelData() + 2, 4);
        if (c.kind == 0) {
            EXPECT_EQ(offset, 0);
            continue;
        }
        ASSERT_GT(offset, 0);
        // Row offsets count from the start of the block, not from the end of the table.
        const std::uint8_t* run = copy->pixelData() + offset;
        EXPECT_EQ(run[0] & 3, c.kind) << int(c.alpha);
        if (c.kind == 3) {
            EXPECT_EQ(run[1], 60); // red first, then green, blue and 255
            EXPECT_EQ(run[4], 255);
        }
    }
}

} // namespace
