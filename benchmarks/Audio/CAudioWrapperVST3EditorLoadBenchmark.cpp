#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/ModuleDescription.h"
#include "Core/CApplication.h"
#include "Core/CObject.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "Vst3/hosting/HostApplication.h"
#include "Vst3/hosting/HostPlugFrame.h"
#include "Vst3/hosting/HostRunLoop.h"
#include "support/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

// What an open editor costs its host while the user looks at it: the product's editor attached to
// a top-level window of a private Xvfb (started as the X11 tests start theirs), the host's UI thread
// turning its run loop as a host does (asleep in poll() until a descriptor is readable or a timer
// is due), for 10 s of wall time in one of four situations:
//   Silence   the audio thread processes silence at 48 kHz in blocks of 512 samples
//   Idle      the host processes nothing
//   Meter     the audio thread processes a tone whose level moves all the time: the meter moves
//   KnobDrag  silence, while the user drags the room-size knob up and down (XTest, 60 moves a s)
// Counters: cpu% is the CPU time of the editor's threads (every thread of the process but the
// audio thread and the user's, so the host's UI thread and the render helpers) per second of wall
// time, in % of one core; wakeups/s the host run loop's callbacks a second; frames/s the main
// window's paints a second. CPU time, not wall time, is what counts: a busy machine stretches
// nothing but the wall clock.
//   taskset -c <cores> glent_benchmarks --benchmark_filter=EditorLoad

namespace {

using namespace Steinberg;

constexpr int kEditorLoadSeconds = 10;
constexpr int kEditorLoadSettleMs = 2000;
constexpr std::int32_t kEditorLoadBlock = 512;
constexpr double kEditorLoadRate = 48000.0;
constexpr int kEditorLoadHostX = 40;
constexpr int kEditorLoadHostY = 30;

enum class EditorLoadCase { Silence, Idle, Meter, KnobDrag };

double editorLoadCpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A thread's CPU clock that stays readable after the thread ended: the thread records its own
// total as it finishes.
class EditorLoadThread {
public:
    template <typename Body> void start(Body body)
    {
        thread_ = std::thread([this, body] {
            body(stop_);
            cpu_.store(editorLoadCpuSeconds(CLOCK_THREAD_CPUTIME_ID));
        });
    }
    // The thread's CPU seconds so far (0 when it never ran).
    double cpuNow()
    {
        if (!thread_.joinable()) {
            return cpu_.load();
        }
        clockid_t clock{};
        pthread_getcpuclockid(thread_.native_handle(), &clock);
        return editorLoadCpuSeconds(clock);
    }
    void stop()
    {
        stop_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    ~EditorLoadThread() { stop(); }

private:
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<double> cpu_{0.0};
};

kep::CView* editorLoadFindView(kep::CObject* from, const std::string& tail)
{
    const std::string name = from->getFullName().data8();
    auto* view = dynamic_cast<kep::CView*>(from);
    if (view != nullptr && name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
        return view;
    }
    for (kep::CObject* child : from->getChildren()) {
        if (kep::CView* found = editorLoadFindView(child, tail)) {
            return found;
        }
    }
    return nullptr;
}

void editorLoad(benchmark::State& state, EditorLoadCase which)
{
    if (glent::test::XvfbServer::display().empty()) {
        state.SkipWithError(("no X server: " + glent::test::XvfbServer::why()).c_str());
        return;
    }
    char pattern[] = "/tmp/glent-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    kep::initModuleStatics(kep::glentModuleDescription(nullptr));

    Display* host = XOpenDisplay(nullptr);
    const Window hostWindow =
        XCreateSimpleWindow(host, DefaultRootWindow(host), kEditorLoadHostX, kEditorLoadHostY, 800, 460, 0, 0, 0x203040);
    XMapWindow(host, hostWindow);
    XSync(host, False);
    {
        auto hostApp = IPtr<Vst::HostApplication>::adopt(new Vst::HostApplication("benchmark host"));
        auto loop = IPtr<Vst::HostRunLoop>::adopt(new Vst::HostRunLoop);
        auto frame = IPtr<Vst::HostPlugFrame>::adopt(new Vst::HostPlugFrame(loop.get()));
        auto instance = IPtr<kep::CAudioWrapperVST3>::adopt(new kep::CAudioWrapperVST3);
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kEditorLoadBlock, kEditorLoadRate};
        IPtr<IPlugView> view;
        bool ready = instance->initialize(static_cast<Vst::IHostApplication*>(hostApp.get())) == kResultOk &&
                     instance->setupProcessing(setup) == kResultOk && instance->setActive(true) == kResultOk &&
                     instance->setProcessing(true) == kResultOk;
        if (ready) {
            view = IPtr<IPlugView>::adopt(instance->createView("editor"));
            ready = view && view->setFrame(frame.get()) == kResultTrue &&
                    view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(hostWindow)), "X11EmbedWindowID") ==
                        kResultTrue;
        }
        auto* editor = static_cast<kep::CAudioWrapperVST3Editor*>(view.get());
        if (!ready || editor->getRenderer() == nullptr) {
            state.SkipWithError("the editor did not open");
        }

        EditorLoadThread audio;
        if (ready && which != EditorLoadCase::Idle) {
            audio.start([&](std::atomic<bool>& stop) {
                std::vector<float> in[2] = {std::vector<float>(kEditorLoadBlock), std::vector<float>(kEditorLoadBlock)};
                std::vector<float> out[2] = {std::vector<float>(kEditorLoadBlock), std::vector<float>(kEditorLoadBlock)};
                float* inPtr[2] = {in[0].data(), in[1].data()};
                float* outPtr[2] = {out[0].data(), out[1].data()};
                Vst::AudioBusBuffers inBus{};
                Vst::AudioBusBuffers outBus{};
                inBus.numChannels = 2;
                inBus.channelBuffers32 = inPtr;
                outBus.numChannels = 2;
                outBus.channelBuffers32 = outPtr;
                Vst::ProcessData data{};
                data.processMode = Vst::kRealtime;
                data.symbolicSampleSize = Vst::kSample32;
                data.numSamples = kEditorLoadBlock;
                data.numInputs = 1;
                data.numOutputs = 1;
                data.inputs = &inBus;
                data.outputs = &outBus;
                const auto period = std::chrono::duration<double>(kEditorLoadBlock / kEditorLoadRate);
                auto next = std::chrono::steady_clock::now();
                double phase = 0.0;
                std::int64_t sample = 0;
                while (!stop.load(std::memory_order_relaxed)) {
                    if (which == EditorLoadCase::Meter) {
                        for (std::int32_t i = 0; i < kEditorLoadBlock; ++i, ++sample) {
                            // A 440 Hz tone whose level sweeps -40 dB .. -3 dB and back every 4 s.
                            const double t = double(sample) / kEditorLoadRate;
                            const double sweep = std::fabs(std::fmod(t, 4.0) - 2.0) / 2.0;
                            const double gain = std::pow(10.0, (-40.0 + 37.0 * sweep) / 20.0);
                            phase += 2.0 * M_PI * 440.0 / kEditorLoadRate;
                            in[0][std::size_t(i)] = in[1][std::size_t(i)] = float(gain * std::sin(phase));
                        }
                    }
                    instance->process(data);
                    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
                    std::this_thread::sleep_until(next);
                }
            });
        }

        std::size_t wakeups = 0;
        if (ready) {
            wakeups += loop->runBlocking(kEditorLoadSettleMs);
        }
        EditorLoadThread user;
        if (ready && which == EditorLoadCase::KnobDrag) {
            kep::CView* knob = editorLoadFindView(editor->getUIRoot(), ".room-size.knob-base");
            if (knob == nullptr || knob->getArea() == nullptr) {
                state.SkipWithError("no room-size knob");
                ready = false;
            } else {
                const kep::CRectD box = knob->getArea()->totalRect();
                const int x = kEditorLoadHostX + int(box.x + box.width / 2);
                const int y = kEditorLoadHostY + int(box.y + box.height / 2);
                user.start([x, y](std::atomic<bool>& stop) {
                    Display* hand = XOpenDisplay(nullptr);
                    XTestFakeMotionEvent(hand, -1, x, y, 0);
                    XFlush(hand);
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    XTestFakeButtonEvent(hand, 1, True, 0);
                    XFlush(hand);
                    for (int step = 0; !stop.load(std::memory_order_relaxed); ++step) {
                        // Up 60 pixels and down again, one pixel a move.
                        const int offset = std::abs((step % 120) - 60);
                        XTestFakeMotionEvent(hand, -1, x, y - offset, 0);
                        XFlush(hand);
                        std::this_thread::sleep_for(std::chrono::microseconds(16667));
                    }
                    XTestFakeButtonEvent(hand, 1, False, 0);
                    XTestFakeMotionEvent(hand, -1, 0, 0, 0);
                    XCloseDisplay(hand);
                });
            }
        }

        for (auto _ : state) {
            if (!ready) {
                break;
            }
            const std::int32_t paints0 = editor->getRenderer()->getPaintCount();
            const double process0 = editorLoadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            const double others0 = audio.cpuNow() + user.cpuNow();
            const auto wall0 = std::chrono::steady_clock::now();
            const std::size_t calls = loop->runBlocking(kEditorLoadSeconds * 1000);
            const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
            const double cpu = (editorLoadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0) - (audio.cpuNow() + user.cpuNow() - others0);
            state.SetIterationTime(wall);
            state.counters["cpu%"] = 100.0 * cpu / wall;
            state.counters["wakeups/s"] = double(calls) / wall;
            state.counters["frames/s"] = double(editor->getRenderer()->getPaintCount() - paints0) / wall;
        }
        user.stop();
        audio.stop();
        if (view) {
            view->removed();
            view->setFrame(nullptr);
            view.reset();
        }
        instance->setProcessing(false);
        instance->setActive(false);
        instance->terminate();
    }
    XDestroyWindow(host, hostWindow);
    XCloseDisplay(host);
    kep::finalizeModuleStatics();
}

} // namespace

BENCHMARK_CAPTURE(editorLoad, Silence, EditorLoadCase::Silence)
    ->Name("EditorLoad/Silence")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(editorLoad, Idle, EditorLoadCase::Idle)
    ->Name("EditorLoad/Idle")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(editorLoad, Meter, EditorLoadCase::Meter)
    ->Name("EditorLoad/Meter")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(editorLoad, KnobDrag, EditorLoadCase::KnobDrag)
    ->Name("EditorLoad/KnobDrag")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
