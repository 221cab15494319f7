// Keyboard focus, the hover chain with its enter and exit events, and the hint in the window's
// status line, driven by pointer moves over a window and by the shared data's calls.

#include "UI/CWindowSharedData.h"

#include "UI/InputTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using glent::test::InputView;
using glent::test::RecordingRenderer;
using kep::CString;
using Texts = std::vector<std::string>;

const Texts kHoverEvents = {"mouse-enter", "mouse-exit", "mouse-top-exit", "mouse-exit-top", "mouse-enter-top"};

class FocusHoverTest : public glent::test::InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        // The pointer rests off the window, which shows first at the screen's origin (where the
        // pointer's first pixel is the window's).
        sharedData->getHIDInfo().x = -10.0;
        sharedData->getHIDInfo().y = -10.0;
        // Window "r" at (100, 100): parent p at (10, 10) 200 x 100 holding a at (0, 0) and b at
        // (100, 0), both 50 x 50, and a disabled d at (0, 60); the status line c.window-status.
        win = inputWindow("r", 100, 100, 400, 300, {{"window-status-path", "c.window-status"}});
        ASSERT_NE(win, nullptr);
        kep::CView* root = win->getRootView();
        p = at(root, "p", 10, 10, 200, 100, {{"hint", "Parent"}});
        a = at(p, "a", 0, 0, 50, 50, {{"hint", "Alpha"}, {"is-focusable", "true"}});
        b = at(p, "b", 100, 0, 50, 50, {{"is-focusable", "true"}});
        d = at(p, "d", 0, 60, 50, 30, {{"is-disabled", "true"}, {"is-focusable", "true"}});
        notFocusable = at(root, "n", 300, 10, 50, 50);
        kep::CObject* c = at(root, "c", 0, 280, 400, 20);
        ASSERT_NE(c, nullptr);
        status = at(c, "window-status", 0, 0, 400, 20);
        ASSERT_NE(status, nullptr);
        relayout(win);
        log.clear();
    }

    std::string title() const { return glent::test::lowBytes(status->getAttrString("title")); }

    RecordingRenderer* win = nullptr;
    InputView* p = nullptr;
    InputView* a = nullptr;
    InputView* b = nullptr;
    InputView* d = nullptr;
    InputView* notFocusable = nullptr;
    InputView* status = nullptr;
};

TEST_F(FocusHoverTest, FocusMovesWithBlurAndFocusAndTakesTheKeyboard)
{
    ASSERT_EQ(sharedData->setKeyFocusView(a, true), nullptr);
    EXPECT_EQ(log.texts(), (Texts{"a:focus"}));
    EXPECT_EQ(log.events.back().args.getInt("is-tab"), 1);
    EXPECT_EQ(kep::CWindowSharedData::getKeyboardWindow(), win);
    EXPECT_EQ(backend.keyView(), nativeView(win));

    log.clear();
    ASSERT_EQ(sharedData->setKeyFocusView(a, false), nullptr);
    EXPECT_TRUE(log.texts().empty()) << "the focused view again: nothing";

    ASSERT_EQ(sharedData->setKeyFocusView(b, false), nullptr);
    EXPECT_EQ(log.texts(), (Texts{"a:blur", "b:focus"}));
    EXPECT_EQ(log.events.back().args.getInt("is-tab"), 0);

    // Not focusable: the old view loses the focus, the window path follows the new view.
    log.clear();
    ASSERT_EQ(sharedData->setKeyFocusView(notFocusable, false), nullptr);
    EXPECT_EQ(log.texts(), (Texts{"b:blur"}));
    EXPECT_TRUE(sharedData->getKeyFocusViewPath().isEmpty());
    EXPECT_EQ(sharedData->getKeyFocusWindowPath(), win->getFullName());

    // A disabled view does not get the focus; a disabled old view loses it without "blur".
    log.clear();
    ASSERT_EQ(sharedData->setKeyFocusView(d, false), nullptr);
    EXPECT_TRUE(log.texts().empty());
    EXPECT_TRUE(sharedData->getKeyFocusViewPath().isEmpty());
    ASSERT_EQ(sharedData->setKeyFocusView(a, false), nullptr);
    ASSERT_TRUE(glent::test::takeLines(p->setAttribute(CString("is-disabled"), CString("true"), true)).empty());
    log.clear();
    ASSERT_EQ(sharedData->setKeyFocusView(nullptr, false), nullptr);
    EXPECT_TRUE(log.texts({"blur", "focus"}).empty()) << "a's parent is disabled";
    EXPECT_EQ(sharedData->getKeyFocusView(), nullptr);
}

TEST_F(FocusHoverTest, AClosedFocusWindowGetsNoBlurAndLeavesTheKeyboardAlone)
{
    RecordingRenderer* other = inputWindow("o", 600, 100, 100, 100);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(sharedData->setKeyFocusView(a, false), nullptr);
    // The focus window leaves the list while its view lives on; another window holds the keyboard.
    ASSERT_EQ(sharedData->unregisterWindow(win), nullptr);
    kep::CWindowSharedData::grabKeyboard(other);
    log.clear();
    ASSERT_EQ(sharedData->setKeyFocusView(nullptr, false), nullptr);
    EXPECT_TRUE(log.texts().empty());
    EXPECT_EQ(kep::CWindowSharedData::getKeyboardWindow(), other);
    EXPECT_TRUE(sharedData->getKeyFocusViewPath().isEmpty());
    ASSERT_EQ(sharedData->registerWindow(win), nullptr);
}

TEST_F(FocusHoverTest, AShownPopupTakesTheKeyboardFocus)
{
    ASSERT_EQ(sharedData->setKeyFocusView(a, false), nullptr);
    log.clear();
    RecordingRenderer* plain = inputWindow("plain", 600, 100, 100, 100);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(sharedData->getKeyFocusView(), a) << "an ordinary window leaves the focus alone";
    RecordingRenderer* popup = inputWindow("pop", 600, 300, 100, 100, {{"is-popup-window", "true"}});
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isShown());
    EXPECT_EQ(sharedData->getKeyFocusView(), nullptr);
    EXPECT_EQ(log.texts({"blur", "focus"}), (Texts{"a:blur"}));
}

TEST_F(FocusHoverTest, TheHoverChainFollowsThePointer)
{
    struct Step {
        double x, y; // screen
        Texts events;
    };
    const Step steps[] = {
        {115, 115, {"a:mouse-enter", "p:mouse-enter", "r:mouse-enter", "p:mouse-top-exit", "r:mouse-top-exit",
                    "a:mouse-enter-top"}},
        {115, 120, {}}, // the same top view
        // To the sibling b.
        {215, 115, {"a:mouse-exit", "b:mouse-enter", "p:mouse-top-exit", "r:mouse-top-exit", "a:mouse-exit-top",
                    "b:mouse-enter-top"}},
        // To the parent p.
        {180, 115, {"b:mouse-exit", "r:mouse-top-exit", "b:mouse-exit-top", "p:mouse-enter-top"}},
        // Onto the disabled d: part of the chain, no "mouse-enter".
        {115, 175, {"p:mouse-top-exit", "r:mouse-top-exit", "p:mouse-exit-top", "d:mouse-enter-top"}},
        // Out of the window: every view of the chain exits.
        {50, 50, {"d:mouse-exit", "p:mouse-exit", "r:mouse-exit", "d:mouse-exit-top"}},
    };
    for (const Step& s : steps) {
        log.clear();
        moveTo(win, s.x, s.y);
        EXPECT_EQ(log.texts(kHoverEvents), s.events) << s.x << ", " << s.y;
    }
    EXPECT_EQ(sharedData->getHoverChain().count(), 0);
    EXPECT_TRUE(errorsOf(win).empty());
}

TEST_F(FocusHoverTest, TheHintOfTheViewUnderThePointerGoesToTheStatusLine)
{
    moveTo(win, 115, 115);
    EXPECT_EQ(title(), "Alpha");
    moveTo(win, 215, 115);
    EXPECT_EQ(title(), "Parent") << "b has no hint of its own";
    moveTo(win, 360, 200);
    EXPECT_EQ(title(), "") << "no hint under the pointer";

    // The status object is missing: an error, the hover paths already changed.
    ASSERT_TRUE(glent::test::takeLines(win->getRootView()->setAttribute(CString("window-status-path"),
                                                                        CString("c.gone"), true))
                    .empty());
    const auto lines = glent::test::takeLines(sharedData->setHoverView(a, nullptr));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Unable to find window status object.");
    EXPECT_EQ(sharedData->getHoverViewPath(), a->getFullName());
}

TEST_F(FocusHoverTest, AFailingHandlerDoesNotEndHoverTracking)
{
    log.failView = "a";
    log.failEvent = "mouse-enter";
    EXPECT_FALSE(glent::test::takeLines(sharedData->updateTopHover(a)).empty());
    log.failView.clear();
    log.clear();
    ASSERT_EQ(sharedData->updateTopHover(b), nullptr);
    EXPECT_EQ(log.texts({"mouse-enter", "mouse-enter-top"}), (Texts{"b:mouse-enter", "b:mouse-enter-top"}));
}

TEST_F(FocusHoverTest, ARequestFromAHandlerIsServedAfterTheUpdate)
{
    log.hook = [this](const glent::test::InputEvent& e) {
        if (e.view == "a" && e.name == "mouse-enter-top") {
            // Two requests while busy: the last one is served.
            freeError(sharedData->updateTopHover(p));
            freeError(sharedData->updateTopHover(b));
        }
    };
    ASSERT_EQ(sharedData->updateTopHover(a), nullptr);
    EXPECT_EQ(log.texts({"mouse-enter-top", "mouse-exit-top"}),
              (Texts{"a:mouse-enter-top", "a:mouse-exit-top", "b:mouse-enter-top"}));
    ASSERT_GT(sharedData->getHoverChain().count(), 0);
    EXPECT_EQ(*sharedData->getHoverChain()[0], b->getFullName());
}

} // namespace
