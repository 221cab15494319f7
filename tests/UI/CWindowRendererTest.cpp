// The window renderer: init and its three errors, the window's scale (visual scale, backing scale,
// retina mode from the main window), the popup protocol (deactivation, activation from inside,
// owner moves, "popup-changed"), closing (also when the opener fails), "close-app", the scale
// modes, position memory, the sector painter's rectangle subtraction, and the keyboard slot.

#include "UI/CWindowRenderer.h"

#include "Platform/Clock.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CWindowSharedData.h"
#include "UI/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using glent::test::Attrs;
using glent::test::RecordingRenderer;
using glent::test::RecordingView;
using kep::CString;
using kep::CUpdateTimer;
using kep::CWindowRenderer;
using kep::platform::Point;

// Windows opened here have no native view until a test gives them one with giveView, so scale,
// popup and position logic can be tested with or without it. Tests send events to a renderer with
// runEvent and read the outcome from the shared window data, the back-end and the counters of the
// recording views. Timer events are run by hand too, which makes the moment of each tick part of
// the test. Closing a popup releases its tree later, so such tests pump the main loop before they
// look for it.
class WindowRendererTest : public glent::test::WindowFixture {
protected:
    // Builds event arguments from text. The map starts empty, so at() is relied on to add a
    // missing name, and setFromString sets the value from its text form.
    kep::CAttrMap args(std::initializer_list<std::pair<const char*, const char*>> pairs)
    {
        kep::CAttrMap map;
        for (const auto& [k, v] : pairs) {
            map.at(CString(k)).setFromString(CString(v));
        }
        return map;
    }
    // The display's share of the scale alone; windowScale below also contains the visual scale.
    // With a visual scale of 1.5 on a display of 2 they are 2 and 3.
    static double displayScale(CWindowRenderer* w) { return w->getRootView()->getArea()->scale()->pixelScale; }
    static double windowScale(CWindowRenderer* w) { return w->getRootView()->getArea()->scale()->windowScale; }
};

TEST_F(WindowRendererTest, InitRegistersTheWindowAndNamesItInTheRootView)
{
    RecordingRenderer* main = openWindow(ui, "main-window", {}, {{"is-main-window", "true"}});
    ASSERT_NE(main, nullptr) << glent::test::errorLines(lastError.get())[0];
    // The renderer leaves its own full path in the root view's "window" attribute, which is how
    // the view's side can name its window.
    EXPECT_EQ(glent::test::lowBytes(main->getRootView()->getAttrString("window")), "ui.main-window.window-renderer");
    EXPECT_EQ(main->getRootView()->getWindowRenderer(), main);
    EXPECT_EQ(sharedData->getMainWindow(), main);
    ASSERT_EQ(sharedData->getWindowList().count(), 1);
    EXPECT_EQ(main->getSectorMap(), main->getRootView()->getSectorMap());
    EXPECT_EQ(main->getRootView()->getAttrInt("is-blocked"), 0);

    // Destroying the root view alone has to take the window out of the list and out of the main
    // window slot, or both would keep a pointer to a destroyed renderer.
    main->getRootView()->destroy();
    EXPECT_EQ(sharedData->getWindowList().count(), 0);
    EXPECT_EQ(sharedData->getMainWindow(), nullptr);
}

TEST_F(WindowRendererTest, InitChildsFindsTheTimersTheWindowNeeds)
{
    using glent::test::NodeSpec;
    RecordingRenderer* plain = openWindow(ui, "plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain->getRenderTimer(), nullptr);
    EXPECT_NE(plain->getUpdateActualPosTimer(), nullptr);
    EXPECT_EQ(plain->getDeactivateTimer(), nullptr);
    EXPECT_EQ(plain->getAutoClickTimer(), nullptr);
    // The two optional timers depend on the root view's attributes: the deactivate timer on being
    // a popup, the auto-click timer on a timeout being set.
    RecordingRenderer* popup = openWindow(ui, "popup", {{"is-popup-window", "true"}, {"auto-click-timeout", "0.5"}});
    ASSERT_NE(popup, nullptr);
    EXPECT_NE(popup->getDeactivateTimer(), nullptr);
    EXPECT_NE(popup->getAutoClickTimer(), nullptr);

    // A missing timer, and one of another class, fail the window.
    NodeSpec noRender = rendererNode();
    // This relies on rendererNode() listing the render timer first; a new order there would remove
    // another timer and change the expected message.
    noRender.children.erase(noRender.children.begin());
    NodeSpec wrongClass = rendererNode();
    // The name stays right and the class is wrong, so the lookup succeeds and the type check has
    // to refuse the object.
    wrongClass.children[1] = {"ui:update-timer", "update-actual-pos-timer", {}, {}};
    // The node is left as it is: it has no deactivate timer, which matters only because case c
    // makes the window a popup.
    NodeSpec noDeactivate = rendererNode();
    struct Case {
        const char* name;
        Attrs rootAttrs;
        NodeSpec renderer;
        const char* expected;
    } cases[] = {
        {"a", {}, noRender, "Unable to find object '.render-timer'"},
        {"b", {}, wrongClass, "Incompatible type of object '.update-actual-pos-timer'"},
        {"c", {{"is-popup-window", "true"}}, noDeactivate, "Unable to find object '.deactivate-timer'"},
    };
    for (const Case& c : cases) {
        Attrs attrs = c.rootAttrs;
        // build() is called directly here, without openWindow, so the root view attribute has to
        // be added by hand. Without it init would stop at the missing root view and never reach
        // the timers.
        attrs.insert(attrs.begin(), {"is-root-view", "true"});
        EXPECT_EQ(build(ui, {"test:view", c.name, attrs, {c.renderer}}), nullptr) << c.name;
        const std::vector<std::string> lines = glent::test::errorLines(lastError.get());
        ASSERT_FALSE(lines.empty()) << c.name;
        // A substring is enough, as the message carries the path of the renderer in front of the
        // dot.
        EXPECT_NE(lines[0].find(c.expected), std::string::npos) << lines[0];
    }
}

TEST_F(WindowRendererTest, InitRefusesAWindowWithoutRootViewSectorMapOrThread)
{
    // An object that has no root view above it stops init at the first check.
    kep::CObject* plain = add(ui, "plain");
    EXPECT_EQ(make(plain, "window-renderer", {}, "ui:window-renderer"), nullptr);
    EXPECT_EQ(glent::test::errorLines(lastError.get())[0], "Unable to find root view.");

    // This view has a root view above it but no sector map for the window, so init gets one step
    // further before it fails.
    RecordingView* inner = view(window, "inner");
    EXPECT_EQ(make(inner, "window-renderer", {}, "ui:window-renderer"), nullptr);
    EXPECT_EQ(glent::test::errorLines(lastError.get())[0], "Unable to find sector map.");

    // The parent is the fixture's ordinary window, so the foreign thread is what makes init fail:
    // no event bridge is found for it.
    std::thread other([&] { make(window, "window-renderer", {}, "ui:window-renderer"); });
    // The join comes before lastError is read, so the two threads don't touch it at the same time.
    other.join();
    ASSERT_NE(lastError, nullptr);
    EXPECT_EQ(glent::test::errorLines(lastError.get())[0], "Unable to locate a suitable event bridge.");
}

TEST_F(WindowRendererTest, TheScaleIsTheVisualScaleTimesTheDisplayScale)
{
    // Set before the window opens, so the first scale already contains it: 1.5 times a display
    // scale of 1.
    ASSERT_EQ(root->setAttrDouble(CString("VisualScale"), 1.5, false), nullptr);
    RecordingRenderer* w = openWindow(ui, "w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(displayScale(w), 1.0) << "no native view yet";
    EXPECT_EQ(windowScale(w), 1.5);

    const auto view = giveView(w, Point{10, 10});
    struct Case {
        double backing, display;
    };
    // A backing scale of 2 gives a window scale of 1.5 * 2 = 3. One of 0.01 counts as 1, which
    // keeps the window from shrinking to nothing and its inverse from growing huge.
    for (const Case& c : {Case{2.0, 2.0}, Case{0.01, 1.0}, Case{1.0, 1.0}}) {
        backend.changeBackingScale(view, c.backing);
        // The event makes the renderer take the display's scale over into the root view's area,
        // including the stored inverse checked below.
        EXPECT_EQ(w->runEvent(CString("update-pixel-size")), nullptr);
        EXPECT_EQ(displayScale(w), c.display) << c.backing;
        EXPECT_EQ(windowScale(w), 1.5 * c.display) << c.backing;
        EXPECT_EQ(w->getRootView()->getArea()->scale()->windowScaleInv, 1.0 / (1.5 * c.display));
    }

    // A visual scale of 0 follows the product's UI scale.
    kep::CAppData::saveString(kep::CAppData::localStore(), CString("ui-scale"), CString("1.25"), nullptr);
    ASSERT_EQ(root->setAttrDouble(CString("VisualScale"), 0.0, false), nullptr);
    // The loop ended with a backing scale of 1, so the window scale expected after this event is
    // the stored 1.25 itself.
    kep::CAttrMap mode2 = args({{"mode", "2"}});
    EXPECT_EQ(w->runEvent(CString("update-window-scale"), mode2), nullptr);
    EXPECT_EQ(windowScale(w), 1.25);
}

TEST_F(WindowRendererTest, RetinaModeCountsOnlyOnTheMainWindowAndReachesTheOthers)
{
    RecordingRenderer* main = openWindow(ui, "main-window", {}, {{"is-main-window", "true"}});
    RecordingRenderer* other = openWindow(ui, "other");
    ASSERT_NE(other, nullptr);
    // Setting the mode on another window is accepted without an error but has no effect on its
    // scale.
    EXPECT_TRUE(set(other, "is-retina-mode", "true").empty());
    EXPECT_EQ(displayScale(other), 1.0) << "the main window decides";
    // The one change on the main window is enough: the other window's scale follows without an
    // event of its own.
    EXPECT_TRUE(set(main, "is-retina-mode", "true").empty());
    EXPECT_EQ(displayScale(main), 2.0);
    EXPECT_EQ(displayScale(other), 2.0);
    EXPECT_EQ(windowScale(other), 2.0);
}

TEST_F(WindowRendererTest, ADeactivatedPopupClosesOnTheNextTickUnlessReactivated)
{
    RecordingRenderer* main = openWindow(ui, "main-window", {}, {{"is-main-window", "true"}});
    RecordingView* opener = view(main->getRootView(), "opener");
    RecordingRenderer* popup =
        openWindow(ui, "popup", {{"is-popup-window", "true"}, {"opener", "ui.main-window.opener"}});
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(sharedData->getActivePopup(), popup);
    EXPECT_EQ(glent::test::lowBytes(sharedData->getOpenerPath()), "ui.main-window.opener");
    // Opened below the popup's root view, which makes it count as inside the popup; the main
    // window is outside it.
    RecordingRenderer* inner = openWindow(popup->getRootView(), "inner");
    ASSERT_NE(inner, nullptr);

    EXPECT_EQ(main->runEvent(CString("deactivate-window")), nullptr);
    EXPECT_FALSE(popup->getAttrBool("popup-deactivated")) << "only the popup itself is flagged";
    // Losing the focus only sets a flag. The close itself is left to the deactivate timer, which
    // gives an activation inside the popup the time to cancel it.
    EXPECT_EQ(popup->runEvent(CString("deactivate-window")), nullptr);
    EXPECT_TRUE(popup->getAttrBool("popup-deactivated"));
    EXPECT_EQ(inner->runEvent(CString("activate-window")), nullptr);
    EXPECT_FALSE(popup->getAttrBool("popup-deactivated")) << "a window inside the popup cancels the close";
    // The flag was cleared before this tick, so it leaves the popup open and puts the timer to
    // sleep.
    EXPECT_EQ(popup->runEvent(CString("deactivate-timer")), nullptr);
    EXPECT_EQ(sharedData->getActivePopup(), popup);
    // With nothing to close the timer sleeps, until a deactivation wakes it.
    CUpdateTimer* deactivate = popup->getDeactivateTimer();
    ASSERT_NE(deactivate, nullptr);
    EXPECT_TRUE(deactivate->isAsleep());

    // The second round deactivates again, and this time the activation comes from outside the
    // popup, so the flag survives until the tick.
    EXPECT_EQ(popup->runEvent(CString("deactivate-window")), nullptr);
    EXPECT_FALSE(deactivate->isAsleep());
    EXPECT_EQ(main->runEvent(CString("activate-window")), nullptr);
    EXPECT_TRUE(popup->getAttrBool("popup-deactivated")) << "another window does not";
    EXPECT_EQ(popup->runEvent(CString("deactivate-timer")), nullptr);
    // The slot is cleared and the opener told within the tick itself, before the popup's tree
    // goes.
    EXPECT_EQ(sharedData->getActivePopup(), nullptr);
    EXPECT_EQ(opener->popupClosedCount, 1);
    // The tree is released from the main loop, not inside the timer event, so the popup still
    // exists while its own handler returns.
    kep::platform::MainLoop::instance().pump();
    EXPECT_EQ(ui->findChild(CString("popup")), nullptr) << "the popup's tree is released";
}

TEST_F(WindowRendererTest, AnOwnerMoveClosesPopupsAndTellsHelperOwners)
{
    RecordingRenderer* main = openWindow(ui, "main-window", {}, {{"is-main-window", "true"}});
    const auto mainView = giveView(main, Point{100, 100});
    RecordingView* opener = view(main->getRootView(), "opener");
    ASSERT_NE(opener, nullptr);
    RecordingRenderer* popup =
        openWindow(ui, "popup", {{"is-popup-window", "true"}, {"opener", "ui.main-window.opener"}});
    ASSERT_NE(popup, nullptr);
    // The timer the renderer makes beside a native window of its own.
    auto* position = static_cast<CUpdateTimer*>(make(popup, "popup-position-timer", {}, "ui:update-timer"));
    ASSERT_NE(position, nullptr);

    // The first tick has nothing to compare with and notes where the owner is; later ticks compare
    // against that place.
    EXPECT_EQ(popup->runEvent(CString("popup-position-timer")), nullptr);
    EXPECT_EQ(sharedData->getActivePopup(), popup) << "the first tick only looks";
    EXPECT_EQ(popup->runEvent(CString("popup-position-timer")), nullptr);
    EXPECT_EQ(sharedData->getActivePopup(), popup);
    // Between frames the timer sleeps, and looks again a quarter of a second later at the latest.
    EXPECT_TRUE(position->isAsleep());
    // The time is read after the tick, so a wake-up set at most 250,000,000 ns ahead of the tick
    // can't lie beyond now plus that amount.
    const std::uint64_t now = kep::platform::monotonicNanos();
    EXPECT_GT(position->getWakeAt(), now);
    EXPECT_LE(position->getWakeAt(), now + 250'000'000u);
    // One point to the right is enough to close the popup; there is no tolerance for small moves.
    backend.userMoveWindow(mainView, Point{101, 100});
    EXPECT_EQ(popup->runEvent(CString("popup-position-timer")), nullptr);
    EXPECT_EQ(sharedData->getActivePopup(), nullptr) << "any move closes";

    // A helper window below a view of the main window.
    RecordingRenderer* helper = openWindow(opener, "keyboard", {{"is-helper-window", "true"}});
    ASSERT_NE(helper, nullptr);
    // Earlier events are dropped, so the comparison below shows that the owner's move caused
    // exactly one event.
    main->events.clear();
    // As with the popup, the first tick takes the owner's place and the second one, after the
    // move, reacts to it.
    EXPECT_EQ(helper->runEvent(CString("popup-position-timer")), nullptr);
    backend.userMoveWindow(mainView, Point{150, 100});
    EXPECT_EQ(helper->runEvent(CString("popup-position-timer")), nullptr);
    // A helper differs from a popup here: the renderer of its owner receives focus-lost, and the
    // helper's tree is gone after the next pump.
    EXPECT_EQ(main->events, (std::vector<std::string_view>{"focus-lost"}));
    kep::platform::MainLoop::instance().pump();
    EXPECT_EQ(opener->findChild(CString("keyboard")), nullptr);
}

TEST_F(WindowRendererTest, PopupChangedRecordsOrClearsTheActivePopup)
{
    RecordingRenderer* main = openWindow(ui, "main-window", {}, {{"is-main-window", "true"}});
    RecordingView* opener = view(main->getRootView(), "opener");
    // Opened without the popup attribute, so nothing but the event below can put it in the active
    // popup slot.
    RecordingRenderer* popup = openWindow(ui, "popup");
    ASSERT_NE(popup, nullptr);
    // The opener is given relative to the renderer that gets the event: "^" leads to its root
    // view, the parent of the opener. What gets stored is the full path, so it can be resolved
    // from elsewhere.
    kep::CAttrMap set = args({{"opener", "^.opener"}, {"popup", "ui.popup"}});
    EXPECT_EQ(main->runEvent(CString("popup-changed"), set), nullptr);
    EXPECT_EQ(sharedData->getActivePopup(), popup);
    EXPECT_EQ(sharedData->getOpenerPath(), opener->getFullName());
    kep::CAttrMap empty = args({{"opener", ""}, {"popup", ""}});
    EXPECT_EQ(main->runEvent(CString("popup-changed"), empty), nullptr);
    EXPECT_EQ(sharedData->getActivePopup(), nullptr);
    EXPECT_TRUE(sharedData->getOpenerPath().isEmpty());
}

TEST_F(WindowRendererTest, APopupWhoseOpenerFailsIsStillTornDown)
{
    RecordingRenderer* main = openWindow(ui, "main-window", {}, {{"is-main-window", "true"}});
    RecordingView* opener = view(main->getRootView(), "opener");
    // The opener will answer the popup's closing with an error, which must not stop the steps
    // after it.
    opener->failPopupClosed = true;
    RecordingRenderer* popup =
        openWindow(ui, "popup", {{"is-popup-window", "true"}, {"opener", "ui.main-window.opener"}});
    ASSERT_NE(popup, nullptr);
    const auto view = giveView(popup, Point{10, 10});

    // The error is passed on to the caller and the teardown is completed all the same. If it
    // returned early, the popup would stay in the active slot with a native window on the screen.
    const std::vector<std::string> lines = glent::test::takeLines(popup->runEvent(CString("perform-close-window")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "popup-closed failed");
    EXPECT_EQ(sharedData->getActivePopup(), nullptr);
    EXPECT_FALSE(backend.window(view).has_value()) << "the native window is gone";
    EXPECT_EQ(popup->getContentView(), 0u);
    // The release of the tree was queued despite the error, so one pump is enough to remove it.
    kep::platform::MainLoop::instance().pump();
    EXPECT_EQ(ui->findChild(CString("popup")), nullptr);
}

TEST_F(WindowRendererTest, CloseAppClosesOnlyAStandAloneMainWindow)
{
    RecordingRenderer* main = openWindow(ui, "main-window", {}, {{"is-main-window", "true"}});
    auto* root = static_cast<RecordingView*>(main->getRootView());
    // The last argument marks the view as embedded in a host's window.
    giveView(main, Point{0, 0}, true);
    EXPECT_EQ(main->runEvent(CString("close-app")), nullptr);
    EXPECT_EQ(root->closeWindows, 0) << "the plug-in's embedded window stays";
    // The view stays the same and just its embedded mark is dropped, so the second close-app
    // differs from the first in nothing else.
    main->setContentView(main->getContentView(), false);
    EXPECT_EQ(main->runEvent(CString("close-app")), nullptr);
    EXPECT_EQ(root->closeWindows, 1);
}

TEST_F(WindowRendererTest, UpdateWindowScaleKnowsTwoModes)
{
    RecordingRenderer* w = openWindow(ui, "w");
    ASSERT_NE(w, nullptr);
    for (const char* mode : {"1", "2"}) {
        kep::CAttrMap a = args({{"mode", mode}});
        EXPECT_EQ(w->runEvent(CString("update-window-scale"), a), nullptr) << mode;
    }
    // Numbers on both sides of the valid range and a word that is no number end in the same error.
    for (const char* mode : {"0", "3", "two"}) {
        kep::CAttrMap a = args({{"mode", mode}});
        const auto lines = glent::test::takeLines(w->runEvent(CString("update-window-scale"), a));
        ASSERT_FALSE(lines.empty()) << mode;
        EXPECT_EQ(lines[0], "Invalid mode.") << mode;
    }
}

TEST_F(WindowRendererTest, AllThirtyFourEventsAreBound)
{
    RecordingRenderer* w = openWindow(ui, "w");
    ASSERT_NE(w, nullptr);
    int count = 0;
    // The handlers are counted by walking the table, so adding or removing an event changes the
    // total and has to be matched here.
    for (const auto& entry : *w->getEventHandlers()) {
        (void)entry;
        ++count;
    }
    EXPECT_EQ(count, 35) << "34 own events and release-child-bridged";
    // These events have to be harmless on a window without a native view and without arguments,
    // since a timer or a view may send them before the window is shown.
    for (const char* quiet : {"auto-click-timer", "content-ready", "focus-lost", "mouse-exit", "render-timer",
                              "reset-auto-click", "wrap-around-mouse-cursor", "constrain-window",
                              "update-window-origin", "update-actual-pos-timer", "popup-close", "minimize-window",
                              "update-viewable"}) {
        EXPECT_EQ(w->runEvent(CString(quiet)), nullptr) << quiet;
    }
}

TEST_F(WindowRendererTest, SubtractRectLeavesTheUncoveredParts)
{
    using kep::CIntRect;
    struct Case {
        CIntRect a, b;
        // The order of the parts is checked, not just their set: left and right strips in full
        // height, then the pieces above and below between them. Taking {3, 4, 2, 2} out of 10 x 10
        // gives areas of 30 + 50 + 8 + 8 = 96, which is 100 less the 4 removed, so no part
        // overlaps another.
        std::vector<CIntRect> parts;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {20, 0, 5, 5}, {{0, 0, 10, 10}}},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {{0, 0, 10, 10}}}, // touching edges do not overlap
        {{0, 0, 10, 10}, {0, 0, 10, 10}, {}},
        {{0, 0, 10, 10}, {3, 4, 2, 2}, {{0, 0, 3, 10}, {5, 0, 5, 10}, {3, 0, 2, 4}, {3, 6, 2, 4}}},
        {{0, 0, 10, 10}, {-5, -5, 10, 10}, {{5, 0, 5, 10}, {0, 5, 5, 5}}},
    };
    for (const Case& c : cases) {
        // One subtraction leaves at most four parts, when the second rectangle lies strictly
        // inside the first.
        kep::CArray<CIntRect, 4> out;
        CWindowRenderer::subtractRect(c.a, c.b, out);
        ASSERT_EQ(out.count(), static_cast<int>(c.parts.size()));
        for (int i = 0; i < out.count(); ++i) {
            EXPECT_EQ(out[i], c.parts[static_cast<std::size_t>(i)]) << i;
        }
    }
}

TEST_F(WindowRendererTest, TheKeyboardSlotNamesOneWindowAndForgetsADetachedOne)
{
    RecordingRenderer* a = openWindow(ui, "a");
    RecordingRenderer* b = openWindow(ui, "b");
    ASSERT_NE(b, nullptr);
    // Both windows need a native view, because the back-end's key view is compared with it.
    const auto viewA = giveView(a, Point{0, 0});
    const auto viewB = giveView(b, Point{300, 0});
    kep::CWindowSharedData::grabKeyboard(a);
    EXPECT_EQ(backend.keyView(), viewA);
    kep::CWindowSharedData::grabKeyboard(b);
    EXPECT_EQ(kep::CWindowSharedData::getKeyboardWindow(), b);
    EXPECT_EQ(backend.keyView(), viewB);
    // A release counts only from the window that holds the slot, so a late release from A can't
    // take the keyboard away from B.
    kep::CWindowSharedData::releaseKeyboard(a);
    EXPECT_EQ(kep::CWindowSharedData::getKeyboardWindow(), b) << "A no longer holds it";
    kep::CWindowSharedData::releaseKeyboard(b);
    EXPECT_EQ(kep::CWindowSharedData::getKeyboardWindow(), nullptr);
    EXPECT_EQ(backend.keyView(), 0u);

    // A helper window that holds the keyboard when its tree goes leaves an empty slot.
    RecordingRenderer* helper = openWindow(ui, "helper", {{"is-helper-window", "true"}});
    giveView(helper, Point{0, 300});
    kep::CWindowSharedData::grabKeyboard(helper);
    // The tree goes while the helper still holds the keyboard, with no release before it. The slot
    // has to be emptied on the way, or it would point to a destroyed window.
    helper->getRootView()->destroy();
    EXPECT_EQ(kep::CWindowSharedData::getKeyboardWindow(), nullptr);
}

// ---- position memory ------------------------------------------------------------------------------

class WindowPositionTest : public WindowRendererTest {
protected:
    // The fallback "none" can't be mistaken for a position, so a test can tell that nothing was
    // written.
    CString stored(const char* key)
    {
        return kep::CAppData::loadString(kep::CAppData::localStore(), CString(key), CString("none"));
    }
    void store(const char* key, const char* value)
    {
        kep::CAppData::saveString(kep::CAppData::localStore(), CString(key), CString(value), nullptr);
    }
};

TEST_F(WindowPositionTest, AWindowIsStoredOnlyAfterThePointerMovedOverIt)
{
    // This local hides the fixture's method of the same name, which is why the calls below go
    // through this->.
    const Attrs stored = {{"is-window-position-stored", "true"}, {"window-position-id", "plugin"}};
    RecordingRenderer* w = openWindow(ui, "w", stored);
    giveView(w, Point{-12, 340});
    w->storeWindowPosition();
    EXPECT_EQ(glent::test::lowBytes(this->stored("winpos-plugin")), "none");
    kep::CAttrMap move;
    // The event sets the mark that storeWindowPosition() asks for; the same call two lines above
    // wrote nothing. Negative coordinates are kept as they are.
    EXPECT_EQ(w->runEvent(CString("mouse-move"), move), nullptr);
    w->storeWindowPosition();
    EXPECT_EQ(glent::test::lowBytes(this->stored("winpos-plugin")), "-12 340");

    RecordingRenderer* off = openWindow(ui, "off", {{"window-position-id", "off"}});
    giveView(off, Point{5, 5});
    // The mark is set by hand, so the missing "is-window-position-stored" attribute is the one
    // thing left to prevent the write.
    off->setHadMouseMove(true);
    off->storeWindowPosition();
    EXPECT_EQ(glent::test::lowBytes(this->stored("winpos-off")), "none") << "switched off";
}

TEST_F(WindowPositionTest, OwnedWindowsKeepTheirOffsetAtAnyScale)
{
    RecordingRenderer* main = openWindow(ui, "main-window", {{"window-position-id", "plugin"}},
                                         {{"is-main-window", "true"}});
    const auto mainView = giveView(main, Point{100, 100});
    RecordingView* opener = view(main->getRootView(), "opener");
    // Opened below a view of the main window, which makes that window its owner. The key therefore
    // joins both ids, and the stored place is an offset from the owner.
    RecordingRenderer* settings = openWindow(
        opener, "settings",
        {{"is-window-position-stored", "true"}, {"is-window-position-storing-enabled", "true"},
         {"window-position-id", "settings"}, {"width", "50"}, {"height", "40"}});
    ASSERT_NE(settings, nullptr);
    giveView(settings, Point{160, 130});
    settings->setHadMouseMove(true);
    // With the owner at 100, 100 and this window at 160, 130, the offset at scale 1 is 60, 30.
    settings->storeWindowPosition();
    EXPECT_EQ(glent::test::lowBytes(stored("winpos-plugin-settings")), "60 30");

    // The owner moved and the visual scale doubled: the offset doubles in points.
    backend.userMoveWindow(mainView, Point{300, 200});
    ASSERT_EQ(root->setAttrDouble(CString("VisualScale"), 2.0, false), nullptr);
    EXPECT_EQ(main->updateScale(false), nullptr);
    EXPECT_EQ(settings->updateScale(false), nullptr);
    // The owner is at 300, 200 and the offset counts double, so x = 300 + 60 * 2 = 420 and y = 200
    // + 30 * 2 = 260.
    EXPECT_EQ(settings->getX(), 420);
    EXPECT_EQ(settings->getY(), 260);
}

TEST_F(WindowPositionTest, StoredValuesAreReadStrictlyAndClampedToTheScreen)
{
    // The visible frame starts 25 below the screen's top and ends at 25 + 1055 = 1080, so the
    // limits differ from the full screen at the top alone.
    backend.setScreens({kep::platform::Screen{{0, 0, 1920, 1080}, {0, 25, 1920, 1055}, 1.0}});
    RecordingRenderer* w = openWindow(ui, "w",
                                      {{"is-window-position-stored", "true"},
                                       {"is-window-position-storing-enabled", "true"},
                                       {"window-position-id", "prefs"},
                                       {"width", "200"},
                                       {"height", "100"}});
    ASSERT_NE(w, nullptr);
    // The layout gives the window its 200 x 100, which the limits on the right and at the bottom
    // depend on.
    ASSERT_TRUE(glent::test::takeLines(w->getRootView()->updateLayout()).empty());
    struct Case {
        const char* value;
        double x, y;
    };
    // The cases build on each other: an ignored value leaves the place of the case before it, so
    // they can't be reordered freely. "1900 1070" becomes 1920 - 200 = 1720 and 1080 - 100 = 980.
    // "-50 400" is dropped, not clamped, because its corner is on no screen, even though part of
    // the window would still be visible.
    const Case cases[] = {
        {"300 400", 300, 400},
        {"  310   410 ", 310, 410},  // extra blanks
        {"300", 310, 410},           // one number: ignored
        {"1 2 3", 310, 410},         // three: ignored
        {"1900 1070", 1720, 980},    // flush with the right and bottom edges
        {"5 10", 5, 25},             // below the top of the visible frame
        {"-50 400", 5, 25},          // on no screen: ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        store("winpos-prefs", c.value);
        // A malformed or unusable value is no error; the call succeeds and the window keeps its
        // place.
        EXPECT_EQ(w->restoreWindowPosition(), nullptr);
        EXPECT_EQ(w->getX(), c.x);
        EXPECT_EQ(w->getY(), c.y);
    }

    // Storing is switched on but no id is given, so there is no key to read from. Unlike a bad
    // stored value, this is reported as an error.
    RecordingRenderer* unnamed =
        openWindow(ui, "unnamed", {{"is-window-position-stored", "true"}, {"is-window-position-storing-enabled", "true"}});
    ASSERT_NE(unnamed, nullptr);
    const auto lines = glent::test::takeLines(unnamed->restoreWindowPosition());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Window position ID is empty.");
}

} // namespace
