// The factory's texts and class id come from the "project" object: the product's own, and class id
// texts and long vendor names given to a stand-in object.

#include "Audio/ProductPluginFixture.h"
#include "Audio/VST/VST3PluginFactory.h"
#include "Vst3/VstTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace glent::test {
namespace {

using namespace kep;
using namespace Steinberg;

class VST3PluginFactoryInfo : public ProductPluginFixture {
protected:
    void set(const char* name, const std::string& value)
    {
        ASSERT_EQ(root->setAttribute(name, value.c_str(), true), nullptr) << name;
    }
};

TEST_F(VST3PluginFactoryInfo, TheProductIsOneReverbEffectFromItsProjectData)
{
    CObject* project = CObject::getSharedRoot()->findObject("project");
    ASSERT_NE(project, nullptr);
    PFactoryInfo factory{};
    makeFactoryInfo(*project, factory);
    EXPECT_STREQ(factory.vendor, "Drovask");
    EXPECT_STRNE(factory.url, "");
    EXPECT_STRNE(factory.email, "");
    EXPECT_EQ(factory.flags, PFactoryInfo::kUnicode);

    PClassInfo2 info{};
    ASSERT_TRUE(makeClassInfo(*project, info));
    char cid[33];
    FUID::fromTUID(info.cid).toString(cid);
    std::string uuid = lowBytes(project->getAttrString("plugin-uuid"));
    std::erase(uuid, '-');
    EXPECT_EQ(cid, uuid);
    EXPECT_NE(std::string(cid), std::string(32, '0'));
    EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "Glent");
    EXPECT_EQ(info.classFlags, 0u);
    EXPECT_STREQ(info.subCategories, "Fx|Reverb");
    EXPECT_STREQ(info.vendor, "");
    EXPECT_EQ(std::string(info.version), lowBytes(project->getAttrString("app-version")));
    EXPECT_STRNE(info.version, "");
    EXPECT_STREQ(info.sdkVersion, "VST 3.6.5");
}

TEST_F(VST3PluginFactoryInfo, ClassIdTextsParseOrGiveNoClass)
{
    const std::string upper = "1D6770B2-1CA2-44F6-B0D6-3A8E5CA188CF";
    const struct {
        std::string text;
        bool parses;
    } cases[] = {
        {upper, true},
        {"1d6770b2-1ca2-44f6-b0d6-3a8e5ca188cf", true},
        {"1D6770B2 1CA2 44F6 B0D6 3A8E5CA188CF", true},
        {upper + "}trailing", true},
        {upper.substr(0, 35), false},
        {"1D6770B2-1CA2-44F6-B0D6-3A8E5CA188CG", false},
        {"1D6770B2-1CA2-44F6-B0D6-3A8E5CA1 8CF", false},
        {"", false},
    };
    for (const auto& c : cases) {
        set("plugin-uuid", c.text);
        PClassInfo2 info{};
        std::memset(&info, 0x55, sizeof(info));
        EXPECT_EQ(makeClassInfo(*root, info), c.parses) << c.text;
        char cid[33];
        FUID::fromTUID(info.cid).toString(cid);
        EXPECT_STREQ(cid, c.parses ? "1D6770B21CA244F6B0D63A8E5CA188CF" : "00000000000000000000000000000000") << c.text;
    }
}

TEST_F(VST3PluginFactoryInfo, LongTextsAreCutToTheirFieldsAtCharacterBoundaries)
{
    set("app-vendor", std::string(70, 'v'));
    std::string name(62, 'n');
    name.append("\xC3\xA9\xC3\xA9");
    set("app-name", name);
    set("plugin-uuid", "00000000-0000-0000-0000-000000000001");
    PFactoryInfo factory{};
    makeFactoryInfo(*root, factory);
    EXPECT_EQ(std::string(factory.vendor), std::string(63, 'v'));
    EXPECT_STREQ(factory.url, "") << "a missing text gives an empty field";
    PClassInfo2 info{};
    ASSERT_TRUE(makeClassInfo(*root, info));
    EXPECT_EQ(std::string(info.name), std::string(62, 'n')) << "no half of the accented letter is kept";
}

} // namespace
} // namespace glent::test
