// Every interface of one instance leads to every other and to the same FUnknown, each query adds
// exactly one reference, and the object dies with its last reference (AddressSanitizer sees leaks
// and double releases).

#include "host/HostFixture.h"

#include "Vst3/IChannelContext.h"
#include "Vst3/IMessage.h"
#include "Vst3/IUnits.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

struct Named {
    const char* name;
    const FUID& iid;
};

const Named kInterfaces[] = {
    {"IComponent", IComponent::iid},       {"IAudioProcessor", IAudioProcessor::iid},
    {"IEditController", IEditController::iid}, {"IUnitInfo", IUnitInfo::iid},
    {"IPluginBase", IPluginBase::iid},     {"IConnectionPoint", IConnectionPoint::iid},
    {"FUnknown", FUnknown::iid},
};

FUnknown* query(FUnknown* from, const FUID& iid)
{
    void* obj = nullptr;
    return from->queryInterface(iid, &obj) == kResultOk ? static_cast<FUnknown*>(obj) : nullptr;
}

class InterfaceQuery : public testing::TestWithParam<std::string> {};

TEST_P(InterfaceQuery, EveryInterfaceAnswersEveryOtherWithOneIdentityAndBalancedCounts)
{
    glent::test::GainPlugin plugin(GetParam());
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    TUID cid;
    PClassInfo info{};
    ASSERT_EQ(plugin.module().factory()->getClassInfo(0, &info), kResultOk);
    std::memcpy(cid, info.cid, sizeof(TUID));
    void* obj = nullptr;
    ASSERT_EQ(plugin.module().factory()->createInstance(cid, IComponent::iid, &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    ASSERT_EQ(component->initialize(plugin.host()), kResultOk);

    FUnknown* identity = query(component, FUnknown::iid);
    ASSERT_NE(identity, nullptr);
    EXPECT_EQ(identity->release(), 1u);

    for (const Named& from : kInterfaces) {
        FUnknown* start = query(component, from.iid);
        ASSERT_NE(start, nullptr) << from.name;
        EXPECT_EQ(start->addRef(), 3u) << from.name;
        EXPECT_EQ(start->release(), 2u) << from.name;
        for (const Named& to : kInterfaces) {
            FUnknown* target = query(start, to.iid);
            ASSERT_NE(target, nullptr) << from.name << " -> " << to.name;
            FUnknown* back = query(target, FUnknown::iid);
            EXPECT_EQ(back, identity) << from.name << " -> " << to.name;
            EXPECT_EQ(back->release(), 3u) << from.name << " -> " << to.name;
            EXPECT_EQ(target->release(), 2u) << from.name << " -> " << to.name;
        }
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(start->queryInterface(FUID(1, 2, 3, 4), &none), kNoInterface) << from.name;
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(start->queryInterface(IComponent::iid, nullptr), kInvalidArgument);
        EXPECT_EQ(start->release(), 1u) << from.name;
    }
    EXPECT_EQ(component->terminate(), kResultOk);
    EXPECT_EQ(component->release(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Host, InterfaceQuery,
                         testing::Values(std::string(GLENT_TEST_GAIN_BUNDLE), glent::test::productBundle()),
                         [](const auto& info) { return info.index == 0 ? std::string("TestGain") : std::string("Product"); });

TEST(InterfaceQuery, TheProductAlsoListensToTheChannelContext)
{
    glent::test::ProductPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    FUnknown* listener = query(plugin.component(), ChannelContext::IInfoListener::iid);
    ASSERT_NE(listener, nullptr);
    FUnknown* back = query(listener, IComponent::iid);
    EXPECT_EQ(back, static_cast<FUnknown*>(plugin.component()));
    back->release();
    listener->release();
}

} // namespace
