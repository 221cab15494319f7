// View window services: popups opened, closed and listed through the window opener, popup results
// forwarded and closing their window, error windows, pointer reads and warps through the renderer
// on the headless back-end, and window events of a view.

#include "Core/CConsole.h"
#include "Core/CResourceReader.h"
#include "Core/CTimerQueued.h"
#include "Core/LogCapture.h"
#include "UI/CHIDInfo.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CViewArea.h"
#include "UI/CWindowOpener.h"
#include "UI/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Drives one view through its popup, pointer and window events and checks what the window opener,
// the root view's popup list and the renderer then hold. The fixture builds window "ui.w" with the
// view "ui.w.v", which the tests start from, and toggles go through the view's "popup-toggle"
// event. Opened popups appear as children of the view, numbered popup-1, popup-2 and so on, so a
// test looks them up by name. The popup stub never closes itself, which lets a test choose when
// the old window goes and see what waits for it.
extern const kep::CResourceTableEntry glentTestObjectData[];

namespace {

using namespace kep;
using glent::test::Attrs;
using glent::test::lowBytes;
using glent::test::RecordingRenderer;

// A stand-in popup window: names itself in "window" and counts its close requests.
class PopupStub : public CObject {
public:
    // The base description comes first, then the event is bound by name; this binding is what lets
    // a "close-window" event reach the counter.
    static void describeClass(CObjectClassInfo& info)
    {
        CObject::describeClass(info);
        info.addEvent<&PopupStub::onCloseWindow>("close-window");
    }
    CError* init() override
    {
        if (CError* err = CObject::init()) {
            return err;
        }
        // Set only after the base init has succeeded. The value is the stub's full path, such as
        // "ui.w.v.popup-1", which the tests expect back from the view.
        return setAttribute(CString("window"), getFullName(), false);
    }
    // Only counts and reports success. The stub stays in the tree after a close request, so a test
    // that needs it gone has to call destroy() itself.
    CError* onCloseWindow()
    {
        ++closes;
        return nullptr;
    }
    int closes = 0;
};

// A view that records the popup results it receives.
class ResultView : public glent::test::RecordingView {
public:
    // Stores the arguments before calling the base handler, so a delivery is counted even when the
    // base call returns an error. In a forwarding loop, each pass through a view adds one entry.
    CError* onPopupResult(CAttrMap& args) override
    {
        results.push_back(args);
        return CView::onPopupResult(args);
    }
    std::vector<CAttrMap> results;
};

class ViewWindowServicesTest : public glent::test::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The result view is registered with the description of CView: it adds no events of its
        // own and only overrides a handler.
        static const CreatorEntry creators[] = {
            {"test:popup-stub", &createObject<PopupStub>, &PopupStub::describeClass},
            {"test:result-view", &createObject<ResultView>, &CView::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(CObjectClassInfo::registerCreators(creators), nullptr);
        CResourceReader::registerResources(glentTestObjectData);
        ASSERT_EQ(shared->loadXMLData(CString("UpdateTimers.xml"), true), nullptr);
        ASSERT_EQ(shared->loadXMLData(CString("PopupServices.xml"), true), nullptr);
        renderer = openWindow(ui, "w");
        ASSERT_NE(renderer, nullptr);
        // This window origin of (300, 200) is the base of the popup positions expected below.
        ASSERT_EQ(renderer->setAttrDouble(CString("actual-x"), 300.0, false), nullptr);
        ASSERT_EQ(renderer->setAttrDouble(CString("actual-y"), 200.0, false), nullptr);
        v = static_cast<ResultView*>(make(renderer->getRootView(), "v", {}, "test:result-view"));
        ASSERT_NE(v, nullptr);
        // The rectangle is left, top, width, height: the view spans x 40 to 240 and y 100 to 124,
        // and popups open from its lower left corner.
        ASSERT_EQ(v->handleViewAreaUpdate(CRectD{40, 100, 200, 24}, CRectD{40, 100, 200, 24}), nullptr);
    }
    void TearDown() override
    {
        // The base fixture is torn down first, so the resources are still registered while it
        // runs.
        WindowFixture::TearDown();
        CResourceReader::clearResources();
    }

    // Sends "popup-toggle" to the view with the tag and any extra arguments given as text, and
    // returns the event's error, null on success. An empty tag is passed on as it is.
    CError* toggle(const char* tag, Attrs extra = {})
    {
        CAttrMap args;
        args.setLiteral("popup-tag", CString(tag));
        for (const auto& [key, value] : extra) {
            args.setFromString(CString(key.c_str()), CString(value.c_str()));
        }
        return v->runEvent(CString("popup-toggle"), args);
    }
    // Gives null both when the view has no child of that name and when the child is not a
    // PopupStub, so it also serves to check that no popup was opened.
    PopupStub* popup(const char* name) const { return dynamic_cast<PopupStub*>(v->findChild(CString(name))); }

    RecordingRenderer* renderer = nullptr;
    ResultView* v = nullptr;
};

TEST_F(ViewWindowServicesTest, ToggleOpensThenClosesTheLocalPopup)
{
    ASSERT_EQ(toggle("test:local-popup"), nullptr);
    PopupStub* first = popup("popup-1");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(v->isPopupOpen());
    ASSERT_NE(v->getLocalPopupWindow(), nullptr);
    EXPECT_EQ(lowBytes(*v->getLocalPopupWindow()), "ui.w.v.popup-1");
    EXPECT_EQ(lowBytes(first->getAttrString("opener")), "ui.w.v");
    EXPECT_EQ(lowBytes(first->getAttrString("window-tag")), "test:local-popup");

    ASSERT_EQ(toggle("test:local-popup"), nullptr);
    // The stub is still alive here, so the checks below show that the view forgets its popup on
    // asking it to close, without waiting for the object to go.
    EXPECT_EQ(first->closes, 1);
    EXPECT_FALSE(v->isPopupOpen());
    EXPECT_EQ(v->getLocalPopupWindow(), nullptr);
    EXPECT_EQ(popup("popup-2"), nullptr) << "the second toggle only closes";
}

TEST_F(ViewWindowServicesTest, AlwaysCreateClosesAndOpensTheNextOnceTheOldOneHasGone)
{
    ASSERT_EQ(toggle("test:local-popup"), nullptr);
    PopupStub* first = popup("popup-1");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(toggle("test:local-popup", {{"is-popup-toggle-always-create", "true"}}), nullptr);
    EXPECT_EQ(first->closes, 1);
    // The new popup is queued, not created: its name is already fixed, and the request waits for
    // the path of the old one, which has not gone yet.
    ASSERT_EQ(opener->getQueueCount(), 1);
    EXPECT_EQ(lowBytes(opener->getRequest(0)->childName), "popup-2");
    EXPECT_EQ(lowBytes(opener->getRequest(0)->waitPath), "ui.w.v.popup-1");

    first->destroy();
    // The queue is run by hand in place of the timer; with popup-1 destroyed, the waiting request
    // can open popup-2.
    ASSERT_EQ(opener->onUpdateTimer(), nullptr);
    ASSERT_NE(popup("popup-2"), nullptr);
    EXPECT_EQ(lowBytes(*v->getLocalPopupWindow()), "ui.w.v.popup-2");
}

TEST_F(ViewWindowServicesTest, AnEmptyTagOnlyClosesAndListedPopupsAreKeptByTheTopRootView)
{
    ASSERT_EQ(toggle("test:local-popup"), nullptr);
    // The always-create flag has no effect without a tag: the open popup is asked to close and
    // nothing is queued.
    ASSERT_EQ(toggle("", {{"is-popup-toggle-always-create", "true"}}), nullptr);
    EXPECT_EQ(popup("popup-1")->closes, 1);
    EXPECT_EQ(opener->getQueueCount(), 0);
    EXPECT_EQ(popup("popup-2"), nullptr);

    // With the local popup gone, the next toggle opens a popup listed under its tag.
    popup("popup-1")->destroy();
    ASSERT_EQ(toggle("test:listed-popup"), nullptr);
    EXPECT_EQ(v->getLocalPopupWindow(), nullptr);
    const CString* listed = renderer->getRootView()->findPopupWindow(CString("test:listed-popup"));
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(lowBytes(*listed), "ui.w.v.popup-2");
    EXPECT_EQ(v->getTopLevelRootView(), renderer->getRootView());
}

TEST_F(ViewWindowServicesTest, AListedPopupWindowLeavesTheListWhenItGoes)
{
    // Opens a real window below the first one, so it has a root view of its own, yet its top-level
    // root view is still that of the outer window.
    RecordingRenderer* listed = openWindow(renderer->getRootView(), "pw", {{"window-tag", "test:x"}});
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->getRootView()->getTopLevelRootView(), renderer->getRootView());
    CAttrMap created;
    created.setLiteral("window-tag", CString("test:x"));
    created.setLiteral("window", listed->getFullName());
    // The event is sent by hand with the tag and path of the new window; this enters it in the top
    // root view's list, from which destroying it must remove it.
    ASSERT_EQ(v->runEvent(CString("popup-created"), created), nullptr);
    ASSERT_NE(renderer->getRootView()->findPopupWindow(CString("test:x")), nullptr);

    listed->getRootView()->destroy();
    EXPECT_EQ(renderer->getRootView()->findPopupWindow(CString("test:x")), nullptr);
}

TEST_F(ViewWindowServicesTest, PopupsOpenBelowTheViewInScreenPoints)
{
    CWindowScale* scale = v->getArea()->scale();
    scale->windowScale = 2.0;
    scale->pixelScale = 2.0;
    scale->pixelScaleInv = 0.5;
    // At scale 2 the view's left edge gives 300 + 40 / 2 = 320 and its bottom 200 + 124 / 2 = 262,
    // to which shift-y adds 2. Manual coordinates ignore the view and give 300 + 5 and 200 + 6.
    // The same-width case takes 200 / 2 + 10 = 110.
    struct Case {
        Attrs args;
        double x, y;
        const char* width;
    } cases[] = {
        {{{"shift-y", "2"}}, 320, 264, "compact"},
        {{{"is-manual-coords", "true"}, {"shift-x", "5"}, {"shift-y", "6"}}, 305, 206, "compact"},
        {{{"is-same-width", "true"}, {"width-modif", "10"}, {"do-showerror", "true"}}, 320, 262, "110"},
    };
    int n = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(toggle("test:listed-popup", c.args), nullptr);
        const std::string name = "popup-" + std::to_string(++n);
        PopupStub* p = popup(name.c_str());
        ASSERT_NE(p, nullptr) << name;
        EXPECT_DOUBLE_EQ(p->getAttrDouble("window-x"), c.x) << name;
        EXPECT_DOUBLE_EQ(p->getAttrDouble("window-y"), c.y) << name;
        // The width column picks the check: "compact" is compared as text, anything else is
        // checked as the number 110.
        if (std::string(c.width) == "compact") {
            EXPECT_EQ(lowBytes(p->getAttrString("popup-width")), "compact") << name;
        } else {
            EXPECT_DOUBLE_EQ(p->getAttrDouble("popup-width"), 110.0) << name;
        }
        // These arguments steer the toggle itself and must not end up as attributes of the popup,
        // unlike is-manual-coords, which is kept.
        for (const char* gone : {"do-showerror", "shift-x", "shift-y", "is-same-width", "width-modif"}) {
            EXPECT_EQ(p->attributes().get(CString(gone)), nullptr) << name << " keeps " << gone;
        }
        // The listed window is not a renderer: the next toggle opens another one.
    }
    EXPECT_EQ(popup("popup-2")->getAttrInt("is-manual-coords"), 1);

    // The modifier stands for the popup's two side borders, each rounded to whole pixels as the
    // layout rounds a border: -6 at 1.5 takes 10 pixels off the 200, not 9.
    scale->windowScale = 1.5;
    ASSERT_EQ(toggle("test:listed-popup", {{"is-same-width", "true"}, {"width-modif", "-6"}}), nullptr);
    ASSERT_NE(popup("popup-4"), nullptr);
    // Half the modifier is -3, which at 1.5 is -4.5 and rounds to -5 for each side, so 200 - 10 =
    // 190 pixels. The attribute holds points, hence the multiplication.
    EXPECT_DOUBLE_EQ(popup("popup-4")->getAttrDouble("popup-width") * 1.5, 190.0);
    scale->windowScale = scale->pixelScale = scale->pixelScaleInv = 1.0;
}

TEST_F(ViewWindowServicesTest, PopupResultsAreForwardedOnceAndLoopsAreCut)
{
    auto* target = static_cast<ResultView*>(make(renderer->getRootView(), "t", {}, "test:result-view"));
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(set(v, "popup-result-target", "ui.w.t").empty());

    CAttrMap result;
    result.setInt("value", 7);
    ASSERT_EQ(v->runEvent(CString("popup-result"), result), nullptr);
    ASSERT_EQ(target->results.size(), 1u);
    // The result was sent without a source; forwarding fills in the path of the view that passed
    // it on.
    EXPECT_EQ(lowBytes(target->results[0].getString("source")), "ui.w.v");
    EXPECT_EQ(target->results[0].getInt("value"), 7);

    {
        glent::test::LogCapture log;
        CAttrMap echo;
        // A result that names the view itself as its source has come back to it, so it is logged
        // and goes no further. The view still records it.
        echo.setLiteral("source", CString("ui.w.v"));
        ASSERT_EQ(v->runEvent(CString("popup-result"), echo), nullptr);
        EXPECT_EQ(log.text(), "Infinite loop caused by popup-result-target // ui.w.v\n");
    }
    EXPECT_EQ(target->results.size(), 1u) << "an echo is not forwarded";

    // Two views naming each other: the forwarding stops at the nesting limit.
    ASSERT_TRUE(set(target, "popup-result-target", "ui.w.v").empty());
    glent::test::LogCapture log;
    ASSERT_EQ(v->runEvent(CString("popup-result"), result), nullptr);
    // Before this event the views held 3 results: two in v, counting the echo, and one in the
    // target. The loop adds 17 deliveries over both views before it is cut.
    EXPECT_EQ(v->results.size() + target->results.size(), 3u + 17u);
    EXPECT_NE(log.text().find("Infinite loop caused by popup-result-target"), std::string::npos);
}

TEST_F(ViewWindowServicesTest, ErrorWindowsShowTheFirstLineWithoutALogFile)
{
    setLogPath(nullptr);
    ASSERT_TRUE(set(v, "win-error-message-tag", "test:listed-popup").empty());
    // A null error means there is nothing to show: the call returns false and opens no popup.
    EXPECT_FALSE(v->showErrors(nullptr, CString("Title"), true));
    EXPECT_EQ(popup("popup-1"), nullptr);

    // Each call wraps the previous error, so the chain has three entries. The window must show the
    // text of the innermost one, on a single line.
    CError* err = makeError(nullptr, CString("A/B"), 1, CString("x"), CString("first line"));
    err = makeError(err, CString("A/C"), 2, CString("y"));
    err = makeError(err, CString("A/D"), 3, CString("z"));
    EXPECT_TRUE(v->showErrors(err, CString("  Oops "), false));
    PopupStub* shown = popup("popup-1");
    ASSERT_NE(shown, nullptr);
    // The title is shown without its surrounding spaces.
    EXPECT_EQ(lowBytes(shown->getAttrString("title")), "Oops");
    EXPECT_EQ(shown->getAttrBool("is-copy-to-clipboard-hidden"), true);
    EXPECT_EQ(lowBytes(shown->getAttrString("owner-window")), "ui.w");
    const std::string message = lowBytes(shown->getAttrString("title-message"));
    EXPECT_NE(message.find("first line"), std::string::npos);
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

TEST_F(ViewWindowServicesTest, PointerReadsAndWarpsGoThroughTheOpenWindow)
{
    CPointD p;
    // Without a native window the read fails, x is set to -1 and the window origin is 0.
    EXPECT_FALSE(v->getMousePos(p, false, true));
    EXPECT_EQ(p.x, -1.0);
    EXPECT_EQ(v->getWindowOrigin().x, 0.0);

    giveView(renderer, platform::Point{500, 400});
    CHIDInfo* hid = v->getHIDInfo();
    ASSERT_NE(hid, nullptr);
    // The view is narrowed to 100, so the cases lie just around both edges: 0.005 outside still
    // counts as inside, 0.02 does not.
    struct Case {
        double x;
        bool inside;
    } cases[] = {{100.005, true}, {100.02, false}, {-0.005, true}, {-0.02, false}};
    ASSERT_EQ(v->handleViewAreaUpdate(CRectD{40, 100, 100, 24}, CRectD{40, 100, 100, 24}), nullptr);
    for (const Case& c : cases) {
        // The pointer is set in screen coordinates, window origin plus view offset plus the wanted
        // x; the read takes both off again, so y comes back as 110 - 100 = 10.
        hid->x = 500 + 40 + c.x;
        hid->y = 400 + 110;
        EXPECT_EQ(v->getMousePos(p, false, true), c.inside) << c.x;
        EXPECT_NEAR(p.x, c.x, 1e-9);
        EXPECT_NEAR(p.y, 10.0, 1e-9);
    }
    EXPECT_FALSE(v->getMousePos(p, false, false)) << "the pointer never moved over the window";
    EXPECT_EQ(v->getWindowOrigin().x, 500.0);

    v->moveMouseCursor(CPointD{3, 4});
    ASSERT_EQ(backend.warps().size(), 1u);
    // The point is relative to the view: 500 + 40 + 3 = 543 and 400 + 100 + 4 = 504.
    EXPECT_EQ(backend.warps()[0], (platform::Point{543, 504}));
}

TEST_F(ViewWindowServicesTest, WindowEventsReachTheRendererAndTheCursorIsCounted)
{
    ASSERT_EQ(v->runEvent(CString("minimize-window")), nullptr);
    v->showCursor(false);
    // Hiding raises the count and showing lowers it, so the two calls must be paired to get back
    // to 0.
    EXPECT_EQ(v->getHIDInfo()->hideCount, 1);
    v->showCursor(true);
    EXPECT_EQ(v->getHIDInfo()->hideCount, 0);

    // A root view made directly under the UI root has no renderer, so the window queries below
    // give null or 0 instead of failing.
    auto* free = static_cast<glent::test::RecordingView*>(make(ui, "floating", {{"is-root-view", "true"}}, "test:view"));
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->runEvent(CString("close-window")), nullptr) << "no renderer: nothing happens";
    EXPECT_EQ(free->getTopLevelRootView(), nullptr);
    EXPECT_EQ(free->getNativeWindow(), 0u);
    EXPECT_EQ(free->getNativeWindowRef(), nullptr);
}

TEST_F(ViewWindowServicesTest, TheNativeWindowIsTheRenderersCurrentView)
{
    // The pointer is taken before a native window exists and is read again after one is given and
    // after it is destroyed, without being fetched anew.
    const platform::ViewId* ref = v->getNativeWindowRef();
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(v->getNativeWindow(), 0u) << "not shown";
    const platform::ViewId view = giveView(renderer, platform::Point{10, 10});
    EXPECT_EQ(v->getNativeWindow(), view);
    EXPECT_EQ(*ref, view) << "the place follows the renderer";
    renderer->destroyNativeWindow(false);
    EXPECT_EQ(*ref, 0u);
}

} // namespace
