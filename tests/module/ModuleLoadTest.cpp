// Loads the built module as a host does and checks its entry points.

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

TEST(ModuleLoad, BundleModuleLoadsAndItsEntryPointsAnswerTrue)
{
    void* handle = dlopen(GLENT_MODULE_PATH, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();

    using BoolEntry = bool (*)(void*);
    using BoolExit = bool (*)();
    auto moduleEntry = reinterpret_cast<BoolEntry>(dlsym(handle, "ModuleEntry"));
    auto moduleExit = reinterpret_cast<BoolExit>(dlsym(handle, "ModuleExit"));
    auto bundleEntry = reinterpret_cast<BoolEntry>(dlsym(handle, "bundleEntry"));
    auto bundleExit = reinterpret_cast<BoolExit>(dlsym(handle, "bundleExit"));
    auto getFactory = dlsym(handle, "GetPluginFactory");
    ASSERT_NE(moduleEntry, nullptr);
    ASSERT_NE(moduleExit, nullptr);
    ASSERT_NE(bundleEntry, nullptr);
    ASSERT_NE(bundleExit, nullptr);
    ASSERT_NE(getFactory, nullptr);

    // Entry and exit are counted and may come more than once.
    EXPECT_TRUE(moduleEntry(handle));
    EXPECT_TRUE(moduleEntry(handle));
    EXPECT_TRUE(moduleExit());
    EXPECT_TRUE(moduleExit());
    EXPECT_TRUE(bundleEntry(nullptr));
    EXPECT_TRUE(bundleExit());

    EXPECT_EQ(dlclose(handle), 0);
}

TEST(ModuleLoad, ModuleLivesInTheLinuxBundleLayout)
{
    const std::string path = GLENT_MODULE_PATH;
    EXPECT_NE(path.find("/Glent.vst3/Contents/x86_64-linux/Glent.so"), std::string::npos) << path;
}

} // namespace
