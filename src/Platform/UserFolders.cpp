/*
 * Picks the preferences folder from the environment, which is read anew at each call.
 */
#include "Platform/UserFolders.h"

#include <cstdlib>

namespace kep::platform {

namespace {

std::string withTrailingSlash(std::string path)
{
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

// An unset variable arrives as null and an empty one fails the slash test, so both count as not
// given.
bool isAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

} // namespace

std::string UserFolders::preferencesFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (isAbsolute(config)) {
        return withTrailingSlash(config);
    }
    const char* home = std::getenv("HOME");
    if (isAbsolute(home)) {
        // HOME=/home/u and HOME=/home/u/ both give /home/u/.config/.
        return withTrailingSlash(home) + ".config/";
    }
    return {};
}

} // namespace kep::platform
