/*
 * Checks the data behind a dynamic colour: a row of step ramps blended from up to three tones, and
 * an optional hover ramp. compute remembers its inputs and rebuilds the ramps when one of them
 * differs from the previous call, which the tests follow through the change counters of the
 * colours. Expected ramps are built directly with CColor and compared byte by byte. write and read
 * carry the inputs together with the ramps, so data that was read back needs no new computation
 * for the same inputs.
 */
#include "UI/CDynamicColorData.h"

#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using kep::CColor;
using kep::CDynamicColorData;

// The ramp of a tinted colour built directly, as every step and hover ramp must be.
std::vector<std::uint8_t> dynColorDataRamp(int r, int g, int b, double contrast, double opacity, double brightness)
{
    // The order differs from compute, which takes brightness first and then contrast and opacity.
    CColor c;
    c.buildTintedRamp(r, g, b, contrast, opacity, brightness);
    return std::vector<std::uint8_t>(c.ramp(), c.ramp() + kep::kColorRampBytes);
}

// A missing colour or ramp becomes an empty vector, so a comparison with a real ramp fails instead
// of reading through null.
std::vector<std::uint8_t> dynColorDataRampOf(const CColor* c)
{
    return c != nullptr && c->ramp() != nullptr ? std::vector<std::uint8_t>(c->ramp(), c->ramp() + kep::kColorRampBytes)
                                                : std::vector<std::uint8_t>();
}

std::string dynColorDataBytes(const CDynamicColorData& data)
{
    // Written first and copied afterwards, because the string has to be sized from what the buffer
    // then holds.
    kep::CWriteSeqBuffer out;
    EXPECT_EQ(data.write(out), nullptr);
    std::string bytes(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(bytes.data());
    return bytes;
}

TEST(DynamicColorDataTest, StepsBlendTheTonesAndTheHoverRampTakesTheFirstTone)
{
    struct Case {
        const char* what;
        int steps;
        std::int32_t tone2;
        std::int32_t tone3;
        std::vector<std::int32_t> expected; // the tone of each step
    };
    // Tones are 0xRRGGBB and -1 means unset. With n steps, step i sits at v = i / (n - 1). With
    // three tones, tone2 lies at v = 1/2, so the middle of three steps hits it exactly; without
    // tone3 the blend ends at tone2. A single step ignores the other tones.
    const Case cases[] = {
        {"one step uses tone alone", 1, 0x00ff00, 0x0000ff, {0x204060}},
        {"two steps run from tone to tone2", 2, 0xa0c0e0, -1, {0x204060, 0xa0c0e0}},
        {"an unset tone2 is white", 2, -1, -1, {0x204060, 0xffffff}},
        {"three tones: the middle step is tone2", 3, 0x808080, 0x000000, {0x204060, 0x808080, 0x000000}},
        // v = 1/4: w = 1/2 between tone and tone2, 0x20 + (0x21 - 0x20) / 2 = 32.5 rounds up.
        {"five steps round half up", 5, 0x214161, 0x214161, {0x204060, 0x214161, 0x214161, 0x214161, 0x214161}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDynamicColorData data(c.steps, true);
        ASSERT_TRUE(data.compute(0x204060, c.tone2, c.tone3, 3.0, 0.4, 0.8, 6.0));
        ASSERT_EQ(data.getStepCount(), c.steps);
        for (int i = 0; i < c.steps; ++i) {
            const std::int32_t t = c.expected[static_cast<std::size_t>(i)];
            EXPECT_EQ(dynColorDataRampOf(data.getStep(i)),
                      dynColorDataRamp((t >> 16) & 255, (t >> 8) & 255, t & 255, 0.4, 0.8, 3.0))
                << "step " << i;
            EXPECT_EQ(data.getStep(i)->opacity(), 0.8);
        }
        // The hover brightness is added to the base brightness, 3.0 + 6.0 = 9.0, and the ramp uses
        // the first tone however many steps there are.
        EXPECT_EQ(dynColorDataRampOf(data.getHover()), dynColorDataRamp(0x20, 0x40, 0x60, 0.4, 0.8, 9.0));
    }
}

TEST(DynamicColorDataTest, EqualInputsComputeNothingAndEachInputCounts)
{
    CDynamicColorData data(2, true);
    // Before the first computation the inputs hold -1, so the call below differs from them and
    // computes.
    EXPECT_EQ(data.getBrightness(), -1.0);
    EXPECT_EQ(data.getTone(), -1);
    ASSERT_TRUE(data.compute(0x102030, 0x405060, -1, 1.0, 0.5, 1.0, 6.0));
    const auto counts = [&] {
        return std::vector<int>{data.getStep(0)->changeCount(), data.getStep(1)->changeCount(),
                                data.getHover()->changeCount()};
    };
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1}));

    // Within the relative tolerance the doubles are equal.
    EXPECT_FALSE(data.compute(0x102030, 0x405060, -1, 1.0 + 1e-16, 0.5, 1.0, 6.0));
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1})) << "an equal computation leaves the change counters";

    EXPECT_TRUE(data.compute(0x102030, 0x405060, -1, 1.0, 0.5, 1.0, 7.0)) << "hover brightness alone";
    // The inputs are compared as one set: a new hover brightness rebuilds both steps too, although
    // their own colours do not depend on it.
    EXPECT_EQ(counts(), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(dynColorDataRampOf(data.getHover()), dynColorDataRamp(0x10, 0x20, 0x30, 0.5, 1.0, 8.0));

    // Kept as a copy of the bytes, since the next computation works on the same colour. The ramp
    // must come out equal while the separately stored opacity goes from 1.0 to 0.25.
    const std::vector<std::uint8_t> before = dynColorDataRampOf(data.getStep(1));
    EXPECT_TRUE(data.compute(0x102030, 0x405060, -1, 1.0, 0.5, 0.25, 7.0)) << "opacity alone";
    EXPECT_EQ(dynColorDataRampOf(data.getStep(1)), before) << "opacity is no colour input";
    EXPECT_EQ(data.getStep(1)->opacity(), 0.25);

    EXPECT_TRUE(data.compute(0x102030, 0x405060, 0x000001, 1.0, 0.5, 0.25, 7.0)) << "tone3 alone";
    EXPECT_EQ(data.getTone3(), 1);
}

TEST(DynamicColorDataTest, RecordsRoundTripByteExact)
{
    for (const bool hoverable : {true, false}) {
        SCOPED_TRACE(hoverable ? "with hover" : "without hover");
        CDynamicColorData data(3, hoverable);
        data.compute(0x336699, 0x000000, -1, -2.5, 0.3, 0.9, 4.0);
        const std::string bytes = dynColorDataBytes(data);
        // Four doubles take 32 bytes, and three tones plus the step count take 16, so the steps
        // begin at byte 48. After them comes one byte that tells whether a hover colour follows.
        EXPECT_EQ(bytes.size(), 8u * 4 + 4u * 4 + 3u * kep::kColorStreamBytes + 1 + (hoverable ? 776 : 0));

        // Starts with no steps and the opposite hover setting, so read must replace both to match
        // the source.
        CDynamicColorData copy(0, !hoverable);
        kep::CMemoryReader in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        ASSERT_EQ(copy.read(in), nullptr);
        EXPECT_EQ(dynColorDataBytes(copy), bytes);
        EXPECT_EQ(copy.getStepCount(), 3);
        EXPECT_EQ(copy.getHover() != nullptr, hoverable);
        EXPECT_FALSE(copy.compute(0x336699, 0x000000, -1, -2.5, 0.3, 0.9, 4.0))
            << "what was read counts as computed";
    }
    // No steps and no hover.
    CDynamicColorData empty(0, false);
    // Starts with two steps and a hover colour, which reading the empty record must remove.
    CDynamicColorData target(2, true);
    const std::string bytes = dynColorDataBytes(empty);
    kep::CMemoryReader in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    ASSERT_EQ(target.read(in), nullptr);
    EXPECT_EQ(target.getStepCount(), 0);
    EXPECT_EQ(target.getHover(), nullptr);
}

TEST(DynamicColorDataTest, ABrokenRecordKeepsWhatItDidNotReachAndReportsTheStreamError)
{
    CDynamicColorData source(1, false);
    source.compute(0x112233, -1, -1, 5.0, 0.5, 1.0, 0.0);
    const std::string whole = dynColorDataBytes(source);

    struct Case {
        const char* what;
        std::string bytes;
    };
    // Bytes 0 to 43 hold the seven inputs and bytes 44 to 47 the step count. Cutting at 44 lets a
    // test end the record there or put another count in its place.
    std::string negative = whole.substr(0, 44);
    const std::int32_t minusOne = -1;
    negative.append(reinterpret_cast<const char*>(&minusOne), 4);
    // Announces a million steps but is followed by the bytes of one, so the read has to fail
    // without giving up the steps it already had.
    std::string huge = whole.substr(0, 44);
    const std::int32_t many = 1000000;
    huge.append(reinterpret_cast<const char*>(&many), 4);
    huge += whole.substr(48);
    const Case cases[] = {
        {"cut after the seventh field", whole.substr(0, 44)},
        {"a negative step count", negative},
        {"more steps than the bytes hold", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDynamicColorData data(2, true);
        data.compute(0x445566, 0x778899, -1, 0.0, 0.5, 1.0, 6.0);
        // Both the pointer and the bytes are kept, to show that the old step is neither replaced
        // by an equal object nor rewritten.
        const CColor* step0 = data.getStep(0);
        const std::vector<std::uint8_t> ramp0 = dynColorDataRampOf(step0);
        kep::CMemoryReader in(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        kep::CErrorPtr err(data.read(in));
        ASSERT_NE(err, nullptr);
        EXPECT_NE(kep::errorToText(err.get()).find(kep::CString("UI/CDynamicColorData")), -1);
        // After the failure the inputs come from the record, with brightness 5.0 in place of 0.0,
        // while the steps and the hover colour are still those of the earlier computation.
        EXPECT_EQ(data.getBrightness(), 5.0) << "the seven inputs were read";
        EXPECT_EQ(data.getTone(), 0x112233);
        ASSERT_EQ(data.getStepCount(), 2);
        EXPECT_EQ(data.getStep(0), step0);
        EXPECT_EQ(dynColorDataRampOf(data.getStep(0)), ramp0);
        EXPECT_NE(data.getHover(), nullptr);
    }
}

} // namespace
} // namespace glent::test
