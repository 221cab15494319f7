// The product through its bundle under a host whose UI runs on one message thread, as hosts made
// with a common plug-in framework run it, and a validator built on such a host:
// - The message thread turns one poll over its message queue's descriptor and the descriptors
//   registered with its run loop (the queue's first). The queue's handler runs every queued
//   message, also those posted while it runs, before the loop polls again.
// - The host keeps its own value of every parameter (a float); its checks read only that.
//   restartComponent(kParamValuesChanged) made on the message thread reads every value back at
//   once, made on another thread it is posted as a message; performEdit writes the edited value.
// - A value set on another thread goes to that cache and to a flagged copy, which a timer message
//   (60 a second, one waiting at a time) sends to setParamNormalized in parameter order; reading
//   or setting the state sends them first.
//
// The validator's sequence, from a thread of its own: with the editor open, every parameter (the
// program's too) set to random values round after round; the editor closed; the state read on the
// message thread; then for each automatable parameter but bypass, a random value set and the state
// set again: the host's value must be back within 0.1 of the one it held right after the state was
// read. It reads that value as soon as the state is saved, before the message thread polls the
// plug-in again: the values the state holds must be the host's before its next message runs.

#include "host/HostFixture.h"

#include "Platform/HeadlessParent.h"
#include "Vst3/IPlugView.h"
#include "Vst3/hosting/HostComponentHandler.h"
#include "Vst3/hosting/HostPlugFrame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using glent::test::GainPlugin;

// The message thread's queue: a pipe that holds one byte a message, and a handler that runs
// messages until none is left.
class HostMessageQueue : public FObject, public Linux::IEventHandler {
public:
    HostMessageQueue()
    {
        if (::pipe2(fds_, O_NONBLOCK | O_CLOEXEC) != 0) {
            fds_[0] = fds_[1] = -1;
        }
    }
    ~HostMessageQueue() override
    {
        for (int fd : fds_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    bool ok() const { return fds_[0] >= 0; }
    int descriptor() const { return fds_[0]; }

    // Any thread: messages queued together, in order.
    void post(std::vector<std::function<void()>> messages)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& message : messages) {
                queue_.push_back(std::move(message));
            }
        }
        const std::vector<char> bytes(messages.size(), 1);
        [[maybe_unused]] const auto written = ::write(fds_[1], bytes.data(), bytes.size());
    }

    // Messages queued together, and the wait until the last has run.
    void callAndWait(std::vector<std::function<void()>> messages)
    {
        std::mutex mutex;
        std::condition_variable ran;
        bool done = false;
        messages.back() = [&, last = std::move(messages.back())] {
            last();
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
            ran.notify_all();
        };
        post(std::move(messages));
        std::unique_lock<std::mutex> lock(mutex);
        ran.wait(lock, [&] { return done; });
    }

    void onFDIsSet(Linux::FileDescriptor) override
    {
        for (;;) {
            char bytes[64];
            while (::read(fds_[0], bytes, sizeof bytes) > 0) {
            }
            std::function<void()> message;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (queue_.empty()) {
                    return;
                }
                message = std::move(queue_.front());
                queue_.pop_front();
            }
            message();
        }
    }

    // The run loop calls the handler it was given; nothing asks it for an interface.
    tresult queryInterface(const TUID iid, void** obj) override { return FObject::queryInterface(iid, obj); }
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

private:
    int fds_[2] = {-1, -1};
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

struct HostParameter {
    ParamID id;
    bool checked; // automatable, not bypass
};

// The host's side of the instance: its value cache, the flagged values waiting for the controller,
// and its component handler.
class MessageThreadHost : public HostComponentHandler {
public:
    MessageThreadHost(GainPlugin& plugin, HostMessageQueue& queue)
        : plugin_(plugin), queue_(queue), messageThread_(std::this_thread::get_id())
    {
        IEditController* controller = plugin.controller();
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            controller->getParameterInfo(i, info);
            params.push_back({info.id, (info.flags & ParameterInfo::kCanAutomate) != 0 &&
                                           (info.flags & ParameterInfo::kIsBypass) == 0});
        }
        cache_ = std::vector<std::atomic<float>>(params.size());
        waiting_ = std::vector<std::atomic<float>>(params.size());
        flagged_ = std::vector<std::atomic<bool>>(params.size());
        resetParameters();
    }

    // Any thread: the host's value of parameter index.
    float value(std::size_t index) const { return cache_[index].load(); }
    void setValue(std::size_t index, float v)
    {
        cache_[index].store(v);
        if (onMessageThread()) {
            plugin_.controller()->setParamNormalized(params[index].id, v);
        } else {
            waiting_[index].store(v);
            flagged_[index].store(true);
        }
    }

    // Message thread: the flagged values to the controller, in parameter order.
    void flush()
    {
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (flagged_[i].exchange(false)) {
                plugin_.controller()->setParamNormalized(params[i].id, waiting_[i].load());
            }
        }
    }
    void resetParameters()
    {
        for (std::size_t i = 0; i < params.size(); ++i) {
            cache_[i].store(static_cast<float>(plugin_.controller()->getParamNormalized(params[i].id)));
        }
    }
    std::string getState()
    {
        flush();
        return glent::test::stateOf(plugin_);
    }
    void setState(const std::string& bytes)
    {
        flush();
        std::string error;
        EXPECT_TRUE(plugin_.instance().loadState(bytes, error)) << error;
        resetParameters();
    }

    tresult performEdit(ParamID id, ParamValue v) override
    {
        HostComponentHandler::performEdit(id, v);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (params[i].id == id) {
                cache_[i].store(static_cast<float>(v));
            }
        }
        return kResultOk;
    }
    tresult restartComponent(int32 flags) override
    {
        HostComponentHandler::restartComponent(flags);
        if ((flags & kParamValuesChanged) != 0) {
            if (onMessageThread()) {
                resetParameters();
            } else {
                queue_.post({[this] { resetParameters(); }});
            }
        }
        return kResultOk;
    }

    std::vector<HostParameter> params;

private:
    bool onMessageThread() const { return std::this_thread::get_id() == messageThread_; }

    GainPlugin& plugin_;
    HostMessageQueue& queue_;
    const std::thread::id messageThread_;
    std::vector<std::atomic<float>> cache_;
    std::vector<std::atomic<float>> waiting_;
    std::vector<std::atomic<bool>> flagged_;
};

// The host's timer thread: a timer message 60 times a second, one waiting at a time, which sends
// the flagged values. A held timer posts nothing once hold returned.
class HostFlushTimer {
public:
    HostFlushTimer(MessageThreadHost& host, HostMessageQueue& queue)
        : host_(host), queue_(queue), thread_([this](std::stop_token stop) { run(stop); })
    {
    }
    void hold(bool held)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = held;
    }

private:
    void run(const std::stop_token& stop)
    {
        auto next = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
            // The message may run after the timer is gone: it holds nothing of it.
            std::lock_guard<std::mutex> lock(mutex_);
            if (!held_ && !waiting_->exchange(true)) {
                queue_.post({[waiting = waiting_, &host = host_] {
                    waiting->store(false);
                    host.flush();
                }});
            }
        }
    }

    MessageThreadHost& host_;
    HostMessageQueue& queue_;
    std::mutex mutex_;
    bool held_ = false;
    std::shared_ptr<std::atomic<bool>> waiting_ = std::make_shared<std::atomic<bool>>(false);
    // Last: stopped and joined first.
    std::jthread thread_;
};

constexpr int kMessageHostRepeats = 2;
constexpr int kMessageHostRounds = 60;
constexpr ParamID kMessageHostProgram = 999;
constexpr double kMessageHostSteps = 19.0;

// The validator's thread: the two tests, kMessageHostRepeats times on the one instance; the failures found.
std::vector<std::string> validateOnMessageThreadHost(GainPlugin& plugin, MessageThreadHost& host,
                                                     HostMessageQueue& queue, HostFlushTimer& timer)
{
    std::vector<std::string> failures;
    std::size_t programIndex = host.params.size();
    for (std::size_t i = 0; i < host.params.size(); ++i) {
        if (host.params[i].id == kMessageHostProgram) {
            programIndex = i;
        }
    }
    if (programIndex == host.params.size()) {
        return {"no program parameter"};
    }
    for (int repeat = 0; repeat < kMessageHostRepeats; ++repeat) {
        std::mt19937 random(20260217u + static_cast<unsigned>(repeat));
        std::uniform_real_distribution<float> any(0.f, 1.f);
        const auto setAll = [&] {
            for (std::size_t i = 0; i < host.params.size(); ++i) {
                host.setValue(i, any(random));
            }
        };

        // Editor automation.
        kep::platform::HeadlessParent parent;
        std::vector<std::uint8_t> pixels(760u * 420u * 4u);
        parent.width = 760;
        parent.height = 420;
        parent.pixels = pixels.data();
        IPtr<HostPlugFrame> frame;
        IPtr<IPlugView> view;
        bool opened = false;
        queue.callAndWait({[&] {
            frame = IPtr<HostPlugFrame>::adopt(new HostPlugFrame(&plugin.runLoop()));
            view = IPtr<IPlugView>::adopt(plugin.controller()->createView(ViewType::kEditor));
            opened = view && view->setFrame(frame.get()) == kResultTrue &&
                     view->attached(&parent, "HeadlessParent") == kResultTrue;
        }});
        if (!opened) {
            return {"the editor did not open"};
        }
        for (int round = 0; round < kMessageHostRounds; ++round) {
            setAll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        queue.callAndWait({[&] {
            view->removed();
            view->setFrame(nullptr);
            view = nullptr;
        }});

        // The last round of values is still waiting when the state is read (the timer did not come
        // between them), and it chooses a program other than the current one. Once the timer is
        // held, a message behind those it posted has run when they have.
        timer.hold(true);
        double programBefore = 0.;
        queue.callAndWait({[&] { programBefore = plugin.controller()->getParamNormalized(kMessageHostProgram); }});
        setAll();
        const double step = std::round(host.value(programIndex) * kMessageHostSteps);
        if (step == std::round(programBefore * kMessageHostSteps)) {
            host.setValue(programIndex,
                          static_cast<float>(std::fmod(step + 1.0, kMessageHostSteps + 1.0) / kMessageHostSteps));
        }

        // Plugin state restoration: the state read, and the host's values read straight after.
        std::string state;
        double programAfter = 0.;
        std::vector<float> held(host.params.size());
        queue.callAndWait({[&] {
                               state = host.getState();
                               programAfter = plugin.controller()->getParamNormalized(kMessageHostProgram);
                           },
                           [&] {
                               for (std::size_t i = 0; i < held.size(); ++i) {
                                   held[i] = host.value(i);
                               }
                           }});
        timer.hold(false);
        if (programAfter == programBefore) {
            return {"repeat " + std::to_string(repeat) + ": the values the state read sent chose no other program"};
        }
        for (std::size_t i = 0; i < host.params.size(); ++i) {
            if (!host.params[i].checked) {
                continue;
            }
            host.setValue(i, any(random));
            queue.callAndWait({[&] { host.setState(state); }});
            const float restored = host.value(i);
            if (std::fabs(restored - held[i]) > 0.1f) {
                std::ostringstream failure;
                failure << "repeat " << repeat << ": parameter " << host.params[i].id << " was " << held[i]
                        << " to the host right after the state was read, " << restored << " once it was set again";
                failures.push_back(failure.str());
                break;
            }
        }
    }
    return failures;
}

TEST(MessageThreadHost, TheValuesOfTheSavedStateAreTheHostsBeforeItsNextMessageRuns)
{
    auto host = glent::test::hostNamed("message thread host");
    auto queue = IPtr<HostMessageQueue>::adopt(new HostMessageQueue);
    ASSERT_TRUE(queue->ok());
    // Registered before the plug-in's: in a turn of the loop the queue's descriptor comes first.
    ASSERT_EQ(host->runLoop().registerEventHandler(queue.get(), queue->descriptor()), kResultTrue);
    {
        GainPlugin plugin(glent::test::headlessBundle(), host);
        ASSERT_TRUE(plugin.ok()) << plugin.error();
        auto side = IPtr<MessageThreadHost>::adopt(new MessageThreadHost(plugin, *queue.get()));
        ASSERT_EQ(plugin.controller()->setComponentHandler(side.get()), kResultTrue);
        std::vector<std::string> failures;
        {
            HostFlushTimer timer(*side.get(), *queue.get());
            std::atomic<bool> done{false};
            std::thread validator([&] {
                failures = validateOnMessageThreadHost(plugin, *side.get(), *queue.get(), timer);
                done.store(true);
            });
            while (!done.load()) {
                host->runLoop().runBlocking(20);
            }
            validator.join();
        }
        // What was posted meanwhile runs before the handler goes.
        host->runLoop().runBlocking(50);
        plugin.controller()->setComponentHandler(nullptr);
        EXPECT_EQ(failures, std::vector<std::string>{});
    }
    host->runLoop().unregisterEventHandler(queue.get());
}

} // namespace
