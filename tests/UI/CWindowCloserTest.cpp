// The window closer: a close request finishes only when every listed view confirmed, at once or
// later; a denial, a failing view or a stray answer never closes anything. The window shared data
// lists a closing window's views in closing order.

#include "UI/CWindowCloser.h"

#include "UI/CWindowSharedData.h"
#include "UI/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using glent::test::lowBytes;
using kep::CAttrMap;
using kep::CString;

// A root view whose answer to "pre-close-window" the test chooses; every question is kept.
class AnsweringView : public glent::test::RecordingView {
public:
    // Confirm and Deny answer inside the question itself. Later returns without an answer, which
    // leaves the request open until the test sends one. Fail returns an error instead of an
    // answer.
    enum class Answer { Confirm, Later, Deny, Fail };

    kep::CError* onPreCloseWindow(CAttrMap& args) override
    {
        // Recorded before the answer is chosen, so a view that denies or fails still counts as
        // asked.
        asked.push_back(args);
        order().push_back(lowBytes(getFullName()));
        switch (answer) {
        case Answer::Confirm:
            // The base view's own handler gives the confirmation, so this case also tests what an
            // ordinary view does.
            return kep::CView::onPreCloseWindow(args);
        case Answer::Deny:
            return answerCloseRequest(args, false, false);
        case Answer::Fail:
            return kep::makeError(nullptr, CString("test"), 1, getFullName(), CString("cannot close"));
        case Answer::Later:
            break;
        }
        return nullptr;
    }
    // The views asked, in order, across all views.
    static std::vector<std::string>& order()
    {
        // One list for all views, because the order between views is what matters. It outlives a
        // test, so SetUp has to clear it.
        static std::vector<std::string> names;
        return names;
    }

    Answer answer = Answer::Confirm;
    std::vector<CAttrMap> asked;
};

// The renderer stand-in: counts "perform-close-window".
class CloseTarget : public kep::CObject {
public:
    static void describeClass(kep::CObjectClassInfo& info)
    {
        kep::CObject::describeClass(info);
        // The closer is given its target by full name and reaches it through this event, so any
        // object that handles the event can stand in for a renderer.
        info.addEvent<&CloseTarget::onPerformCloseWindow>("perform-close-window");
    }
    kep::CError* onPerformCloseWindow()
    {
        ++closed;
        return nullptr;
    }
    int closed = 0;
};

class WindowCloserTest : public glent::test::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        AnsweringView::order().clear();
        static const kep::CreatorEntry creators[] = {
            {"test:answering-view", &kep::createObject<AnsweringView>, &kep::CView::describeClass},
            {"test:close-target", &kep::createObject<CloseTarget>, &CloseTarget::describeClass},
            {"", nullptr, nullptr},
        };
        // The tags must be known before the add and make calls below can create objects from them.
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        target = static_cast<CloseTarget*>(add(ui, "target", "test:close-target"));
        a = static_cast<AnsweringView*>(make(ui, "a", {{"is-root-view", "true"}}, "test:answering-view"));
        b = static_cast<AnsweringView*>(make(ui, "b", {{"is-root-view", "true"}}, "test:answering-view"));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
    }

    // Lists the views in the order given, which is the order they are asked in. Nothing closes
    // until the test passes the returned id to queueClose, even when the list is empty.
    std::int32_t request(std::initializer_list<AnsweringView*> views)
    {
        const std::int32_t id = closer->newQueue(target->getFullName());
        for (AnsweringView* v : views) {
            closer->addWindow(id, v->getFullName());
        }
        return id;
    }
    // Sends the closer the event that a view would send for a late answer. The view is named by
    // its full name, such as "ui.b", the same form addWindow got.
    kep::CError* answer(const char* event, std::int32_t id, const char* window)
    {
        CAttrMap args;
        args.setInt("queue-id", id);
        args.setLiteral("window", CString(window));
        return closer->runEvent(CString(event), args);
    }

    CloseTarget* target = nullptr;
    AnsweringView* a = nullptr;
    AnsweringView* b = nullptr;
};

TEST_F(WindowCloserTest, ARequestWithoutViewsClosesAtOnce)
{
    const std::int32_t id = request({});
    // With no view listed no confirmation can ever arrive, so queueClose itself has to close the
    // target and drop the request.
    ASSERT_EQ(closer->queueClose(id), nullptr);
    EXPECT_EQ(target->closed, 1);
    EXPECT_EQ(closer->getQueue(id), nullptr);
}

TEST_F(WindowCloserTest, EachViewIsAskedWithTheRequestIdAndTheClosersName)
{
    // This request only takes an id and is never started, so the single close counted at the end
    // belongs to the second one.
    const std::int32_t first = request({});
    const std::int32_t id = request({a});
    EXPECT_EQ(id, first + 1);
    ASSERT_EQ(closer->queueClose(id), nullptr);
    ASSERT_EQ(a->asked.size(), 1u);
    // The default of -1 makes a missing argument fail the comparison.
    EXPECT_EQ(a->asked[0].getInt("queue-id", -1), id);
    // The question carries the closer's full name, so a view can address its answer without
    // knowing where the closer lives.
    EXPECT_EQ(lowBytes(a->asked[0].getString("window-closer")), "ui.window-shared-data.window-closer");
    EXPECT_EQ(target->closed, 1); // a plain view agrees at once
}

TEST_F(WindowCloserTest, TheTargetClosesOnTheLastConfirmationAndNeverAfterADenial)
{
    struct Case {
        const char* lateAnswer;
        int closed;
    };
    for (const Case& c : {Case{"confirm-close-window", 1}, Case{"deny-close-window", 0}}) {
        SCOPED_TRACE(c.lateAnswer);
        // Both rounds share one target, so the count from the first must not leak into the second.
        target->closed = 0;
        // View a confirms during queueClose and b stays silent, so one of two confirmations is in
        // and the request must stay open.
        b->answer = AnsweringView::Answer::Later;
        const std::int32_t id = request({a, b});
        ASSERT_EQ(closer->queueClose(id), nullptr);
        EXPECT_EQ(target->closed, 0);
        ASSERT_NE(closer->getQueue(id), nullptr);

        ASSERT_EQ(answer(c.lateAnswer, id, "ui.b"), nullptr);
        EXPECT_EQ(target->closed, c.closed);
        // Either answer ends the request: the confirmation after closing the target, the denial
        // without closing it.
        EXPECT_EQ(closer->getQueue(id), nullptr);
    }
}

TEST_F(WindowCloserTest, AnEarlyDenialEndsTheRequestAndALaterConfirmationChangesNothing)
{
    a->answer = AnsweringView::Answer::Deny;
    b->answer = AnsweringView::Answer::Later;
    const std::int32_t id = request({a, b});
    ASSERT_EQ(closer->queueClose(id), nullptr);
    EXPECT_EQ(closer->getQueue(id), nullptr);
    EXPECT_TRUE(b->asked.empty()); // the request ended with the denial
    // The id no longer names a request, so the late confirmation is ignored without an error.
    EXPECT_EQ(answer("confirm-close-window", id, "ui.b"), nullptr);
    EXPECT_EQ(target->closed, 0);
}

TEST_F(WindowCloserTest, StrayAnswersChangeNothing)
{
    b->answer = AnsweringView::Answer::Later;
    const std::int32_t id = request({a, b});
    ASSERT_EQ(closer->queueClose(id), nullptr);

    // Three kinds of stray answer: an id that was never given out, a listed request with a view it
    // does not hold, and the id 0 with a denial. None may count as b's answer.
    EXPECT_EQ(answer("confirm-close-window", id + 7, "ui.b"), nullptr);
    EXPECT_EQ(answer("confirm-close-window", id, "ui.unlisted"), nullptr);
    EXPECT_EQ(answer("deny-close-window", 0, "ui.b"), nullptr);
    EXPECT_EQ(target->closed, 0);
    ASSERT_NE(closer->getQueue(id), nullptr);

    // The real answer still closes the target, which shows that the stray ones neither used up b's
    // place nor ended the request.
    ASSERT_EQ(answer("confirm-close-window", id, "ui.b"), nullptr);
    EXPECT_EQ(target->closed, 1);
}

TEST_F(WindowCloserTest, AFailingViewCancelsSilentlyAndAMissingViewIsAnError)
{
    a->answer = AnsweringView::Answer::Fail;
    const std::int32_t failing = request({a, b});
    // The view's error is not passed on: queueClose returns null, the request is dropped, and b,
    // next in the list, is not asked.
    EXPECT_EQ(closer->queueClose(failing), nullptr);
    EXPECT_EQ(closer->getQueue(failing), nullptr);
    EXPECT_TRUE(b->asked.empty());

    const std::int32_t id = closer->newQueue(target->getFullName());
    closer->addWindow(id, CString("ui.gone"));
    // A path that leads to no object is treated differently from a failing view: the error comes
    // back with the path in it, and the request stays.
    const std::vector<std::string> lines = glent::test::takeLines(closer->queueClose(id));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("ui.gone"), std::string::npos);
    EXPECT_NE(closer->getQueue(id), nullptr);
    EXPECT_EQ(target->closed, 0);
}

TEST_F(WindowCloserTest, ClosingAWindowAsksItsPopupsModalFirstThenClosesIt)
{
    // W with a modal popup P1 and a popup P2 inside its root view, and an unrelated window.
    kep::CObject* w = build(ui, {"test:answering-view", "w", {{"is-root-view", "true"}},
                                 {rendererNode()}});
    ASSERT_NE(w, nullptr);
    // Both popups keep the default answer and confirm at once, so in the end only w's answer is
    // outstanding.
    ASSERT_NE(build(w, {"test:answering-view", "p1", {{"is-root-view", "true"}, {"is-modal-window", "true"}},
                        {rendererNode()}}),
              nullptr);
    ASSERT_NE(build(w, {"test:answering-view", "p2", {{"is-root-view", "true"}},
                        {rendererNode()}}),
              nullptr);
    auto* renderer = static_cast<kep::CWindowRenderer*>(w->findChild(CString("window-renderer")));
    // Holding back w's answer keeps the window in the tree, so the order of the questions can be
    // checked before anything closes.
    static_cast<AnsweringView*>(w)->answer = AnsweringView::Answer::Later;

    ASSERT_EQ(sharedData->requestCloseWindow(renderer), nullptr);
    // The popups come before the window that contains them, and the modal one comes first among
    // them.
    EXPECT_EQ(AnsweringView::order(), (std::vector<std::string>{"ui.w.p1", "ui.w.p2", "ui.w"}));
    EXPECT_NE(ui->findChild(CString("w")), nullptr);

    // The shared data made the request itself, so the test learns its id from the question w
    // received.
    const std::int32_t id = static_cast<AnsweringView*>(w)->asked[0].getInt("queue-id", 0);
    ASSERT_EQ(answer("confirm-close-window", id, "ui.w"), nullptr);
    // Checked before the pump: the renderer is a child of w and goes away with it, so the pointer
    // must not be used afterwards.
    EXPECT_FALSE(renderer->isShown());
    kep::platform::MainLoop::instance().pump(); // the root view goes through the bridge
    EXPECT_EQ(ui->findChild(CString("w")), nullptr);
}

} // namespace
