// The VST3 instance under a host that sets states, programs and values through the controller from
// a thread of its own (against the rules, but some hosts do), while its main thread turns its run
// loop and the editor edits parameters there: with the host's run loop, and with none (the
// instance then tells the host from a thread of its own). Nothing is told inside a call of the
// host's, nothing deadlocks, and once the second thread has stopped and the host has been told of
// what its calls changed, a last state the host loads is told, and what the host reads then is
// what the instance holds.
//
// The host names itself "Ardour": a host that holds a lock around its calls which its handler
// takes again, so that anything told inside one of its calls, on either thread, would hang it.

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUpdate.h"
#include "Audio/VST/VST3InstanceTestSupport.h"
#include "Core/CUpdateListener.h"
#include "Vst3/hosting/MemoryStream.h"
#include "Vst3/hosting/ParameterChanges.h"
#include "support/StereoBlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace glent::test {
namespace {

// True on a thread while it is inside a call of the host's into the instance.
thread_local bool noticeConcurrencyInHostCall = false;

// A component handler that keeps every value as the host knows it from what it was told: an edited
// value, and, told to restart, every value read back as a host does. A call that comes on a thread
// inside one of the host's calls is noted.
class NoticeConcurrencyHandler : public Steinberg::Vst::HostComponentHandler {
public:
    Steinberg::tresult beginEdit(Steinberg::Vst::ParamID id) override
    {
        check("beginEdit");
        return HostComponentHandler::beginEdit(id);
    }
    Steinberg::tresult performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override
    {
        check("performEdit");
        if (id < 16) {
            std::lock_guard<std::mutex> lock(mutex_);
            known_[id] = value;
        }
        return HostComponentHandler::performEdit(id, value);
    }
    Steinberg::tresult endEdit(Steinberg::Vst::ParamID id) override
    {
        check("endEdit");
        return HostComponentHandler::endEdit(id);
    }
    Steinberg::tresult restartComponent(Steinberg::int32 flags) override
    {
        check("restartComponent");
        std::vector<double> values;
        for (Steinberg::Vst::ParamID id = 0; id < 16; ++id) {
            values.push_back(instance->getParamNormalized(id));
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            known_ = values;
        }
        return HostComponentHandler::restartComponent(flags);
    }

    std::vector<double> known()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return known_;
    }
    std::vector<std::string> inside()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return inside_;
    }

    kep::CAudioWrapperVST3* instance = nullptr;

private:
    void check(const char* what)
    {
        if (noticeConcurrencyInHostCall) {
            std::lock_guard<std::mutex> lock(mutex_);
            inside_.emplace_back(what);
        }
    }

    std::mutex mutex_;
    std::vector<double> known_ = std::vector<double>(16, -1.0);
    std::vector<std::string> inside_;
};

class VST3NoticeConcurrency : public VST3InstanceFixture {
protected:
    VST3NoticeConcurrency()
    {
        host = Steinberg::IPtr<Steinberg::Vst::HostApplication>::adopt(new Steinberg::Vst::HostApplication("Ardour"));
    }

    template <typename Call> static auto hostCall(Call call)
    {
        noticeConcurrencyInHostCall = true;
        auto result = call();
        noticeConcurrencyInHostCall = false;
        return result;
    }

    void run(bool hostLoop)
    {
        host->offerRunLoop(hostLoop);
        auto noticed = Steinberg::IPtr<NoticeConcurrencyHandler>::adopt(new NoticeConcurrencyHandler);
        make();
        noticed->instance = instance.get();
        instance->setComponentHandler(noticed.get());
        ASSERT_EQ(instance->hasNoticeLoop(), hostLoop);
        kep::CAudioParamRegistry* registry = instance->getRegistry();
        std::vector<std::string> states;
        for (const int program : {3, 11}) {
            registry->activateFactoryPreset(program);
            auto saved = Steinberg::IPtr<Steinberg::MemoryStream>::adopt(new Steinberg::MemoryStream);
            ASSERT_EQ(instance->getState(saved.get()), Steinberg::kResultOk);
            states.push_back(saved->bytes());
        }
        const auto load = [&](std::size_t which) {
            auto stream = Steinberg::IPtr<Steinberg::MemoryStream>::adopt(
                new Steinberg::MemoryStream(states[which % states.size()]));
            return hostCall([&] { return instance->setState(stream.get()); });
        };

        std::atomic<bool> callsDone{false};
        std::atomic<bool> editsDone{false};
        std::atomic<bool> done{false};
        std::thread second([&] {
            for (int i = 0; i < 60; ++i) {
                EXPECT_EQ(load(static_cast<std::size_t>(i)), Steinberg::kResultOk);
                hostCall([&] { return instance->setParamNormalized(999, (i % 20) / 19.0); });
                hostCall([&] { return instance->setParamNormalized(static_cast<Steinberg::Vst::ParamID>(1 + i % 15),
                                                                   (i % 7) / 6.0); });
                hostCall([&] { return instance->getParamNormalized(1); });
            }
            // Last, once the editor rests, a state: the restart it is told with brings the host
            // every value, those it wrote itself too.
            callsDone.store(true);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!editsDone.load() && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_EQ(load(1), Steinberg::kResultOk);
            done.store(true);
        });
        // The main thread: the host's loop, and a gesture in the editor now and then.
        kep::CAudioExtParam* ambience = instance->getExtParamList()->getParam(2);
        const int editor = 0;
        for (int turn = 0; !done.load(); ++turn) {
            editsDone.store(callsDone.load());
            if (turn % 5 == 0 && !editsDone.load()) {
                instance->beginParamEdit(ambience->getEntry(), ambience->getGroup(), ambience->getElement());
                ambience->getEntry()->setValue(ambience->getGroup(), const_cast<int*>(&editor), nullptr,
                                               10.0 + turn % 50);
                instance->endParamEdit(ambience->getEntry(), ambience->getGroup(), ambience->getElement());
            }
            host->runLoop().runOnce();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        second.join();

        const auto held = [&] {
            std::vector<double> values;
            for (Steinberg::Vst::ParamID id = 0; id < 16; ++id) {
                values.push_back(instance->getParamNormalized(id));
            }
            return values;
        };
        // The host's loop turns (within seconds) until the host knows what the instance holds.
        const auto toldOf = [&](const std::vector<double>& values) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (noticed->known() != values && std::chrono::steady_clock::now() < end) {
                host->runLoop().runOnce();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return noticed->known() == values;
        };
        // What the second thread's calls and the editor changed is told first, so that a restart
        // they owed does not pass for the last state's. The host's loop, when it has one, is then
        // turned until nothing wakes it: only this thread delivers there now.
        const std::vector<double> left = held();
        ASSERT_TRUE(toldOf(left)) << "the second thread's changes were not told";
        if (hostLoop) {
            int turns = 0;
            while (host->runLoop().runOnce() > 0 && ++turns < 100) {
            }
            ASSERT_LT(turns, 100) << "the host's loop is woken without end";
        }

        // A last state, loaded from the main thread, with other values: told, and read back as the
        // instance holds it.
        ASSERT_EQ(load(0), Steinberg::kResultOk);
        const std::vector<double> loaded = held();
        ASSERT_NE(loaded, left);
        EXPECT_TRUE(toldOf(loaded)) << "the last state was not told";
        EXPECT_EQ(noticed->inside(), std::vector<std::string>{});
        instance->setComponentHandler(nullptr);
        instance->terminate();
        instance.reset();
    }
};

TEST_F(VST3NoticeConcurrency, StatesAndValuesFromASecondThreadWhileTheHostsLoopDelivers)
{
    run(true);
}

TEST_F(VST3NoticeConcurrency, StatesAndValuesFromASecondThreadWhileThePluginsThreadDelivers)
{
    run(false);
}

// Runs inside every write of a parameter made on a thread other than the test's: here the
// notifier's thread, settling what the audio thread left.
class SettlingWriteListener : public kep::CUpdateListener {
public:
    SettlingWriteListener(kep::CAudioParamCollector* collector, kep::CAudioParamEntry* entry,
                          std::function<void()> inside)
        : inside_(std::move(inside))
    {
        listen(collector, entry);
    }
    ~SettlingWriteListener() override { listen(nullptr, nullptr); }
    void notify(const kep::CUpdateRecord*) override
    {
        if (std::this_thread::get_id() != testThread_) {
            inside_();
        }
    }

private:
    const std::function<void()> inside_;
    const std::thread::id testThread_ = std::this_thread::get_id();
};

// A counted host call waits for a delivery that is settling the audio thread's work when it starts,
// within a bound, and never for one on its own thread. The notifier's thread of a host without run
// loop settles automation points; a listener of the automated parameter runs inside that: a host
// call made there returns (1), and one that the host makes from its own thread while the settling
// cannot end (the listener waits for that call) returns too (2).
TEST_F(VST3InstanceFixture, AHostCallWaitsForASettlingDeliveryOnlyWithinABoundAndNeverForItsOwnThread)
{
    host->offerRunLoop(false);
    make();
    ASSERT_TRUE(instance->hasNoticeThread());
    ASSERT_TRUE(setUp(48000.0, 512));
    std::atomic<int> phase{1};
    std::atomic<bool> returned{false};
    std::atomic<bool> settling{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    kep::CAudioExtParam* room = instance->getExtParamList()->getParam(1);
    SettlingWriteListener listener(instance->getCollector(), room->getEntry(), [&] {
        if (phase.load() == 1) {
            instance->setComponentHandler(handler.get());
            returned.store(true);
        } else if (!settling.exchange(true)) {
            released.wait();
        }
    });
    StereoBlock<float> block(512);
    auto changes = Steinberg::IPtr<Steinberg::Vst::ParameterChanges>::adopt(new Steinberg::Vst::ParameterChanges(1, 1));
    block.data.inputParameterChanges = changes.get();
    // Blocks with an automation point of the room until done (within seconds).
    const auto processUntil = [&](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int i = 0; !done() && std::chrono::steady_clock::now() < end; ++i) {
            changes->clear();
            Steinberg::int32 index = 0;
            changes->addParameterData(1, index)->addPoint(0, (i % 2 == 0) ? 0.25 : 0.75, index);
            EXPECT_EQ(instance->process(block.data), Steinberg::kResultOk);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };

    // (1)
    EXPECT_TRUE(processUntil([&] { return returned.load(); })) << "a host call inside the settling waited for it";

    // (2)
    phase.store(2);
    ASSERT_TRUE(processUntil([&] { return settling.load(); }));
    auto call = std::async(std::launch::async, [&] { return instance->setComponentHandler(handler.get()); });
    const bool callReturned = call.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(callReturned) << "the host call waited for a settling that waited for it";
    EXPECT_EQ(call.get(), Steinberg::kResultTrue);
}

} // namespace
} // namespace glent::test
