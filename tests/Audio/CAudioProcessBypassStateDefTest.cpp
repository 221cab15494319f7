// Bypass-state definitions: the range grammar, the attributes and their errors, and what a
// definition's condition means for the watch that evaluates it.

#include "Audio/CAudioProcessBypassStateDef.h"

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBypassWatch.h"
#include "Audio/ParamDefTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using ProcessBypassStateDef = ParamDefFixture;

TEST(CAudioProcessBypassStateDefRange, Grammar)
{
    // The bounds are stored as whole numbers of steps, not as values: with the default step of
    // 0.01, 0.5 becomes 50. In "(1;1e1;2]" the low bound 1 / 2 = 0.5 is rounded up to 1, and 10 /
    // 2 gives 5. A decimal comma is read like a point, so 2 in steps of 0,5 is 4.
    struct Case {
        const char* text;
        std::int32_t low, high;
        bool lowOpen, lowIn, highOpen, highIn;
        double step;
    };
    const Case valid[] = {
        {"[0.5;1]", 50, 100, false, true, false, true, 0.01},
        {"(*;3;1)", 0, 3, true, false, false, false, 1.0},
        {"[ 2 ; * ; 0,5 ]", 4, 0, false, true, true, true, 0.5},
        {"(1;1e1;2]", 1, 5, false, false, false, true, 2.0},
        {"[0;;1]", 0, 100, false, true, false, true, 0.01}, // empty parts are skipped
    };
    for (const Case& c : valid) {
        CAudioProcessRange r;
        ASSERT_TRUE(CAudioProcessBypassStateDef::parseRange(r, CString(c.text))) << c.text;
        EXPECT_TRUE(r.valid);
        EXPECT_EQ(r.lowUnbounded, c.lowOpen) << c.text;
        // The number of an unbounded side has no meaning, so it is compared only when the side has
        // a bound.
        if (!c.lowOpen) {
            EXPECT_EQ(r.low, c.low) << c.text;
        }
        EXPECT_EQ(r.lowInclusive, c.lowIn) << c.text;
        EXPECT_EQ(r.highUnbounded, c.highOpen) << c.text;
        if (!c.highOpen) {
            EXPECT_EQ(r.high, c.high) << c.text;
        }
        EXPECT_EQ(r.highInclusive, c.highIn) << c.text;
        EXPECT_DOUBLE_EQ(r.step, c.step) << c.text;
    }
    // Wrong brackets, reversed bounds, unreadable numbers and wrong part counts all fail. "[1;]"
    // fails because the empty part is skipped and one bound is left. In "[0;1e12]" the high bound
    // would be 1e14 steps, far beyond 32 bits.
    const char* invalid[] = {
        "[2;1]", "[1,1]" /* one part only */, "[1;2;3;4]", "[1;2", "{1;2}", "[1;]", "[a;2]", "[1;b]", "[0;1;x]",
        "[0;1;0]" /* a step of zero divides into nothing */, "[0;1;-1]" /* a negative one reverses the bounds */,
        "[0;1e12]" /* too many steps to count */,
    };
    for (const char* text : invalid) {
        CAudioProcessRange r;
        // A marker that no parse would produce, to show that a failed parse writes nothing, not
        // even the part it could read.
        r.low = -77;
        EXPECT_FALSE(CAudioProcessBypassStateDef::parseRange(r, CString(text))) << text;
        EXPECT_EQ(r.low, -77) << text << ": the record is left alone";
        EXPECT_FALSE(r.valid);
    }
}

TEST_F(ProcessBypassStateDef, AttributesAndErrors)
{
    // The parameter name is required, while an id alone is not enough.
    EXPECT_EQ(firstError<CAudioProcessBypassStateDef>("audio:process-bypass-state", {{"id", "3"}}),
              "Invalid parameter name specified.");
    EXPECT_EQ(firstError<CAudioProcessBypassStateDef>("audio:process-bypass-state", {{"param", "p"}, {"range", "[2;1]"}}),
              "Invalid 'range' attribute value '[2;1]' specified.");
    EXPECT_EQ(firstError<CAudioProcessBypassStateDef>("audio:process-bypass-state",
                                                      {{"param", "p"}, {"and-range", "(x;1]"}}),
              "Invalid 'and-range' attribute value '(x;1]' specified.");

    std::vector<std::string> lines;
    // Both and-range and and-value are given to show which one wins: the range is kept and the 9
    // is ignored. The caret stays part of the parameter name.
    auto* def = makeDef<CAudioProcessBypassStateDef>(
        "audio:process-bypass-state", "b",
        {{"id", "35"}, {"param", "^group-solo"}, {"value", "1.0"}, {"and-param", "other"}, {"and-range", "[0;1;1]"},
         {"and-value", "9"}, {"is-inverted", "true"}},
        lines);
    ASSERT_EQ(lines, std::vector<std::string>{});
    EXPECT_EQ(def->id(), 35);
    EXPECT_EQ(lowBytes(def->param()), "^group-solo");
    EXPECT_EQ(def->value(), 1.0);
    EXPECT_FALSE(def->range().valid);
    EXPECT_EQ(lowBytes(def->andParam()), "other");
    EXPECT_TRUE(def->andRange().valid);
    EXPECT_EQ(def->andValue(), 0.0) << "not read when a range is given";
    EXPECT_TRUE(def->isInverted());

    // With just the parameter given, the rest falls back to zero, empty and not inverted.
    def = makeDef<CAudioProcessBypassStateDef>("audio:process-bypass-state", "c", {{"param", "p"}}, lines);
    EXPECT_EQ(def->id(), 0);
    EXPECT_EQ(def->value(), 0.0);
    EXPECT_TRUE(def->andParam().isEmpty());
    EXPECT_FALSE(def->isInverted());
}

// The condition of a definition as the container's watch evaluates it.
TEST(CAudioProcessBypassStateDefMeaning, RangeAndValueConditions)
{
    CAudioParamFormat format;
    format.elementSize = 1;
    CAudioParamStorage storage;
    storage.format(format);
    storage.setGroupCount(1);
    // Writes v into the one element of the storage and asks the watch at once. The watches share
    // this storage, so each call replaces the value of the one before.
    auto evaluate = [&](const CAudioProcessBypassWatch& watch, double v) {
        CAudioParamChange change;
        change.format = format;
        change.group = 0;
        change.elementCount = 1;
        change.values = &v;
        storage.applyChange(change);
        return watch.isActive(0);
    };
    CAudioProcessBypassWatch ranged;
    ranged.param = &storage;
    // The range comes from the parser, not from hand-set fields, so this checks that parser and
    // watch count steps in the same way.
    ASSERT_TRUE(CAudioProcessBypassStateDef::parseRange(ranged.range, CString("[0;1]")));
    // The value is divided by the step and rounded before it is compared: 0.004 / 0.01 = 0.4 gives
    // 0, and 1.006 / 0.01 = 100.6 gives 101, past the high bound of 100.
    EXPECT_TRUE(evaluate(ranged, 0.004)) << "n = 0, inside";
    EXPECT_FALSE(evaluate(ranged, 1.006)) << "n = 101, outside";

    CAudioProcessBypassWatch inverted;
    inverted.param = &storage;
    inverted.value = 1.0;
    inverted.inverted = true;
    EXPECT_TRUE(evaluate(inverted, 0.0));
    // Without a valid range the value is compared within 0.1, so 0.95 matches 1.0 and the
    // inversion turns the match into inactive.
    EXPECT_FALSE(evaluate(inverted, 0.95));
    CAudioProcessBypassWatch plain = inverted;
    plain.inverted = false;
    // Both edges of the tolerance count as a match. In doubles 1.1 - 1.0 comes out slightly above
    // 0.1, so the comparison has to leave room for rounding.
    for (double v : {0.9, 1.0, 1.1}) {
        EXPECT_TRUE(evaluate(plain, v)) << v;
    }
    EXPECT_FALSE(evaluate(plain, 1.15));
}

} // namespace
