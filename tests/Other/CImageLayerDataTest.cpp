/*
 * Checks the encoded block format of image layers, the fill shade computed from raw pixels, and
 * reading and writing stored images. Small helpers assemble expected blocks and whole streams byte
 * by byte, so the format is pinned independently of the encoder. Reads run through a reader whose
 * memory can be referenced in place and through one that forces a copy, and both must give the
 * same layers or the same failures. Damaged streams vary one layer between two good ones, to show
 * what an image keeps when a read fails.
 */
#include "Other/CImageLayerData.h"

#include "Core/CMemoryReader.h"
#include "Core/StreamTestSupport.h"
#include "Other/CImage.h"
#include "Other/LayerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::blockOf;
using glent::test::encodeLayer;
using glent::test::errorLines;
using glent::test::RecordingOutput;

using ByteVector = std::vector<std::uint8_t>;

// The row table of a layer whose rows are at the given offsets.
std::string table(std::vector<std::int32_t> offsets)
{
    // A table takes 2 + 4 * rows bytes, which is why the first run sits at offset 6 in a one-row
    // block and at 10 in a two-row block.
    std::string out(2 + 4 * offsets.size(), '\0');
    const std::int16_t count = static_cast<std::int16_t>(offsets.size());
    std::memcpy(out.data(), &count, 2);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // The offsets start at byte 2 and so are not aligned for 32-bit access; memcpy copies them
        // without needing alignment.
        std::memcpy(out.data() + 2 + 4 * i, &offsets[i], 4);
    }
    return out;
}

// Taking ints lets callers write header expressions such as 3 | 31 << 3 without casts; each value
// must fit in one byte.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (const int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

ByteVector repeat(const ByteVector& pixel, int times)
{
    ByteVector out;
    for (int i = 0; i < times; ++i) {
        out.insert(out.end(), pixel.begin(), pixel.end());
    }
    return out;
}

TEST(CImageLayerData, EncoderWritesTheRunsOfTheExamples)
{
    // A run header holds the kind in bits 0 and 1, a two-byte flag in bit 2 and the pixel count
    // from bit 3 up. One byte has room for 31 pixels, two bytes for 8191. Forty opaque pixels give
    // 3 | 4 | 40 << 3 = 327 = 0x0147, stored low byte first as 0x47, 0x01. The 10000-pixel row
    // needs two runs: 8191 gives 0xFFFF and the other 1809 give 0x388F.
    struct Case {
        const char* what;
        std::int32_t width, height, bpp;
        // Raw 4-byte pixels are blue, green, red, alpha; runs store red first.
        ByteVector raw;
        // What follows a header depends on kind and pixel size. Transparent runs store nothing,
        // partial runs store every pixel with its alpha, and opaque runs store one pixel if all
        // are equal (kind 3) or every pixel if they differ (kind 2). Opaque alpha is written as
        // 255 for 4-byte pixels and left out for 2-byte ones; 1-byte opaque runs are a bare
        // header. A transparent tail is stored as a run, whereas a wholly transparent row has
        // offset 0 and no runs.
        std::string expected;
    } cases[] = {
        {"transparent layer of height 3", 5, 3, 4, ByteVector(5 * 3 * 4, 0), table({0, 0, 0})},
        {"40 equal opaque pixels", 40, 1, 4, repeat({30, 20, 10, 255}, 40), table({6}) + bytes({0x47, 0x01, 10, 20, 30, 255})},
        {"run of 31: one-byte header", 31, 1, 1, ByteVector(31, 255), table({6}) + bytes({3 | 31 << 3})},
        {"run of 32: two-byte header", 32, 1, 1, ByteVector(32, 255), table({6}) + bytes({0x07, 0x01})},
        {"10000 pixels split into 8191 and 1809", 10000, 1, 1, ByteVector(10000, 255),
         table({6}) + bytes({0xFF, 0xFF, 0x8F, 0x38})},
        {"alpha 3, 4, 253, 254", 4, 1, 1, ByteVector{3, 4, 253, 254},
         table({6}) + bytes({0 | 1 << 3, 1 | 2 << 3, 4, 253, 3 | 1 << 3})},
        {"partial 4-byte pixel swaps bytes 0 and 2", 1, 1, 4, ByteVector{10, 20, 30, 128},
         table({6}) + bytes({1 | 1 << 3, 30, 20, 10, 128})},
        {"opaque 4-byte pixel stores 255", 1, 1, 4, ByteVector{10, 20, 30, 254},
         table({6}) + bytes({3 | 1 << 3, 30, 20, 10, 255})},
        {"4-byte opaque pixels that differ", 2, 1, 4, ByteVector{10, 20, 30, 255, 11, 20, 30, 255},
         table({6}) + bytes({2 | 2 << 3, 30, 20, 10, 255, 30, 20, 11, 255})},
        {"2-byte opaque shades that differ", 3, 1, 2, ByteVector{5, 255, 6, 255, 7, 254},
         table({6}) + bytes({2 | 3 << 3, 5, 6, 7})},
        {"2-byte opaque shades all equal", 3, 1, 2, ByteVector{5, 255, 5, 255, 5, 255}, table({6}) + bytes({3 | 3 << 3, 5})},
        {"2-byte partial pixel", 1, 1, 2, ByteVector{9, 100}, table({6}) + bytes({1 | 1 << 3, 9, 100})},
        {"trailing transparent run", 3, 1, 1, ByteVector{255, 0, 0}, table({6}) + bytes({3 | 1 << 3, 0 | 2 << 3})},
        {"transparent row then a stored row", 2, 2, 1, ByteVector{0, 0, 255, 255}, table({0, 10}) + bytes({3 | 2 << 3})},
        {"width 0", 0, 2, 4, ByteVector{}, table({0, 0})},
    };
    for (const Case& c : cases) {
        CImageLayerData layer;
        encodeLayer(layer, c.width, c.height, c.bpp, c.raw);
        EXPECT_TRUE(layer.isEncoded) << c.what;
        EXPECT_EQ(blockOf(layer), c.expected) << c.what;
        // Null means no error: whatever the encoder produces must also pass the check that stored
        // layers go through.
        EXPECT_EQ(CImageLayerData::checkPixels(layer.pixelData(), layer.pixelBytes(), c.width, c.height, c.bpp, true),
                  nullptr)
            << c.what;
    }
}

TEST(CImageLayerData, FillShadeRules)
{
    // 4 bytes: the blue bytes of (1,1), (2,1), (1,2), (2,2) of a 3 x 3 layer: 10, 20, 30, 41 -> 25.25.
    ByteVector raw3x3(3 * 3 * 4, 200);
    const int blues[4][3] = {{1, 1, 10}, {2, 1, 20}, {1, 2, 30}, {2, 2, 41}};
    for (const auto& b : blues) {
        // Pixel (1, 1) starts at byte (1 * 3 + 1) * 4 = 16, its blue byte. The first row and
        // column keep 200, which would push the mean far above 25 if they were sampled.
        raw3x3[static_cast<std::size_t>((b[1] * 3 + b[0]) * 4)] = static_cast<std::uint8_t>(b[2]);
    }
    EXPECT_EQ(CImageLayerData::computeFillShade(raw3x3.data(), 3, 3, 4), 25);
    raw3x3[(2 * 3 + 2) * 4] = 42; // 25.5 rounds up
    EXPECT_EQ(CImageLayerData::computeFillShade(raw3x3.data(), 3, 3, 4), 26);
    const ByteVector raw1x5(5 * 4, 0);
    // A layer one pixel wide has no column 1 to sample, so the shade falls back to 255.
    EXPECT_EQ(CImageLayerData::computeFillShade(raw1x5.data(), 1, 5, 4), 255);
    // At most 6 x 6 pixels: blue 100 inside columns and rows 1..6, 0 beyond.
    ByteVector raw9x9(9 * 9 * 4, 0);
    // Sampling on through row and column 8 would give 36 * 100 / 64 = 56.25 instead of 100.
    for (int row = 1; row <= 6; ++row) {
        for (int column = 1; column <= 6; ++column) {
            raw9x9[static_cast<std::size_t>((row * 9 + column) * 4)] = 100;
        }
    }
    EXPECT_EQ(CImageLayerData::computeFillShade(raw9x9.data(), 9, 9, 4), 100);
    const ByteVector mask{77, 1, 2};
    // With 1 byte per pixel the first byte is the shade, with no averaging; without any pixels the
    // result is 255 again.
    EXPECT_EQ(CImageLayerData::computeFillShade(mask.data(), 3, 1, 1), 77);
    EXPECT_EQ(CImageLayerData::computeFillShade(mask.data(), 0, 1, 2), 255);
}

// One stored layer: colour slot, header and block.
std::string storedLayer(std::int16_t slot, double scale, std::int16_t width, std::int16_t height, std::int16_t bpp,
                        bool encoded, const std::string& block, std::optional<std::int32_t> length = std::nullopt)
{
    // The header is 41 bytes: slot 2, scale 8, eight 16-bit fields 16, advance 8, bytes per pixel
    // 2, encoded flag 1 and block length 4. The offsets in the tests below rest on this sum.
    RecordingOutput out;
    out.writeValue(slot);
    out.writeValue(scale);
    // In stream order: width, height, x, y, extraWidth, extraHeight, anchor, fillShade. The values
    // differ from each other so that swapped fields show up.
    for (const std::int16_t v : {width, height, std::int16_t{-2}, std::int16_t{3}, std::int16_t{4}, std::int16_t{5},
                                 std::int16_t{6}, std::int16_t{-1}}) {
        out.writeValue(v);
    }
    out.writeValue(1.5);
    out.writeValue(bpp);
    // 7 stands for true to show that any nonzero flag is accepted on reading.
    out.writeValue(static_cast<std::uint8_t>(encoded ? 7 : 0));
    // A given length overrides the real one, so a test can announce more or fewer bytes than
    // follow.
    out.writeValue(length.value_or(static_cast<std::int32_t>(block.size())));
    out.write(block.data(), static_cast<std::int32_t>(block.size()));
    return out.all();
}

std::string storedImage(std::int16_t count, const std::vector<std::string>& layers)
{
    // The count is written as given and need not match the layers that follow.
    std::string out(2, '\0');
    std::memcpy(out.data(), &count, 2);
    for (const std::string& layer : layers) {
        out += layer;
    }
    return out;
}

TEST(CImageLayerData, LayersReadInPlaceOrCopiedAndWriteTheSameBytes)
{
    CImageLayerData source;
    encodeLayer(source, 3, 2, 4, glent::test::rawBGRA({{1, 2, 3, 255}, {1, 2, 3, 255}, {9, 9, 9, 0},
                                                        {5, 6, 7, 100}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
    const std::string stored = storedImage(2, {storedLayer(4, 2.0, 3, 2, 4, true, blockOf(source)),
                                               storedLayer(-1, 1.0, 2, 1, 1, false, bytes({0, 255}))});
    for (const bool inPlace : {true, false}) {
        CImage image;
        CMemoryReaderStatic staticReader(stored.data(), static_cast<std::int32_t>(stored.size()));
        CMemoryReader copyingReader(stored.data(), static_cast<std::int32_t>(stored.size()));
        CInputStream& reader = inPlace ? static_cast<CInputStream&>(staticReader) : copyingReader;
        ASSERT_EQ(image.read(reader), nullptr);
        ASSERT_EQ(image.layers().count(), 2);
        const CImageLayer& layer = *image.layers()[0];
        EXPECT_EQ(layer.referencesStream(), inPlace);
        if (inPlace) {
            // The pixels start after the 2-byte layer count and the 41-byte header. Such a layer
            // points into the stream's memory, so that memory must outlive it.
            EXPECT_EQ(layer.pixelData(), reinterpret_cast<const std::uint8_t*>(stored.data()) + 2 + 41);
        }
        EXPECT_EQ(layer.colorSlot, 4);
        EXPECT_EQ(layer.scale, 2.0);
        // The inverse is not in the stream; reading derives it from the scale.
        EXPECT_EQ(layer.invScale, 0.5);
        EXPECT_EQ(layer.x, -2);
        EXPECT_EQ(layer.y, 3);
        EXPECT_EQ(layer.extraWidth, 4);
        EXPECT_EQ(layer.extraHeight, 5);
        EXPECT_EQ(layer.anchor, 6);
        EXPECT_EQ(layer.fillShade, -1);
        EXPECT_EQ(layer.advance, 1.5);
        EXPECT_TRUE(layer.isEncoded);
        EXPECT_EQ(image.layers()[1]->colorSlot, -1);

        RecordingOutput out;
        ASSERT_EQ(image.write(out), nullptr);
        std::string expected = stored;
        // The index 38 is the first layer's encoded flag: image count, slot, scale, eight 16-bit
        // fields, advance and bytes per pixel come before it. The 7 that was read comes back as 1.
        expected[2 + 2 + 8 + 16 + 8 + 2] = 1; // isEncoded is written as 1
        EXPECT_EQ(out.all(), expected);
    }
}

TEST(CImageLayerData, NoLayersForACountOfZeroOrLess)
{
    for (const std::int16_t count : {std::int16_t{0}, std::int16_t{-1}}) {
        // A complete layer follows the count, so an empty image proves that the count decides and
        // not the bytes present.
        const std::string stored = storedImage(count, {storedLayer(0, 1.0, 1, 1, 1, false, bytes({9}))});
        CImage image;
        CMemoryReader reader(stored.data(), static_cast<std::int32_t>(stored.size()));
        EXPECT_EQ(image.read(reader), nullptr);
        EXPECT_EQ(image.layers().count(), 0) << count;
    }
}

TEST(CImageLayerData, DamagedLayersFailTheReadAndAreNeverKept)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One row at offset 6 holding a single opaque run of two 1-byte pixels; the width and height
    // around it decide what is wrong.
    const std::string rowOfTwo = table({6}) + bytes({3 | 2 << 3});
    // The order of the checks matters for the reasons. A height of 2 needs a 10-byte table:
    // table({0}) has 6 bytes and fails on size, while four padding bytes bring rowOfTwo to 11, so
    // its row count of 1 is compared with the height. A run of 2 in a width of 3 leaves the row
    // open, so the next header is looked for past the end of the block. The lone header byte 4 has
    // the two-byte flag set but no second byte.
    struct Case {
        const char* what;
        std::string layer;
        std::string reason; // end of the message; empty: a stream error
    } cases[] = {
        {"3 bytes per pixel", storedLayer(0, 1.0, 1, 1, 3, false, bytes({1, 2, 3})), "bytes per pixel not 1, 2 or 4."},
        {"negative width", storedLayer(0, 1.0, -1, 1, 1, false, ""), "negative size."},
        {"zero scale", storedLayer(0, 0.0, 1, 1, 1, false, bytes({1})), "scale not finite and positive."},
        {"NaN scale", storedLayer(0, nan, 1, 1, 1, false, bytes({1})), "scale not finite and positive."},
        {"infinite scale", storedLayer(0, inf, 1, 1, 1, false, bytes({1})), "scale not finite and positive."},
        {"raw block too short", storedLayer(0, 1.0, 2, 2, 1, false, bytes({1, 2, 3})), "raw block of the wrong length."},
        {"raw block too long", storedLayer(0, 1.0, 1, 1, 1, false, bytes({1, 2})), "raw block of the wrong length."},
        {"row count differs", storedLayer(0, 1.0, 2, 2, 1, true, rowOfTwo + bytes({0, 0, 0, 0})), "row count differs from the height."},
        {"table beyond the block", storedLayer(0, 1.0, 2, 2, 1, true, table({0})), "row table beyond the block."},
        {"offset beyond the block", storedLayer(0, 1.0, 2, 1, 1, true, table({99}) + bytes({3 | 2 << 3})),
         "row offset outside the block."},
        {"offset inside the table", storedLayer(0, 1.0, 2, 1, 1, true, table({2}) + bytes({3 | 2 << 3})),
         "row offset outside the block."},
        {"runs wider than the layer", storedLayer(0, 1.0, 1, 1, 1, true, rowOfTwo), "runs wider than the layer."},
        {"runs short of the width", storedLayer(0, 1.0, 3, 1, 1, true, rowOfTwo), "runs beyond the block."},
        {"payload past the block", storedLayer(0, 1.0, 2, 1, 4, true, table({6}) + bytes({2 | 2 << 3, 1, 2, 3, 4})),
         "runs beyond the block."},
        {"second header byte missing", storedLayer(0, 1.0, 2, 1, 1, true, table({6}) + bytes({4})),
         "runs beyond the block."},
        {"length beyond the stream", storedLayer(0, 1.0, 1, 1, 1, false, bytes({1}), 1000), ""},
        {"negative length", storedLayer(0, 1.0, 1, 1, 1, false, bytes({1}), -5), ""},
    };
    const std::string good = storedLayer(1, 1.0, 1, 1, 1, false, bytes({200}));
    for (const Case& c : cases) {
        for (const bool inPlace : {true, false}) {
            // The damaged layer has index 1, so the layer before it must survive and the one after
            // it must not be read.
            const std::string stored = storedImage(3, {good, c.layer, good});
            CMemoryReaderStatic staticReader(stored.data(), static_cast<std::int32_t>(stored.size()));
            CMemoryReader copyingReader(stored.data(), static_cast<std::int32_t>(stored.size()));
            CInputStream& reader = inPlace ? static_cast<CInputStream&>(staticReader) : copyingReader;
            CImage image;
            // The smart pointer takes over the returned error, so it is released even when an
            // ASSERT leaves the test early.
            const CErrorPtr err(image.read(reader));
            ASSERT_NE(err, nullptr) << c.what;
            // The error grows from the inside out: the first line carries the reason, and the last
            // comes from CImage and names the layer's index.
            const std::vector<std::string> lines = errorLines(err.get());
            if (!c.reason.empty()) {
                EXPECT_EQ(lines.front().find("Damaged image layer"), 0u) << c.what << ": " << lines.front();
                EXPECT_NE(lines.front().find(c.reason), std::string::npos) << c.what << ": " << lines.front();
            }
            EXPECT_NE(lines.back().find("Other/CImage( ") , std::string::npos) << c.what;
            EXPECT_NE(lines.back().find("// layer 1"), std::string::npos) << c.what << ": " << lines.back();
            ASSERT_EQ(image.layers().count(), 1) << c.what; // the layer before stays
            EXPECT_EQ(image.layers()[0]->pixelData()[0], 200);
        }
    }
}

TEST(CImageLayerData, AFailedLayerReadLeavesNoPixels)
{
    // A layer's own read starts at the scale; the 2-byte colour slot comes before that and is cut
    // off here. The block has 3 bytes where 2 x 2 pixels need 4.
    const std::string stored = storedLayer(0, 1.0, 2, 2, 1, false, bytes({1, 2, 3})).substr(2);
    CImageLayerData layer;
    // Valid pixels beforehand make the test meaningful: the failed read must drop them and reset
    // the size, so that no old block is left paired with a new width or height.
    encodeLayer(layer, 1, 1, 1, {255});
    CMemoryReader reader(stored.data(), static_cast<std::int32_t>(stored.size()));
    const CErrorPtr err(layer.read(reader));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(layer.pixelData(), nullptr);
    EXPECT_EQ(layer.width, 0);
    EXPECT_EQ(layer.height, 0);
}

} // namespace
