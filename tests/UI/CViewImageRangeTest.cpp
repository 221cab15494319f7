/*
 * Checks which image range a view reports for a name, with an empty name standing for the range
 * currently in force. The fixture registers a set with three ranges, and the test binds one view
 * to it with a state that overrides the range, while a second view has no set. Failed lookups must
 * give 0 and -1 and log no missing range.
 */
#include "UI/CView.h"

#include "Core/LogCapture.h"
#include "Other/CImageSet.h"
#include "UI/Controls/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace glent::test {
namespace {

class ViewImageRangeTest : public ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        TestImageSetSpec spec;
        for (std::int32_t i = 0; i < 12; ++i) {
            spec.images.push_back(TestImageSpec{i, 1, 1});
        }
        spec.ranges = {{"Normal", 0, 3}, {"Pushed", 4, 9}, {"Glow", 10, 11}};
        ASSERT_NE(addImageSet("ranges", spec), nullptr);
    }

    static std::pair<int, int> range(const kep::CView* v, const char* name)
    {
        // First above last, as in 0 and -1, is how a missing range shows up in the pair.
        const kep::CImageRange r = v->getImageRange(kep::CString(name));
        return {r.first, r.last};
    }
};

TEST_F(ViewImageRangeTest, NamedAndCurrentRangesGiveTheirEndsAndAnythingElseNone)
{
    RecordingView* v = static_cast<RecordingView*>(build(
        window,
        NodeSpec{
            "test:view",
            "v",
            {{"image-set", "shared::is.ranges"}, {"image-set-range", "Normal"}, {"has-view-states", "true"}},
            {NodeSpec{"ui:view-state",
                      "pushed",
                      {{"state-name", "pushed"}, {"state-attrs", "image-set-range"}, {"image-set-range", "Pushed"}},
                      {}}}}));
    ASSERT_NE(v, nullptr);
    RecordingView* bare = view(window, "bare", {{"image-set-range", "Normal"}});
    ASSERT_NE(bare, nullptr);

    LogCapture log;
    EXPECT_EQ(range(v, "Glow"), std::make_pair(10, 11));
    EXPECT_EQ(range(v, ""), std::make_pair(0, 3)) << "the view's own range";
    // Entering the state moves the empty name from 0..3 to 4..9, so the lookup follows the live
    // state and not the attribute given at creation.
    ASSERT_TRUE(takeLines(v->setState(kep::CString("pushed"), true)).empty());
    EXPECT_EQ(range(v, ""), std::make_pair(4, 9)) << "the state's range";
    EXPECT_EQ(range(v, "Missing"), std::make_pair(0, -1));
    EXPECT_EQ(range(bare, ""), std::make_pair(0, -1)) << "no image set";
    EXPECT_EQ(range(bare, "Glow"), std::make_pair(0, -1));
    EXPECT_EQ(log.text().find("Range not found"), std::string::npos);
}

} // namespace
} // namespace glent::test
