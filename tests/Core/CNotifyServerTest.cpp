// Events posted into a tree known only by its registry number: delivered on the listener's context
// thread, dropped when the tree is gone, post errors passed back with a trace line.

#include "Core/CNotifyServer.h"

#include "Core/CObjectEventRegistry.h"
#include "EventTestSupport.h"
#include "ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::Recorder;
using glent::test::takeLines;
using glent::test::TestContext;

class NotifyServerTest : public glent::test::ObjectTreeFixture {
protected:
    void SetUp() override
    {
        // The registry map is made before the base fixture builds its tree and is finalized after
        // that tree is torn down, so it exists for as long as the tree's objects do.
        CObjectEventRegistry::initRegistryMap();
        ObjectTreeFixture::SetUp();
        ASSERT_EQ(CObjectClassInfo::registerCreators(glent::test::eventTestCreators), nullptr);
        ctx = static_cast<TestContext*>(add(root, "ctx", "test:context"));
        listener = static_cast<Recorder*>(add(ctx, "listener", "test:recorder"));
        listener->log = &log;
        // The object and event names must match those used by post(); "on-ping" is what the
        // recorder writes to the log when they do.
        listener->listenObject("dialog", "result", "on-ping");
    }

    void TearDown() override
    {
        ObjectTreeFixture::TearDown();
        CObjectEventRegistry::finalizeRegistryMap();
    }

    static CError* post(std::int32_t id, const char* value)
    {
        CAttrMap args;
        args.setFromString("value", CString(value));
        return CNotifyServer::postEvent(id, "dialog", "result", args);
    }

    TestContext* ctx = nullptr;
    Recorder* listener = nullptr;
    std::vector<std::string> log;
};

TEST_F(NotifyServerTest, AnEventIsPostedEvenToTheSendingThreadsOwnContext)
{
    const std::int32_t id = root->getBridgeId();
    // Ids of live trees are positive, which lets 0 and -1 stand for no tree in the next test.
    ASSERT_GT(id, 0);
    EXPECT_EQ(post(id, "1"), nullptr);
    EXPECT_TRUE(log.empty()); // never run inside the post
    // The queued event runs here, inside drain, which returns how many it handled.
    EXPECT_EQ(ctx->drain(), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"listener:on-ping:result:1"}));
    EXPECT_TRUE(ctx->errors.empty());
}

TEST_F(NotifyServerTest, ATreeThatIsGoneReceivesNothing)
{
    const std::int32_t id = root->getBridgeId();
    // The id is fetched first because root cannot be asked afterwards. ctx and listener go with
    // the tree too, so the checks below touch just the log, which the fixture owns.
    root->destroy();
    root = nullptr;
    EXPECT_EQ(post(id, "1"), nullptr);
    EXPECT_EQ(post(0, "2"), nullptr);
    EXPECT_EQ(post(-1, "3"), nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(NotifyServerTest, AFailedPostComesBackWithATraceLine)
{
    ctx->bridge.refuse = true;
    const std::vector<std::string> lines = takeLines(post(root->getBridgeId(), "1"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "refused");
    // Finding the text at position 0 with rfind is a starts-with test.
    EXPECT_EQ(lines.back().rfind("Core/CNotifyServer( ", 0), 0u) << lines.back();
    EXPECT_EQ(lines.back().back(), ')') << lines.back(); // no object name
    ctx->bridge.refuse = false;
    // The refused event must not linger: with posting allowed again, there is still nothing to
    // drain.
    EXPECT_EQ(ctx->drain(), 0u);
}

} // namespace
