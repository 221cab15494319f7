/*
 * Checks when a bypass watch is active, by filling parameter storages with known values and asking
 * isActive() for one element. The watch reads its parameter at its own group and the asked
 * element, falls back to the defaults where the storage has no such element, tests the value
 * against a range or a target value, joins an optional second condition and applies the inversion
 * last. The helpers build the storages and ranges by hand, so no definition or parser takes part.
 */
#include "Audio/CAudioProcessBypassWatch.h"

#include "Audio/CAudioParamStorage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kep::CAudioParamFormat;
using kep::CAudioParamStorage;
using kep::CAudioProcessBypassWatch;
using kep::CAudioProcessRange;

// A float storage with the given groups of one-component elements and default row.
void fill(CAudioParamStorage& s, const std::vector<std::vector<double>>& groups, const std::vector<double>& defaults,
          bool singleGroup = false, bool singleElement = false)
{
    // The format comes first, because the defaults, the groups and the changes that follow are
    // laid out by it.
    CAudioParamFormat f;
    f.elementSize = 1;
    f.isSingleGroup = singleGroup;
    f.isSingleElement = singleElement;
    s.format(f);
    s.setDefaultValues(defaults.data(), static_cast<std::int32_t>(defaults.size()), nullptr);
    s.setGroupCount(static_cast<std::int32_t>(groups.size()));
    // Each group gets its own change with its own element count, so groups may differ in length.
    // The fallback cases below rely on that.
    for (std::size_t g = 0; g < groups.size(); ++g) {
        kep::CAudioParamChange change;
        change.format = f;
        change.group = static_cast<std::int32_t>(g);
        change.elementOffset = 0;
        change.elementCount = static_cast<std::int32_t>(groups[g].size());
        change.values = groups[g].data();
        s.applyChange(change);
    }
}

// Bounds are whole numbers of steps: low = 100 with step 0.01 stands for 1.0. For an unbounded
// side the number passed is ignored.
CAudioProcessRange range(std::int32_t low, bool lowInclusive, std::int32_t high, bool highInclusive, double step,
                         bool lowOpen = false, bool highOpen = false)
{
    CAudioProcessRange r;
    r.valid = true;
    r.low = low;
    r.lowInclusive = lowInclusive;
    r.lowUnbounded = lowOpen;
    r.high = high;
    r.highInclusive = highInclusive;
    r.highUnbounded = highOpen;
    r.step = step;
    return r;
}

TEST(CAudioProcessBypassWatch, ReadsTheGroupAndElementOrFallsBackToDefaults)
{
    CAudioParamStorage s;
    // Group 1 has one element, so its element 1 reads the default 8.0. Element 5 lies beyond the
    // three defaults too and gets the first one, 7.0. Group 4 does not exist, so element 2 reads
    // the default 9.0.
    fill(s, {{1.0, 2.0}, {3.0}}, {7.0, 8.0, 9.0});
    struct Case {
        std::int32_t group, element;
        double expected;
    };
    for (const Case c :
         {Case{0, 0, 1.0}, Case{0, 1, 2.0}, Case{1, 0, 3.0}, Case{1, 1, 8.0}, Case{1, 5, 7.0}, Case{4, 2, 9.0}}) {
        EXPECT_EQ(CAudioProcessBypassWatch::readValue(&s, c.group, c.element), c.expected)
            << c.group << "/" << c.element;
    }
    CAudioParamStorage single;
    // With a single group and a single element, each index falls back to 0, so group 3, element 1
    // reads 4.0.
    fill(single, {{4.0, 5.0}}, {}, true, true);
    EXPECT_EQ(CAudioProcessBypassWatch::readValue(&single, 3, 1), 4.0);
    // A storage never set up, like a null one, reads as 0.0 instead of failing.
    CAudioParamStorage empty;
    EXPECT_EQ(CAudioProcessBypassWatch::readValue(&empty, 0, 0), 0.0);
    EXPECT_EQ(CAudioProcessBypassWatch::readValue(nullptr, 0, 0), 0.0);
}

TEST(CAudioProcessBypassWatch, TruthTable)
{
    CAudioParamStorage p, q;
    CAudioProcessBypassWatch w;
    w.param = &p;
    struct Case {
        const char* what;
        double v, u;
        bool hasAnd;
        double value, andValue;
        CAudioProcessRange r, ar;
        bool inverted;
        bool expected;
    };
    const CAudioProcessRange none;
    // Values are rounded to whole steps before the comparison: 0.995 is 99.5 steps and rounds to
    // 100, inside, while 0.994 rounds to 99, outside.
    const CAudioProcessRange fromOne = range(100, true, 0, false, 0.01, false, true); // [1;*)
    const CAudioProcessRange zeroOne = range(0, true, 100, true, 0.01);               // [0;1]
    const CAudioProcessRange belowThree = range(0, false, 3, false, 1.0, true);       // (*;3;1)
    const Case cases[] = {
        {"value: within 0.1", 0.9, 0, false, 1.0, 0, none, none, false, true},
        {"value: 1.1 within", 1.1, 0, false, 1.0, 0, none, none, false, true},
        {"value: beyond 0.1", 0.85, 0, false, 1.0, 0, none, none, false, false},
        {"value: inverted, 0 holds", 0.0, 0, false, 1.0, 0, none, none, true, true},
        {"value: inverted, 0.95 does not", 0.95, 0, false, 1.0, 0, none, none, true, false},
        {"range [1;*): 0.995 inside", 0.995, 0, false, 0, 0, fromOne, none, false, true},
        {"range [1;*): 0.994 outside", 0.994, 0, false, 0, 0, fromOne, none, false, false},
        {"range [1;*) inverted: 0.994", 0.994, 0, false, 0, 0, fromOne, none, true, true},
        {"range [1;*) inverted: 5", 5.0, 0, false, 0, 0, fromOne, none, true, false},
        {"range [0;1]: 0.004 inside", 0.004, 0, false, 0, 0, zeroOne, none, false, true},
        {"range [0;1]: 1.006 outside", 1.006, 0, false, 0, 0, zeroOne, none, false, false},
        {"range (*;3;1): 2.4 inside", 2.4, 0, false, 0, 0, belowThree, none, false, true},
        {"range (*;3;1): 2.5 rounds to 3, outside", 2.5, 0, false, 0, 0, belowThree, none, false, false},
        {"and, both ranges: both inside", 0.5, 2.0, true, 0, 0, zeroOne, belowThree, false, true},
        {"and, both ranges: and outside", 0.5, 3.0, true, 0, 0, zeroOne, belowThree, false, false},
        {"and, values: both match", 1.0, 2.0, true, 1.0, 2.0, none, none, false, true},
        {"and, values: and misses", 1.0, 2.2, true, 1.0, 2.0, none, none, false, false},
        {"and, one range only: values compared, value 0", 0.05, 2.0, true, 0.0, 2.0, zeroOne, none, false, true},
        {"and, inverted", 1.0, 2.0, true, 1.0, 2.0, none, none, true, false},
    };
    // The storages and the watch are reused, so each pass sets every field that a case can vary.
    // One left out would carry over from the case before.
    for (const Case& c : cases) {
        fill(p, {{c.v}}, {});
        fill(q, {{c.u}}, {});
        w.andParam = c.hasAnd ? &q : nullptr;
        w.hasAndParam = c.hasAnd;
        w.value = c.value;
        w.andValue = c.andValue;
        // With a second parameter the ranges count only when both are valid. In the case with one
        // range, 0.05 is compared with the value 0 and 2.0 with 2.0, and both lie within 0.1.
        w.range = c.r;
        w.andRange = c.ar;
        // The inversion applies to the joined result, not to each condition: with both values
        // matching, the inverted watch is inactive.
        w.inverted = c.inverted;
        EXPECT_EQ(w.isActive(0), c.expected) << c.what;
    }
}

TEST(CAudioProcessBypassWatch, ReadsTheWatchersGroupAndTheAskedElement)
{
    CAudioParamStorage p;
    // Only element 1 of group 1 holds the target value, so the watch can be active only if it uses
    // both its own group and the asked element.
    fill(p, {{0.0, 0.0}, {0.0, 1.0}}, {0.0});
    CAudioProcessBypassWatch w;
    w.param = &p;
    w.value = 1.0;
    w.group = 1;
    EXPECT_FALSE(w.isActive(0));
    EXPECT_TRUE(w.isActive(1));
    // The group is read anew on each call, so changing it takes effect without any other setup.
    w.group = 0;
    EXPECT_FALSE(w.isActive(1));
}

} // namespace
