/*
 * Finds the shared library inside a bundle folder, loads it and runs its entry functions until a
 * factory is in hand. load gets the path from executablePath, then fills the module's fields as
 * the steps succeed, and the destructor undoes just what those fields show was done. Objects made
 * by the factory run code from this library, so they must be gone before the module is destroyed.
 */
#include "PluginModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>

namespace glent::vst3host {

namespace {

bool isDirectory(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string PluginModule::executablePath(const std::string& bundle, std::string& error)
{
    std::string folder = bundle;
    // "/fx/Gain.vst3//" becomes "/fx/Gain.vst3", so that the suffix test and the name taken below
    // work; a lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    const std::string suffix = ".vst3";
    if (folder.size() <= suffix.size() || folder.compare(folder.size() - suffix.size(), suffix.size(), suffix) != 0) {
        error = "'" + bundle + "' is not a VST3 bundle (its name must end in .vst3)";
        return {};
    }
    if (!isDirectory(folder)) {
        error = "bundle folder '" + folder + "' does not exist";
        return {};
    }
    if (!isDirectory(folder + "/Contents")) {
        error = "bundle '" + folder + "' has no Contents folder";
        return {};
    }
    struct utsname machine {};
    if (uname(&machine) != 0) {
        error = "cannot determine the machine architecture";
        return {};
    }
    const std::string archFolder = folder + "/Contents/" + machine.machine + "-linux";
    if (!isDirectory(archFolder)) {
        error = "bundle '" + folder + "' has no " + machine.machine + "-linux folder";
        return {};
    }
    // The library's name comes from the last part of the path: "/fx/Gain.vst3" gives Gain, and on
    // x86_64 the file Contents/x86_64-linux/Gain.so inside the bundle. A path without a slash is
    // the bundle name as a whole.
    const std::size_t slash = folder.find_last_of('/');
    const std::string bundleName = folder.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string name = bundleName.substr(0, bundleName.size() - suffix.size());
    const std::string library = archFolder + "/" + name + ".so";
    if (!isFile(library)) {
        error = "bundle '" + folder + "' has no " + name + ".so (the library must be named like the bundle)";
        return {};
    }
    return library;
}

std::unique_ptr<PluginModule> PluginModule::load(const std::string& path, std::string& error)
{
    const std::string library = executablePath(path, error);
    if (library.empty()) {
        return nullptr;
    }
    std::unique_ptr<PluginModule> module(new PluginModule);
    module->libraryPath_ = library;
    // RTLD_LOCAL keeps the plug-in's symbols from being used to resolve those of libraries loaded
    // later.
    module->handle_ = dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (module->handle_ == nullptr) {
        const char* reason = dlerror();
        error = "cannot load '" + library + "': " + (reason ? reason : "unknown error");
        return nullptr;
    }
    auto moduleEntry = reinterpret_cast<bool (*)(void*)>(dlsym(module->handle_, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<bool (*)()>(dlsym(module->handle_, "ModuleExit"));
    auto getFactory = reinterpret_cast<Steinberg::GetFactoryProc>(dlsym(module->handle_, "GetPluginFactory"));
    // All three are checked before the first is called, so a library lacking one is closed without
    // having been started.
    for (auto [symbol, name] : {std::pair{reinterpret_cast<void*>(moduleEntry), "ModuleEntry"},
                                std::pair{reinterpret_cast<void*>(moduleExit), "ModuleExit"},
                                std::pair{reinterpret_cast<void*>(getFactory), "GetPluginFactory"}}) {
        if (symbol == nullptr) {
            error = "the shared library does not export the required '" + std::string(name) + "' function";
            return nullptr;
        }
    }
    if (!moduleEntry(module->handle_)) {
        error = "ModuleEntry failed";
        return nullptr;
    }
    // Stored only after ModuleEntry succeeded, so the destructor does not call ModuleExit for a
    // module that never started.
    module->moduleExit_ = moduleExit;
    module->factory_ = getFactory();
    if (module->factory_ == nullptr) {
        error = "GetPluginFactory returned no factory";
        return nullptr;
    }
    return module;
}

// The order matters: the factory's code and ModuleExit both live in the library, so dlclose comes
// last.
PluginModule::~PluginModule()
{
    if (factory_) {
        factory_->release();
    }
    if (moduleExit_) {
        moduleExit_();
    }
    if (handle_) {
        dlclose(handle_);
    }
}

} // namespace glent::vst3host
