// Typed object links: resolving by fixed path and by attribute, the change event, the owner's
// listens on the target (moved by init, kept by copies, removed by reset) and the log lines.

#include "Core/CTarget.h"

#include "Core/CObjArray.h"
#include "Core/CObjectEventRegistry.h"
#include "EventTestSupport.h"
#include "LogCapture.h"
#include "ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::LogCapture;
using glent::test::Recorder;
using glent::test::TestContext;
using glent::test::lowBytes;

// An interface that link targets implement beside CObject.
class CLinkProbe {
public:
    virtual ~CLinkProbe() = default;
};

// A link target (made by "test:link-view") that counts the view-area requests it gets.
class CLinkTargetView : public CObject, public CLinkProbe {
public:
    static void describeClass(CObjectClassInfo& info)
    {
        CObject::describeClass(info);
        info.addEvent<&CLinkTargetView::onRequestViewAreaUpdates>("request-view-area-updates");
    }

    CError* onRequestViewAreaUpdates()
    {
        ++viewAreaRequests;
        return nullptr;
    }

    int viewAreaRequests = 0;
};

using CViewLink = CTarget<CLinkTargetView*>;

class LinkTest : public glent::test::ObjectTreeFixture {
protected:
    void SetUp() override
    {
        CObjectEventRegistry::initRegistryMap();
        ObjectTreeFixture::SetUp();
        ASSERT_EQ(CObjectClassInfo::registerCreators(glent::test::eventTestCreators), nullptr);
        static const CreatorEntry table[] = {
            {"test:link-view", &createObject<CLinkTargetView>, &CLinkTargetView::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(CObjectClassInfo::registerCreators(table), nullptr);
        CObject* ctx = add(root, "ctx", "test:context");
        owner = static_cast<Recorder*>(add(ctx, "owner", "test:recorder"));
        owner->log = &log;
        a = view("a");
        b = view("b");
        plain = add(root, "plain");
    }

    void TearDown() override
    {
        ObjectTreeFixture::TearDown();
        CObjectEventRegistry::finalizeRegistryMap();
    }

    CLinkTargetView* view(const char* name) { return static_cast<CLinkTargetView*>(add(root, name, "test:link-view")); }

    void setView(const char* path) { ASSERT_EQ(owner->setAttribute("view", path, true), nullptr); }

    // Sends "ping" with a value from an object; returns what the owner logged meanwhile.
    std::vector<std::string> ping(CObject* from, const char* value, const char* event = "ping")
    {
        log.clear();
        CAttrMap args;
        args.setFromString("value", CString(value));
        EXPECT_EQ(from->sendEvent(event, args, false), nullptr);
        return log;
    }

    std::vector<std::string> pinged(const char* value) { return {"owner:on-ping:ping:" + std::string(value)}; }

    Recorder* owner = nullptr;
    CLinkTargetView* a = nullptr;
    CLinkTargetView* b = nullptr;
    CObject* plain = nullptr;
    std::vector<std::string> log;
};

const std::vector<std::string> kNothing;
const std::vector<std::string> kChanged = {"owner:on-plain:"};

// ---- resolving --------------------------------------------------------------------------------

TEST_F(LinkTest, ResolveLooksThePathUpAgainOnEveryCall)
{
    CViewLink fixed;
    fixed.init(owner, "^.^.a");
    EXPECT_EQ(lowBytes(fixed.getTargetName()), "^.^.a");
    EXPECT_EQ(fixed.resolve(), a);
    EXPECT_EQ(fixed.get(), a);

    // By attribute: the fixed path is no fallback for a missing attribute.
    CViewLink byAttr;
    byAttr.init(owner, "b", emptyString, nullptr, "view");
    EXPECT_EQ(lowBytes(byAttr.getTargetName()), "");
    EXPECT_EQ(byAttr.resolve(), nullptr);
    setView("a");
    EXPECT_EQ(byAttr.resolve(), a);
    setView("b");
    EXPECT_EQ(byAttr.resolve(), b);
    setView("plain");
    EXPECT_EQ(byAttr.resolve(), nullptr); // not a CLinkTargetView

    CTarget<CObject*> any;
    any.init(owner, "plain");
    EXPECT_EQ(any.resolve(), plain);

    CTarget<CLinkProbe*> probe;
    probe.init(owner, "a");
    EXPECT_EQ(probe.resolve(), static_cast<CLinkProbe*>(a));
    probe.init(owner, "plain"); // an object, but not one with the interface
    EXPECT_EQ(probe.resolve(), nullptr);

    CViewLink empty;
    EXPECT_EQ(empty.resolve(), nullptr);
    EXPECT_EQ(empty.get(), nullptr);
}

TEST_F(LinkTest, TheChangeEventRunsAtInitAndAtEveryChangeOfTarget)
{
    setView("a");
    CViewLink link;
    link.init(owner, emptyString, "on-plain", nullptr, "view");
    EXPECT_EQ(log, kChanged); // at once, unresolved
    EXPECT_EQ(link.getChangeReceiver(), owner);

    struct Step {
        const char* what;
        std::function<void()> change;
        CObject* expected;
        bool runs;
    };
    CObject* replacement = nullptr;
    const Step steps[] = {
        {"found", [] {}, a, true},
        {"the same again", [] {}, a, false},
        {"another class", [&] { setView("plain"); }, nullptr, true},
        {"lost stays lost", [] {}, nullptr, false},
        {"back", [&] { setView("a"); }, a, true},
        // Made where the destroyed one was: often in its very block, but a new object all the same.
        {"replaced", [&] { a->destroy(); replacement = view("a"); }, nullptr, true},
    };
    for (const Step& step : steps) {
        step.change();
        log.clear();
        CLinkTargetView* found = link.resolve();
        EXPECT_EQ(found, step.expected != nullptr ? step.expected : replacement) << step.what;
        EXPECT_EQ(log, step.runs ? kChanged : kNothing) << step.what;
    }
}

TEST_F(LinkTest, AChangeHandlerThatResolvesSeesTheTargetOnlyOnce)
{
    CViewLink link;
    CLinkTargetView* seen = nullptr;
    owner->hook = [&](Recorder&, CAttrMap*) {
        seen = link.resolve();
        return nullptr;
    };
    link.init(owner, "a", "on-plain");
    // init's run resolves, which finds a and runs the event again; that inner run changes nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"owner:on-plain:", "owner:on-plain:"}));
    EXPECT_EQ(seen, a);
    log.clear();
    EXPECT_EQ(link.resolve(), a);
    EXPECT_EQ(log, kNothing);
}

// ---- listens ----------------------------------------------------------------------------------

TEST_F(LinkTest, InitMovesTheListensAndEventsArriveFromTheCurrentTargetOnly)
{
    CViewLink link;
    link.listen("ping", "on-ping"); // no owner yet: only recorded
    EXPECT_EQ(ping(a, "0"), kNothing);

    setView("a");
    link.init(owner, emptyString, emptyString, nullptr, "view");
    EXPECT_EQ(lowBytes(link.getListenPath()), "a");
    EXPECT_EQ(ping(a, "1"), pinged("1"));
    EXPECT_EQ(ping(b, "2"), kNothing);

    setView("b");
    link.init(owner, emptyString, emptyString, nullptr, "view");
    EXPECT_EQ(lowBytes(link.getLastTargetName()), "b");
    EXPECT_EQ(ping(a, "3"), kNothing);
    EXPECT_EQ(ping(b, "4"), pinged("4"));

    link.listen("other", "on-plain"); // with an owner and a path: registered at once
    EXPECT_EQ(ping(b, "5", "other"), kChanged);

    setView("");
    link.init(owner, emptyString, emptyString, nullptr, "view"); // no path: nothing registered
    EXPECT_EQ(ping(b, "6"), kNothing);
    EXPECT_EQ(ping(b, "7", "other"), kNothing);
    EXPECT_EQ(link.getListenEvents().count(), 2);

    // A path where nothing exists yet: the listens wait under its full name.
    link.init(owner, "^.^.later");
    EXPECT_EQ(lowBytes(link.getListenPath()), "later");
    CObject* later = view("later");
    EXPECT_EQ(ping(later, "8"), pinged("8"));
    // A replaced target is heard without registering anything again.
    later->destroy();
    later = view("later");
    EXPECT_EQ(ping(later, "9"), pinged("9"));
}

TEST_F(LinkTest, CopiesHoldNoRegistrationsAndResetRemovesOnlyTheLinksOwn)
{
    auto* link = new CViewLink();
    link->init(owner, "a", "on-plain");
    link->setLogMissing(true);
    link->listen("ping", "on-ping");
    {
        CViewLink copy(*link);
        EXPECT_EQ(copy.resolve(), a);
        EXPECT_EQ(copy.getOwner(), owner);
        EXPECT_EQ(lowBytes(copy.getChangeEvent()), "on-plain");
        EXPECT_TRUE(copy.isLogMissing());
        EXPECT_EQ(copy.getListenEvents().count(), 1);
        EXPECT_EQ(lowBytes(copy.getListenPath()), "");
        EXPECT_EQ(lowBytes(copy.getLastTargetName()), "");
        copy.reset();
    }
    EXPECT_EQ(ping(a, "1"), pinged("1"));

    // An owning array copies with the copy constructor and deletes through the virtual destructor.
    CObjArray<CViewLink> links;
    links.addOwned(link);
    {
        CObjArray<CViewLink> copies(links);
        ASSERT_EQ(copies.count(), 1);
        EXPECT_NE(copies[0], link);
        // An init on a copy registers without removing; its end removes only its own.
        copies[0]->init(owner, "b");
        EXPECT_EQ(ping(b, "2"), pinged("2"));
    }
    EXPECT_EQ(ping(b, "3"), kNothing);
    EXPECT_EQ(ping(a, "4"), pinged("4"));

    link->reset();
    EXPECT_EQ(ping(a, "5"), kNothing);
    link->reset();
    EXPECT_EQ(link->getOwner(), nullptr);
    EXPECT_EQ(link->getListenEvents().count(), 0);
    EXPECT_FALSE(link->isLogMissing());
    EXPECT_EQ(lowBytes(link->getLastTargetName()), "a"); // kept by reset
    EXPECT_EQ(link->resolve(), nullptr);
    links.clear();
    EXPECT_EQ(owner->getEventRegistry()->getSenderCount(), 0);
}

TEST_F(LinkTest, ListeningToViewAreaUpdatesAsksEachNewTargetForThem)
{
    LogCapture logFile;
    CViewLink link;
    link.listen("view-area-update", "on-plain");
    link.init(owner, "a");
    EXPECT_EQ(a->viewAreaRequests, 0); // init resolves nothing
    EXPECT_EQ(link.resolve(), a);
    EXPECT_EQ(link.resolve(), a);
    EXPECT_EQ(a->viewAreaRequests, 1);
    link.init(owner, "b");
    EXPECT_EQ(link.resolve(), b);
    EXPECT_EQ(b->viewAreaRequests, 1);

    // A target without the event: the error is logged, the link goes on.
    CTarget<CObject*> any;
    any.listen("view-area-update", "on-plain");
    any.init(owner, "plain");
    EXPECT_EQ(any.resolve(), plain);
    const std::string logged = logFile.text();
    EXPECT_EQ(logged.rfind("Unknown event 'request-view-area-updates'.\n", 0), 0u) << logged;
    EXPECT_EQ(any.resolve(), plain);
}

// ---- log lines --------------------------------------------------------------------------------

TEST_F(LinkTest, MissingTargetsWriteTheirLines)
{
    struct Case {
        const char* what;
        std::function<void(CViewLink&)> run;
        const char* lines;
    };
    const Case cases[] = {
        {"resolve, silent", [this](CViewLink& l) { l.init(owner, "^.missing"); l.resolve(); }, ""},
        {"get, silent",
         [this](CViewLink& l) { l.init(owner, "^.missing"); l.get(); },
         "NULL pointer usage detected!\nOwner: ctx.owner\nObjectName: ^.missing\n"},
        {"get, logging",
         [this](CViewLink& l) {
             l.init(owner, "^.missing");
             l.setLogMissing(true);
             l.get();
         },
         "Target object not found: ^.missing (attr: )\nOwner: ctx.owner\n"
         "NULL pointer usage detected!\nOwner: ctx.owner\nObjectName: ^.missing\n"},
        {"another class",
         [this](CViewLink& l) {
             setView("plain");
             l.init(owner, emptyString, emptyString, nullptr, "view");
             l.setLogMissing(true);
             l.resolve();
         },
         "Target object not found: plain (attr: view)\nOwner: ctx.owner\n"},
        {"wide characters keep their low 8 bits",
         [this](CViewLink& l) {
             l.init(owner, CString::initWideText(U"m\u0141x\u00e9"));
             l.setLogMissing(true);
             l.resolve();
         },
         "Target object not found: mAx\xe9 (attr: )\nOwner: ctx.owner\n"},
        {"no owner",
         [](CViewLink& l) {
             l.setLogMissing(true);
             l.resolve();
         },
         "Target object not found:  (attr: )\n"},
        {"a change event the receiver lacks",
         [this](CViewLink& l) { l.init(owner, "a", "no-such-event"); },
         "Unknown event 'no-such-event'.\n"},
    };
    for (const Case& c : cases) {
        LogCapture logFile;
        CViewLink link;
        c.run(link);
        std::string logged = logFile.text();
        if (std::string(c.what).rfind("a change event", 0) == 0) {
            logged = logged.substr(0, logged.find('\n') + 1); // the message; trace lines follow
        }
        EXPECT_EQ(logged, c.lines) << c.what;
    }
}

} // namespace
