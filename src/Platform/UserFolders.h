#pragma once
// The user's folders that the platform defines.

#include <string>

namespace kep::platform {

class UserFolders {
public:
    // The user's preferences folder with a trailing "/": $XDG_CONFIG_HOME when it is an absolute
    // path, else $HOME/.config when $HOME is absolute; empty (no folder at all, never a relative
    // one) when neither gives an absolute path.
    static std::string preferencesFolder();
};

} // namespace kep::platform
