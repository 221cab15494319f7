// A knob's value labels: created on hover and released when it ends (also across one main-loop
// turn), centred on the knob, captions on the 252-degree arc, rebuilt when the scale's texts
// change, small circles; laid out by the real layout pass.

#include "UI/Controls/CKnobLabels.h"

#include "Core/LogCapture.h"
#include "Platform/MainLoop.h"
#include "UI/CGlobalSettings.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewStateSet.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/ControlTestSupport.h"
#include "UI/ValueListTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace glent::test {
namespace {

const Pixel kKnobLabelsInk{0, 120, 200, 255};

// Each test builds knobs in one 200 x 200 window and sends the events straight to a knob, so knobs
// that share the top left corner do not steal each other's input. The labels come from templates
// loaded once in SetUp; a knob picks one by its knob-labels-tag, and the template's scale decides
// how many captions appear.
class KnobLabelsTest : public ControlFixture {
protected:
    void SetUp() override
    {
        // The base fixture has to run first, because the lines below already use its window, ui
        // and dir.
        ControlFixture::SetUp();
        // At scale 1.0 the attribute values can be compared with window pixels directly: the
        // radius of 38.5 and the 200 background pixels are checked without conversion.
        setWindowScale(1.0);
        ASSERT_TRUE(set(window, "width", "200").empty());
        ASSERT_TRUE(set(window, "height", "200").empty());
        // Labels need this global switch as well as the knob's own is-knob-labels, so it starts
        // on, and the tests that want it off turn it off themselves.
        settings = dynamic_cast<kep::CGlobalSettings*>(
            make(ui, "global-settings", {{"show-knob-labels", "true"}}, "ui:global-settings"));
        ASSERT_NE(settings, nullptr);
        // The background image is 20 x 10 and filled with the ink, so drawing it once changes 200
        // pixels, the count the small-circles test expects.
        ASSERT_NE(addImageSet("knoblabels", {{TestImageSpec{0, 20, 10, {TestLayerSpec{4, 0, kKnobLabelsInk, {}}}}},
                                             {{"LabelBG", 0, 0}}}),
                  nullptr);
        std::string xml = "<root>";
        xml += labelsTemplate("test:knob-labels", {"-60", "-48", "-36", "-24", "-12", "0", "12"}, false);
        xml += labelsTemplate("test:knob-labels-5", {"0", "25", "50", "75", "100"}, false);
        xml += labelsTemplate("test:knob-labels-1", {"50"}, false);
        xml += labelsTemplate("test:knob-labels-small", {"0", "1", "2", "3", "4", "5", "6"}, true);
        // This template has no "scale" child, so a hover can create the labels object but finds no
        // values to make captions from.
        xml += R"(<template obj:name="test:knob-labels-bare"><ui:knob-labels placement="overlay"
                  label-radius="38.5" label-tag="test:knob-label"/></template>)";
        // Compact width and height let a caption take its size from its text, which is why the arc
        // test can demand a width above zero after layout.
        xml += R"(<template obj:name="test:knob-label"><ui:caption placement="overlay" width="compact"
                  height="compact" font-name="shared::fonts.main"/></template></root>)";
        // Loading returns its errors as lines; stopping here keeps a broken template from showing
        // up later as a puzzling hover failure.
        ASSERT_EQ(loadXmlText(ui, xml, dir), std::vector<std::string>{});
    }

    // A labels template whose scale holds values (as the product's value list holds them before
    // the labels are shown), with a "show" state and captions of "test:knob-label".
    static std::string labelsTemplate(const char* name, const std::vector<std::string>& values, bool small)
    {
        std::string xml = std::string("<template obj:name=\"") + name + "\">" +
                          R"(<ui:knob-labels placement="overlay" width="compact" height="compact"
                image-set="shared::is.knoblabels" image-set-range="LabelBG" crop="0"
                pic-alignment-h="center" pic-alignment-v="center" label-radius="38.5" label-tag="test:knob-label"
                has-view-states="true" use-small-circles=")" +
                          (small ? "true" : "false") + R"(">
              <ui:view-state obj:name="show" state-name="show" state-attrs="opacity" opacity="1.0"/>
              <ui:value-list-manual obj:name="scale">)";
        // The order of the values is the order along the arc: the first one ends up at the lower
        // left, the last one at the lower right.
        for (const std::string& v : values) {
            xml += "<ui:textview-p content=\"" + v + "\"/>";
        }
        return xml + "</ui:value-list-manual></ui:knob-labels></template>";
    }

    // A 60 x 60 knob with value labels from tag, at the window's top left.
    kep::CKnob* knob(const char* name = "knob", const char* tag = "test:knob-labels", const char* isKnobLabels = "true")
    {
        // knob-label-count stays 7 for every template, even those with one or five values; the
        // tests get one and five positions there, so the number of positions follows the scale and
        // not this attribute.
        kep::CKnob* k = control<kep::CKnob>("ui:knob",
                                            {{"width", "60"},
                                             {"height", "60"},
                                             {"center-x", "0.5"},
                                             {"center-y", "0.5"},
                                             {"outer-radius", "0.4"},
                                             {"is-knob-labels", isKnobLabels},
                                             {"knob-labels-tag", tag},
                                             {"knob-label-count", "7"}},
                                            name, nullptr, {{"ui:ui-param-controller", "ui-param-controller", {}, {}}});
        // A failed creation returns null without a layout, so callers assert on the result before
        // they use it.
        if (k != nullptr) {
            layOut();
        }
        return k;
    }

    // Needed after anything that creates or changes labels, since centreOf reads rectangles that
    // only a layout pass brings up to date.
    void layOut() { EXPECT_EQ(takeLines(window->updateLayout()), std::vector<std::string>{}); }

    std::vector<std::string> hover(kep::CKnob* k)
    {
        kep::CAttrMap args;
        // 30, 30 is the middle of the 60 x 60 knob, in line with its center-x and center-y of 0.5.
        args.setDouble("x", 30.0);
        args.setDouble("y", 30.0);
        return takeLines(k->runEvent(kep::CString("mouse-move"), args));
    }

    static std::vector<std::string> leave(kep::CKnob* k) { return takeLines(k->runEvent(kep::CString("mouse-exit"))); }

    // The labels' scale gets texts; the labels rebuild and the layout runs.
    void setTexts(kep::CKnobLabels* labels, const std::vector<std::string>& texts)
    {
        auto* scale = dynamic_cast<kep::CValueList*>(labels->findChild(kep::CString("scale")));
        // A fatal assertion in a helper returns only from the helper; the calling test runs on and
        // would then fail at its own checks of the captions.
        ASSERT_NE(scale, nullptr);
        kep::CStringList list;
        for (const std::string& t : texts) {
            kep::addText(list, t.c_str());
        }
        EXPECT_EQ(takeLines(scale->setValues(list)), std::vector<std::string>{});
        layOut();
    }

    // The children of parent whose names begin with prefix.
    static std::vector<std::string> childrenNamed(const kep::CObject* parent, const std::string& prefix)
    {
        // The match is by prefix because a repeated name gets a suffix: "label" also finds
        // "label#4", and "knob-labels" also finds "knob-labels#1". The result keeps the order of
        // the children.
        std::vector<std::string> out;
        for (kep::CObject* child : parent->getChildren()) {
            const std::string name = lowBytes(child->getName());
            if (name.rfind(prefix, 0) == 0) {
                out.push_back(name);
            }
        }
        return out;
    }

    // The centre of a view's laid-out rectangle, window px.
    static std::pair<double, double> centreOf(const kep::CView* v)
    {
        const kep::CRectD& r = v->getArea()->totalRect();
        return {r.x + r.width / 2.0, r.y + r.height / 2.0};
    }

    // Runs the work queued on the main loop, which includes the release of labels and captions
    // that were let go earlier in the same turn.
    static void pump() { kep::platform::MainLoop::instance().pump(); }

    kep::CGlobalSettings* settings = nullptr;
};

TEST_F(KnobLabelsTest, HoverCreatesTheLabelsCentredAndShownAndLeavingReleasesThem)
{
    kep::CKnob* k = knob();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(hover(k), std::vector<std::string>{});
    kep::CKnobLabels* labels = k->getLabels();
    ASSERT_NE(labels, nullptr);
    EXPECT_EQ(lowBytes(labels->getName()), "knob-labels");
    EXPECT_TRUE(k->areLabelsShown());
    ASSERT_NE(labels->getStates(), nullptr);
    EXPECT_TRUE(labels->getStates()->isActive(kep::CString("show")));
    // The template does not set this attribute, so the 7 can only have come from the knob that
    // created the labels.
    EXPECT_EQ(labels->getAttrInt("knob-label-count"), 7);
    // The labels were created after the layout pass in knob(), so they need one of their own
    // before their centre means anything.
    layOut();
    const auto [kx, ky] = centreOf(k);
    const auto [lx, ly] = centreOf(labels);
    EXPECT_NEAR(lx, kx, 0.5);
    EXPECT_NEAR(ly, ky, 0.5);

    EXPECT_EQ(leave(k), std::vector<std::string>{});
    // Leaving has two steps: the knob drops its pointer at once, while the child stays in the tree
    // until the main loop runs.
    EXPECT_EQ(k->getLabels(), nullptr);
    EXPECT_FALSE(k->areLabelsShown());
    EXPECT_EQ(childrenNamed(k, "knob-labels"), std::vector<std::string>{"knob-labels"}) << "released later";
    pump();
    EXPECT_TRUE(childrenNamed(k, "knob-labels").empty());
}

TEST_F(KnobLabelsTest, LeavingAndReturningInOneTurnLeavesOneLiveShownChild)
{
    kep::CKnob* k = knob();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(hover(k), std::vector<std::string>{});
    EXPECT_EQ(leave(k), std::vector<std::string>{});
    // No pump between leaving and returning, so the old child is still present and holds the plain
    // name when the new one is made.
    EXPECT_EQ(hover(k), std::vector<std::string>{});
    kep::CKnobLabels* fresh = k->getLabels();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(lowBytes(fresh->getName()), "knob-labels#1") << "the old child keeps its name until released";
    EXPECT_EQ(childrenNamed(k, "knob-labels"), (std::vector<std::string>{"knob-labels", "knob-labels#1"}));
    // The pending release must remove the child it was queued for and leave the new one alone,
    // with its "show" state still active.
    pump();
    EXPECT_EQ(childrenNamed(k, "knob-labels"), std::vector<std::string>{"knob-labels#1"});
    EXPECT_EQ(k->getLabels(), fresh);
    EXPECT_TRUE(k->areLabelsShown());
    EXPECT_TRUE(fresh->getStates()->isActive(kep::CString("show")));
}

TEST_F(KnobLabelsTest, NoLabelsWithoutBothSwitchesAndTheReadoutKeepsThem)
{
    kep::CKnob* off = knob("off", "test:knob-labels", "false");
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(hover(off), std::vector<std::string>{});
    EXPECT_EQ(off->getLabels(), nullptr);

    ASSERT_TRUE(set(settings, "show-knob-labels", "false").empty());
    kep::CKnob* k = knob();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(hover(k), std::vector<std::string>{});
    EXPECT_EQ(k->getLabels(), nullptr) << "the global setting is off";
    // Ends the hover that produced no labels, so that the mouse-move after the setting is switched
    // back counts as a new entry.
    EXPECT_EQ(leave(k), std::vector<std::string>{});

    ASSERT_TRUE(set(settings, "show-knob-labels", "true").empty());
    EXPECT_EQ(hover(k), std::vector<std::string>{});
    ASSERT_NE(k->getLabels(), nullptr);
    // The knob and its readout both hold the labels. Leaving the knob alone is not enough; they go
    // when the second of the two hovers ends, here with readout-exit.
    EXPECT_TRUE(takeLines(k->runEvent(kep::CString("readout-enter"))).empty());
    EXPECT_EQ(leave(k), std::vector<std::string>{});
    EXPECT_NE(k->getLabels(), nullptr) << "the readout is still hovered";
    EXPECT_TRUE(takeLines(k->runEvent(kep::CString("readout-exit"))).empty());
    EXPECT_EQ(k->getLabels(), nullptr);

    // Labels without a ".scale" list log the missing list and show no captions.
    kep::CKnob* bare = knob("bare", "test:knob-labels-bare");
    ASSERT_NE(bare, nullptr);
    {
        // The capture covers just this hover. The missing list is reported in the log and not in
        // the returned lines, so both are checked.
        LogCapture log;
        EXPECT_EQ(hover(bare), std::vector<std::string>{});
        EXPECT_NE(log.text().find("Target object not found"), std::string::npos);
    }
    ASSERT_NE(bare->getLabels(), nullptr);
    EXPECT_EQ(bare->getLabels()->getLabelPositions().count(), 0);
    EXPECT_TRUE(childrenNamed(bare->getLabels(), "label").empty());

    // A template that does not exist is an error of the hover.
    kep::CKnob* missing = knob("missing", "test:no-such-template");
    // The knob itself is created without trouble, as the tag is looked up only when the hover
    // needs the template.
    ASSERT_NE(missing, nullptr);
    const std::vector<std::string> lines = hover(missing);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Run-time template 'test:no-such-template' does not exist.");
}

TEST_F(KnobLabelsTest, SevenCaptionsSitOnTheArcAtFortyTwoDegreeSteps)
{
    kep::CKnob* k = knob();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(hover(k), std::vector<std::string>{});
    kep::CKnobLabels* labels = k->getLabels();
    ASSERT_NE(labels, nullptr);
    layOut();
    ASSERT_EQ(labels->getLabelPositions().count(), 7);
    const auto [kx, ky] = centreOf(k);
    for (std::int32_t i = 0; i < 7; ++i) {
        kep::CCaption* label = labels->getLabelPositions()[i];
        ASSERT_NE(label, nullptr) << i;
        // Seven values leave six gaps, and 252 / 6 = 42 degrees. Label 0 sits at 216 (lower left),
        // label 3 at 216 - 126 = 90 (straight up) and label 6 at -36 (lower right).
        const double degrees = 216.0 - 42.0 * i; // counter-clockwise from the right, y up
        const double a = degrees * 3.14159265358979323846 / 180.0;
        const auto [x, y] = centreOf(label);
        EXPECT_NEAR(x, kx + 38.5 * std::cos(a), 1.0) << "label " << i;
        // The sine is subtracted because window y grows downwards: label 0 has sin 216 = -0.59,
        // which puts it about 22.6 px below the knob's centre.
        EXPECT_NEAR(y, ky - 38.5 * std::sin(a), 1.0) << "label " << i;
        EXPECT_GT(label->getArea()->totalRect().width, 0.0);
    }
    EXPECT_EQ(lowBytes(labels->getLabelPositions()[0]->getAttrString("title")), "-60");
    EXPECT_EQ(lowBytes(labels->getLabelPositions()[6]->getAttrString("title")), "12");

    // A single value has no gap to divide the arc by, so it takes the middle of the arc, 90
    // degrees: same x as the knob, 38.5 px higher.
    kep::CKnob* single = knob("single", "test:knob-labels-1");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(hover(single), std::vector<std::string>{});
    ASSERT_NE(single->getLabels(), nullptr);
    layOut();
    ASSERT_EQ(single->getLabels()->getLabelPositions().count(), 1);
    const auto [sx, sy] = centreOf(single);
    const auto [x, y] = centreOf(single->getLabels()->getLabelPositions()[0]);
    EXPECT_NEAR(x, sx, 1.0) << "one value: straight above";
    EXPECT_NEAR(y, sy - 38.5, 1.0);
}

TEST_F(KnobLabelsTest, GrowingAddsCaptionsAndShrinkingReleasesOnlyTheSurplus)
{
    kep::CKnob* k = knob("knob", "test:knob-labels-5");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(hover(k), std::vector<std::string>{});
    kep::CKnobLabels* labels = k->getLabels();
    ASSERT_NE(labels, nullptr);
    layOut();
    const std::vector<std::string> five{"0", "25", "50", "75", "100"};
    // Holds copies of name, title and rectangle, so the state before the rebuilds stays available
    // after captions have moved or been released.
    struct Placed {
        std::string name;
        std::string title;
        kep::CRectD rect;
    };
    const auto placed = [&] {
        std::vector<Placed> out;
        // Reads every entry without a null check, which holds here because this template does not
        // use small circles and so leaves no gaps in the positions.
        for (kep::CCaption* c : labels->getLabelPositions()) {
            out.push_back({lowBytes(c->getName()), lowBytes(c->getAttrString("title")), c->getArea()->totalRect()});
        }
        return out;
    };
    const std::vector<Placed> before = placed();
    ASSERT_EQ(before.size(), 5u);
    EXPECT_EQ(before[0].name, "label");
    EXPECT_EQ(before[4].name, "label#4");

    setTexts(labels, {"0", "25", "50", "75", "100", "125", "150"});
    // Seven children without a pump shows that the first five captions were reused; replaced ones
    // would still be waiting for release and be counted too.
    EXPECT_EQ(childrenNamed(labels, "label").size(), 7u);
    EXPECT_EQ(lowBytes(labels->getLabelPositions()[5]->getName()), "label#5");
    EXPECT_EQ(lowBytes(labels->getLabelPositions()[6]->getName()), "label#6");

    setTexts(labels, five);
    EXPECT_EQ(labels->getLabelPositions().count(), 5);
    EXPECT_EQ(childrenNamed(labels, "label").size(), 7u) << "the surplus waits for its release";
    // Release first and lay out afterwards, so the comparison below sees the five remaining
    // captions in their settled places.
    pump();
    layOut();
    EXPECT_EQ(childrenNamed(labels, "label"), (std::vector<std::string>{"label", "label#1", "label#2", "label#3", "label#4"}));
    const std::vector<Placed> after = placed();
    ASSERT_EQ(after.size(), 5u);
    // The captions did move in between: label#1 went from 216 - 63 = 153 degrees with five values
    // to 174 with seven, and back. The comparison is exact, so even a small drift from rebuilding
    // fails.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].title, before[i].title);
        EXPECT_EQ(after[i].rect.x, before[i].rect.x) << before[i].name;
        EXPECT_EQ(after[i].rect.y, before[i].rect.y) << before[i].name;
        EXPECT_EQ(after[i].rect.width, before[i].rect.width) << before[i].name;
    }
}

TEST_F(KnobLabelsTest, SmallCirclesLabelEveryThirdValueAndDrawNoBackground)
{
    kep::CKnob* plainKnob = knob("plain");
    kep::CKnob* smallKnob = knob("small", "test:knob-labels-small");
    ASSERT_NE(plainKnob, nullptr);
    ASSERT_NE(smallKnob, nullptr);
    EXPECT_EQ(hover(plainKnob), std::vector<std::string>{});
    EXPECT_EQ(hover(smallKnob), std::vector<std::string>{});
    kep::CKnobLabels* plain = plainKnob->getLabels();
    kep::CKnobLabels* small = smallKnob->getLabels();
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(small, nullptr);
    layOut();
    // The positions keep one entry per value, also for values without a caption; those entries are
    // null, so code that walks the list must check for it.
    ASSERT_EQ(small->getLabelPositions().count(), 7);
    std::vector<std::string> titled;
    for (kep::CCaption* c : small->getLabelPositions()) {
        titled.push_back(c != nullptr ? lowBytes(c->getAttrString("title")) : "-");
    }
    EXPECT_EQ(titled, (std::vector<std::string>{"0", "-", "-", "3", "-", "-", "6"}));
    // Indices 0, 3 and 6 get a caption. The other four have no child object at all, not merely a
    // hidden or empty one.
    EXPECT_EQ(childrenNamed(small, "label").size(), 3u);

    // Paints the labels alone over the whole 200 x 200 window and counts the pixels that differ
    // from the plain background. Captions are not part of either count: the small labels have
    // three of them and still expect 0.
    const auto paint = [&](kep::CKnobLabels* labels) {
        prepareFrame(labels);
        return changedPixels(paintSector(labels, 0, 0, 200, 200)->bitmap, kControlBackground).size();
    };
    EXPECT_EQ(paint(small), 0u);
    EXPECT_EQ(paint(plain), 200u) << "the 20 x 10 background";
}

} // namespace
} // namespace glent::test
