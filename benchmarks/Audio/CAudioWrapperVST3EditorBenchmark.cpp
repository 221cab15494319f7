#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/ModuleDescription.h"
#include "Core/CApplication.h"
#include "Platform/HeadlessParent.h"
#include "Platform/PlatformTypes.h"
#include "Vst3/hosting/HostApplication.h"
#include "Vst3/hosting/HostPlugFrame.h"
#include "Vst3/hosting/HostRunLoop.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The time a user waits for the product's editor: from the host's `attached` (the editor's tree
// loaded from the data, its main window made and laid out) to the first frame presented into the
// host's view, the headless parent's buffer at UI scale 1 (argument 1), and to the second frame,
// the first that shows the parameters' values (argument 2). The host's run loop is turned in 1 ms
// steps until the frame arrives; removing the editor again is outside the timing.
//   taskset -c 3 glent_benchmarks --benchmark_filter=EditorOpen --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true

namespace {

void editorOpenToFrame(benchmark::State& state)
{
    using namespace Steinberg;
    const auto frames = static_cast<std::uint64_t>(state.range(0));
    char pattern[] = "/tmp/glent-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    kep::initModuleStatics(kep::glentModuleDescription(nullptr));
    kep::platform::PlatformTypes::enableHeadlessParent(true);
    {
        auto host = IPtr<Vst::HostApplication>::adopt(new Vst::HostApplication("benchmark host"));
        auto loop = IPtr<Vst::HostRunLoop>::adopt(new Vst::HostRunLoop);
        auto frame = IPtr<Vst::HostPlugFrame>::adopt(new Vst::HostPlugFrame(loop.get()));
        auto instance = IPtr<kep::CAudioWrapperVST3>::adopt(new kep::CAudioWrapperVST3);
        std::vector<std::uint8_t> pixels(760u * 420u * 4u, 0);
        kep::platform::HeadlessParent parent;
        parent.width = 760;
        parent.height = 420;
        parent.pixels = pixels.data();
        if (instance->initialize(static_cast<Vst::IHostApplication*>(host.get())) != kResultOk) {
            state.SkipWithError("the instance did not initialise");
        } else {
            auto view = IPtr<IPlugView>::adopt(instance->createView("editor"));
            view->setFrame(frame.get());
            for (auto _ : state) {
                parent.frames = 0;
                const auto start = std::chrono::steady_clock::now();
                if (view->attached(&parent, kep::platform::PlatformTypes::kHeadlessParent) != kResultTrue) {
                    state.SkipWithError("the editor did not attach");
                    break;
                }
                const auto deadline = start + std::chrono::seconds(10);
                while (parent.frames < frames && std::chrono::steady_clock::now() < deadline) {
                    loop->runFor(1);
                }
                const auto presented = std::chrono::steady_clock::now();
                state.SetIterationTime(std::chrono::duration<double>(presented - start).count());
                const bool shown = parent.frames >= frames;
                if (!shown) {
                    state.SkipWithError("too few frames within 10 s");
                }
                view->removed();
                if (!shown) {
                    break;
                }
            }
            view->setFrame(nullptr);
            view.reset();
            instance->terminate();
        }
    }
    kep::platform::PlatformTypes::enableHeadlessParent(false);
    kep::finalizeModuleStatics();
}

} // namespace

BENCHMARK(editorOpenToFrame)->Name("EditorOpen/AttachedToFrame")->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);
