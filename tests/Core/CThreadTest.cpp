/*
 * Checks the thread class along three paths: the static registry from pthread handles to names, an
 * object that is stopped without having been started, and a real-time start that the kernel
 * refuses. The registry test starts no thread of its own. The other two share a small thread whose
 * body waits until it is told to stop. The refusal runs in a child process, because a process that
 * has given up a capability cannot simply take it back for later tests.
 */
#include "Core/CThread.h"

#include "Core/ThreadTestSupport.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace kep;
using glent::test::errorLines;
using glent::test::threadName;

// The body ends only when waitSignal returns false, so the destructor stops the thread while this
// class's run is still in place.
class IdleThread : public CThread {
public:
    IdleThread() : CThread(CString("idle")) {}
    ~IdleThread() override { stopThread(); }
    CError* run() override
    {
        while (waitSignal()) {
        }
        return nullptr;
    }
};

TEST(CThread, RegistryMapsHandlesToNamesOnlyWhileItExists)
{
    const pthread_t self = pthread_self();
    const pthread_t other = static_cast<pthread_t>(12345);

    CThread::initNameRegistry();
    CThread::initNameRegistry(); // a second set-up keeps the first registry
    CThread::registerThreadName(self, CString("main"));
    CThread::registerThreadName(other, CString("other"));
    // Registering a known handle again replaces its name, so the lookup gives "renamed".
    CThread::registerThreadName(other, CString("renamed"));
    EXPECT_EQ(threadName(self), "main");
    EXPECT_EQ(threadName(other), "renamed");
    CThread::unregisterThreadName(other);
    CThread::unregisterThreadName(other); // unknown handles are ignored
    EXPECT_EQ(threadName(other), "");
    EXPECT_EQ(threadName(self), "main");

    CThread::finalizeNameRegistry();
    EXPECT_EQ(threadName(self), "") << "the registry's names go with it";
    CThread::registerThreadName(self, CString("main"));
    EXPECT_EQ(threadName(self), "") << "nothing is kept without a registry";
    CThread::finalizeNameRegistry();
}

TEST(CThread, ThreadThatNeverRanOnlyFreesItsResources)
{
    IdleThread thread;
    thread.stopThread();
    EXPECT_FALSE(thread.isRunning());
    // Stopping a thread that was not started leaves the stop flag unset.
    EXPECT_FALSE(thread.isStopRequested());
    EXPECT_EQ(thread.getName(), "idle");
}

// Takes the right to real-time scheduling from this process: no CAP_SYS_NICE and a real-time
// priority limit of 0.
bool dropRealtimeRights()
{
    // A pid of 0 addresses the caller; version 3 spreads the capability bits over two 32-bit words
    // per set.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    // CAP_SYS_NICE is 23, so its bit is 1 << 23 in word 23 / 32 = 0.
    const unsigned bit = 1u << (CAP_SYS_NICE % 32);
    data[CAP_SYS_NICE / 32].effective &= ~bit;
    data[CAP_SYS_NICE / 32].permitted &= ~bit;
    data[CAP_SYS_NICE / 32].inheritable &= ~bit;
    const rlimit none{0, 0};
    // Both steps are needed, since either the capability or a nonzero RLIMIT_RTPRIO is enough to
    // get real-time scheduling.
    return syscall(SYS_capset, &header, data) == 0 && setrlimit(RLIMIT_RTPRIO, &none) == 0;
}

// The refusal is made certain in a child process that gives up the right first.
TEST(CThreadDeathTest, RefusedRealtimeStartFailsAndLeavesTheThreadStartable)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!dropRealtimeRights()) {
                std::fputs("cannot drop the rights\n", stderr);
                // Code 2 differs from a failed check's 1, and _Exit skips destructors and exit
                // handlers in the child.
                std::_Exit(2);
            }
            IdleThread thread;
            CErrorPtr err(thread.runThread(true));
            const std::vector<std::string> lines = errorLines(err.get());
            const bool refused = lines.size() == 2 && lines[0] == "Error creating thread." &&
                                 lines[1].rfind("Core/CThread( ", 0) == 0 && !thread.isRunning();
            CErrorPtr second(thread.runThread(false));
            const bool startedAfter = second == nullptr && thread.isRunning();
            thread.stopThread();
            std::fprintf(stderr, "refused=%d startedAfter=%d\n", refused, startedAfter);
            std::_Exit(refused && startedAfter ? 0 : 1);
        },
        testing::ExitedWithCode(0), "refused=1 startedAfter=1");
}

} // namespace
