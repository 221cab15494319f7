#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/ModuleDescription.h"
#include "Core/CApplication.h"
#include "Vst3/hosting/HostApplication.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// What a host waits for when it makes an instance and starts playing: the instance made and
// initialised, set up for 48 kHz stereo in blocks of 512 (32-bit samples), activated, and its first
// block processed. Taking the instance down again is outside the timing; so is handing its memory
// back to the system, which makes every instance start on fresh pages.
// "peak_rss_MB" is the process's peak resident memory after the iterations: read it with the
// benchmark run alone in its own process, since any benchmark before it raises the peak.
//   taskset -c 3 glent_benchmarks --benchmark_filter=InstanceStart --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true

namespace {

void instanceStart(benchmark::State& state)
{
    using namespace Steinberg;
    char pattern[] = "/tmp/glent-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    kep::initModuleStatics(kep::glentModuleDescription(nullptr));
    {
        auto host = IPtr<Vst::HostApplication>::adopt(new Vst::HostApplication("benchmark host"));
        constexpr int32 kBlock = 512;
        std::vector<float> samples[4];
        for (std::vector<float>& s : samples) {
            s.assign(kBlock, 0.25f);
        }
        float* inputs[2] = {samples[0].data(), samples[1].data()};
        float* outputs[2] = {samples[2].data(), samples[3].data()};
        Vst::AudioBusBuffers inBus;
        inBus.numChannels = 2;
        inBus.channelBuffers32 = inputs;
        Vst::AudioBusBuffers outBus;
        outBus.numChannels = 2;
        outBus.channelBuffers32 = outputs;
        Vst::ProcessData data;
        data.numSamples = kBlock;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
        for (auto _ : state) {
            auto instance = IPtr<kep::CAudioWrapperVST3>::adopt(new kep::CAudioWrapperVST3);
            Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlock, 48000.0};
            const bool started =
                instance->initialize(static_cast<Vst::IHostApplication*>(host.get())) == kResultOk &&
                instance->setupProcessing(setup) == kResultOk && instance->setActive(true) == kResultOk &&
                instance->setProcessing(true) == kResultOk && instance->process(data) == kResultOk;
            benchmark::DoNotOptimize(outputs[0][0]);
            state.PauseTiming();
            instance->setProcessing(false);
            instance->setActive(false);
            instance->terminate();
            instance.reset();
            // The memory goes back to the system, so that the next instance takes fresh pages as
            // the first one of a host's process does.
            malloc_trim(0);
            state.ResumeTiming();
            if (!started) {
                state.SkipWithError("the instance did not start");
                break;
            }
        }
    }
    kep::finalizeModuleStatics();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace

BENCHMARK(instanceStart)->Name("InstanceStart")->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
