// The test bundle loads as Linux hosts load modules, and its factory describes one audio effect.

#include "host/HostFixture.h"
#include "support/TestSupport.h"

#include "Vst3/IComponent.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>

namespace {

using namespace Steinberg;
using glent::vst3host::PluginModule;

TEST(ModuleFactory, FactoryIsSharedAndCountedAcrossGetPluginFactoryCalls)
{
    glent::test::OpenedLibrary lib(GLENT_TEST_GAIN_BUNDLE);
    ASSERT_TRUE(lib.ok()) << lib.error;
    void* handle = lib.handle;
    auto exit = lib.exit;
    auto getFactory = lib.getFactory;
    auto entry = lib.entry;
    ASSERT_TRUE(entry(handle));

    IPluginFactory* first = getFactory();
    IPluginFactory* second = getFactory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->release(), 1u);
    // Released completely, the next call builds a new factory.
    EXPECT_EQ(first->release(), 0u);
    IPluginFactory* third = getFactory();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->release(), 0u);

    EXPECT_TRUE(exit());
    EXPECT_EQ(lib.close(), 0);
}

TEST(ModuleFactory, DescribesOneAudioEffectAndCreatesOnlyIt)
{
    glent::test::GainPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    IPluginFactory* factory = plugin.module().factory();
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Drovask");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(factory->countClasses(), 1);

    auto factory2 = IPtr<IPluginFactory2>::query(factory);
    auto factory3 = IPtr<IPluginFactory3>::query(factory);
    ASSERT_TRUE(factory2 && factory3);
    PClassInfo2 info2{};
    ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
    EXPECT_STREQ(info2.category, Vst::kVstAudioEffectClass);
    EXPECT_STREQ(info2.subCategories, "Fx");
    EXPECT_EQ(info2.cardinality, PClassInfo::kManyInstances);
    char cid[33];
    FUID::fromTUID(info2.cid).toString(cid);
    EXPECT_STREQ(cid, "6A1F0C2D3B8E4F519D27A6C41E5B7F30");
    EXPECT_EQ(factory2->getClassInfo2(1, &info2), kInvalidArgument);
    EXPECT_EQ(factory3->setHostContext(plugin.host()), kResultOk);

    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(FUID(1, 2, 3, 4), Vst::IComponent::iid, &obj), kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->createInstance(info2.cid, FUID(1, 2, 3, 4), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
}

TEST(ModuleFactory, BundlesOfTheWrongShapeAreRefusedWithTheReason)
{
    glent::test::TempDir dir;
    namespace fs = std::filesystem;
    std::string error;
    const std::string library = PluginModule::executablePath(GLENT_TEST_GAIN_BUNDLE, error);
    ASSERT_FALSE(library.empty()) << error;
    const std::string arch = fs::path(library).parent_path().filename().string();

    fs::create_directories(dir.file("Bare.vst3"));
    fs::create_directories(dir.file("NoArch.vst3/Contents"));
    fs::create_directories(dir.file("Renamed.vst3/Contents/" + arch));
    fs::copy_file(library, dir.file("Renamed.vst3/Contents/" + arch + "/Other.so"));
    fs::create_directories(dir.file("Broken.vst3/Contents/" + arch));
    glent::test::writeFile(dir.file("Broken.vst3/Contents/" + arch + "/Broken.so"), "not an ELF file");

    const std::pair<std::string, const char*> cases[] = {
        {dir.file("Missing.vst3"), "does not exist"},
        {dir.file("Bare.vst3"), "no Contents folder"},
        {dir.file("NoArch.vst3"), "-linux folder"},
        {dir.file("Renamed.vst3"), "named like the bundle"},
        {dir.file("Broken.vst3"), "cannot load"},
        {library, "not a VST3 bundle"},
    };
    for (const auto& [path, reason] : cases) {
        error.clear();
        EXPECT_EQ(PluginModule::load(path, error), nullptr) << path;
        EXPECT_NE(error.find(reason), std::string::npos) << path << ": " << error;
    }
}

} // namespace
