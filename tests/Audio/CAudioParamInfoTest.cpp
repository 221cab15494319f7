// The description's switch look-ups: only the first switch takes part, names match exactly and
// values within 0.005 or 0.5 % of the switch value.

#include "Audio/CAudioParamInfo.h"

#include "Audio/ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace kep;
using glent::test::describeComponent;
using glent::test::lowBytes;

// Checks the look-up of switches in both directions, from name to value and from value to name.
// describeComponent fills an info with one component, its range and its switches, and the look-ups
// then run on that info. The output variables hold a known value beforehand, so a miss that writes
// to them is noticed.
TEST(CAudioParamInfo, OnlyTheFirstSwitchIsFound)
{
    CAudioParamInfo info;
    describeComponent(info, -1.0, 1.0, {}, {}, {{0.0, "C"}, {5.0, "Five"}});

    double value = 42.0;
    EXPECT_TRUE(info.findSwitchValue("C", value));
    EXPECT_EQ(value, 0.0);
    value = 42.0;
    for (const char* text : {"Five", "c", "C ", ""}) {
        EXPECT_FALSE(info.findSwitchValue(text, value)) << text;
        EXPECT_EQ(value, 42.0) << "left untouched";
    }

    CString name("untouched");
    EXPECT_FALSE(info.findSwitchName(5.0, name));
    // For the switch value 0 a percentage leaves no room, so only the absolute 0.005 counts: 0.006
    // misses and 0.004 further down matches.
    EXPECT_FALSE(info.findSwitchName(0.006, name));
    // Comparisons with NaN are false, so it must not count as close to the switch value.
    EXPECT_FALSE(info.findSwitchName(std::numeric_limits<double>::quiet_NaN(), name));
    EXPECT_EQ(lowBytes(name), "untouched");
    EXPECT_TRUE(info.findSwitchName(0.004, name));
    EXPECT_EQ(lowBytes(name), "C");
}

TEST(CAudioParamInfo, SwitchNamesMatchWithinHalfAPercentOfTheValue)
{
    struct Case {
        double switchValue;
        double value;
        bool found;
    };
    // Half a percent of 100 is 0.5, so a distance of 0.4 matches on either side and 0.6 does not.
    const Case cases[] = {
        {100.0, 100.4, true}, {100.0, 99.6, true}, {100.0, 99.4, false}, {100.0, 100.6, false},
        // A negative switch value has only the absolute tolerance.
        {-100.0, -100.004, true}, {-100.0, -100.4, false},
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        describeComponent(info, -200.0, 200.0, {}, {}, {{c.switchValue, "S"}});
        CString name;
        EXPECT_EQ(info.findSwitchName(c.value, name), c.found) << c.switchValue << " " << c.value;
    }
}

TEST(CAudioParamInfo, WithoutSwitchValuesNothingIsFound)
{
    CAudioParamInfo info;
    describeComponent(info, 0.0, 1.0);
    kep::addText(info.switchNames, "orphan"); // a name without a value is not a switch
    double value = 3.0;
    CString name;
    EXPECT_FALSE(info.findSwitchValue("orphan", value));
    // An empty text must not match when there is no switch at all.
    EXPECT_FALSE(info.findSwitchValue("", value));
    EXPECT_FALSE(info.findSwitchName(0.0, name));
    EXPECT_EQ(value, 3.0);
    EXPECT_TRUE(name.isEmpty());
}

} // namespace
