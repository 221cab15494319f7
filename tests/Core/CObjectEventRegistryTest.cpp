// Events of the object tree: running handlers, listening, sending on the sending thread and through
// a thread context's bridge, and the process-wide registry map.

#include "Core/CObjectEventRegistry.h"

#include "EventTestSupport.h"
#include "LogCapture.h"
#include "ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using glent::test::LogCapture;
using glent::test::Recorder;
using glent::test::str;
using glent::test::takeLines;
using glent::test::TestContext;
using kep::CAttrMap;
using kep::CError;
using kep::CObject;
using kep::CObjectEventRegistry;

// Gives each test a thread context and a sender side by side under root, with recorders below the
// context by default. Recorders made through recorder() write to the same log, so its order is the
// order in which handlers ran across listeners.
class EventTest : public glent::test::ObjectTreeFixture {
protected:
    void SetUp() override
    {
        // The map has to exist before the base class builds the tree, because the root's registry
        // is entered in it when created and could not be found by number otherwise.
        CObjectEventRegistry::initRegistryMap();
        ObjectTreeFixture::SetUp();
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(glent::test::eventTestCreators), nullptr);
        ctx = static_cast<TestContext*>(add(root, "ctx", "test:context"));
        sender = add(root, "sender");
    }

    void TearDown() override
    {
        // Reverse order of SetUp: the tree goes first, so its registry can still leave the map
        // before the map is finalized.
        ObjectTreeFixture::TearDown();
        CObjectEventRegistry::finalizeRegistryMap();
    }

    // Without a parent the recorder goes under ctx and so has a thread to run on. Passing root
    // gives a listener outside every context, which sends and posts skip.
    Recorder* recorder(const char* name, CObject* parent = nullptr)
    {
        auto* r = static_cast<Recorder*>(add(parent != nullptr ? parent : ctx, name, "test:recorder"));
        r->log = &log;
        return r;
    }

    // Sends event from sender with "value" = value; returns the error's first line, or "".
    std::string send(CObject* from, const char* event, const char* value, bool alwaysPost = false)
    {
        // The arguments live only for this call, so a call that is still waiting when it returns
        // must hold its own copy of them.
        CAttrMap args;
        args.setFromString("value", kep::CString(value));
        const std::vector<std::string> lines = takeLines(from->sendEvent(event, args, alwaysPost));
        return lines.empty() ? std::string() : lines.front();
    }

    // The recorders sorted by address: the order in which they are served.
    static std::vector<Recorder*> byAddress(std::vector<Recorder*> list)
    {
        // std::less gives a total order even for pointers to unrelated objects, which the built-in
        // < does not promise.
        std::sort(list.begin(), list.end(), std::less<Recorder*>());
        return list;
    }

    kep::CObjectEventRegistry& registry() { return *root->getEventRegistry(); }

    TestContext* ctx = nullptr;
    CObject* sender = nullptr;
    std::vector<std::string> log;
};

TEST_F(EventTest, RunEventCallsTheDeclaredHandlerOrReportsAnUnknownEvent)
{
    Recorder* a = recorder("a");
    CAttrMap args;
    args.setFromString("value", "7");
    args.setFromString("event-name", "direct");
    EXPECT_EQ(a->runEvent("on-ping", args), nullptr);
    EXPECT_EQ(a->runEvent("on-plain"), nullptr);
    // A log line holds the recorder's name, the handler, the event name and the value. on-plain
    // takes no arguments, so its line ends after the handler.
    EXPECT_EQ(log, (std::vector<std::string>{"a:on-ping:direct:7", "a:on-plain:"}));

    const std::vector<std::string> lines = takeLines(a->runEvent("no-such-event"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unknown event 'no-such-event'.");
    EXPECT_NE(lines[1].find("Core/CObject( "), std::string::npos);
    EXPECT_NE(lines[1].find(" // ctx.a"), std::string::npos);

    // A handler's error gets the declaration's and runEvent's trace lines.
    a->hook = [](Recorder&, CAttrMap*) { return kep::makeError(nullptr, "test/Hook", 9, kep::emptyString, "failed"); };
    const std::vector<std::string> failed = takeLines(a->runEvent("on-plain"));
    // Message, origin from makeError, the line of the handler's declaration, and runEvent's own
    // line. The third is left unchecked here.
    ASSERT_EQ(failed.size(), 4u);
    EXPECT_EQ(failed[0], "failed");
    EXPECT_EQ(failed[1], "test/Hook( 9 )");
    EXPECT_NE(failed[3].find("Core/CObject( "), std::string::npos);
}

TEST_F(EventTest, SameThreadListenersRunInAddressOrderBeforeTheSendReturns)
{
    // Addresses differ from run to run, so the expected order is taken from the sorted recorders
    // rather than from their names.
    const std::vector<Recorder*> listeners = byAddress({recorder("a"), recorder("b"), recorder("c")});
    for (Recorder* r : listeners) {
        r->listenObject("sender", "ping", "on-ping");
    }
    // Just the middle recorder listens to "other", which shows that a send picks out the records
    // of its own event within one sender's list.
    listeners[1]->listenObject("sender", "other", "on-plain");

    EXPECT_EQ(send(sender, "ping", "1"), "");
    std::vector<std::string> expected;
    for (Recorder* r : listeners) {
        expected.push_back(str(r->getName()) + ":on-ping:ping:1");
    }
    EXPECT_EQ(log, expected);
    // Nothing is pending because sender and listener share a thread, so the calls ran directly and
    // never passed through the bridge.
    EXPECT_EQ(ctx->bridge.pending(), 0u);

    log.clear();
    EXPECT_EQ(send(sender, "other", "2"), "");
    EXPECT_EQ(log, (std::vector<std::string>{str(listeners[1]->getName()) + ":on-plain:"}));
}

TEST_F(EventTest, SendSetsSenderAndEventNameAndNeedsAListenerToCreateAnEntry)
{
    CAttrMap args;
    EXPECT_EQ(sender->sendEvent("ping", args, false), nullptr);
    EXPECT_EQ(args.get("sender"), nullptr) << "nobody listens: the arguments stay untouched";
    EXPECT_EQ(registry().getSenderCount(), 0);

    Recorder* a = recorder("a");
    a->listenObject("sender", "ping", "on-ping");
    EXPECT_EQ(registry().getSenderCount(), 1);
    EXPECT_EQ(sender->sendEvent("ping", args, false), nullptr);
    // With a listener present, sendEvent writes the sender's full name and the event name into the
    // caller's own map, beside what was already there.
    EXPECT_EQ(str(args.getString("sender")), "sender");
    EXPECT_EQ(str(args.getString("event-name")), "ping");

    a->unlistenObject("sender", "ping");
    EXPECT_EQ(registry().getSenderCount(), 0) << "the entry goes with its last listener";
    log.clear();
    EXPECT_EQ(send(sender, "ping", "x"), "");
    EXPECT_TRUE(log.empty());
}

TEST_F(EventTest, TheFirstListenOfAPairKeepsItsHandler)
{
    Recorder* a = recorder("a");
    a->listenObject("sender", "ping", "on-ping");
    // Same listener, sender and event as the line above, so this call changes nothing: the send
    // below runs on-ping once, and on-plain neither replaces it nor runs as well.
    a->listenObject("sender", "ping", "on-plain");
    EXPECT_EQ(send(sender, "ping", "1"), "");
    EXPECT_EQ(log, (std::vector<std::string>{"a:on-ping:ping:1"}));
}

TEST_F(EventTest, AnUndeclaredHandlerOnlyWritesALogLine)
{
    // Must stand before the call to listenObject, whose log line it is there to catch.
    LogCapture capture;
    Recorder* a = recorder("a");
    a->listenObject("sender", "ping", "on-nothing");
    EXPECT_EQ(capture.text(), "Event handler 'on-nothing' not found in listenObject(). // ctx.a\n");
    // No record is made for the unknown handler, so the later send finds nobody and still
    // succeeds.
    EXPECT_EQ(registry().getSenderCount(), 0);
    EXPECT_EQ(send(sender, "ping", "1"), "");
    EXPECT_TRUE(log.empty());
}

TEST_F(EventTest, ListeningOutlivesTheSource)
{
    Recorder* a = recorder("a");
    // The source is given by full name and not by pointer, so it can be named before it exists.
    a->listenObject("later.child", "ping", "on-ping"); // the source does not exist yet
    CObject* later = add(root, "later");
    CObject* child = add(later, "child");
    EXPECT_EQ(send(child, "ping", "1"), "");
    child->destroy();
    // A new object under the old name. The record outlived the first child, so the same listen
    // call also receives the event of the second.
    child = add(later, "child");
    EXPECT_EQ(send(child, "ping", "2"), "");
    EXPECT_EQ(log, (std::vector<std::string>{"a:on-ping:ping:1", "a:on-ping:ping:2"}));
}

TEST_F(EventTest, ObjectsWithoutRegistryOrContextAreSkipped)
{
    // The shared tree has no registry: its sends reach nobody and return at once.
    CObject* sharedChild = add(shared, "s");
    Recorder* a = recorder("a");
    // This goes into the registry of a's own tree. The child of the shared tree has a matching
    // name but no registry to look in, so the two never meet.
    a->listenObject("s", "ping", "on-ping");
    EXPECT_EQ(send(sharedChild, "ping", "1"), "");
    // A listener outside every thread context is skipped.
    Recorder* outside = recorder("outside", root);
    // Listening is accepted here. The listener is passed over at the time of the send, which
    // reports no error for it.
    outside->listenObject("sender", "ping", "on-ping");
    EXPECT_EQ(send(sender, "ping", "2"), "");
    EXPECT_EQ(log, (std::vector<std::string>{}));
    EXPECT_EQ(ctx->bridge.pending(), 0u);

    // The counter-check: once a listens to the same sender, it is served, while the outside
    // recorder is still skipped and causes no error.
    a->listenObject("sender", "ping", "on-ping");
    EXPECT_EQ(send(sender, "ping", "3"), "");
    EXPECT_EQ(log, (std::vector<std::string>{"a:on-ping:ping:3"}));
}

TEST_F(EventTest, AlwaysPostSendsThroughTheBridgeWithTheListenerNamed)
{
    Recorder* a = recorder("a");
    a->listenObject("sender", "ping", "on-ping");
    // Sender and listener are on the same thread, so without the last argument the handler would
    // have run before send returned.
    EXPECT_EQ(send(sender, "ping", "1", true), "");
    EXPECT_TRUE(log.empty());
    // Takes the waiting calls out of the bridge without running them, so their contents can be
    // examined first.
    auto calls = ctx->bridge.take();
    ASSERT_EQ(calls.size(), 1u);
    const CAttrMap& posted = *calls[0];
    EXPECT_EQ(str(posted.getString("sender")), "sender");
    EXPECT_EQ(str(posted.getString("event-name")), "ping");
    EXPECT_EQ(str(posted.getString("listener")), "ctx.a");
    // The id travels with the full name, because a name can be given to a new object before the
    // call is run.
    EXPECT_EQ(posted.getInt("listener-id"), a->getId());
    EXPECT_EQ(str(posted.getString("listener-proc")), "on-ping");
    EXPECT_EQ(str(posted.getString("value")), "1");

    // Running the posted map by hand gives the same log line as a direct send.
    EXPECT_EQ(ctx->runBridgedCall(*calls[0]), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a:on-ping:ping:1"}));
}

TEST_F(EventTest, AListenerOnAnotherThreadGetsTheCallPostedAndRunsOnlyIfItStillExists)
{
    Recorder* a = recorder("a");
    Recorder* gone = recorder("gone");
    Recorder* replaced = recorder("replaced");
    for (Recorder* r : {a, gone, replaced}) {
        r->listenObject("sender", "ping", "on-ping");
    }
    // The contexts belong to the test's thread, so a send from this worker has to post instead of
    // calling the handlers.
    std::thread worker([&] { EXPECT_EQ(send(sender, "ping", "w"), ""); });
    worker.join();
    EXPECT_TRUE(log.empty()) << "nothing runs on the sending thread";
    ASSERT_EQ(ctx->bridge.pending(), 3u);

    // Two listeners go after their calls were posted and before they are run, which is the gap the
    // id check in the posted call has to cover.
    gone->destroy();
    replaced->destroy();
    Recorder* successor = recorder("replaced"); // same full name, newer id
    // drain counts the calls it took and not the handlers that ran: three were taken, but just a's
    // found its listener.
    EXPECT_EQ(ctx->drain(), 3u);
    EXPECT_EQ(log, (std::vector<std::string>{"a:on-ping:ping:w"}));
    EXPECT_TRUE(successor->threads.empty());
    ASSERT_EQ(a->threads.size(), 1u);
    EXPECT_EQ(a->threads[0], std::this_thread::get_id());
}

TEST_F(EventTest, AFailedPostEndsTheScanAndIsReturned)
{
    const std::vector<Recorder*> listeners = byAddress({recorder("a"), recorder("b")});
    for (Recorder* r : listeners) {
        r->listenObject("sender", "ping", "on-ping");
    }
    // From here on the bridge turns down posts with the error "refused", until the flag is reset.
    ctx->bridge.refuse = true;
    const std::vector<std::string> lines = takeLines(sender->sendEvent("ping", true));
    // The bridge's message and origin, then one trace line from sendEvent that ends with the
    // sender's name.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "refused");
    EXPECT_NE(lines[2].find("Core/CObject( "), std::string::npos);
    EXPECT_NE(lines[2].find(" // sender"), std::string::npos);
    ctx->bridge.refuse = false;
    EXPECT_EQ(ctx->bridge.pending(), 0u);
}

TEST_F(EventTest, NestedSendsKeepTheirOrderAndEachCallItsOwnArguments)
{
    const std::vector<Recorder*> outer = byAddress({recorder("a"), recorder("b")});
    Recorder* inner = recorder("c");
    for (Recorder* r : outer) {
        r->listenObject("sender", "outer", "on-ping");
    }
    inner->listenObject("sender", "inner", "on-ping");
    outer[0]->hook = [this](Recorder&, CAttrMap* args) -> CError* {
        // The same handler would also run for other events; this check limits the nested send to
        // the outer event.
        if (str(args->getString("event-name")) != "outer") {
            return nullptr;
        }
        CAttrMap innerArgs;
        innerArgs.setFromString("value", "in");
        return sender->sendEvent("inner", innerArgs, false);
    };

    // With first and second queued, first runs and its nested send appends c. The queue is then
    // second, c, and the nested send works through both before it returns, so the outer send has
    // nothing left to run.
    EXPECT_EQ(send(sender, "outer", "out"), "");
    const std::string first = str(outer[0]->getName());
    const std::string second = str(outer[1]->getName());
    // The inner send runs the outer call still waiting before its own; the waiting outer call
    // keeps the outer event's arguments.
    EXPECT_EQ(log, (std::vector<std::string>{first + ":on-ping:outer:out", second + ":on-ping:outer:out",
                                             "c:on-ping:inner:in"}));
}

TEST_F(EventTest, ACallLeftQueuedByAHandlerErrorKeepsItsArgumentsForTheNextSend)
{
    const std::vector<Recorder*> listeners = byAddress({recorder("a"), recorder("b")});
    for (Recorder* r : listeners) {
        r->listenObject("sender", "ping", "on-ping");
    }
    // A second event from the same sender, whose later send shares the queue in which the first
    // event's call is still waiting.
    listeners[1]->listenObject("sender", "later", "on-ping");
    listeners[0]->hook = [](Recorder&, CAttrMap* args) -> CError* {
        // Fails for the value "first" alone, so the hook cannot stop a send that carries another
        // value.
        if (str(args->getString("value")) != "first") {
            return nullptr;
        }
        return kep::makeError(nullptr, "test/Hook", 1, kep::emptyString, "stop");
    };
    {
        CAttrMap args; // gone before the waiting call runs
        args.setFromString("value", "first");
        const std::vector<std::string> lines = takeLines(sender->sendEvent("ping", args, false));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "stop");
    }
    const std::string first = str(listeners[0]->getName());
    const std::string second = str(listeners[1]->getName());
    // The error ended the send before the second recorder's turn. Its call was not dropped and
    // stays in the sender's queue.
    EXPECT_EQ(log, (std::vector<std::string>{first + ":on-ping:ping:first"}));

    EXPECT_EQ(send(sender, "later", "second"), "");
    // The send of "later" first runs the leftover ping, still with the value "first" although that
    // map is gone, and then its own call with "second".
    EXPECT_EQ(log, (std::vector<std::string>{first + ":on-ping:ping:first", second + ":on-ping:ping:first",
                                             second + ":on-ping:later:second"}));
}

TEST_F(EventTest, UnlisteningDropsCallsAlreadyQueued)
{
    const std::vector<Recorder*> listeners = byAddress({recorder("a"), recorder("b"), recorder("c")});
    for (Recorder* r : listeners) {
        r->listenObject("sender", "ping", "on-ping");
    }
    // The first listener unlistens the third and destroys the second, whose calls are queued.
    listeners[0]->hook = [&](Recorder&, CAttrMap*) -> CError* {
        listeners[2]->unlistenObject("sender", "ping");
        listeners[1]->destroy();
        return nullptr;
    };
    const std::string first = str(listeners[0]->getName());
    EXPECT_EQ(send(sender, "ping", "1"), "");
    // One line only: both queued calls were withdrawn, one by unlistenObject and the other by the
    // destruction of its listener.
    EXPECT_EQ(log, (std::vector<std::string>{first + ":on-ping:ping:1"}));
    // The hook must go before the next send, as it would otherwise call destroy through a pointer
    // to the recorder already destroyed.
    listeners[0]->hook = nullptr;
    log.clear();
    EXPECT_EQ(send(sender, "ping", "2"), "");
    EXPECT_EQ(log, (std::vector<std::string>{first + ":on-ping:ping:2"}));
}

TEST_F(EventTest, DestroyingAListenerDropsItsRecordsAndFreesEmptyEntries)
{
    Recorder* a = recorder("a");
    a->listenObject("sender", "ping", "on-ping");
    a->listenObject("sender", "pong", "on-plain");
    a->listenObject("elsewhere", "ping", "on-ping");
    // Entries are counted by sender name, not by event: ping and pong of "sender" share one, and
    // "elsewhere" has the other although no such object exists.
    EXPECT_EQ(registry().getSenderCount(), 2);
    a->destroy();
    EXPECT_EQ(registry().getSenderCount(), 0);
    EXPECT_EQ(send(sender, "ping", "1"), "");
    EXPECT_TRUE(log.empty());

    // An object deleted without deinit must not stay listed either.
    Recorder* b = recorder("b");
    b->listenObject("sender", "ping", "on-ping");
    // Taken out of its parent first, so the tree holds no pointer to it when it is deleted
    // directly.
    b->detach();
    delete b;
    // The record is gone although destroy was never called, so plain deletion also takes the
    // listener out of the registry.
    EXPECT_EQ(registry().getSenderCount(), 0);
}

TEST_F(EventTest, PostEventRunsOnTheContextThreadOrNowhere)
{
    Recorder* a = recorder("a");
    CAttrMap args;
    args.setFromString("value", "p");
    args.setFromString("event-name", "posted");
    // No listenObject call is needed, since the handler is named directly. The post adds sender,
    // listener, id and handler to the caller's map but leaves event-name as the caller set it.
    a->postEvent("someone", "on-ping", args);
    EXPECT_EQ(str(args.getString("sender")), "someone");
    EXPECT_EQ(str(args.getString("listener")), "ctx.a");
    EXPECT_EQ(args.getInt("listener-id"), a->getId());
    EXPECT_EQ(str(args.getString("listener-proc")), "on-ping");
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ctx->drain(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"a:on-ping:posted:p"}));

    // Without a context above it nothing happens.
    Recorder* outside = recorder("outside", root);
    outside->postEvent("someone", "on-ping", args);
    EXPECT_EQ(ctx->bridge.pending(), 0u);

    // A failed post is logged.
    LogCapture capture;
    ctx->bridge.refuse = true;
    a->postEvent("someone", "on-ping", args);
    ctx->bridge.refuse = false;
    // postEvent hands no error back here, so the log is where a refused post shows up: the message
    // first, then its origin.
    EXPECT_EQ(capture.text(), "refused\ntest/MemoryBridge( 1 )\n");
}

TEST_F(EventTest, ReleaseBridgedDestroysTheObjectLaterOnTheParentsContext)
{
    // The extra level gives the child a parent with a non-empty full name, by which the posted
    // call can find it again.
    CObject* group = add(ctx, "group");
    CObject* child = add(group, "child");
    child->releaseBridged();
    EXPECT_EQ(group->findChild("child"), child) << "nothing happens before the call arrives";
    EXPECT_EQ(ctx->drain(), 1u);
    EXPECT_EQ(group->findChild("child"), nullptr);

    // The posted call names a root by its empty full name, which is never found.
    TestContext* top = new TestContext();
    top->initAsRoot(new CObjectEventRegistry());
    CObject* direct = add(top, "direct");
    direct->releaseBridged();
    // The call was taken and counted, yet the child is still there afterwards, because the lookup
    // of its parent failed.
    EXPECT_EQ(top->drain(), 1u);
    EXPECT_EQ(top->findChild("direct"), direct);
    // This root is not part of the fixture's tree, so the test has to destroy it itself.
    top->destroy();
}

TEST_F(EventTest, RegistriesAreNumberedAndReachableByNumber)
{
    Recorder* a = recorder("a");
    a->listenObject("sender", "ping", "on-ping");
    const std::int32_t id = root->getBridgeId();
    EXPECT_GT(id, 0);
    auto* next = new CObjectEventRegistry();
    // Numbers are handed out in sequence. This holds here because no other registry is created
    // between the fixture's root and this one.
    EXPECT_EQ(next->getId(), id + 1);
    delete next;

    CAttrMap args;
    args.setFromString("value", "from-outside");
    // The registry is addressed by number and the sender by name, so the caller needs no pointer
    // into the tree.
    EXPECT_EQ(CObjectEventRegistry::sendEventToRegistry(id, "sender", "ping", args), nullptr);
    EXPECT_TRUE(log.empty()) << "events from outside are always posted";
    EXPECT_EQ(ctx->drain(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"a:on-ping:ping:from-outside"}));

    // That number belonged to the registry deleted above. An unknown number is no error: the call
    // returns null and posts nothing.
    EXPECT_EQ(CObjectEventRegistry::sendEventToRegistry(id + 1, "sender", "ping", args), nullptr);
    EXPECT_EQ(ctx->bridge.pending(), 0u);
}

TEST_F(EventTest, RegistriesOutsideTheMapLifetimeAreNotFound)
{
    // Ends the map while the root's registry is still alive, so the next registry is created with
    // no map to enter.
    CObjectEventRegistry::finalizeRegistryMap();
    auto* unlisted = new CObjectEventRegistry();
    CAttrMap args;
    EXPECT_EQ(CObjectEventRegistry::sendEventToRegistry(unlisted->getId(), "x", "y", args), nullptr);
    // Starts a new map, which also leaves TearDown one to finalize. The root's registry was
    // entered in the previous one.
    CObjectEventRegistry::initRegistryMap();
    delete unlisted; // leaving a map it was never entered in
    EXPECT_EQ(CObjectEventRegistry::sendEventToRegistry(root->getBridgeId(), "x", "y", args), nullptr);
}

} // namespace
