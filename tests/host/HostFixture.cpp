#include "host/HostFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <utility>

namespace glent::test {

using namespace Steinberg;
using namespace Steinberg::Vst;

std::string productBundle()
{
    // GLENT_MODULE_PATH is <bundle>/Contents/<arch>-linux/Glent.so.
    return std::filesystem::path(GLENT_MODULE_PATH).parent_path().parent_path().parent_path().string();
}

std::string headlessBundle()
{
    return std::filesystem::path(GLENT_HEADLESS_MODULE_PATH).parent_path().parent_path().parent_path().string();
}

IPtr<HostApplication> hostNamed(const std::string& name, bool contextLoop)
{
    auto host = IPtr<HostApplication>::adopt(new HostApplication(name));
    host->offerRunLoop(contextLoop);
    return host;
}

GainPlugin::GainPlugin(const std::string& bundle, bool contextLoop)
    : GainPlugin(bundle, hostNamed("test host", contextLoop))
{
}

GainPlugin::GainPlugin(const std::string& bundle, IPtr<HostApplication> host) : host_(std::move(host))
{
    module_ = vst3host::PluginModule::load(bundle, error_);
    if (!module_) {
        return;
    }
    TUID cid;
    PClassInfo info{};
    if (module_->factory()->getClassInfo(0, &info) != kResultOk) {
        error_ = "no class information";
        return;
    }
    std::memcpy(cid, info.cid, sizeof(TUID));
    instance_ = vst3host::PluginInstance::create(module_->factory(), cid, static_cast<IHostApplication*>(host_.get()),
                                                  error_);
}

GainPlugin::~GainPlugin()
{
    instance_.reset();
    module_.reset();
}

bool GainPlugin::start(int32 symbolicSampleSize, int32 maxBlock)
{
    ProcessSetup setup{kRealtime, symbolicSampleSize, maxBlock, 48000.0};
    return processor()->setupProcessing(setup) == kResultOk && component()->setActive(true) == kResultOk &&
           processor()->setProcessing(true) == kResultOk;
}

void GainPlugin::stop()
{
    processor()->setProcessing(false);
    component()->setActive(false);
}

std::string stateOf(GainPlugin& plugin)
{
    std::string bytes;
    std::string error;
    EXPECT_TRUE(plugin.instance().saveState(bytes, error)) << error;
    return bytes;
}

std::vector<double> productValues(ProductPlugin& plugin)
{
    std::vector<double> values;
    for (ParamID id = 0; id < 16; ++id) values.push_back(plugin.controller()->getParamNormalized(id));
    values.push_back(plugin.controller()->getParamNormalized(999));
    return values;
}

vst3host::AudioData renderThrough(GainPlugin& plugin, const vst3host::AudioData& input, int32 block, int32 precision,
                                  std::vector<vst3host::AutomationPoint> points)
{
    EXPECT_TRUE(plugin.ok()) << plugin.error();
    vst3host::RenderOptions options;
    options.blockSize = block;
    options.symbolicSampleSize = precision;
    options.points = std::move(points);
    options.runLoop = &plugin.runLoop();
    vst3host::AudioData output;
    std::string error;
    if (plugin.ok()) {
        EXPECT_TRUE(vst3host::Renderer::render(plugin.instance(), input, options, output, error, nullptr)) << error;
    }
    return output;
}

OpenedLibrary::OpenedLibrary(const std::string& bundle)
{
    const std::string library = vst3host::PluginModule::executablePath(bundle, error);
    if (library.empty()) {
        return;
    }
    handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        error = dlerror();
        return;
    }
    entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
    exit = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit"));
    getFactory = reinterpret_cast<GetFactoryProc>(dlsym(handle, "GetPluginFactory"));
}

int OpenedLibrary::close()
{
    const int result = handle ? dlclose(handle) : -1;
    handle = nullptr;
    return result;
}

ProcessResult runHost(const std::vector<std::string>& args)
{
    std::vector<std::string> all{GLENT_VST3HOST};
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(all);
}

bool readPpm(const std::string& path, Picture& out)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    if (!(in >> magic >> out.width >> out.height >> maxValue) || magic != "P6" || maxValue != 255 || out.width < 1 ||
        out.height < 1 || in.get() != '\n') {
        return false;
    }
    out.rgb.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 3);
    in.read(reinterpret_cast<char*>(out.rgb.data()), static_cast<std::streamsize>(out.rgb.size()));
    // Exactly the pixels: nothing missing, nothing after them.
    return in.gcount() == static_cast<std::streamsize>(out.rgb.size()) && in.peek() == std::char_traits<char>::eof();
}

Picture pictureOfPixels(int width, int height, const std::vector<std::uint8_t>& pixels)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    // Sized once: tests read a window after each turn of the loop while they wait for it to show
    // something, so this must cost little.
    picture.rgb.resize(pixels.size() / 4 * 3);
    std::uint8_t* out = picture.rgb.data();
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4, out += 3) {
        out[0] = pixels[i];
        out[1] = pixels[i + 1];
        out[2] = pixels[i + 2];
    }
    return picture;
}

std::string pictureDifference(const Picture& a, const Picture& b)
{
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) {
        return "sizes differ: " + std::to_string(a.width) + " x " + std::to_string(a.height) + " and " +
               std::to_string(b.width) + " x " + std::to_string(b.height);
    }
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
        if (!std::equal(a.rgb.begin() + static_cast<std::ptrdiff_t>(i), a.rgb.begin() + static_cast<std::ptrdiff_t>(i + 3),
                        b.rgb.begin() + static_cast<std::ptrdiff_t>(i))) {
            first = differing == 0 ? i / 3 : first;
            ++differing;
        }
    }
    if (differing == 0) {
        return "";
    }
    const int x = static_cast<int>(first % static_cast<std::size_t>(a.width));
    const int y = static_cast<int>(first / static_cast<std::size_t>(a.width));
    auto colour = [&](const Picture& p) {
        const std::uint8_t* c = p.rgb.data() + first * 3;
        return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
    };
    return std::to_string(differing) + " pixels differ, the first at (" + std::to_string(x) + ", " +
           std::to_string(y) + "): " + colour(a) + " and " + colour(b);
}

std::size_t countColour(const Picture& picture, const std::uint8_t (&colour)[3])
{
    std::size_t count = 0;
    for (std::size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
        count += std::equal(std::begin(colour), std::end(colour), picture.rgb.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return count;
}

} // namespace glent::test
