#pragma once
// Where the module that holds this code lives, and its VST3 bundle folder.

#include <string>

namespace kep::platform {

class ModulePath {
public:
    // Absolute path of the shared object (or executable) that contains this code; empty when unknown.
    static std::string modulePath();
    // The bundle folder ".../<Name>.vst3" when modulePath lies at
    // ".../<Name>.vst3/Contents/<arch>-linux/<Name>.so"; empty otherwise.
    static std::string bundleFolderOf(const std::string& modulePath);
    // bundleFolderOf(modulePath()).
    static std::string bundleFolder();
};

} // namespace kep::platform
