// The product through its bundle: the wake-up descriptor that the host's run loop watches turns
// readable only for work still owed once the host's call has returned. A host told of the changes
// its calls on its UI thread make inside those calls (a program it chooses, a state it loads) finds
// it quiet after each, so that its loop never calls the plug-in for nothing: a host that copies the
// callbacks of every readable descriptor before it runs them would call that of an instance deleted
// earlier in the same turn. A host told only after its calls returned (one named as deadlocking on
// a restart inside them) finds it readable until its loop has delivered; and once terminate has
// unregistered it, it is quiet, whatever was still owed.

#include "host/HostFixture.h"

#include "Vst3/hosting/HostComponentHandler.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <string>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using glent::test::ProductPlugin;
using Kind = HostComponentHandler::Kind;

bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// The plug-in's wake-up descriptor: the one it registered with the host's run loop.
int wakeDescriptorOf(ProductPlugin& plugin)
{
    const std::vector<int> fds = plugin.runLoop().descriptors();
    return fds.size() == 1 ? fds[0] : -1;
}

int restartsOf(ProductPlugin& plugin)
{
    int n = 0;
    for (const auto& call : plugin.handler().calls()) {
        n += call.kind == Kind::Restart;
    }
    return n;
}

tresult hostChoosesProgram(ProductPlugin& plugin, int program)
{
    return plugin.controller()->setParamNormalized(999, program / 19.0);
}

TEST(WakeDescriptor, QuietAfterEveryHostCallWhoseChangeWasToldInsideIt)
{
    std::vector<std::string> states;
    for (const int program : {4, 9}) {
        ProductPlugin source;
        ASSERT_TRUE(source.ok()) << source.error();
        ASSERT_EQ(hostChoosesProgram(source, program), kResultOk);
        states.push_back(glent::test::stateOf(source));
    }
    ProductPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    const int fd = wakeDescriptorOf(plugin);
    ASSERT_GE(fd, 0);
    plugin.runLoop().runFor(20); // whatever the start owed
    plugin.handler().clear();

    constexpr int kCalls = 24;
    int leftReadable = 0;
    for (int i = 0; i < kCalls; ++i) {
        SCOPED_TRACE(i);
        if (i % 2 == 0) {
            ASSERT_EQ(hostChoosesProgram(plugin, 1 + i % 10), kResultOk);
        } else {
            std::string error;
            ASSERT_TRUE(plugin.instance().loadState(states[(i / 2) % 2], error)) << error;
        }
        ASSERT_EQ(restartsOf(plugin), i + 1) << "told inside the call";
        leftReadable += readable(fd) ? 1 : 0;
        plugin.runLoop().runOnce(); // the host's next turn
    }
    EXPECT_EQ(leftReadable, 0) << "calls after which the descriptor was left readable, of " << kCalls;
    EXPECT_EQ(restartsOf(plugin), kCalls);
}

TEST(WakeDescriptor, ReadableForARestartOwedAfterTheCallAndQuietOnceTerminateUnregistersIt)
{
    ProductPlugin plugin(glent::test::hostNamed("Ardour"));
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    const int fd = wakeDescriptorOf(plugin);
    ASSERT_GE(fd, 0);
    plugin.runLoop().runFor(20);
    plugin.handler().clear();

    ASSERT_EQ(hostChoosesProgram(plugin, 3), kResultOk);
    EXPECT_EQ(restartsOf(plugin), 0);
    EXPECT_TRUE(readable(fd)) << "the restart is owed once the call has returned";
    plugin.runLoop().runOnce();
    EXPECT_EQ(restartsOf(plugin), 1);
    EXPECT_FALSE(readable(fd)) << "nothing is owed any more";

    // Owed again when the host terminates, its loop not turned.
    ASSERT_EQ(hostChoosesProgram(plugin, 4), kResultOk);
    ASSERT_TRUE(readable(fd));
    ASSERT_EQ(plugin.component()->terminate(), kResultOk);
    EXPECT_EQ(plugin.runLoop().eventHandlerCount(), 0u);
    EXPECT_FALSE(readable(fd)) << "readable after it was unregistered";
    EXPECT_EQ(restartsOf(plugin), 1) << "what was owed is dropped untold";
}

} // namespace
