#include "UI/CParamGroupSelector.h"

#include "UI/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace glent::test {
namespace {

class ParamGroupSelectorTest : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"ui:param-group-selector", &kep::createObject<kep::CParamGroupSelector>,
             &kep::CParamGroupSelector::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        probe = static_cast<ProbeObject*>(make(ui, "probe", {}, "test:probe"));
        ASSERT_NE(probe, nullptr);
        probe->listenObject(kep::CString("ui.groupsel"), kep::CString("group-change"), kep::CString("probe"));
    }

    // The "index" of every "group-change" the probe heard.
    std::vector<std::int32_t> announced() const
    {
        std::vector<std::int32_t> out;
        for (const kep::CAttrMap& args : probe->calls) {
            out.push_back(args.getInt("index"));
        }
        return out;
    }

    ProbeObject* probe = nullptr;
};

TEST_F(ParamGroupSelectorTest, GroupIndexSetsTheGroupAndAnnouncesEachChangeOnce)
{
    kep::CParamGroupSelector fresh;
    EXPECT_LT(fresh.getGroup(), 0);
    auto* selector = static_cast<kep::CParamGroupSelector*>(make(ui, "groupsel", {{"group-index", "0"}},
                                                                 "ui:param-group-selector"));
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->getGroup(), 0);
    EXPECT_EQ(announced(), std::vector<std::int32_t>{0});
    EXPECT_TRUE(set(selector, "group-index", "0").empty());
    EXPECT_TRUE(set(selector, "group-index", "3").empty());
    EXPECT_EQ(selector->getGroup(), 3);
    EXPECT_EQ(announced(), (std::vector<std::int32_t>{0, 3}));
}

} // namespace
} // namespace glent::test
