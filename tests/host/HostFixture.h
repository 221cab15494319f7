#pragma once
// Helpers of the host-contract tests: the test gain effect loaded from its bundle as a host loads
// it, process calls over stereo buffers, and runs of the command-line host.

#include "PluginInstance.h"
#include "PluginModule.h"
#include "Renderer.h"

#include "Vst3/IAudioProcessor.h"
#include "Vst3/hosting/HostApplication.h"
#include "Vst3/hosting/ParameterChanges.h"
#include "support/StereoBlock.h"
#include "support/TestSupport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace glent::test {

// The product's bundle in the build tree (Glent.vst3).
std::string productBundle();
// The bundle of the product's test build for host runs (GlentHeadless.vst3), the one that serves the
// private headless parent.
std::string headlessBundle();

// A plug-in loaded from its bundle as a host loads it (the factory gets the host context) and
// initialised: by default the test gain effect (GLENT_TEST_GAIN_BUNDLE). Check ok() first.
class GainPlugin {
public:
    // contextLoop false: the host context offers no run loop (a host that hands one to an editor's
    // frame only); runLoop() is still the host's loop for its frames. hostName: what the host
    // context answers getName with.
    explicit GainPlugin(const std::string& bundle = GLENT_TEST_GAIN_BUNDLE, bool contextLoop = true,
                        const std::string& hostName = "test host");
    ~GainPlugin();

    bool ok() const { return instance_ != nullptr; }
    const std::string& error() const { return error_; }
    vst3host::PluginModule& module() { return *module_; }
    vst3host::PluginInstance& instance() { return *instance_; }
    Steinberg::Vst::IComponent* component() { return instance_->component(); }
    Steinberg::Vst::IAudioProcessor* processor() { return instance_->processor(); }
    Steinberg::Vst::IEditController* controller() { return instance_->controller(); }
    // The host context given to initialize.
    Steinberg::FUnknown* host() { return static_cast<Steinberg::Vst::IHostApplication*>(host_.get()); }
    // The host's run loop (the host context answers it unless made without); the host's main thread
    // turns it.
    Steinberg::Vst::HostRunLoop& runLoop() { return host_.get()->runLoop(); }
    // What the plug-in told the host.
    Steinberg::Vst::HostComponentHandler& handler() { return instance_->componentHandler(); }

    // setupProcessing (stereo, given precision and block size at 48 kHz), setActive, setProcessing.
    bool start(Steinberg::int32 symbolicSampleSize = Steinberg::Vst::kSample32, Steinberg::int32 maxBlock = 1024);
    void stop();

private:
    std::string error_;
    Steinberg::IPtr<Steinberg::Vst::HostApplication> host_;
    std::unique_ptr<vst3host::PluginModule> module_;
    std::unique_ptr<vst3host::PluginInstance> instance_;
};

// The product, loaded from its bundle like the test gain effect.
class ProductPlugin : public GainPlugin {
public:
    explicit ProductPlugin(bool contextLoop = true, const std::string& hostName = "test host")
        : GainPlugin(productBundle(), contextLoop, hostName)
    {
    }
};

// The state plugin saves, as a host keeps it (a failed save fails the test).
std::string stateOf(GainPlugin& plugin);
// The product's sixteen host parameters' values as the host reads them, then the program parameter's.
std::vector<double> productValues(ProductPlugin& plugin);

// Renders input through plugin as the command-line host does (its run loop turned between blocks).
vst3host::AudioData renderThrough(GainPlugin& plugin, const vst3host::AudioData& input, Steinberg::int32 block,
                                  Steinberg::int32 precision, std::vector<vst3host::AutomationPoint> points);

// A bundle's library opened with dlopen and its entry points found, nothing called yet; closed
// by close() (dlclose). Check ok() first.
struct OpenedLibrary {
    explicit OpenedLibrary(const std::string& bundle);
    bool ok() const { return handle && entry && exit && getFactory; }
    int close();

    std::string error;
    void* handle = nullptr;
    bool (*entry)(void*) = nullptr;
    bool (*exit)() = nullptr;
    Steinberg::GetFactoryProc getFactory = nullptr;
};

// Runs the command-line host with args (no shell) and waits for it.
ProcessResult runHost(const std::vector<std::string>& args);

// A picture as the command-line host's editor command writes it (binary PPM, 8 bits a channel).
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // width x height pixels of red, green, blue
};

// Reads a binary PPM written by the host; false when path holds none.
bool readPpm(const std::string& path, Picture& out);
// The red, green and blue bytes of a buffer of 4-byte pixels (as a headless parent holds them).
Picture pictureOfPixels(int width, int height, const std::vector<std::uint8_t>& pixels);
// Empty when a and b are equal; otherwise what differs: the sizes, or how many pixels and the first.
std::string pictureDifference(const Picture& a, const Picture& b);
// How many pixels of picture have the colour (red, green, blue).
std::size_t countColour(const Picture& picture, const std::uint8_t (&colour)[3]);

} // namespace glent::test
