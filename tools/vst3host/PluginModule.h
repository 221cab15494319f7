#pragma once
// Loads a VST3 bundle as Linux hosts do: dlopen of <bundle>/Contents/<arch>-linux/<Name>.so,
// ModuleEntry(handle), then GetPluginFactory; at the end the factory is released, ModuleExit
// called and the library closed.

#include "Vst3/IPluginBase.h"

#include <memory>
#include <string>

namespace glent::vst3host {

class PluginModule {
public:
    ~PluginModule();
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;

    // path is the bundle folder ("X.vst3"). Null with error set when the bundle is malformed,
    // the library does not load, an entry point is missing, ModuleEntry fails or there is no factory.
    static std::unique_ptr<PluginModule> load(const std::string& path, std::string& error);
    // The executable of a bundle: <bundle>/Contents/<arch>-linux/<Name>.so; empty (with error)
    // when the bundle does not have that shape.
    static std::string executablePath(const std::string& bundle, std::string& error);

    Steinberg::IPluginFactory* factory() const { return factory_; }
    const std::string& libraryPath() const { return libraryPath_; }

private:
    PluginModule() = default;

    void* handle_ = nullptr;
    bool (*moduleExit_)() = nullptr;
    Steinberg::IPluginFactory* factory_ = nullptr;
    std::string libraryPath_;
};

} // namespace glent::vst3host
