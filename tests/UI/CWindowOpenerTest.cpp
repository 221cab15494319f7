// The window opener: requests that open at once, wait for a replaced window to go, merge, time
// out, lose their owner or fail to create; the timer child that serves waiting requests; and the
// events the owner view and its window renderer get.

#include "UI/CWindowOpener.h"

#include "Core/CResourceReader.h"
#include "Core/CTimerQueued.h"
#include "Platform/Clock.h"
#include "Platform/MainLoop.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Declared outside the unnamed namespace, because a declaration inside it would have internal
// linkage and would not name the table defined in another source file.
extern const kep::CResourceTableEntry glentTestObjectData[];

namespace {

using glent::test::lowBytes;
using kep::CAttrMap;
using kep::CString;

// A view that records "popup-created" and the popups it is asked to toggle.
class OwnerView : public glent::test::RecordingView {
public:
    // Keeps the arguments so that a test can check both how often the owner was told and what it
    // was told.
    kep::CError* onPopupCreated(CAttrMap& args) override
    {
        created.push_back(args);
        return nullptr;
    }
    // Only records the request and opens nothing, so the error window asked for in the last test
    // is never created.
    kep::CError* onPopupToggle(CAttrMap& args) override
    {
        toggled.push_back(args);
        return nullptr;
    }
    std::vector<CAttrMap> created;
    std::vector<CAttrMap> toggled;
};

// Stands in for the owner's window renderer: records "popup-changed".
class PopupProbe : public kep::CObject {
public:
    static void describeClass(kep::CObjectClassInfo& info)
    {
        kep::CObject::describeClass(info);
        // The event is sent by name to whatever object the owner's window names, so this probe
        // receives it without being a renderer.
        info.addEvent<&PopupProbe::onPopupChanged>("popup-changed");
    }
    kep::CError* onPopupChanged(CAttrMap& args)
    {
        changed.push_back(args);
        return nullptr;
    }
    std::vector<CAttrMap> changed;
};

class WindowOpenerTest : public glent::test::WindowFixture {
protected:
    void SetUp() override
    {
        clock = std::make_unique<kep::platform::FakeClock>();
        previousStart = kep::platform::moduleStartNanos();
        // Module time starts at the fake clock's present, so times count from zero: a request
        // queued after advance(3.0) has queuedAt 3.0.
        kep::platform::setModuleStartNanos(clock->now());
        WindowFixture::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"test:owner-view", &kep::createObject<OwnerView>, &kep::CView::describeClass},
            {"test:popup-probe", &kep::createObject<PopupProbe>, &PopupProbe::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        // The resource table has to be registered before the two loads below ask for files by
        // name.
        kep::CResourceReader::registerResources(glentTestObjectData);
        ASSERT_EQ(shared->loadXMLData(CString("UpdateTimers.xml"), true), nullptr);
        ASSERT_EQ(shared->loadXMLData(CString("WindowOpener.xml"), true), nullptr);
        probe = static_cast<PopupProbe*>(add(ui, "renderer-probe", "test:popup-probe"));
        // Points the main window at the probe, which makes it the receiver of "popup-changed" for
        // popups opened by views inside that window.
        ASSERT_TRUE(set(window, "window", "ui.renderer-probe").empty());
        owner = static_cast<OwnerView*>(make(window, "owner", {}, "test:owner-view"));
        ASSERT_NE(owner, nullptr);
        // Objects standing for windows that are still closing.
        add(ui, "closing-a");
        add(ui, "closing-b");
    }
    void TearDown() override
    {
        // The tree goes first, while the clock and the resources it was built with still exist.
        // The saved module start is then put back, so later tests do not inherit the fake time.
        WindowFixture::TearDown();
        kep::CResourceReader::clearResources();
        kep::platform::setModuleStartNanos(previousStart);
        clock.reset();
    }

    // Queues a request for the owner view. An empty waitPath means there is nothing to wait for;
    // otherwise the window opens only once the object at that path has gone. The "note" attribute
    // shows whether the attributes reach the new window.
    kep::CError* queue(const char* tag, const char* name, const char* waitPath, bool showError = false)
    {
        CAttrMap attributes;
        attributes.setLiteral("note", CString(name));
        return opener->queueOpen(owner->getFullName(), CString(tag), CString(name), attributes, CString(waitPath),
                                 showError);
    }
    // Looks only at the owner's direct children, which is where an opened window is placed.
    bool opened(const char* name) const { return owner->findChild(CString(name)) != nullptr; }
    // The clock counts nanoseconds, so 0.25 s becomes 250,000,000.
    void advance(double seconds) { clock->advance(static_cast<std::uint64_t>(seconds * 1e9)); }

    std::unique_ptr<kep::platform::FakeClock> clock;
    std::uint64_t previousStart = 0;
    PopupProbe* probe = nullptr;
    OwnerView* owner = nullptr;
};

TEST_F(WindowOpenerTest, AWindowWithoutWaitOpensAtOnceAndTellsItsOwner)
{
    ASSERT_EQ(queue("test:window", "win", ""), nullptr);

    ASSERT_TRUE(opened("win"));
    EXPECT_EQ(lowBytes(owner->findChild(CString("win"))->getAttrString("note")), "win");
    EXPECT_EQ(opener->getQueueCount(), 0);
    // The timer exists only while a request waits, and this one never did.
    EXPECT_EQ(opener->getTimer(), nullptr);
    EXPECT_TRUE(probe->changed.empty()); // not a popup window
    ASSERT_EQ(owner->created.size(), 1u);
    const CAttrMap& args = owner->created[0];
    EXPECT_EQ(args.getInt("is-local-popup", -1), 0);
    // The "window" argument is not the new child's own path, which would be "ui.main.owner.win".
    EXPECT_EQ(lowBytes(args.getString("window")), "ui.main.owner.renderer-of-window");
    EXPECT_EQ(lowBytes(args.getString("window-tag")), "test:window");
}

TEST_F(WindowOpenerTest, APopupWindowTellsTheOwnersRendererAndCountsAsLocal)
{
    ASSERT_EQ(queue("test:popup", "pop", ""), nullptr);

    // A popup is announced twice: to the renderer, with the paths of opener and popup, and to the
    // owner, with the local flag set to 1.
    ASSERT_EQ(probe->changed.size(), 1u);
    EXPECT_EQ(lowBytes(probe->changed[0].getString("opener")), "ui.main.owner");
    EXPECT_EQ(lowBytes(probe->changed[0].getString("popup")), "ui.main.owner.pop");
    ASSERT_EQ(owner->created.size(), 1u);
    EXPECT_EQ(owner->created[0].getInt("is-local-popup", -1), 1);
}

TEST_F(WindowOpenerTest, AReopenedPopupWaitsForThePreviousOneAndOpensWhenItHasGone)
{
    ASSERT_EQ(queue("test:popup", "pop-2", "ui.closing-a"), nullptr);
    EXPECT_FALSE(opened("pop-2"));
    EXPECT_EQ(opener->getQueueCount(), 1);
    // The first request that has to wait creates the timer.
    ASSERT_NE(opener->getTimer(), nullptr);

    // Removing the object only ends the reason to wait. It opens nothing by itself; the next tick
    // has to notice.
    ui->findChild(CString("closing-a"))->destroy();
    // The timer serves the queue on the main loop: no further request is needed.
    advance(0.25);
    kep::platform::MainLoop& loop = kep::platform::MainLoop::instance();
    loop.pump(); // the system timer fires and posts its tick
    // The tick is a posted call and may post others, so the loop runs until none are left.
    while (loop.hasPostedCalls()) {
        loop.pump();
    }

    EXPECT_TRUE(opened("pop-2"));
    EXPECT_EQ(opener->getQueueCount(), 0);
    EXPECT_EQ(opener->getTimer(), nullptr);
    // The timer must also be gone from the tree, not only forgotten by the opener.
    EXPECT_EQ(opener->findChild(CString("update-timer")), nullptr);
}

TEST_F(WindowOpenerTest, AWaitLongerThanTheTimeoutDropsTheRequestWithoutOpening)
{
    ASSERT_EQ(queue("test:popup", "pop-2", "ui.closing-a"), nullptr);
    advance(5.0);
    // Calls the timer's handler directly, so the test decides exactly when the queue is looked at.
    ASSERT_EQ(opener->onUpdateTimer(), nullptr);
    EXPECT_EQ(opener->getQueueCount(), 1); // exactly 5 s is not more than the timeout

    advance(0.1);
    ASSERT_EQ(opener->onUpdateTimer(), nullptr);
    // The object waited for still exists, so the request is given up after 5.1 s instead of being
    // opened late.
    EXPECT_FALSE(opened("pop-2"));
    EXPECT_EQ(opener->getQueueCount(), 0);
    EXPECT_EQ(opener->getTimer(), nullptr);
}

TEST_F(WindowOpenerTest, TwoRequestsForOneOwnerAndTemplateMergeIntoTheLater)
{
    ASSERT_EQ(queue("test:popup", "first", "ui.closing-a"), nullptr);
    advance(3.0);
    // Same owner and same tag as the first request, so it takes that one's place although name and
    // wait path differ. The "test:window" request below has another tag and stays separate.
    ASSERT_EQ(queue("test:popup", "second", "ui.closing-b"), nullptr);
    ASSERT_EQ(queue("test:window", "other", "ui.closing-a"), nullptr);

    ASSERT_EQ(opener->getQueueCount(), 2);
    const kep::CWindowOpener::CWindowOpenRequest* merged = opener->getRequest(0);
    EXPECT_EQ(lowBytes(merged->childName), "second");
    EXPECT_EQ(lowBytes(merged->waitPath), "ui.closing-b");
    // The time is that of the second request, not 0, so the full 5 s timeout applies again.
    EXPECT_DOUBLE_EQ(merged->queuedAt, 3.0);
    EXPECT_DOUBLE_EQ(merged->waitTimeout, 5.0);

    // The merged request's wait started again: 7 s after the first request it still waits.
    advance(4.0);
    // At 7 s the merged request has waited 4 s, as has "other", also queued at 3 s; both are
    // within the limit. Counted from the first request it would be 7 s, and the request would be
    // dropped.
    ASSERT_EQ(opener->onUpdateTimer(), nullptr);
    ASSERT_EQ(opener->getQueueCount(), 2);
    EXPECT_EQ(lowBytes(opener->getRequest(0)->childName), "second");
}

TEST_F(WindowOpenerTest, ARequestWhoseOwnerWentIsDroppedSilently)
{
    ASSERT_EQ(queue("test:window", "win", "ui.closing-a"), nullptr);
    owner->destroy();
    // The object is gone, so the fixture's pointer to it must not be used again.
    owner = nullptr;
    // With the wait over and the clock not moved, neither waiting nor the timeout can explain the
    // result: the request is dropped because its owner is missing.
    ui->findChild(CString("closing-a"))->destroy();

    EXPECT_EQ(opener->onUpdateTimer(), nullptr);
    EXPECT_EQ(opener->getQueueCount(), 0);
    EXPECT_EQ(opener->getTimer(), nullptr);
}

TEST_F(WindowOpenerTest, AWindowThatCannotBeCreatedIsReportedOnceAndNoLongerBlocksTheQueue)
{
    ASSERT_EQ(queue("test:window", "waiting", "ui.closing-a"), nullptr);
    // This request waits for nothing, so it is tried within the call although an older one is
    // still waiting, and its error is returned there.
    const std::vector<std::string> lines = glent::test::takeLines(queue("test:missing", "broken", ""));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("test:missing"), std::string::npos);

    // Only "waiting" is left; the failed request was removed, or each tick would try and report it
    // again.
    EXPECT_EQ(opener->getQueueCount(), 1);
    EXPECT_EQ(opener->onUpdateTimer(), nullptr); // not reported again
    ui->findChild(CString("closing-a"))->destroy();
    // Queueing a request also serves the older ones: "waiting" opens in this call, without a timer
    // tick.
    ASSERT_EQ(queue("test:popup", "later", ""), nullptr);
    EXPECT_TRUE(opened("waiting"));
    EXPECT_TRUE(opened("later"));
    EXPECT_FALSE(opened("broken"));
}

TEST_F(WindowOpenerTest, ACreationErrorToShowIsNotReturnedButShownInTheOwnersErrorWindow)
{
    // Names the template for the owner's error window; the request to show it carries this tag.
    ASSERT_TRUE(set(owner, "win-error-message-tag", "test:error-window").empty());
    // With showError set the caller gets null, so the failure can be seen only in what the owner
    // is asked to show.
    EXPECT_EQ(queue("test:missing", "broken", "", true), nullptr);
    EXPECT_EQ(opener->getQueueCount(), 0);
    // No window was made, so the owner must not hear of a new popup.
    EXPECT_TRUE(owner->created.empty());
    ASSERT_EQ(owner->toggled.size(), 1u);
    const CAttrMap& args = owner->toggled[0];
    EXPECT_EQ(lowBytes(args.getString("popup-tag")), "test:error-window");
    EXPECT_FALSE(lowBytes(args.getString("title-message")).empty());
    // The flag asks for a new error window each time; the default of 0 makes a missing flag fail.
    EXPECT_EQ(args.getInt("is-popup-toggle-always-create", 0), 1);
}

} // namespace
