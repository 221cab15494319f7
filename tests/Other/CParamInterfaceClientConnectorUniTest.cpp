// The editor's end of the in-process transport: registration and client ids, the poll timer, the
// dispatch of base messages on the editor's thread (in batches, stopping at the first error), the
// lookup of the base connector, and sends from the audio thread.

#include "Other/CParamInterfaceClientConnectorUni.h"

#include "Core/LogCapture.h"
#include "Other/ParamInterfaceTestSupport.h"
#include "support/HeapCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using glent::test::LogCapture;
using glent::test::noteBlock;
using glent::test::pumpAll;
using glent::test::str;
using kep::CParamInterfaceBlock;
using kep::CParamInterfaceMessage;
using kep::platform::MainLoop;

class ClientConnectorTest : public glent::test::ParamInterfaceFixture {
protected:
    void send(std::int32_t clientId, std::int32_t value, const char* text, const char* event = "note")
    {
        CParamInterfaceBlock block = noteBlock(value, text, event);
        baseConnector->sendToClient(clientId, block);
    }
};

TEST_F(ClientConnectorTest, ClientIdsCountUpAndAreNeverReused)
{
    Editor& first = openEditor();
    Editor& second = openEditor();
    EXPECT_EQ(first.connector->getClientId(), 0);
    EXPECT_EQ(first.client->getClientId(), 0) << "the client takes its connector's id";
    EXPECT_EQ(second.client->getClientId(), 1);
    EXPECT_TRUE(first.connector->isRegistered());

    send(1, 1, "before close");
    closeEditor(second);
    Editor& reopened = openEditor();
    EXPECT_EQ(reopened.client->getClientId(), 2);
    send(1, 2, "after close");
    send(2, 3, "to the new editor");
    tick();
    EXPECT_EQ(reopened.client->log.notes, (std::vector<std::string>{"3:to the new editor"}))
        << "the old id's messages are gone, not handed to its successor";
    EXPECT_TRUE(first.client->log.notes.empty());
}

TEST_F(ClientConnectorTest, ThePollTimerDeliversOnTheEditorsThreadAndSkipsAFailingMessage)
{
    LogCapture log;
    Editor& editor = openEditor();
    ASSERT_NE(editor.connector->getPollTimer(), nullptr);
    EXPECT_EQ(str(editor.connector->getPollTimer()->getName()), "timer");

    send(0, 1, "first");
    send(0, 2, "second", "change-param"); // a base event: unknown to a client
    send(0, 3, "third");
    clock.advance(kPollPeriodNanos - 1'000'000);
    MainLoop::instance().pump();
    pumpAll();
    EXPECT_TRUE(editor.client->log.notes.empty()) << "nothing arrives before the poll";
    tick();
    EXPECT_EQ(editor.client->log.notes, (std::vector<std::string>{"1:first", "3:third"}));
    EXPECT_EQ(editor.client->log.threads[0], std::this_thread::get_id());
    EXPECT_NE(log.text().find("Unknown event 'change-param'."), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Other/CParamInterfaceClientConnector( "), std::string::npos) << log.text();

    // Setting the rate again retunes the same timer.
    kep::CObject* timer = editor.connector->getPollTimer();
    ASSERT_EQ(editor.connector->setAttribute("fps", "10", true), nullptr);
    EXPECT_EQ(editor.connector->getPollTimer(), timer);
    EXPECT_DOUBLE_EQ(static_cast<kep::CTimerQueued*>(timer)->getInterval(), 0.1);
    send(0, 4, "slower");
    tick();
    EXPECT_EQ(editor.client->log.notes.size(), 2u);
    for (int i = 0; i < 3; ++i) {
        tick();
    }
    EXPECT_EQ(editor.client->log.notes.back(), "4:slower");
}

// Polled on another thread, the blocks wait together in the pending list until the editor's thread
// dispatches them: the first error ends that batch and the blocks after it are destroyed unread.
TEST_F(ClientConnectorTest, ABatchPolledOnAnotherThreadStopsAtItsFirstError)
{
    LogCapture log;
    Editor& editor = openEditor();
    send(0, 1, "first");
    send(0, 2, "", "fail");
    send(0, 3, "never read");
    std::thread poller([&] { EXPECT_EQ(editor.connector->poll(), nullptr); });
    poller.join();
    EXPECT_TRUE(editor.client->log.notes.empty()) << "dispatched on the editor's thread only";
    pumpAll();
    EXPECT_EQ(editor.client->log.notes, (std::vector<std::string>{"1:first"}));
    EXPECT_EQ(editor.client->log.threads[0], std::this_thread::get_id());
    EXPECT_NE(log.text().find("Asked to fail."), std::string::npos) << log.text();

    // The next poll starts afresh.
    send(0, 4, "fresh");
    editor.connector->poll();
    EXPECT_EQ(editor.client->log.notes, (std::vector<std::string>{"1:first", "4:fresh"}));
}

// A sender that never pauses cannot keep the editor's thread in one poll: each poll takes what was
// queued when it began.
TEST_F(ClientConnectorTest, APollTakesOnlyWhatWasQueuedWhenItBegan)
{
    Editor& editor = openEditor();
    std::int32_t next = 1;
    editor.client->afterNote = [&] {
        if (next < 100) { // bounded, so that a poll that never ends fails instead of hanging
            send(0, ++next, "echo");
        }
    };
    send(0, 1, "echo");
    send(0, 1, "echo");
    EXPECT_EQ(editor.connector->poll(), nullptr);
    EXPECT_EQ(editor.client->log.notes, (std::vector<std::string>{"1:echo", "1:echo"}));
    EXPECT_EQ(baseConnector->getMessageCount(0), 2);
    EXPECT_EQ(editor.connector->poll(), nullptr);
    EXPECT_EQ(editor.client->log.notes.size(), 4u);
    EXPECT_EQ(editor.client->log.notes.back(), "3:echo");
    editor.client->afterNote = nullptr;
}

TEST_F(ClientConnectorTest, WithoutAClientTheTakenMessagesAreDestroyedAndTheErrorLogged)
{
    LogCapture log;
    Editor& editor = openEditor();
    editor.connector->removeClient();
    send(0, 1, "lost");
    editor.connector->poll();
    EXPECT_NE(log.text().find("No client object defined."), std::string::npos) << log.text();
    EXPECT_EQ(baseConnector->getFirstMessageSize(0), 0);
    EXPECT_EQ(editor.connector->setClient(editor.client), 0);
    editor.connector->poll();
    EXPECT_TRUE(editor.client->log.notes.empty());
}

// The audio thread only queues: it neither posts to the main loop nor allocates from the system
// heap; the client sees the message on the editor's thread at the next poll.
TEST_F(ClientConnectorTest, AMessageSentFromTheAudioThreadReachesTheClientOnTheMainThread)
{
    Editor& editor = openEditor();
    std::thread::id audioThread;
    std::uint64_t heapAllocations = 1;
    std::thread audio([&] {
        audioThread = std::this_thread::get_id();
        const std::uint64_t before = glent::test::heapAllocationsOnThisThread();
        for (std::int32_t i = 0; i < 3; ++i) {
            CParamInterfaceMessage message("note");
            message.writeInt32(i).writeString("from audio");
            message.sendToClient(*baseConnector, i == 2 ? CParamInterfaceMessage::kAllClients : 0);
        }
        heapAllocations = glent::test::heapAllocationsOnThisThread() - before;
    });
    audio.join();
    EXPECT_EQ(heapAllocations, 0u);
    EXPECT_FALSE(MainLoop::instance().hasPostedCalls());
    EXPECT_TRUE(editor.client->log.notes.empty());
    tick();
    EXPECT_EQ(editor.client->log.notes,
              (std::vector<std::string>{"0:from audio", "1:from audio", "2:from audio"}));
    for (std::thread::id thread : editor.client->log.threads) {
        EXPECT_EQ(thread, std::this_thread::get_id());
        EXPECT_NE(thread, audioThread);
    }
}

TEST_F(ClientConnectorTest, TheBaseConnectorIsFoundFromTheAudioSideRootOrElseTheEditorsOwn)
{
    // Without "BaseConnectorRootPtr" the path is resolved in the editor's own tree.
    kep::CObject* editorRoot = new kep::CObject();
    editorRoot->initAsRoot(new kep::CObjectEventRegistry());
    editors.push_back(Editor{editorRoot, nullptr, nullptr});
    kep::CObject* ui = add(editorRoot, "ui", "ui:ui-event-bridge");
    kep::CObject* local = add(editorRoot, "local");
    add(local, "connector", "other:param-interface-base-connector-uni");
    auto* connector = create<kep::CParamInterfaceClientConnectorUni>(
        ui, "other:param-interface-client-connector-uni", "own", {{"base-connector", "local.connector"}});
    ASSERT_NE(connector, nullptr);
    EXPECT_TRUE(connector->isRegistered());
    EXPECT_EQ(connector->getBaseConnector(), local->findChild("connector"));

    struct Case {
        kep::CObject* const* rootVariable; // set as "BaseConnectorRootPtr" first, unless null
        const char* path;
        const char* firstLine;
    };
    kep::CObject* nothing = nullptr;
    const Case cases[] = {
        {nullptr, "plugin.interface-base-connector", "Unable to find object 'plugin.interface-base-connector'"},
        {nullptr, "local", "Incompatible type of object 'local'"},
        // A variable that holds no root: the editor's own root again.
        {&nothing, "plugin.interface-base-connector", "Unable to find object 'plugin.interface-base-connector'"},
        {&audioRoot, "plugin.interface-base", "Incompatible type of object 'plugin.interface-base'"},
        {&audioRoot, "plugin.nothing", "Unable to find object 'plugin.nothing'"},
    };
    for (const Case& c : cases) {
        if (c.rootVariable != nullptr) {
            ASSERT_EQ(editorRoot->setAttrPointer("BaseConnectorRootPtr", const_cast<kep::CObject**>(c.rootVariable),
                                                 true),
                      nullptr);
        }
        kep::CAttrMap attributes;
        attributes.setFromString("base-connector", c.path);
        kep::CParamInterfaceClientConnectorUni* failed = nullptr;
        kep::CError* err = ui->createChild(failed, "other:param-interface-client-connector-uni", "failed", false,
                                           &attributes);
        ASSERT_NE(err, nullptr) << c.path;
        EXPECT_EQ(str(*err->lines[0]).rfind(c.firstLine, 0), 0u) << str(*err->lines[0]);
        kep::freeError(err);
        ASSERT_NE(failed, nullptr);
        EXPECT_FALSE(failed->isRegistered());
        CParamInterfaceBlock block = noteBlock(1, "nowhere");
        EXPECT_FALSE(failed->sendToBase(block));
        EXPECT_EQ(failed->poll(), nullptr);
        failed->destroy();
    }
    EXPECT_EQ(baseConnector->getClientCount(), 0);

    // Outside any thread context its messages could never be delivered: refused.
    kep::CAttrMap attributes;
    attributes.setFromString("base-connector", "plugin.interface-base-connector");
    kep::CParamInterfaceClientConnectorUni* stray = nullptr;
    kep::CError* err = plugin->createChild(stray, "other:param-interface-client-connector-uni", "stray", false,
                                           &attributes);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(str(*err->lines[0]).rfind("No thread context above the client connector", 0), 0u);
    kep::freeError(err);
    EXPECT_EQ(baseConnector->getClientCount(), 0);
}

TEST_F(ClientConnectorTest, AnEditorLeftBehindByItsInstanceNeitherSendsNorPolls)
{
    LogCapture log;
    Editor& editor = openEditor();
    send(0, 1, "queued");
    plugin->destroy();
    plugin = nullptr;
    EXPECT_EQ(editor.connector->getBaseConnector(), nullptr);
    EXPECT_FALSE(editor.connector->isRegistered());
    CParamInterfaceBlock block = noteBlock(2, "to nobody");
    EXPECT_FALSE(editor.connector->sendToBase(block));
    EXPECT_NE(log.text().find("No base connector"), std::string::npos);
    tick();
    EXPECT_TRUE(editor.client->log.notes.empty());
}

} // namespace
