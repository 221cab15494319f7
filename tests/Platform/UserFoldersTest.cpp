/*
 * Looks up the preferences folder for pairs of XDG_CONFIG_HOME and HOME: an absolute first value
 * wins, then .config under an absolute second one, then an empty string. A folder ends in one
 * slash whether or not the variable did.
 */
#include "Platform/UserFolders.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using glent::test::ScopedEnv;
using kep::platform::UserFolders;

struct PrefsCase {
    // nullopt means the variable is unset, which is a separate case from an empty value.
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;
};

TEST(UserFolders, PreferencesFolderIsAlwaysAbsoluteOrEmpty)
{
    const PrefsCase cases[] = {
        {"/tmp/cfg", "/home/u", "/tmp/cfg/"},
        {"/tmp/cfg/", "/home/u", "/tmp/cfg/"},
        {"relative/cfg", "/home/u", "/home/u/.config/"}, // a relative XDG value is ignored
        {"", "/home/u", "/home/u/.config/"},
        {std::nullopt, "/home/u/", "/home/u/.config/"},
        {std::nullopt, "home/u", ""}, // never a folder relative to the working folder
        {"", "", ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(UserFolders::preferencesFolder(), c.expected)
            << "XDG_CONFIG_HOME=" << c.xdg.value_or("<unset>") << " HOME=" << c.home.value_or("<unset>");
    }
}

} // namespace
