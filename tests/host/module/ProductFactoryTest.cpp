// The product's bundle as hosts see it first: the entry points, one shared and counted factory,
// its one reverb class, and the command-line host's listings of it.

#include "host/HostFixture.h"

#include "Vst3/IComponent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

using namespace Steinberg;
using glent::vst3host::PluginModule;
using testing::HasSubstr;

TEST(ProductFactory, OneCountedFactoryOffersTheReverbClass)
{
    glent::test::OpenedLibrary lib(glent::test::productBundle());
    ASSERT_TRUE(lib.ok()) << lib.error;
    void* handle = lib.handle;
    auto exit = lib.exit;
    auto getFactory = lib.getFactory;
    auto entry = lib.entry;
    ASSERT_TRUE(entry(handle));

    IPluginFactory* first = getFactory();
    ASSERT_NE(first, nullptr);
    IPluginFactory* second = getFactory();
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->release(), 1u);

    PFactoryInfo info{};
    ASSERT_EQ(first->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Drovask");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(first->countClasses(), 1);
    auto factory2 = IPtr<IPluginFactory2>::query(first);
    ASSERT_TRUE(factory2);
    PClassInfo2 info2{};
    ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
    EXPECT_STREQ(info2.category, "Audio Module Class");
    EXPECT_STREQ(info2.name, "Glent");
    EXPECT_STREQ(info2.subCategories, "Fx|Reverb");
    EXPECT_STREQ(info2.sdkVersion, "VST 3.6.5");
    EXPECT_EQ(info2.cardinality, PClassInfo::kManyInstances);

    // Two instances at once, each its own object.
    void* a = nullptr;
    void* b = nullptr;
    ASSERT_EQ(first->createInstance(info2.cid, Vst::IComponent::iid, &a), kResultOk);
    ASSERT_EQ(first->createInstance(info2.cid, Vst::IComponent::iid, &b), kResultOk);
    EXPECT_NE(a, b);
    EXPECT_EQ(static_cast<Vst::IComponent*>(a)->release(), 0u);
    EXPECT_EQ(static_cast<Vst::IComponent*>(b)->release(), 0u);

    factory2.reset();
    EXPECT_EQ(first->release(), 0u);
    EXPECT_TRUE(exit());
    EXPECT_EQ(lib.close(), 0);
}

TEST(ProductFactory, TheCommandLineHostListsTheClassParametersAndPrograms)
{
    const std::string bundle = glent::test::productBundle();
    auto info = glent::test::runHost({"info", bundle});
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_THAT(info.output, HasSubstr("name=\"Glent\" subcategories=\"Fx|Reverb\""));
    auto params = glent::test::runHost({"params", bundle});
    ASSERT_EQ(params.status, 0) << params.output;
    EXPECT_THAT(params.output, HasSubstr("17 parameters"));
    EXPECT_THAT(params.output, HasSubstr("id=0 \"Bypass\""));
    EXPECT_THAT(params.output, HasSubstr("steps=1 flags=0x10001"));
    EXPECT_THAT(params.output, HasSubstr("id=999 \"Program\""));
    EXPECT_THAT(params.output, HasSubstr("flags=0x8008"));
    EXPECT_THAT(params.output, HasSubstr("list id=999 \"Programs\" programs=20"));
    EXPECT_THAT(params.output, HasSubstr("unit id=0 parent=-1 \"Root\" program-list=999"));
}

} // namespace
