// The product through its bundle under a host that offers no run loop (as hosts do that hand one
// only to an editor's frame, and no editor is open) and holds a lock of its own, not recursive,
// around every call it makes into the plug-in; its component handler takes the same lock. It names
// itself "Ardour", as Ardour 7.3 does, the host it models. A program it chooses and a state it
// loads are told with exactly one restartComponent, from a thread of the plug-in's own, after the
// call returned and without any further call of the host's; never inside one of its calls.
// That thread runs the module's code: it has ended, entirely, when a host that unloads the module
// right after terminating the plug-in gets its unload back; one still inside the host's handler
// then returns into code that is still there, also when the handler itself ended the plug-in on
// that thread; and a host that exits with an instance it never terminated does not wait for it.

#include "host/HostFixture.h"

#include "Vst3/hosting/HostComponentHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using glent::test::ProductPlugin;
using glent::test::productValues;
using glent::test::stateOf;
using Kind = HostComponentHandler::Kind;
using Clock = std::chrono::steady_clock;

class LockingHostWithoutLoop : public HostComponentHandler {
public:
    explicit LockingHostWithoutLoop(ProductPlugin& plugin) : plugin_(plugin) {}

    // A call of the host's into the plug-in, with its lock held; the time it returned.
    Clock::time_point call(const std::function<void()>& what)
    {
        lock();
        what();
        unlock();
        return Clock::now();
    }

    tresult beginEdit(ParamID id) override { return handle("beginEdit", [&] { HostComponentHandler::beginEdit(id); }); }
    tresult performEdit(ParamID id, ParamValue value) override
    {
        return handle("performEdit", [&] { HostComponentHandler::performEdit(id, value); });
    }
    tresult endEdit(ParamID id) override { return handle("endEdit", [&] { HostComponentHandler::endEdit(id); }); }
    tresult restartComponent(int32 flags) override
    {
        return handle("restartComponent", [&] {
            HostComponentHandler::restartComponent(flags);
            // The host reads every value again, with its lock held.
            read = productValues(plugin_);
            std::lock_guard<std::mutex> guard(timesMutex_);
            restartTimes_.push_back(Clock::now());
        });
    }
    tresult notifyProgramListChange(ProgramListID list, int32 program) override
    {
        return handle("notifyProgramListChange", [&] { HostComponentHandler::notifyProgramListChange(list, program); });
    }

    std::vector<Clock::time_point> restartTimes()
    {
        std::lock_guard<std::mutex> guard(timesMutex_);
        return restartTimes_;
    }

    // The host's last call into the plug-in: it lets go of the handler. True once the plug-in
    // holds no reference of it any more (within seconds): no delivery holds it, so nothing can
    // reach it later.
    bool letGo(ProductPlugin& plugin)
    {
        call([&] { plugin.controller()->setComponentHandler(nullptr); });
        const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
        while (getRefCount() > 1 && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return getRefCount() == 1;
    }

    // Handler calls made by a thread inside one of the host's calls.
    std::vector<std::string> inside;
    std::vector<double> read;

private:
    void lock()
    {
        mutex_.lock();
        owner_.store(std::this_thread::get_id());
    }
    void unlock()
    {
        owner_.store(std::thread::id());
        mutex_.unlock();
    }
    // A call on the thread that holds the lock would wait for ever: it is noted. Another thread
    // waits for the lock, as a host's handler does.
    tresult handle(const char* what, const std::function<void()>& body)
    {
        if (owner_.load() == std::this_thread::get_id()) {
            inside.emplace_back(what);
            return kResultOk;
        }
        lock();
        body();
        unlock();
        return kResultOk;
    }

    ProductPlugin& plugin_;
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    std::mutex timesMutex_;
    std::vector<Clock::time_point> restartTimes_;
};

TEST(HostWithoutRunLoop, AProgramOrAStateIsToldByOneRestartFromThePluginsThreadAfterTheCallReturned)
{
    ProductPlugin source;
    ASSERT_TRUE(source.ok()) << source.error();
    ASSERT_EQ(source.controller()->setParamNormalized(999, 4.0 / 19.0), kResultOk);
    ASSERT_EQ(source.controller()->setParamNormalized(1, 0.3), kResultOk);
    const std::string state = stateOf(source);

    const struct {
        const char* what;
        std::function<void(ProductPlugin&)> act;
    } cases[] = {
        {"a factory program the host chose",
         [](ProductPlugin& p) { EXPECT_EQ(p.controller()->setParamNormalized(999, 7.0 / 19.0), kResultOk); }},
        {"a state the host loaded",
         [&](ProductPlugin& p) {
             std::string error;
             EXPECT_TRUE(p.instance().loadState(state, error)) << error;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Named as the host that gives no run loop without an editor and holds such a lock.
        ProductPlugin plugin(glent::test::hostNamed("Ardour", false));
        ASSERT_TRUE(plugin.ok()) << plugin.error();
        auto host = IPtr<LockingHostWithoutLoop>::adopt(new LockingHostWithoutLoop(plugin));
        // The start owes the host nothing: every call the handler gets is counted.
        host->call([&] { EXPECT_EQ(plugin.controller()->setComponentHandler(host.get()), kResultTrue); });

        std::vector<double> values;
        const Clock::time_point returned = host->call([&] {
            c.act(plugin);
            values = productValues(plugin);
        });
        // The host makes no further call until it is told (a hang would be a stranded restart).
        const Clock::time_point end = returned + std::chrono::seconds(10);
        while (host->restartTimes().empty() && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(host->restartTimes().empty()) << "not told within 10 s";
        // Then no delivery of the plug-in's holds the handler any more: what it got is all it gets.
        ASSERT_TRUE(host->letGo(plugin)) << "the plug-in kept a reference of the handler";
        EXPECT_EQ(host->inside, std::vector<std::string>{});
        const auto times = host->restartTimes();
        ASSERT_EQ(times.size(), 1u);
        EXPECT_GE(times[0], returned);
        const auto calls = host->calls();
        for (const auto& call : calls) {
            EXPECT_TRUE(call.kind == Kind::Restart || call.kind == Kind::ProgramListChange) << kindName(call.kind);
            EXPECT_NE(call.thread, std::this_thread::get_id()) << kindName(call.kind);
            if (call.kind == Kind::Restart) {
                EXPECT_EQ(call.id, kParamValuesChanged);
            }
        }
        // What the host read when told is what the plug-in held when the call returned.
        EXPECT_EQ(host->read, values);
    }
}

// Threads of the plug-in's that have ended, entirely: a host's state of its own on each thread that
// calls it (a per-thread cache, say), whose destructor runs as the thread ends, after everything
// the thread's function did, and takes a while.
std::atomic<int> pluginThreadsEnded{0};

struct HostThreadState {
    bool used = false;
    ~HostThreadState()
    {
        if (used) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pluginThreadsEnded.fetch_add(1);
        }
    }
};
thread_local HostThreadState hostThreadState;

// A handler that gives the threads it is called on its per-thread state.
class ThreadStateHost : public HostComponentHandler {
public:
    tresult restartComponent(int32 flags) override
    {
        if (std::this_thread::get_id() != main_) {
            hostThreadState.used = true;
            fromOtherThreads_.fetch_add(1);
        }
        return HostComponentHandler::restartComponent(flags);
    }
    // True once a restart came from another thread (within a minute).
    bool awaitRestartFromAnotherThread() const
    {
        const auto until = Clock::now() + std::chrono::seconds(60);
        while (fromOtherThreads_.load() == 0 && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return fromOtherThreads_.load() > 0;
    }

private:
    const std::thread::id main_ = std::this_thread::get_id();
    std::atomic<int> fromOtherThreads_{0};
};

TEST(HostWithoutRunLoop, AnUnloadRightAfterTerminateReturnsOnlyOnceThePluginsThreadHasEnded)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const int endedBefore = pluginThreadsEnded.load();
        {
            ProductPlugin plugin(glent::test::hostNamed("Ardour", false));
            ASSERT_TRUE(plugin.ok()) << plugin.error();
            auto host = IPtr<ThreadStateHost>::adopt(new ThreadStateHost);
            ASSERT_EQ(plugin.controller()->setComponentHandler(host.get()), kResultTrue);
            ASSERT_EQ(plugin.controller()->setParamNormalized(999, (round + 3) / 19.0), kResultOk);
            ASSERT_TRUE(host->awaitRestartFromAnotherThread());
            // Leaving the scope terminates and releases the plug-in, then unloads its module at once.
        }
        EXPECT_EQ(pluginThreadsEnded.load(), endedBefore + 1) << "the plug-in's thread still ran after the unload";
    }
}

// True once done() holds, within seconds.
bool awaitFor(const std::function<bool()>& done)
{
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// A host whose handler is still inside restartComponent, called on the plug-in's thread, when the
// host terminates and releases the instance and unloads the module: the handler returns only after
// the unload, past every wait of the plug-in's, either by blocking until then or by waiting for a
// lock that the host holds around terminate, release and unload. Run in a process of its own;
// exits 0 once the plug-in's thread has ended, entirely.
[[noreturn]] void unloadWhileTheHandlerRuns(bool lockHeld)
{
    class HandlerInsideTheUnload : public HostComponentHandler {
    public:
        tresult restartComponent(int32) override
        {
            hostThreadState.used = true;
            entered.store(true);
            if (lockHeld) {
                std::lock_guard<std::mutex> wait(hostLock);
            } else {
                while (!unloaded.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            return kResultOk;
        }
        bool lockHeld = false;
        std::mutex hostLock;
        std::atomic<bool> entered{false};
        std::atomic<bool> unloaded{false};
    };
    auto* host = new HandlerInsideTheUnload; // outlives everything: the process ends with _Exit
    host->lockHeld = lockHeld;
    auto plugin = std::make_unique<ProductPlugin>(glent::test::hostNamed("Ardour", false));
    if (!plugin->ok() || plugin->controller()->setComponentHandler(host) != kResultTrue) {
        std::_Exit(3);
    }
    std::unique_lock<std::mutex> held(host->hostLock);
    if (!lockHeld) {
        held.unlock();
    }
    const int endedBefore = pluginThreadsEnded.load();
    if (plugin->controller()->setParamNormalized(999, 6.0 / 19.0) != kResultOk ||
        !awaitFor([&] { return host->entered.load(); })) {
        std::_Exit(4);
    }
    plugin.reset(); // terminate, release, ModuleExit, dlclose
    host->unloaded.store(true);
    if (held.owns_lock()) {
        held.unlock();
    }
    std::_Exit(awaitFor([&] { return pluginThreadsEnded.load() > endedBefore; }) ? 0 : 5);
}

TEST(HostWithoutRunLoopDeathTest, APluginThreadInsideTheHandlerAtTheUnloadReturnsIntoCodeThatIsStillThere)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const bool lockHeld : {false, true}) {
        SCOPED_TRACE(lockHeld ? "waiting for the host's lock" : "blocking");
        EXPECT_EXIT(unloadWhileTheHandlerRuns(lockHeld), testing::ExitedWithCode(0), "");
    }
}

// A host whose handler, called with a restart on the plug-in's thread, terminates and releases the
// instance right there, then stays in the handler while the host unloads the module, longer than
// the unload waits for that thread. Run in a process of its own; exits 0 once the plug-in's thread
// has ended, entirely.
[[noreturn]] void endThePluginInsideTheHandler()
{
    class HandlerThatEndsThePlugin : public HostComponentHandler {
    public:
        tresult restartComponent(int32) override
        {
            if (std::this_thread::get_id() == main || released.load()) {
                return kResultOk;
            }
            hostThreadState.used = true;
            instance.reset(); // terminate and release, on the plug-in's thread
            released.store(true);
            const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
            while (!unloaded.load() && Clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return kResultOk;
        }
        const std::thread::id main = std::this_thread::get_id();
        std::unique_ptr<glent::vst3host::PluginInstance> instance;
        std::atomic<bool> released{false};
        std::atomic<bool> unloaded{false};
    };
    auto* host = new HandlerThatEndsThePlugin; // outlives everything: the process ends with _Exit
    auto context = glent::test::hostNamed("Ardour", false);
    std::string error;
    auto module = glent::vst3host::PluginModule::load(glent::test::productBundle(), error);
    PClassInfo info{};
    if (!module || module->factory()->getClassInfo(0, &info) != kResultOk) {
        std::_Exit(3);
    }
    host->instance = glent::vst3host::PluginInstance::create(
        module->factory(), info.cid, static_cast<IHostApplication*>(context.get()), error);
    if (!host->instance || host->instance->controller()->setComponentHandler(host) != kResultTrue) {
        std::_Exit(3);
    }
    const int endedBefore = pluginThreadsEnded.load();
    if (host->instance->controller()->setParamNormalized(999, 8.0 / 19.0) != kResultOk ||
        !awaitFor([&] { return host->released.load(); })) {
        std::_Exit(4);
    }
    module.reset(); // ModuleExit, dlclose
    host->unloaded.store(true);
    std::_Exit(awaitFor([&] { return pluginThreadsEnded.load() > endedBefore; }) ? 0 : 5);
}

TEST(HostWithoutRunLoopDeathTest, AHandlerThatEndsThePluginOnThePluginsThreadReturnsIntoCodeThatIsStillThere)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(endThePluginInsideTheHandler(), testing::ExitedWithCode(0), "");
}

Clock::time_point exitCalled;

// Registered before the module is loaded, so that it runs after the module's teardown.
void reportExitTime()
{
    const double seconds = std::chrono::duration<double>(Clock::now() - exitCalled).count();
    std::fprintf(stderr, "the exit took %.3f s\n", seconds);
    std::_Exit(seconds < 0.5 ? 0 : 2);
}

TEST(HostWithoutRunLoopDeathTest, AHostExitingWithAnInstanceItNeverTerminatedDoesNotWaitForThePluginsThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(reportExitTime);
            // Never terminated, never released.
            auto* plugin = new ProductPlugin(glent::test::hostNamed("Ardour", false));
            if (!plugin->ok() || plugin->controller()->setParamNormalized(999, 5.0 / 19.0) != kResultOk) {
                std::_Exit(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the restart told from the thread
            exitCalled = Clock::now();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
