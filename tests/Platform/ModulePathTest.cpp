/*
 * Checks how a bundle folder is derived from a module's path, first with fixed strings and then
 * with the path of the running test program. A path that misses one level of the expected layout
 * gives an empty string.
 */
#include "Platform/ModulePath.h"

#include <gtest/gtest.h>

namespace {

using kep::platform::ModulePath;

TEST(ModulePath, BundleFolderFollowsTheLinuxBundleLayout)
{
    // The third row shows that the shared object's name need not match the bundle's name.
    const std::pair<std::string, std::string> cases[] = {
        {"/home/u/.vst3/Glent.vst3/Contents/x86_64-linux/Glent.so", "/home/u/.vst3/Glent.vst3"},
        {"/usr/lib/vst3/Glent.vst3/Contents/aarch64-linux/Glent.so", "/usr/lib/vst3/Glent.vst3"},
        {"/opt/Glent.vst3/Contents/x86_64-linux/Other.so", "/opt/Glent.vst3"},
        {"/opt/Glent/Contents/x86_64-linux/Glent.so", ""},    // folder is not a bundle
        {"/opt/Glent.vst3/Content/x86_64-linux/Glent.so", ""}, // no Contents folder
        {"/opt/Glent.vst3/Contents/x86_64/Glent.so", ""},      // no <arch>-linux folder
        {"/opt/Glent.vst3/Contents/x86_64-linux/Glent", ""},   // not a shared object
        {"Glent.so", ""},
        {"", ""},
    };
    for (const auto& [path, bundle] : cases) {
        EXPECT_EQ(ModulePath::bundleFolderOf(path), bundle) << path;
    }
}

TEST(ModulePath, ModulePathIsTheAbsolutePathOfThisExecutable)
{
    const std::string path = ModulePath::modulePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // Holds only while the path of the test program contains glent_tests, so renaming that
    // executable breaks this check.
    EXPECT_NE(path.find("glent_tests"), std::string::npos) << path;
    EXPECT_EQ(ModulePath::bundleFolder(), ""); // a test executable is not inside a bundle
}

} // namespace
