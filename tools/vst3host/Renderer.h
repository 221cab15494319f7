#pragma once
// Renders audio through a plug-in instance as a host does: bus negotiation, set-up at the file's
// sample rate, activation, block-by-block processing with parameter automation, deactivation.

#include "Automation.h"
#include "PluginInstance.h"
#include "WavFile.h"

#include <ostream>

namespace glent::vst3host {

struct RenderOptions {
    // Samples per process call, 1 and up.
    Steinberg::int32 blockSize = 512;
    // Steinberg::Vst::kSample32 or kSample64.
    Steinberg::int32 symbolicSampleSize = 0;
    // Steinberg::Vst::kRealtime or kOffline.
    Steinberg::int32 processMode = 0;
    // Silence appended to the input, in samples.
    std::int64_t tailSamples = 0;
    // Sorted by sample; points past the end are dropped.
    std::vector<AutomationPoint> points;
};

class Renderer {
public:
    // Renders input into output (the plug-in's main output channels at the input's rate). Messages
    // about the negotiation go to log (may be null). False with error set on failure.
    static bool render(PluginInstance& instance, const AudioData& input, const RenderOptions& options,
                       AudioData& output, std::string& error, std::ostream* log);
};

} // namespace glent::vst3host
