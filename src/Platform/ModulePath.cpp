/*
 * Finds the file that holds the running code and, by cutting names off the end of its path, the
 * VST3 bundle folder around it.
 */
#include "Platform/ModulePath.h"

#include <dlfcn.h>
#include <climits>
#include <cstdlib>

namespace kep::platform {

namespace {

// Splits "a/b/c" into "a/b" and "c"; the parent of a name without a separator is empty.
void splitLast(const std::string& path, std::string& parent, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        parent.clear();
        name = path;
    } else {
        parent = path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // Strictly longer, so a bare ".so" does not pass; testing the size first also keeps the
    // subtraction from wrapping.
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::string ModulePath::modulePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModulePath::modulePath), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    char resolved[PATH_MAX];
    // The loader's name may be relative or a symbolic link; the bundle is then looked for around
    // the link's target.
    if (realpath(info.dli_fname, resolved) == nullptr) {
        return {};
    }
    return resolved;
}

std::string ModulePath::bundleFolderOf(const std::string& modulePath)
{
    std::string archFolder, soName, contents, archName, bundle, contentsName;
    // "/v/K.vst3/Contents/x86_64-linux/K.so" yields "K.so", then "x86_64-linux", then "Contents",
    // and leaves "/v/K.vst3".
    splitLast(modulePath, archFolder, soName);
    splitLast(archFolder, contents, archName);
    splitLast(contents, bundle, contentsName);
    if (!endsWith(soName, ".so") || !endsWith(archName, "-linux") || contentsName != "Contents" ||
        !endsWith(bundle, ".vst3")) {
        return {};
    }
    return bundle;
}

std::string ModulePath::bundleFolder()
{
    return bundleFolderOf(modulePath());
}

} // namespace kep::platform
