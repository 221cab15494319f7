// The product through its bundle under a host that acts as Ardour 7.3 does (and names itself so):
// its UI thread holds the instance's process lock, which is not recursive, around the program it
// chooses (set_program: setParamNormalized of the program parameter with program / (count - 1) as
// a float) and the state it loads (component setState, controller setComponentState), and its
// restartComponent(kParamValuesChanged) takes that lock again to read every value back: a restart
// made inside those calls freezes it for good. The double's handler notes a call made while the
// lock is held instead of waiting for it, any notice, not only the restart; it holds the lock
// around its parameter writes too. Programs, states and values the host sets are readable at once
// and told once the host's loop turns, as one restart.

#include "host/HostFixture.h"

#include "Vst3/hosting/HostComponentHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using glent::test::ProductPlugin;
using glent::test::productValues;
using glent::test::stateOf;
using Kind = HostComponentHandler::Kind;

// A component handler that takes the host's process lock in every call. A call that finds it taken
// is a call made inside one of the host's, noted instead of waited for.
class LockingHandler : public HostComponentHandler {
public:
    explicit LockingHandler(ProductPlugin& p) : plugin(p) {}
    void lock() { ASSERT_TRUE(tryLock()) << "the host's lock is free between its calls"; }
    void unlock() { held_.store(false); }

    tresult beginEdit(ParamID id) override { return check("beginEdit", [&] { return HostComponentHandler::beginEdit(id); }); }
    tresult performEdit(ParamID id, ParamValue value) override
    {
        return check("performEdit", [&] { return HostComponentHandler::performEdit(id, value); });
    }
    tresult endEdit(ParamID id) override { return check("endEdit", [&] { return HostComponentHandler::endEdit(id); }); }
    // With the lock, every value read back.
    tresult restartComponent(int32 flags) override
    {
        return check("restartComponent", [&] {
            readAtRestart = productValues(plugin);
            return HostComponentHandler::restartComponent(flags);
        });
    }
    tresult notifyProgramListChange(ProgramListID list, int32 program) override
    {
        return check("notifyProgramListChange",
                     [&] { return HostComponentHandler::notifyProgramListChange(list, program); });
    }

    ProductPlugin& plugin;
    // The calls that came while the host's lock was held.
    std::vector<std::string> inside;
    std::vector<double> readAtRestart;

private:
    bool tryLock()
    {
        bool expected = false;
        return held_.compare_exchange_strong(expected, true);
    }
    tresult check(const char* what, const std::function<tresult()>& call)
    {
        if (!tryLock()) {
            inside.emplace_back(what);
            return kResultOk;
        }
        const tresult result = call();
        unlock();
        return result;
    }

    std::atomic<bool> held_{false};
};

// values with the program parameter's set to program.
std::vector<double> onProgram(std::vector<double> values, int program)
{
    values.back() = program / 19.0;
    return values;
}

// The program the host chooses from its list, as its set_program writes it.
tresult chooseProgram(ProductPlugin& plugin, int program)
{
    return plugin.controller()->setParamNormalized(999, static_cast<float>(program) / 19.f);
}

int countOf(const std::vector<HostComponentHandler::Call>& calls, Kind kind)
{
    int n = 0;
    for (const auto& call : calls) n += call.kind == kind;
    return n;
}

TEST(HostLock, NothingCallsBackInsideTheHostsCallsAndOneRestartFollowsAtTheLoopsNextTurn)
{
    // The state to load: another instance's program 4, with two values moved and the name of that
    // program, which the loading instance's current program does not have yet. A state loads into
    // the current program.
    ProductPlugin source;
    ASSERT_TRUE(source.ok()) << source.error();
    ASSERT_EQ(source.controller()->setParamNormalized(999, 4.0 / 19.0), kResultOk);
    ASSERT_EQ(source.controller()->setParamNormalized(1, 0.3), kResultOk);
    ASSERT_EQ(source.controller()->setParamNormalized(13, 1.0), kResultOk);
    const std::string state = stateOf(source);
    const std::vector<double> stateValues = productValues(source);
    std::vector<double> stateThenWrite = onProgram(stateValues, 0);
    stateThenWrite[5] = 0.875;
    // Program 7's values, as another instance shows them.
    ProductPlugin reference;
    ASSERT_TRUE(reference.ok()) << reference.error();
    ASSERT_EQ(reference.controller()->setParamNormalized(999, 7.0 / 19.0), kResultOk);
    const std::vector<double> program7 = productValues(reference);

    const struct {
        const char* what;
        std::function<void(ProductPlugin&)> calls;
        // The values expected after the calls; empty: those read right after them.
        std::vector<double> values;
        int restarts;
        int listChanges;
    } cases[] = {
        {"a program the host chose", [](ProductPlugin& p) { EXPECT_EQ(chooseProgram(p, 7), kResultOk); }, program7, 1,
         0},
        // The host knows the one value it set: nothing to tell, and no echo.
        {"a parameter set", [](ProductPlugin& p) { EXPECT_EQ(p.controller()->setParamNormalized(5, 0.875), kResultOk); },
         {}, 0, 0},
        {"a state loaded into component and controller",
         [&](ProductPlugin& p) {
             std::string error;
             EXPECT_TRUE(p.instance().loadState(state, error)) << error;
         },
         onProgram(stateValues, 0), 1, 1},
        {"a program chosen, then at once a state",
         [&](ProductPlugin& p) {
             EXPECT_EQ(chooseProgram(p, 7), kResultOk);
             std::string error;
             EXPECT_TRUE(p.instance().loadState(state, error)) << error;
         },
         onProgram(stateValues, 7), 1, 1},
        {"a state, then a parameter set",
         [&](ProductPlugin& p) {
             std::string error;
             EXPECT_TRUE(p.instance().loadState(state, error)) << error;
             EXPECT_EQ(p.controller()->setParamNormalized(5, 0.875), kResultOk);
         },
         stateThenWrite, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProductPlugin plugin(glent::test::hostNamed("Ardour"));
        ASSERT_TRUE(plugin.ok()) << plugin.error();
        auto handler = IPtr<LockingHandler>::adopt(new LockingHandler(plugin));
        ASSERT_EQ(plugin.controller()->setComponentHandler(handler.get()), kResultTrue);
        plugin.runLoop().runFor(20); // whatever the start owed
        handler->clear();
        const std::size_t timers = plugin.runLoop().timerCount();
        const std::size_t handlers = plugin.runLoop().eventHandlerCount();

        handler->lock();
        c.calls(plugin);
        // Read as a host reads them right after its calls, its loop not turned yet.
        const std::vector<double> read = productValues(plugin);
        handler->unlock();
        EXPECT_EQ(handler->inside, std::vector<std::string>{});
        EXPECT_EQ(handler->calls().size(), 0u);
        if (!c.values.empty()) {
            EXPECT_EQ(read, c.values);
        }
        // Nothing is registered with the host's loop inside its calls: the loop watches the
        // instance's wake-up from its start.
        EXPECT_EQ(plugin.runLoop().timerCount(), timers);
        EXPECT_EQ(plugin.runLoop().eventHandlerCount(), handlers);

        for (int turn = 0; turn < 200 && countOf(handler->calls(), Kind::Restart) < c.restarts; ++turn) {
            plugin.runLoop().runFor(2);
        }
        plugin.runLoop().runFor(40); // and nothing more comes later
        const auto calls = handler->calls();
        EXPECT_EQ(handler->inside, std::vector<std::string>{});
        ASSERT_EQ(countOf(calls, Kind::Restart), c.restarts);
        for (const auto& call : calls) {
            if (call.kind == Kind::Restart) {
                EXPECT_EQ(call.id, kParamValuesChanged);
            }
        }
        EXPECT_EQ(countOf(calls, Kind::ProgramListChange), c.listChanges);
        EXPECT_EQ(calls.size(), static_cast<std::size_t>(c.restarts + c.listChanges))
            << "no edits for the host's own changes";
        EXPECT_EQ(plugin.runLoop().timerCount(), timers);
        EXPECT_EQ(plugin.runLoop().eventHandlerCount(), handlers);
        // A program chosen before the state is not chosen again over it.
        EXPECT_EQ(productValues(plugin), read);
        if (c.restarts > 0) {
            EXPECT_EQ(handler->readAtRestart, read);
        }
        if (c.listChanges > 0 && c.values[5] == stateValues[5]) {
            EXPECT_EQ(stateOf(plugin), state);
        }
        plugin.controller()->setComponentHandler(nullptr);
    }
}

} // namespace
