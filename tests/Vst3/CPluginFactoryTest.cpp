/*
 * Drives the plug-in factory through registration, class listing, instance creation and its own
 * release. classInfo builds the class record, a create function is registered beside it, and
 * createInstance later runs that function and asks the new object for the wanted interface. The
 * factories are raw pointers that start with one reference, so each test has to end with the
 * releases that bring the count to zero.
 */
#include "Vst3/CPluginFactory.h"
#include "Vst3/SingleComponentEffect.h"
#include "Vst3/StringConvert.h"

#include <gtest/gtest.h>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr FUID kClassId{0x11111111, 0x22222222, 0x33333333, 0x44444444};

int created = 0;

FUnknown* createEffect(void*)
{
    ++created;
    // A SingleComponentEffect reaches FUnknown through more than one interface base, so the cast
    // picks the IAudioProcessor one. The test asks for IComponent, which makes the factory's
    // interface query necessary.
    return static_cast<IAudioProcessor*>(new SingleComponentEffect);
}

FUnknown* createNothing(void*)
{
    return nullptr;
}

PClassInfo2 classInfo(const FUID& cid, const char* name)
{
    PClassInfo2 info{};
    cid.toTUID(info.cid);
    info.cardinality = PClassInfo::kManyInstances;
    StringConvert::copyField(kVstAudioEffectClass, info.category, sizeof(info.category));
    StringConvert::copyField(name, info.name, sizeof(info.name));
    StringConvert::copyField("1.2.3", info.version, sizeof(info.version));
    return info;
}

TEST(CPluginFactory, CreatesRegisteredClassesWithTheAskedInterface)
{
    PFactoryInfo factoryInfo{};
    StringConvert::copyField("Drovask", factoryInfo.vendor, sizeof(factoryInfo.vendor));
    factoryInfo.flags = PFactoryInfo::kUnicode;
    auto* factory = new CPluginFactory(factoryInfo);
    const PClassInfo2 info = classInfo(kClassId, "Effect \xC3\xA9");
    ASSERT_TRUE(factory->registerClass(&info, createEffect));
    EXPECT_FALSE(factory->registerClass(&info, createEffect)) << "a class id is registered once";
    EXPECT_EQ(factory->countClasses(), 1);

    PClassInfoW wide{};
    ASSERT_EQ(factory->getClassInfoUnicode(0, &wide), kResultOk);
    EXPECT_EQ(std::u16string(wide.name), u"Effect \u00E9");
    EXPECT_EQ(std::u16string(wide.version), u"1.2.3");
    EXPECT_EQ(factory->getClassInfoUnicode(1, &wide), kInvalidArgument);

    created = 0;
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(kClassId, IComponent::iid, &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(static_cast<IComponent*>(obj)->release(), 0u) << "the caller holds the only reference";
    EXPECT_EQ(factory->createInstance(kClassId, FUID(9, 9, 9, 9), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // Both requests for kClassId count: the one for the unsupported interface also built an effect
    // before the query failed.
    EXPECT_EQ(created, 2);

    constexpr FUID unknown{1, 2, 3, 4};
    EXPECT_EQ(factory->createInstance(unknown, IComponent::iid, &obj), kInvalidArgument);
    factory->release();
}

TEST(CPluginFactory, ReportsAnInstanceThatCannotBeCreated)
{
    auto* factory = new CPluginFactory(PFactoryInfo{});
    const PClassInfo2 info = classInfo(kClassId, "Broken");
    factory->registerClass(&info, createNothing);
    // A non-null start value shows that the failed call writes null to obj instead of leaving it
    // alone.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(kClassId, IComponent::iid, &obj), kOutOfMemory);
    EXPECT_EQ(obj, nullptr);
    factory->release();
}

TEST(CPluginFactory, ClearsTheModuleFactoryWhenTheLastReferenceGoes)
{
    auto* factory = new CPluginFactory(PFactoryInfo{});
    gPluginFactory = factory;
    factory->addRef();
    EXPECT_EQ(factory->release(), 1u);
    EXPECT_EQ(gPluginFactory, factory);
    EXPECT_EQ(factory->release(), 0u);
    EXPECT_EQ(gPluginFactory, nullptr);
}

} // namespace
