#pragma once
// Renders audio through a plug-in instance as a host does: bus negotiation, set-up at the file's
// sample rate, activation, block-by-block processing with parameter automation and a process
// context, deactivation. The controller is told each automated value after the block that played
// it, as hosts mirror automation into the editor.

#include "Automation.h"
#include "PluginInstance.h"
#include "WavFile.h"

#include "Vst3/hosting/HostRunLoop.h"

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
    // The transport's tempo in beats per minute (the process context says playing, from sample 0).
    double tempo = 120.0;
    // Turned once after every process call, as a host's main loop runs between audio blocks; may be null.
    Steinberg::Vst::HostRunLoop* runLoop = nullptr;
};

class Renderer {
public:
    // Renders input into output (the plug-in's main output channels at the input's rate). Messages
    // about the negotiation go to log (may be null). False with error set on failure.
    static bool render(PluginInstance& instance, const AudioData& input, const RenderOptions& options,
                       AudioData& output, std::string& error, std::ostream* log);
};

} // namespace glent::vst3host
