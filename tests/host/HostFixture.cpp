#include "host/HostFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace glent::test {

using namespace Steinberg;
using namespace Steinberg::Vst;

std::string productBundle()
{
    // GLENT_MODULE_PATH is <bundle>/Contents/<arch>-linux/Glent.so.
    return std::filesystem::path(GLENT_MODULE_PATH).parent_path().parent_path().parent_path().string();
}

GainPlugin::GainPlugin(const std::string& bundle) : host_(IPtr<HostApplication>::adopt(new HostApplication("test host")))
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
    ProcessResult result;
    int fds[2];
    if (pipe(fds) != 0) {
        result.output = std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> all{GLENT_VST3HOST};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, GLENT_VST3HOST, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (spawned != 0) {
        result.output = std::string("cannot start the host: ") + std::strerror(spawned);
        return result;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace glent::test
