/*
 * Loads a min-max object from XML and checks the range it reports against its two sources, the
 * attributes and the bound UI parameters, along with the events it raises. A test writes through a
 * bridge or sets an attribute, then take() returns the events since its last call and the current
 * range as one string. Since take() empties the probe, the steps of a test build on each other and
 * their order matters.
 */
#include "UI/CMinMax.h"

#include "UI/ParamBindingTestSupport.h"
#include "UI/ValueListTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

// Bridges "ui.lo-bridge" and "ui.hi-bridge" on Room size (0.25 in every group), "ui.mode-bridge" on
// Mode (0..2), and a probe that records the events of "ui.main.mm".
class MinMaxTest : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        // An ASSERT in the base SetUp leaves only that function, so without this check the code
        // below would run on a half-built fixture.
        if (HasFatalFailure()) {
            return;
        }
        static const kep::CreatorEntry creators[] = {
            {"ui:min-max", &kep::createObject<kep::CMinMax>, &kep::CMinMax::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        lo = bridge("lo-bridge", kBindRoom);
        hi = bridge("hi-bridge", kBindRoom);
        bridge("mode-bridge", kBindMode);
        probe = static_cast<ProbeObject*>(make(ui, "probe", {}, "test:probe"));
        ASSERT_NE(probe, nullptr);
        // The probe listens by name before an object has that name, so the events raised during
        // loading are recorded too.
        for (const char* event : {"min-max-ready", "min-max-update"}) {
            probe->listenObject(kep::CString("ui.main.mm"), kep::CString(event), kep::CString("probe"));
        }
        messages();
    }

    kep::CMinMax* load(const std::string& xml)
    {
        const std::vector<std::string> lines = loadXmlText(window, "<root>" + xml + "</root>", dir);
        EXPECT_EQ(lines, std::vector<std::string>{});
        return dynamic_cast<kep::CMinMax*>(ui->findObject(kep::CString("ui.main.mm")));
    }

    // The events since the last call, and the range.
    std::string take(const kep::CMinMax& mm)
    {
        // Gives for example "min-max-update 0.250000..0.750000". std::to_string prints six
        // decimals, so smaller differences in the range don't show here.
        std::string out;
        for (const kep::CAttrMap& args : probe->calls) {
            out += std::string(kep::CString::initNarrowCopy(args.getString("event-name")).data8()) + " ";
        }
        probe->calls.clear();
        return out + std::to_string(mm.getMin()) + ".." + std::to_string(mm.getMax());
    }

    TempDir dir;
    kep::CParamBridge* lo = nullptr;
    kep::CParamBridge* hi = nullptr;
    ProbeObject* probe = nullptr;
};

TEST_F(MinMaxTest, AttributesSetTheRangeAndRaiseAnUpdateOnlyOnAChange)
{
    kep::CMinMax* mm = load(R"(<ui:min-max obj:name="mm" min="-60" max="6" scale-power="1.0" is-log="true"/>)");
    ASSERT_NE(mm, nullptr);
    EXPECT_TRUE(mm->isLog());
    EXPECT_EQ(mm->getScalePower(), 1.0);
    EXPECT_EQ(take(*mm), "min-max-update min-max-update min-max-update min-max-ready -60.000000..6.000000")
        << "each value that differs from 0 while loading";
    // Neither write raises an event: the second value differs from -60 by less than one part in
    // 10^15.
    EXPECT_TRUE(set(mm, "min", "-60").empty());
    EXPECT_TRUE(set(mm, "min", "-60.00000000000001").empty());
    EXPECT_EQ(take(*mm), "-60.000000..6.000000") << "within the relative tolerance";
    EXPECT_TRUE(set(mm, "scale-power", "2").empty());
    EXPECT_EQ(take(*mm), "min-max-update -60.000000..6.000000");
    EXPECT_EQ(mm->getScalePower(), 2.0);
    EXPECT_TRUE(set(mm, "max", "oops").empty());
    EXPECT_EQ(take(*mm), "min-max-update -60.000000..0.000000") << "text that is no number reads 0";
}

TEST_F(MinMaxTest, TwoUIParametersGiveTheRangeAndAnInactiveOneGivesZeroToZero)
{
    kep::CMinMax* mm = load(R"(<ui:min-max obj:name="mm" min="-60" max="6">
          <ui:ui-param obj:name="ui-param-min" bridge="ui.lo-bridge" group-selector="1"/>
          <ui:ui-param obj:name="ui-param-max" bridge="ui.hi-bridge" group-selector="2"/>
        </ui:min-max>)");
    ASSERT_NE(mm, nullptr);
    EXPECT_EQ(take(*mm), "min-max-update min-max-update min-max-update min-max-ready 0.250000..0.250000");
    // Max reads group 2 of its bridge, so this write moves it from 0.25 to 0.75, while the write
    // to group 3 below leaves it alone.
    hi->setPlainValue(2, 0, uiValueOf(0.75));
    EXPECT_EQ(take(*mm), "min-max-update 0.250000..0.750000") << "own copy and echo: one change";
    hi->setPlainValue(3, 0, uiValueOf(0.5));
    lo->setPlainValue(1, 0, uiValueOf(0.25));
    EXPECT_EQ(take(*mm), "0.250000..0.750000") << "another group, and an unchanged value";

    // An empty param makes one of the pair inactive. The range becomes 0..0, not the attributes'
    // -60..6, and the write of 0.5 to hi adds no second event while that lasts.
    EXPECT_TRUE(set(lo, "param", "").empty());
    hi->setPlainValue(2, 0, uiValueOf(0.5));
    EXPECT_EQ(take(*mm), "min-max-update 0.000000..0.000000");
    EXPECT_TRUE(set(lo, "param", kBindRoom).empty());
    // The rebound bridge has its values after this tick, and max then shows the 0.5 that was
    // written in between.
    tick();
    EXPECT_EQ(take(*mm), "min-max-update 0.250000..0.500000") << "active again";
}

TEST_F(MinMaxTest, AWholeParameterRangeWinsAndOneOfThePairAloneKeepsTheAttributes)
{
    kep::CMinMax* mm = load(R"(<ui:min-max obj:name="mm" min="-60" max="6">
          <ui:ui-param obj:name="ui-param-min" bridge="ui.lo-bridge"/>
          <ui:ui-param obj:name="ui-param-param-min-max" bridge="ui.mode-bridge"/>
          <ui:ui-param obj:name="ui-param-max" bridge="ui.hi-bridge"/>
        </ui:min-max>)");
    ASSERT_NE(mm, nullptr);
    EXPECT_EQ(take(*mm), "min-max-update min-max-update min-max-update min-max-ready 0.000000..2.000000");
    // Mode's 0..2 holds although both of the pair are bound as well, so a write to hi raises
    // nothing.
    hi->setPlainValue(0, 0, uiValueOf(0.9));
    EXPECT_EQ(take(*mm), "0.000000..2.000000");

    // The probe listens by name, so it hears the next object called mm without listening again.
    mm->destroy();
    mm = load(R"(<ui:min-max obj:name="mm" min="-60" max="6">
          <ui:ui-param obj:name="ui-param-min" bridge="ui.lo-bridge"/>
        </ui:min-max>)");
    ASSERT_NE(mm, nullptr);
    lo->setPlainValue(0, 0, uiValueOf(0.5));
    EXPECT_EQ(take(*mm), "min-max-update min-max-update min-max-ready -60.000000..6.000000");
}

} // namespace
} // namespace glent::test
