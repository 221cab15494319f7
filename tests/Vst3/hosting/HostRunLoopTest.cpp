// The host's Linux run loop: timers at their period, descriptor handlers when readable, handlers
// that unregister themselves while they run, and the loop found on the host context.

#include "Vst3/hosting/HostApplication.h"
#include "Vst3/hosting/HostRunLoop.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Counts its calls and, once stopAfter is reached, unregisters itself from within the loop's own
// callback. loop is a plain pointer, so the test's reference has to outlive the registration.
class CountingTimer : public FObject, public Linux::ITimerHandler {
public:
    void onTimer() override
    {
        ++calls;
        if (loop && calls == stopAfter) loop->unregisterTimer(this);
    }
    // Both bases bring these three methods; sending them to FObject gives the object a single
    // reference count.
    tresult queryInterface(const TUID iid, void** obj) override { return FObject::queryInterface(iid, obj); }
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

    int calls = 0;
    int stopAfter = 0;
    Linux::IRunLoop* loop = nullptr;
};

class ReadingHandler : public FObject, public Linux::IEventHandler {
public:
    void onFDIsSet(Linux::FileDescriptor fd) override
    {
        char c;
        // Reading the byte empties the pipe. Left there, it would keep the descriptor readable and
        // the handler would run again on the next pass.
        if (read(fd, &c, 1) == 1) ++reads;
    }
    tresult queryInterface(const TUID iid, void** obj) override { return FObject::queryInterface(iid, obj); }
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

    int reads = 0;
};

TEST(HostRunLoop, TimersRunAtTheirPeriodUntilTheyUnregisterThemselves)
{
    auto host = IPtr<HostApplication>::adopt(new HostApplication);
    auto loop = IPtr<Linux::IRunLoop>::query(static_cast<IHostApplication*>(host.get()));
    ASSERT_TRUE(loop) << "the host context leads to the run loop";
    auto timer = IPtr<CountingTimer>::adopt(new CountingTimer);
    timer->stopAfter = 3;
    timer->loop = loop.get();
    EXPECT_EQ(loop->registerTimer(timer.get(), 0), kInvalidArgument);
    EXPECT_EQ(loop->registerTimer(nullptr, 5), kInvalidArgument);
    ASSERT_EQ(loop->registerTimer(timer.get(), 5), kResultTrue);
    EXPECT_EQ(host->runLoop().runOnce(), 0u) << "the first call comes one period later";
    EXPECT_EQ(timer->getRefCount(), 2u);
    // Waits for the timer to unregister itself; the limit of 200 rounds keeps a timer that never
    // stops from hanging the test.
    for (int i = 0; i < 200 && host->runLoop().timerCount() > 0; ++i) {
        host->runLoop().runFor(5);
    }
    EXPECT_EQ(timer->calls, 3);
    EXPECT_EQ(host->runLoop().timerCount(), 0u);
    // Unregistering gave back the loop's reference, though it happened during onTimer, so only the
    // test's own is left.
    EXPECT_EQ(timer->getRefCount(), 1u);
    EXPECT_EQ(loop->unregisterTimer(timer.get()), kInvalidArgument);
}

TEST(HostRunLoop, DescriptorHandlersRunWhenTheirDescriptorIsReadable)
{
    Steinberg::Vst::HostRunLoop loop;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto handler = IPtr<ReadingHandler>::adopt(new ReadingHandler);
    EXPECT_EQ(loop.registerEventHandler(handler.get(), -1), kInvalidArgument);
    ASSERT_EQ(loop.registerEventHandler(handler.get(), fds[0]), kResultTrue);
    EXPECT_EQ(loop.runOnce(), 0u);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    EXPECT_EQ(loop.runOnce(), 1u);
    EXPECT_EQ(handler->reads, 1);
    EXPECT_EQ(loop.unregisterEventHandler(handler.get()), kResultTrue);
    ASSERT_EQ(write(fds[1], "y", 1), 1);
    // The byte y is waiting, but with no handler registered there is nothing to run and the count
    // stays at 1.
    EXPECT_EQ(loop.runOnce(), 0u);
    EXPECT_EQ(handler->reads, 1);
    close(fds[0]);
    close(fds[1]);
}

} // namespace
