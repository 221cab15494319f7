#include "UI/Controls/CButton.h"

#include "Platform/MainLoop.h"
#include "UI/CViewStateSet.h"
#include "UI/Controls/ButtonTestSupport.h"
#include "UI/Controls/ControlTestSupport.h"
#include "UI/Controls/FrameTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

const Pixel kButtonInk{0, 160, 0, 255};
const Pixel kButtonOtherInk{0, 0, 160, 255};

// "shared::is.btn": image 0 is 4 x 3 pixels of kButtonInk, image 1 2 x 2 of kButtonOtherInk.
class ButtonTest : public ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        addButtonTestSupport(shared);
        const auto solid = [](std::int32_t index, std::int32_t w, std::int32_t h, const Pixel& ink) {
            return TestImageSpec{index, w, h, {TestLayerSpec{4, 0, ink, {}}}};
        };
        ASSERT_NE(addImageSet("btn", {{solid(0, 4, 3, kButtonInk), solid(1, 2, 2, kButtonOtherInk)}, {}}), nullptr);
    }
    void TearDown() override
    {
        ControlFixture::TearDown();
        kep::CResourceReader::clearResources();
    }

    RecordingButton* button(const Attrs& attrs, const char* name = "b", kep::CObject* parent = nullptr,
                            std::vector<NodeSpec> children = {})
    {
        Attrs all{{"image-set", "shared::is.btn"}, {"has-view-states", "true"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        RecordingButton* b = control<RecordingButton>("test:button", all, name, parent, std::move(children));
        EXPECT_NE(b, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        return b;
    }

    static std::vector<std::string> run(kep::CObject* o, const char* event)
    {
        kep::CAttrMap args;
        return takeLines(o->runEvent(kep::CString(event), args));
    }

    // The button's states among those the button sets, in this order.
    static std::string states(const kep::CButton* b)
    {
        std::string out;
        for (const char* name : {"active", "pushed", "hover", "temp-pushed"}) {
            if (b->getStates() != nullptr && b->getStates()->isActive(kep::CString(name))) {
                out += out.empty() ? name : std::string(" ") + name;
            }
        }
        return out;
    }
};

TEST_F(ButtonTest, ActiveStateAndShadowFollowInverseCheckboxPressAndStyle)
{
    struct Case {
        const char* what;
        Attrs attrs;
        bool active;
        bool pressed;
        const char* states;
        int shadowHidden;
    };
    const std::vector<Case> cases = {
        {"an idle push button", {}, false, false, "", 0},
        {"an active push button hides its shadow", {}, true, false, "active", 1},
        {"an active checkbox keeps it", {{"is-checkbox", "true"}}, true, false, "active", 0},
        {"any pressed button hides it", {{"is-checkbox", "true"}}, false, true, "pushed", 1},
        {"an inverse button shows active while off", {{"is-inverse", "true"}}, false, false, "active", 0},
        {"and not while on", {{"is-inverse", "true"}}, true, false, "", 1},
        {"the style switch hides it", {{"ui-style-shadow-hidden", "1"}, {"is-checkbox", "true"}}, false, false, "", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        RecordingButton* b = button(c.attrs, ("b" + std::to_string(n++)).c_str());
        ASSERT_NE(b, nullptr) << c.what;
        if (c.active) {
            EXPECT_TRUE(set(b, "is-active", "1").empty()) << c.what;
        }
        if (c.pressed) {
            EXPECT_TRUE(run(b, "mouse-press").empty()) << c.what;
        }
        EXPECT_EQ(b->isActive(), c.active) << c.what;
        EXPECT_EQ(states(b), c.states) << c.what;
        EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), c.shadowHidden) << c.what;
    }
}

TEST_F(ButtonTest, EachChangeOfTheActiveStateIsAnnouncedOnce)
{
    RecordingButton* b = button({});
    auto* probe = static_cast<ProbeObject*>(make(ui, "probe", {}, "test:probe"));
    ASSERT_NE(b, nullptr);
    ASSERT_NE(probe, nullptr);
    probe->listenObject(b->getFullName(), kep::CString("state-changed"), kep::CString("probe"));
    for (const char* value : {"1", "1", "0", "0", "1"}) {
        EXPECT_TRUE(set(b, "is-active", value).empty());
    }
    EXPECT_EQ(probe->calls.size(), 3u);
}

TEST_F(ButtonTest, HeldButtonShowsThePushedLookAgainWhenThePointerComesBack)
{
    RecordingButton* b = button({});
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(run(b, "mouse-enter-top").empty());
    EXPECT_EQ(states(b), "hover");
    EXPECT_TRUE(run(b, "mouse-press").empty());
    EXPECT_EQ(states(b), "pushed hover");
    EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 1);

    EXPECT_TRUE(run(b, "mouse-exit-top").empty());
    EXPECT_EQ(states(b), "");
    EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 0);
    EXPECT_TRUE(b->isPressed());
    EXPECT_TRUE(run(b, "mouse-enter-top").empty());
    EXPECT_EQ(states(b), "pushed hover");
    EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 1);

    // The release landed elsewhere: the cancel ends the pushed look.
    EXPECT_TRUE(run(b, "mouse-exit-top").empty());
    EXPECT_TRUE(run(b, "mouse-cancel").empty());
    EXPECT_FALSE(b->isPressed());
    EXPECT_EQ(states(b), "");
    EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 0);
    EXPECT_TRUE(run(b, "mouse-enter-top").empty());
    EXPECT_EQ(states(b), "hover");
}

TEST_F(ButtonTest, ADisabledButtonOrOneInsideADisabledViewIgnoresHover)
{
    RecordingButton* own = button({{"is-disabled", "true"}}, "own");
    kep::CView* parent = view(window, "p", {{"is-disabled", "true"}});
    ASSERT_NE(parent, nullptr);
    RecordingButton* inside = button({}, "inside", parent);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(inside, nullptr);
    for (RecordingButton* b : {own, inside}) {
        EXPECT_TRUE(run(b, "mouse-enter-top").empty());
        EXPECT_EQ(states(b), "") << lowBytes(b->getName());
    }
    EXPECT_TRUE(set(own, "is-disabled", "0").empty());
    EXPECT_TRUE(run(own, "mouse-enter-top").empty());
    EXPECT_EQ(states(own), "hover");
    EXPECT_TRUE(run(own, "mouse-exit-top").empty());
    EXPECT_EQ(states(own), "");
}

TEST_F(ButtonTest, RightButtonEventsNeedPermission)
{
    const std::vector<NodeSpec> commands = {buttonSetAttrCommand("mark", "mouse-press-r", "marked", "yes")};
    RecordingButton* refused = button({}, "refused", nullptr, commands);
    RecordingButton* allowed = button({{"is-right-click-allowed", "true"}}, "allowed", nullptr, commands);
    ASSERT_NE(refused, nullptr);
    ASSERT_NE(allowed, nullptr);

    EXPECT_TRUE(run(refused, "mouse-press-r").empty());
    EXPECT_EQ(lowBytes(refused->getAttrString("marked")), "");
    EXPECT_FALSE(refused->isPressed());
    EXPECT_EQ(states(refused), "");

    EXPECT_TRUE(run(allowed, "mouse-press-r").empty());
    EXPECT_EQ(lowBytes(allowed->getAttrString("marked")), "yes");
    EXPECT_EQ(states(allowed), "pushed");
    EXPECT_TRUE(run(allowed, "mouse-release-r").empty());
    EXPECT_EQ(states(allowed), "");
    EXPECT_FALSE(allowed->isPressed());
}

TEST_F(ButtonTest, TempPushedStateFollowsItsAttribute)
{
    RecordingButton* b = button({{"is-temp-pushed", "1"}});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(states(b), "temp-pushed");
    EXPECT_TRUE(set(b, "is-temp-pushed", "0").empty());
    EXPECT_EQ(states(b), "");
}

TEST_F(ButtonTest, TheSharedAttributeToggleStoresTheOppositeOfItsValue)
{
    ASSERT_EQ(registerMissingCreators(kep::glentCoreCreators), nullptr);
    kep::CObject* setting = make(ui, "setting", {{"storage-type", "local"}, {"attribute", "value"},
                                                 {"data-name", "button-test-setting"}, {"def-value", "no"}},
                                 "core:shared-attribute");
    ASSERT_NE(setting, nullptr);
    RecordingButton* b = button({{"shared-attribute", "ui.setting"}}, "b", nullptr,
                                {buttonRunCommand("toggle", "mouse-release", "shared-attr-toggle")});
    ASSERT_NE(b, nullptr);
    RecordingButton* unlinked = button({{"shared-attribute", "ui.nothing"}}, "unlinked", nullptr,
                                       {buttonRunCommand("toggle", "mouse-release", "shared-attr-toggle")});
    ASSERT_NE(unlinked, nullptr);
    // A value that is no bool counts as false.
    for (const char* expected : {"true", "false", "true"}) {
        EXPECT_TRUE(run(b, "mouse-release").empty());
        kep::platform::MainLoop::instance().pump();
        EXPECT_EQ(lowBytes(setting->getAttrString("value")), expected);
    }
    EXPECT_TRUE(run(unlinked, "mouse-release").empty()) << "a missing shared attribute is no error";
}

TEST_F(ButtonTest, APictureButtonDrawsItsImageAtTheAlignedPosition)
{
    struct Case {
        const char* h;
        const char* v;
        std::int32_t x;
        std::int32_t y;
    };
    // 20 x 10 pixels around the 4 x 3 image (centred: 3.5 rounds away from zero); words other than
    // the known ones mean left and top.
    const std::vector<Case> cases = {
        {"right", "bottom", 16, 7}, {"center", "center", 8, 4}, {"centre", "middle", 0, 0}, {"", "bottom", 0, 7}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string what = std::string(c.h) + "/" + c.v;
        RecordingButton* b = button({{"is-picture", "true"}, {"pic-alignment-h", c.h}, {"pic-alignment-v", c.v}},
                                    ("pic" + std::to_string(n++)).c_str());
        ASSERT_NE(b, nullptr) << what;
        const auto painted = pixelMap(*paintControl(b, {0.0, 0.0, 20.0, 10.0}), {{kButtonInk, 'X'}});
        EXPECT_EQ(b->getPictureX(), c.x) << what;
        EXPECT_EQ(b->getPictureY(), c.y) << what;
        std::vector<std::string> expected(10, std::string(20, '.'));
        for (std::int32_t y = c.y; y < c.y + 3; ++y) {
            expected[y].replace(c.x, 4, "XXXX");
        }
        EXPECT_EQ(painted, expected) << what;
        b->destroy();
    }
}

TEST_F(ButtonTest, APictureButtonTakesAnotherImageAtItsOwnPlaceAndReportsItsSize)
{
    setWindowScale(2.0);
    RecordingButton* b = button({{"is-picture", "true"}, {"pic-alignment-h", "right"}, {"pic-alignment-v", "bottom"}});
    ASSERT_NE(b, nullptr);
    place(b, {0.0, 0.0, 20.0, 10.0});
    EXPECT_EQ(takeLines(b->updateCompactSize()), std::vector<std::string>{});
    EXPECT_DOUBLE_EQ(b->getAttrDouble("compact-width"), 4.0);
    EXPECT_DOUBLE_EQ(b->getAttrDouble("compact-height"), 3.0);

    EXPECT_TRUE(set(b, "image-set-index", "1").empty());
    const auto painted = pixelMap(*paintControl(b, {0.0, 0.0, 20.0, 10.0}), {{kButtonOtherInk, 'O'}});
    std::vector<std::string> expected(10, std::string(20, '.'));
    expected[6].replace(16, 4, "OOOO");
    expected[7].replace(16, 4, "OOOO");
    expected[8].replace(16, 4, "OOOO");
    expected[9].replace(16, 4, "OOOO");
    EXPECT_EQ(painted, expected);
}

TEST_F(ButtonTest, WithoutPictureModeTheButtonDrawsAsAFrame)
{
    ASSERT_NE(addImageSet("frame", frameImages()), nullptr);
    const Attrs attrs{{"image-set", "shared::is.frame"}, {"has-borders", "true"}, {"image-set-index", "1"}};
    RecordingButton* b = button(attrs);
    kep::CFrame* f = control<kep::CFrame>("ui:frame-base", attrs, "f");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(takeLines(b->updateCompactSize()), std::vector<std::string>{});
    EXPECT_EQ(b->attributes().get("compact-width"), nullptr);
    const auto painted = pixelMap(*paintControl(b, {0.0, 0.0, 9.0, 6.0}), frameLegend());
    EXPECT_EQ(painted, pixelMap(*paintControl(f, {0.0, 0.0, 9.0, 6.0}), frameLegend()));
    EXPECT_EQ(painted[0], "AAAtttBBB");
}

} // namespace
} // namespace glent::test
