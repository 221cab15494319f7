// The UI scale selector: the percentage on its drop-down button, the stored scale and the windows
// that take it at once only while the root imposes no scale.

#include "UI/Controls/CSelectorScale.h"

#include "Audio/VST/ModuleDescription.h"
#include "Core/CAppData.h"
#include "Platform/MainLoop.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

// A renderer that notes each "update-window-scale" with the scale stored at that moment, and
// after mode 2 the window scale it took.
class SelectorScaleRenderer : public RecordingRenderer {
public:
    // The stored text is read before the base handler runs and the window scale after it, so one
    // log line shows both what the store held when the event came and what the window then made of
    // it. An event without "mode" is logged as -1.
    kep::CError* onUpdateWindowScale(kep::CAttrMap& args) override
    {
        const std::int32_t mode = args.getInt("mode", -1);
        std::string line = "mode " + std::to_string(mode) + " stored " +
                           lowBytes(kep::CAppData::loadString(kep::CAppData::localStore(), kep::CString("ui-scale"),
                                                              kep::CString("none")));
        kep::CError* err = RecordingRenderer::onUpdateWindowScale(args);
        // std::to_string gives six decimals, so 1.5 becomes "1.500000" and its first four
        // characters "1.50".
        if (mode == 2) {
            line += " scale " + std::to_string(getWindowScale()).substr(0, 4);
        }
        scaleCalls.push_back(line);
        return err;
    }
    std::vector<std::string> scaleCalls;
};

class SelectorScaleTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The renderer adds no attributes of its own, so the base class's description serves for
        // its tag too.
        static const kep::CreatorEntry creators[] = {
            {"test:scale-renderer", &kep::createObject<SelectorScaleRenderer>, &kep::CWindowRenderer::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        ASSERT_EQ(registerMissingCreators(kep::glentCoreCreators), nullptr);
        ASSERT_EQ(registerMissingCreators(kep::glentUICreators), nullptr);
        // These become "ui.ui-scale" and "ui.ui-scale2", the paths the selector is given, so they
        // must exist before a selector is built. The default of 1.0 is not written to the store:
        // stored() still gives "none" until a choice is made.
        for (const char* name : {"ui-scale", "ui-scale2"}) {
            const std::string attribute = std::string(name) == "ui-scale" ? "scale" : "scale2";
            ASSERT_NE(make(ui, name, {{"storage-type", "local"}, {"attribute", attribute}, {"def-value", "1.0"}},
                           "core:shared-attribute"),
                      nullptr);
        }
    }

    // 0.0 stands for a root that imposes no scale; the tests use 2.0 for one that does.
    void setVisualScale(double v) { ASSERT_EQ(root->setAttrDouble(kep::CString("VisualScale"), v, false), nullptr); }

    // A shown window of 100 x 50 points with a recording renderer.
    SelectorScaleRenderer* scaleWindow(const char* name)
    {
        const Attrs rootAttrs = {{"window-alignment", "center"}, {"is-root-view", "true"}, {"width", "100"},
                                 {"height", "50"}};
        // The tag is swapped before the build, so the view gets the recording renderer with an
        // otherwise ordinary node. The same attributes go to the view and to the renderer's root
        // view.
        NodeSpec renderer = windowRendererNode(rootAttrs, {});
        renderer.tag = "test:scale-renderer";
        kep::CObject* view = build(ui, {"test:view", name, rootAttrs, {renderer}});
        EXPECT_NE(view, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        // A failed build has already been reported above; the caller still gets null and has to
        // assert on it before use.
        return view != nullptr
                   ? dynamic_cast<SelectorScaleRenderer*>(view->findChild(kep::CString("window-renderer")))
                   : nullptr;
    }

    // The selector in window's root view, following the stored scale, with the product's list.
    kep::CSelectorScale* selector(kep::CWindowRenderer* window, const char* secondPath = "ui.ui-scale2")
    {
        // "scale" is bound to the first shared attribute, so a stored choice returns to the
        // selector by that route. The button path is relative to the selector and names the child
        // built here.
        auto* s = dynamic_cast<kep::CSelectorScale*>(
            build(window->getRootView(),
                  {"ui:selector-scale",
                   "sel",
                   {{"scale", "{*/ui.ui-scale scale}"},
                    {"shared-attribute", "ui.ui-scale"},
                    {"shared-attribute2", secondPath},
                    {"dropdown-button-path", ".button"}},
                   {{"ui:value-list-manual", "ui-scale-titles", {}, {}},
                    {"ui:button-base", "button", {{"width", "46"}, {"height", "24"}}, {}}}}));
        EXPECT_NE(s, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        if (s == nullptr) {
            return nullptr;
        }
        auto* titles = dynamic_cast<kep::CValueList*>(s->findChild(kep::CString("ui-scale-titles")));
        kep::CStringList values;
        // Each item is the shown text and the scale, split by ";". The order fixes the item
        // numbers the tests expect: 1.0 is item 2, 1.25 is item 4 and 1.5 is item 5.
        for (const char* item : {"80%;0.8", "90%;0.9", "100%;1.0", "110%;1.1", "125%;1.25", "150%;1.5", "175%;1.75"}) {
            values.add(kep::CString(item));
        }
        kep::CErrorPtr err(titles->setValues(values));
        EXPECT_EQ(err, nullptr);
        return s;
    }

    static kep::CObject* buttonOf(kep::CSelectorScale* s) { return s->findChild(kep::CString("button")); }
    static std::string title(kep::CSelectorScale* s) { return lowBytes(buttonOf(s)->getAttrString("title")); }
    // Sends the event of a choice in the list and returns the error lines, none meaning success.
    // The index is 5 whatever the text says, so "x;0,25" being stored as 0.2500 shows that the
    // text decides.
    static std::vector<std::string> choose(kep::CSelectorScale* s, const char* text)
    {
        kep::CAttrMap args;
        args.setInt("index", 5);
        args.setFromString("text", kep::CString(text));
        return takeLines(s->runEvent(kep::CString("select-scale"), args));
    }
    // Reads the store itself and not the shared attribute, whose default would hide that nothing
    // was written.
    static std::string stored()
    {
        return lowBytes(
            kep::CAppData::loadString(kep::CAppData::localStore(), kep::CString("ui-scale"), kep::CString("none")));
    }
    static void pumpAll()
    {
        // A posted call may post another, so this runs until the queue is empty and not just once.
        while (kep::platform::MainLoop::instance().hasPostedCalls()) {
            kep::platform::MainLoop::instance().pump();
        }
    }
};

TEST_F(SelectorScaleTest, TheButtonShowsThePercentageAndSelectsItsItem)
{
    struct Case {
        const char* scale;
        const char* title;
        std::int32_t item;
    };
    // 0.95 has no item: the selection stays where it was.
    const std::vector<Case> cases = {{"1.0", "100%", 2}, {"1.25", "125%", 4}, {"0.95", "95%", 4}, {"0.8", "80%", 0}};
    SelectorScaleRenderer* w = scaleWindow("w");
    ASSERT_NE(w, nullptr);
    kep::CSelectorScale* s = selector(w);
    ASSERT_NE(s, nullptr);
    // One selector takes the cases in order, so the 4 expected for 0.95 is what 1.25 left behind.
    // Reordering the rows changes the expected items.
    for (const Case& c : cases) {
        EXPECT_TRUE(set(s, "scale", c.scale).empty()) << c.scale;
        EXPECT_EQ(title(s), c.title) << c.scale;
        EXPECT_EQ(buttonOf(s)->getAttrInt("selected-item"), c.item) << c.scale;
    }
}

TEST_F(SelectorScaleTest, WithoutAHostScaleAChoiceIsStoredAndEveryOpenWindowTakesIt)
{
    setVisualScale(0.0);
    SelectorScaleRenderer* a = scaleWindow("a");
    SelectorScaleRenderer* b = scaleWindow("b");
    SelectorScaleRenderer* closing = scaleWindow("closing");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(closing, nullptr);
    kep::CSelectorScale* s = selector(a);
    ASSERT_NE(s, nullptr);
    // This renderer is closed but its pointer is read again below, before the loop is first
    // pumped.
    ASSERT_EQ(closing->runEvent(kep::CString("perform-close-window")), nullptr);

    EXPECT_TRUE(choose(s, "150%;1.5").empty());
    EXPECT_EQ(stored(), "1.5000");
    // Each window keeps its position under the old scale before the new one is stored.
    const std::vector<std::string> expected = {"mode 1 stored none", "mode 2 stored 1.5000 scale 1.50"};
    EXPECT_EQ(a->scaleCalls, expected);
    EXPECT_EQ(b->scaleCalls, expected);
    EXPECT_TRUE(closing->scaleCalls.empty());

    // The stored value comes back through the shared attribute.
    pumpAll();
    EXPECT_EQ(title(s), "150%");
    EXPECT_EQ(buttonOf(s)->getAttrInt("selected-item"), 5);
}

TEST_F(SelectorScaleTest, WithAHostScaleAChoiceIsOnlyStored)
{
    setVisualScale(2.0);
    SelectorScaleRenderer* w = scaleWindow("w");
    ASSERT_NE(w, nullptr);
    kep::CSelectorScale* s = selector(w);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(choose(s, "150%;1.5").empty());
    EXPECT_EQ(stored(), "1.5000");
    EXPECT_TRUE(w->scaleCalls.empty());
    // The window stays at the imposed 2.0 although 1.5000 is now in the store.
    EXPECT_EQ(w->getWindowScale(), 2.0);
}

TEST_F(SelectorScaleTest, TextsWithoutExactlyTwoPartsAndUnusableScalesAreIgnored)
{
    setVisualScale(0.0);
    SelectorScaleRenderer* w = scaleWindow("w");
    ASSERT_NE(w, nullptr);
    kep::CSelectorScale* s = selector(w);
    ASSERT_NE(s, nullptr);
    // The first three texts have the wrong number of parts, "abc" is no number, and the rest are
    // outside 0.25 to 4, with 1e400 too large for a double. The store is not reset between rows,
    // so one wrong write would fail the later rows too.
    for (const char* text : {"150%", "150%;1.5;x", "", "x;abc", "x;0", "x;0.0001", "x;-1.5", "x;4.5", "x;1e400"}) {
        EXPECT_TRUE(choose(s, text).empty()) << text;
        EXPECT_EQ(stored(), "none") << text;
    }
    EXPECT_TRUE(w->scaleCalls.empty());
    // The edges of the usable range are taken, with "," as the decimal separator too.
    EXPECT_TRUE(choose(s, "x;0,25").empty());
    EXPECT_EQ(stored(), "0.2500");
    EXPECT_TRUE(choose(s, "x;4").empty());
    EXPECT_EQ(stored(), "4.0000");
}

TEST_F(SelectorScaleTest, WithOneSharedAttributeMissingNothingIsStored)
{
    setVisualScale(0.0);
    SelectorScaleRenderer* w = scaleWindow("w");
    ASSERT_NE(w, nullptr);
    // The first path is still valid here, yet it must not be written alone: the choice needs both
    // attributes before it touches the store or a window.
    kep::CSelectorScale* s = selector(w, "ui.no-such-setting");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(choose(s, "150%;1.5").empty());
    EXPECT_EQ(stored(), "none");
    EXPECT_TRUE(w->scaleCalls.empty());
}

TEST_F(SelectorScaleTest, ScaleUsesrReappliesTheCurrentScaleUnlessItIsUnusable)
{
    setVisualScale(0.0);
    SelectorScaleRenderer* w = scaleWindow("w");
    ASSERT_NE(w, nullptr);
    kep::CSelectorScale* s = selector(w);
    ASSERT_NE(s, nullptr);
    // A hand-edited store: the windows must not shrink to nothing.
    EXPECT_TRUE(set(s, "scale", "0.0001").empty());
    // The attribute itself accepts 0.0001; the range is checked when the scale is applied.
    EXPECT_TRUE(set(s, "scale-usesr", "true").empty());
    EXPECT_EQ(stored(), "none");
    EXPECT_TRUE(w->scaleCalls.empty());

    EXPECT_TRUE(set(s, "scale", "1.25").empty());
    // Writing the attribute is what applies the scale, so "false" works as "true" would. The log's
    // "mode 1 stored none" shows that nothing had been stored before the windows were told.
    EXPECT_TRUE(set(s, "scale-usesr", "false").empty());
    EXPECT_EQ(stored(), "1.2500");
    EXPECT_EQ(w->scaleCalls, (std::vector<std::string>{"mode 1 stored none", "mode 2 stored 1.2500 scale 1.25"}));
}

TEST_F(SelectorScaleTest, TheWindowsReadTheStoredScaleOnlyWhenItIsUsable)
{
    struct Case {
        const char* text;
        double scale;
    };
    // Unusable text falls back to 1.0. "1.25x" is refused as a whole and not read up to the "x",
    // while both edges and a decimal comma are accepted. The expected scales are exact in binary,
    // so they can be compared with EXPECT_EQ.
    const std::vector<Case> cases = {{"1.5000", 1.5}, {"0.0001", 1.0}, {"0", 1.0}, {"4.5", 1.0},
                                     {"1.25x", 1.0},  {"0.25", 0.25},  {"4", 4.0}, {"1,75", 1.75}};
    for (const Case& c : cases) {
        kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString("ui-scale"), kep::CString(c.text), nullptr);
        EXPECT_EQ(kep::CWindowRenderer::readUIScale(), c.scale) << c.text;
    }
}

} // namespace
} // namespace glent::test
