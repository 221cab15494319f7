// The instance's end of the in-process transport: per-client queues, broadcasts, registration and
// its ids, and client messages dispatched to the base.

#include "Other/CParamInterfaceBaseConnectorUni.h"

#include "Core/LogCapture.h"
#include "Other/ParamInterfaceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using glent::test::LogCapture;
using glent::test::noteBlock;
using kep::CParamInterfaceBlock;
using kep::CParamInterfaceMessage;

// Copies exactly size() bytes, zero bytes included, so a block's contents can still be compared
// after a send has taken the block and left it empty.
std::string bytesOf(const CParamInterfaceBlock& block)
{
    return std::string(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(block.size()));
}

// The connector, the editors and tick() come from the fixture base; this class only adds a way to
// drain one client's queue into comparable strings.
class BaseConnectorTest : public glent::test::ParamInterfaceFixture {
protected:
    // Every block queued for a client id, oldest first (the queue is emptied).
    std::vector<std::string> takeQueue(std::int32_t clientId)
    {
        std::vector<std::string> blocks;
        CParamInterfaceBlock block;
        // One block is reused for every pop, so its bytes are copied out before the next pop
        // replaces them. An id without a queue fails on the first pop and gives an empty vector.
        while (baseConnector->popMessage(clientId, block)) {
            blocks.push_back(bytesOf(block));
        }
        EXPECT_EQ(block.size(), 0) << "a failed pop leaves the output empty";
        return blocks;
    }
};

TEST_F(BaseConnectorTest, ABroadcastReachesEveryRegisteredClientInIdOrder)
{
    // Nobody registered: nothing is queued and the caller keeps the bytes.
    CParamInterfaceBlock block = noteBlock(1, "to all");
    // Taken before the send, because a delivered block comes back empty. Here nothing is
    // delivered, so the same block can be broadcast again once clients exist.
    const std::string bytes = bytesOf(block);
    baseConnector->sendToClient(CParamInterfaceMessage::kAllClients, block);
    EXPECT_EQ(bytesOf(block), bytes);

    for (int i = 0; i < 3; ++i) {
        // Ids are handed out from 0 in order of registration, which lets the loop below use 0 to 2
        // as client ids.
        EXPECT_EQ(openEditor().connector->getClientId(), i);
    }
    // Longer than a block's inline room, so the copies are blocks of their own.
    CParamInterfaceBlock large = noteBlock(2, std::string(100, 'x').c_str());
    const std::string largeBytes = bytesOf(large);
    baseConnector->sendToClient(CParamInterfaceMessage::kAllClients, block);
    baseConnector->sendToClient(CParamInterfaceMessage::kAllClients, large);
    EXPECT_EQ(block.size(), 0) << "the last client took the caller's block";
    EXPECT_EQ(large.size(), 0);
    for (std::int32_t id = 0; id < 3; ++id) {
        // The size reported is that of the oldest waiting block, the short one, and not of the
        // larger one behind it or of both together.
        EXPECT_EQ(baseConnector->getFirstMessageSize(id), static_cast<std::int32_t>(bytes.size()));
        EXPECT_EQ(takeQueue(id), (std::vector<std::string>{bytes, largeBytes})) << id;
        EXPECT_EQ(baseConnector->getFirstMessageSize(id), 0);
    }

    // Broadcast through the poll: every client dispatches it.
    CParamInterfaceBlock again = noteBlock(3, "polled");
    // The send only queues; the clients dispatch during tick(). The queues were drained above, so
    // this is the one note each client logs.
    baseConnector->sendToClient(CParamInterfaceMessage::kAllClients, again);
    tick();
    for (auto& editor : editors) {
        EXPECT_EQ(editor.client->log.notes, (std::vector<std::string>{"3:polled"}));
    }
}

TEST_F(BaseConnectorTest, MessagesForAnUnknownOrUnregisteredIdAndEmptyBlocksAreDropped)
{
    Editor& editor = openEditor();
    // Kept in a local because the id is still needed after the editor is closed.
    const std::int32_t id = editor.connector->getClientId();
    for (int i = 0; i < 10; ++i) {
        CParamInterfaceBlock block = noteBlock(i, "queued");
        baseConnector->sendToClient(id, block);
        EXPECT_EQ(block.size(), 0);
    }
    EXPECT_GT(baseConnector->getFirstMessageSize(id), 0);

    // Closing the editor unregisters it; the ten blocks go with its queue (the leak checker of the
    // sanitizer build sees any that stayed).
    closeEditor(editor);
    EXPECT_EQ(baseConnector->getClientCount(), 0);
    EXPECT_EQ(baseConnector->getFirstMessageSize(id), 0);
    EXPECT_TRUE(takeQueue(id).empty());

    CParamInterfaceBlock late = noteBlock(11, "late");
    // The first id was registered once, the second never was; after either send there must be
    // nothing to pop under that id.
    baseConnector->sendToClient(id, late);
    baseConnector->sendToClient(7, late);
    EXPECT_TRUE(takeQueue(id).empty());
    EXPECT_TRUE(takeQueue(7).empty());

    Editor& next = openEditor();
    CParamInterfaceBlock empty;
    baseConnector->sendToClient(next.connector->getClientId(), empty);
    EXPECT_EQ(baseConnector->getFirstMessageSize(next.connector->getClientId()), 0) << "an empty block is not queued";
}

TEST_F(BaseConnectorTest, AQueueStaysInOrderWhileTakenAndRefilledAcrossManyBlocks)
{
    // Pops interleaved with pushes cross the points where taken slots are dropped; every block
    // must still come out once, oldest first, with the count and first size of what is waiting.
    const std::int32_t id = openEditor().connector->getClientId();
    std::vector<std::string> sent;
    std::vector<std::string> taken;
    auto push = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // The note number is the count of blocks sent so far, so no two blocks have the same
            // bytes and the final comparison notices a lost, repeated or swapped one.
            CParamInterfaceBlock block = noteBlock(static_cast<std::int32_t>(sent.size()), "q");
            sent.push_back(bytesOf(block));
            baseConnector->sendToClient(id, block);
        }
    };
    auto pop = [&](int n) {
        CParamInterfaceBlock block;
        // Stops at the first failed pop, so a round may ask for more blocks than are waiting.
        for (int i = 0; i < n && baseConnector->popMessage(id, block); ++i) {
            taken.push_back(bytesOf(block));
        }
    };
    // Blocks waiting after each round: 60, 35, 104, 40 and 0. The last round asks for 200 but gets
    // the 43 that remain, so all 178 sent blocks have been taken by the end.
    for (const auto& [pushed, popped] : std::vector<std::pair<int, int>>{{100, 40}, {5, 30}, {70, 1}, {0, 64}, {3, 200}}) {
        push(pushed);
        pop(popped);
        const std::int32_t waiting = static_cast<std::int32_t>(sent.size() - taken.size());
        EXPECT_EQ(baseConnector->getMessageCount(id), waiting);
        // With blocks taken in order, sent[taken.size()] is the oldest one still waiting. Once all
        // are taken that index is past the end, hence the separate zero case.
        EXPECT_EQ(baseConnector->getFirstMessageSize(id),
                  waiting == 0 ? 0 : static_cast<std::int32_t>(sent[taken.size()].size()));
    }
    EXPECT_EQ(taken, sent);
}

TEST_F(BaseConnectorTest, ClientMessagesReachTheBaseAndItsErrorsAreLogged)
{
    LogCapture log;
    Editor& editor = openEditor();
    CParamInterfaceBlock block = noteBlock(4, "synchronous");
    EXPECT_TRUE(editor.connector->sendToBase(block));
    EXPECT_EQ(base->log.notes, (std::vector<std::string>{"4:synchronous"})) << "handled before the send returned";
    // The handler ran on the sending thread: messages to the base are dispatched inside the call
    // and need no tick(), unlike those to clients.
    EXPECT_EQ(base->log.threads[0], std::this_thread::get_id());

    struct Case {
        CParamInterfaceBlock block;
        const char* logged;
    };
    // The third argument of noteBlock sets the event name: one whose handler reports an error, one
    // this base does not know, and last a block with no event to read at all. The log accumulates
    // over the cases, so each looks for a text of its own.
    Case cases[] = {
        {noteBlock(0, "", "fail"), "Asked to fail."},
        {noteBlock(0, "", "update-param"), "Unknown event 'update-param'."},
        {CParamInterfaceBlock(), "Premature end of memory resource"},
    };
    for (Case& c : cases) {
        EXPECT_FALSE(editor.connector->sendToBase(c.block)) << c.logged;
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
    EXPECT_NE(log.text().find("Other/CParamInterfaceClientConnectorUni( "), std::string::npos)
        << "the connectors add their trace lines: " << log.text();

    // Without a base: refused, and nothing changes on the base side.
    ASSERT_EQ(base->deinit(), nullptr);
    EXPECT_EQ(baseConnector->getBase(), nullptr);
    CParamInterfaceBlock orphan = noteBlock(5, "no base");
    EXPECT_FALSE(editor.connector->sendToBase(orphan));
    EXPECT_NE(log.text().find("No base object defined."), std::string::npos);
    // Still only the "synchronous" note from the start; neither the failed cases nor the orphan
    // added one.
    EXPECT_EQ(base->log.notes.size(), 1u);
    EXPECT_EQ(baseConnector->getFirstMessageSize(editor.connector->getClientId()), 0);
}

TEST(BaseConnectorIds, RegistrationIsRefusedOnceTheClientIdsAreUsedUp)
{
    LogCapture log;
    auto* connector = new kep::CParamInterfaceClientConnectorUni();
    auto* base = new kep::CParamInterfaceBaseConnectorUni();
    // Each client leaves before the next registers, so there is never more than one at a time.
    // What runs out is the supply of ids, 0 to kMaxClientId inclusive, not room for clients.
    for (std::int32_t id = 0; id <= CParamInterfaceMessage::kMaxClientId; ++id) {
        ASSERT_EQ(base->registerClient(connector), id);
        base->unregisterClient(id);
    }
    EXPECT_EQ(base->registerClient(connector), -1);
    // Starts as a valid id, so the -1 expected below shows that the refused call overwrote it.
    std::int32_t id = 0;
    // The same refusal as above, but returned as an error object, which the caller must release
    // with freeError, where registerClient answers just -1.
    kep::CError* err = base->addClient(connector, id);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(glent::test::str(*err->lines[0]), "No client id left: 32768 clients have registered with this instance.");
    kep::freeError(err);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(base->getLastClientId(), CParamInterfaceMessage::kMaxClientId) << "ids are never reused";
    EXPECT_EQ(base->getClientCount(), 0);
    EXPECT_NE(log.text().find("No client id left"), std::string::npos);
    delete base;
    delete connector;
}

} // namespace
