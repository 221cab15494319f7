/*
 * Exercises both text forms of automation points, the single "sample:id=value" argument and the
 * "sample id value" lines of a file, with accepted and refused input.
 */
#include "Automation.h"

#include <gtest/gtest.h>

namespace {

using glent::vst3host::Automation;
using glent::vst3host::AutomationPoint;

TEST(Automation, ParsesPointsAndFilesAndNamesWhatIsWrong)
{
    AutomationPoint p;
    std::string error;
    ASSERT_TRUE(Automation::parsePoint("480:3=0.25", p, error)) << error;
    EXPECT_EQ(p.sample, 480);
    EXPECT_EQ(p.id, 3u);
    EXPECT_DOUBLE_EQ(p.value, 0.25);
    // Without a sample the point falls at 0; p still holds 480 from the call before, so the parser
    // must set it.
    ASSERT_TRUE(Automation::parsePoint("7=1", p, error));
    EXPECT_EQ(p.sample, 0);
    for (const char* bad : {"7", "x=0.5", "1:2=1.5", "-1:2=0.5", "1:2=nan", "1:2=", "1:99999999999=0"}) {
        EXPECT_FALSE(Automation::parsePoint(bad, p, error)) << bad;
    }

    std::vector<AutomationPoint> points;
    ASSERT_TRUE(Automation::parseText("# gain ramp\n100 0 0.5\n\n  50 1 1\n", points, error)) << error;
    // The text gives sample 100 before 50, so the order checked below comes from sort.
    Automation::sort(points);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].sample, 50);
    EXPECT_FALSE(Automation::parseText("1 2 0.5\n3 4\n", points, error));
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    EXPECT_FALSE(Automation::parseText("1 2 0.5 9\n", points, error));
}

} // namespace
