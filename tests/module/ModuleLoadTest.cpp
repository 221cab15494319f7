// Loads the built modules as a host does: their entry points, and a start-up at each load and a
// teardown at each unload (the logged variant writes its log into the build tree).

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <dlfcn.h>

namespace {

using BoolEntry = bool (*)(void*);
using BoolExit = bool (*)();

TEST(ModuleLoad, BundleModuleLoadsAndItsEntryPointsAnswerTrue)
{
    void* handle = dlopen(GLENT_MODULE_PATH, RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();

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

std::size_t countOccurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// Each load starts the framework (the log starts afresh with the start line), each unload really
// unloads the module and runs the teardown once, however the host called the entry points.
TEST(ModuleLoad, EachLoadStartsTheFrameworkAndEachUnloadStopsIt)
{
    const std::string logPath = GLENT_LOGGED_MODULE_LOG;
    std::remove(logPath.c_str());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(dlopen(GLENT_LOGGED_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr);
        void* handle = dlopen(GLENT_LOGGED_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        std::string log = glent::test::readFile(logPath);
        EXPECT_TRUE(log.starts_with("Initializing application...\nloadXMLData \"SharedData.xml\" init time: ")) << log;
        EXPECT_EQ(countOccurrences(log, "\n"), 2u) << log;

        auto moduleEntry = reinterpret_cast<BoolEntry>(dlsym(handle, "ModuleEntry"));
        auto moduleExit = reinterpret_cast<BoolExit>(dlsym(handle, "ModuleExit"));
        ASSERT_NE(moduleEntry, nullptr);
        ASSERT_NE(moduleExit, nullptr);
        EXPECT_TRUE(moduleEntry(handle));
        EXPECT_TRUE(moduleExit());
        EXPECT_TRUE(moduleExit()); // one more than the host entered
        EXPECT_EQ(glent::test::readFile(logPath), log) << "exit leaves the teardown to the unload";

        ASSERT_EQ(dlclose(handle), 0);
        EXPECT_EQ(dlopen(GLENT_LOGGED_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module is gone";
        log = glent::test::readFile(logPath);
        EXPECT_EQ(countOccurrences(log, "Finalizing application..."), 1u) << log;
        EXPECT_TRUE(log.ends_with("\nFinalizing application...\n")) << log;
        EXPECT_EQ(countOccurrences(log, "\n"), 3u) << log;
    }
}

} // namespace
