// The window shared data: the modal state over the window list, counted cursor hiding with the
// system calls it makes, the hit test with an active popup, and the order in which a close request
// takes a window and the windows inside it.

#include "UI/CWindowSharedData.h"

#include "UI/CSectorMap.h"
#include "UI/CWindowRenderer.h"
#include "UI/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using glent::test::RecordingRenderer;
using glent::test::RecordingView;
using kep::CString;
using kep::platform::Point;

// Opens windows through the fixture and checks the state the shared data keeps about them: which
// are blocked, which is the main one, whether the cursor is hidden, what lies under the pointer
// and in what order windows close. The two helpers turn that state into plain vectors, so that one
// comparison covers a whole set of windows. The tests depend on order, since the latest modal
// window wins and the cursor count carries over from one call to the next.
class WindowSharedDataTest : public glent::test::WindowFixture {
protected:
    // Reads the flag from each root view and keeps the order of the arguments, so {1, 0, 0} for
    // {a, b, c} means that only a is blocked.
    std::vector<int> blocked(std::initializer_list<RecordingRenderer*> windows)
    {
        std::vector<int> out;
        for (RecordingRenderer* w : windows) {
            out.push_back(w->getRootView()->getAttrInt("is-blocked"));
        }
        return out;
    }
    std::vector<std::string> closeOrder(kep::CWindowRenderer* w)
    {
        kep::CStringList order;
        // EXPECT rather than ASSERT: a fatal gtest assertion needs a function returning void, and
        // this one returns the names.
        EXPECT_EQ(sharedData->getCloseOrder(w, order), nullptr);
        std::vector<std::string> out;
        for (int i = 0; i < order.count(); ++i) {
            out.push_back(glent::test::lowBytes(*order[i]));
        }
        return out;
    }
};

TEST_F(WindowSharedDataTest, AModalWindowBlocksEveryWindowOutsideIt)
{
    RecordingRenderer* a = openWindow(ui, "a", {}, {{"is-main-window", "true"}});
    RecordingRenderer* b = openWindow(ui, "dlg", {{"is-modal-window", "true"}});
    // The popup opens under the dialog's root view, not under ui. That nesting keeps it usable
    // while a, a sibling of the dialog, is blocked.
    RecordingRenderer* c = openWindow(b->getRootView(), "popup");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(blocked({a, b, c}), (std::vector<int>{1, 0, 0}));

    RecordingRenderer* d = openWindow(ui, "d", {{"is-modal-window", "true"}});
    RecordingRenderer* e = openWindow(d->getRootView(), "inner");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(blocked({a, b, c, d, e}), (std::vector<int>{1, 1, 1, 0, 0})) << "the latest modal window wins";

    // With d gone, inner goes too and the older modal window dlg takes over again: a stays
    // blocked, while dlg and its popup are released.
    d->getRootView()->destroy();
    EXPECT_EQ(blocked({a, b, c}), (std::vector<int>{1, 0, 0}));
    b->getRootView()->destroy();
    EXPECT_EQ(blocked({a}), (std::vector<int>{0})) << "no modal window left";
}

TEST_F(WindowSharedDataTest, AClosedMainWindowIsForgottenAndNothingElseHappens)
{
    RecordingRenderer* a = openWindow(ui, "a", {}, {{"is-main-window", "true"}});
    giveView(a, Point{0, 0}, false);
    ASSERT_EQ(sharedData->getMainWindow(), a);
    a->getRootView()->destroy();
    EXPECT_EQ(sharedData->getMainWindow(), nullptr);
    EXPECT_EQ(sharedData->getWindowList().count(), 0);
}

TEST_F(WindowSharedDataTest, TheCursorIsHiddenExactlyWhileTheCountIsPositive)
{
    // The count runs 1, 2, 1, 0 over these four calls. Only the steps from 0 to 1 and from 1 to 0
    // reach the system, hence one hide call and one show call in the backend.
    sharedData->showCursor(false);
    EXPECT_TRUE(backend.isCursorHidden());
    sharedData->showCursor(false);
    sharedData->showCursor(true);
    EXPECT_TRUE(backend.isCursorHidden());
    sharedData->showCursor(true);
    EXPECT_FALSE(backend.isCursorHidden());
    EXPECT_EQ(backend.hideCursorCalls(), 1);
    EXPECT_EQ(backend.showCursorCalls(), 1);

    // A show without a hide: one line, the count goes below zero, the cursor is left alone.
    const std::string before = appData->log.text();
    sharedData->showCursor(true);
    EXPECT_EQ(appData->log.text().substr(before.size()),
              "ERROR: Number of cursor hide/show calls mismatch // ui.window-shared-data\n");
    EXPECT_EQ(sharedData->getHIDInfo().hideCount, -1);
    // Going from -1 back to 0 is still not positive, so this hide makes no system call and both
    // call counts stay at 1.
    sharedData->showCursor(false);
    EXPECT_EQ(sharedData->getHIDInfo().hideCount, 0);
    EXPECT_EQ(backend.hideCursorCalls(), 1);
    EXPECT_EQ(backend.showCursorCalls(), 1);

    const std::string quiet = appData->log.text();
    sharedData->showCursorForced();
    EXPECT_EQ(appData->log.text(), quiet) << "nothing to force at 0";
    // Two hides bring the count to 2. The forced show drops it to 0 in one call and logs that the
    // cursor was hidden.
    sharedData->showCursor(false);
    sharedData->showCursor(false);
    sharedData->showCursorForced();
    EXPECT_FALSE(backend.isCursorHidden());
    EXPECT_EQ(sharedData->getHIDInfo().hideCount, 0);
    EXPECT_NE(appData->log.text().find("Cursor is hidden in showCursorForced() // ui.window-shared-data"),
              std::string::npos);
}

TEST_F(WindowSharedDataTest, APointerOverTheActivePopupAlwaysHitsInThePopup)
{
    RecordingRenderer* main = openWindow(ui, "main-window", {{"width", "400"}, {"height", "300"}},
                                         {{"is-main-window", "true"}});
    RecordingRenderer* popup = openWindow(ui, "popup",
                                          {{"is-popup-window", "true"}, {"width", "100"}, {"height", "80"},
                                           {"inner-border", "4"}});
    ASSERT_NE(popup, nullptr);
    for (RecordingRenderer* w : {main, popup}) {
        ASSERT_TRUE(glent::test::takeLines(w->getRootView()->updateLayout()).empty());
        // The sector map is built from the laid-out size, so the layout has to be updated first.
        const auto& r = w->getRootView()->getArea()->totalRect();
        w->getSectorMap()->build(w->getRootView(), r.width, r.height, 1);
    }
    giveView(main, Point{100, 100});
    giveView(popup, Point{150, 150});
    auto& hid = sharedData->getHIDInfo();

    struct Case {
        double x, y;
        kep::CView* expected;
    };
    const Case cases[] = {
        {160, 160, popup->getRootView()},  // inside the popup
        {151, 151, nullptr},               // on its inner border: no fall-back to the main window
        {120, 120, main->getRootView()},   // outside it
        {50, 50, nullptr},                 // outside both
    };
    for (const Case& c : cases) {
        hid.x = c.x;
        hid.y = c.y;
        EXPECT_EQ(sharedData->hitTest(main, false, false), c.expected) << c.x << ", " << c.y;
    }
    hid.x = 160;
    hid.y = 160;
    // Even with no window passed in, the active popup under the pointer is found.
    EXPECT_EQ(sharedData->hitTest(nullptr, false, false), popup->getRootView());
    // No modal window is open here, so the flag is set by hand; (120, 120) hit the main window
    // before.
    main->getRootView()->setAttrInt(CString("is-blocked"), 1, true);
    hid.x = 120;
    hid.y = 120;
    EXPECT_EQ(sharedData->hitTest(main, false, false), nullptr) << "a blocked window finds nothing";
}

TEST_F(WindowSharedDataTest, CloseRequestsTakeModalWindowsFirstThenTheLatest)
{
    RecordingRenderer* w = openWindow(ui, "w");
    openWindow(w->getRootView(), "p1", {{"is-modal-window", "true"}});
    openWindow(w->getRootView(), "p2");
    RecordingRenderer* other = openWindow(ui, "other");
    ASSERT_NE(other, nullptr);
    // Of w and its two inner windows, p1 is modal and goes first; p2 opened after w and so
    // precedes it. The unrelated window "other" is not in the list.
    EXPECT_EQ(closeOrder(w), (std::vector<std::string>{"ui.w.p1.window-renderer", "ui.w.p2.window-renderer",
                                                       "ui.w.window-renderer"}));

    RecordingRenderer* m = openWindow(ui, "m", {{"is-modal-window", "true"}});
    openWindow(m->getRootView(), "p1", {{"is-modal-window", "true"}});
    openWindow(m->getRootView(), "p2");
    // Here m is modal as well: the modal p1 and m come first, the later one leading, and the plain
    // p2 is last although it opened after both.
    EXPECT_EQ(closeOrder(m), (std::vector<std::string>{"ui.m.p1.window-renderer", "ui.m.window-renderer",
                                                       "ui.m.p2.window-renderer"}));

    EXPECT_EQ(w->runEvent(CString("close-window")), nullptr);
    // The result is checked only once the main loop has run, so the event handler may leave the
    // closing to it.
    kep::platform::MainLoop::instance().pump();
    EXPECT_EQ(ui->findChild(CString("w")), nullptr);
    EXPECT_NE(ui->findChild(CString("other")), nullptr);
}

} // namespace
