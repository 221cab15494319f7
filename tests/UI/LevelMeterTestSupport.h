#pragma once
// Level meter views for tests, over a fixture Base with an editor bound to an instance
// (ParamBindingFixtureOn): the visualisation exchange "ui.viz-exchange" on the editor's client
// (its timer ticks only when a test sends "tick"), the group selector "ui.groupsel" on group 0,
// and meter records handed to a meter's listeners as the exchange hands them.
//
// Creators registered here: "ui:viz-exchange", "ui:level-meter-listener", "ui:value-list-manual",
// "test:level-meter-timer".

#include "UI/CLevelMeterListener.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CValueList.h"
#include "UI/CVizExchange.h"
#include "UI/ViewTestSupport.h"
#include "UI/VizExchangeTestSupport.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace glent::test {

// The visualisation name the meters of these tests listen to.
inline constexpr const char* kLevelMeterTestViz = "meter";

template <class Base>
class LevelMeterFixtureOn : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        static const kep::CreatorEntry creators[] = {
            {"ui:viz-exchange", &kep::createObject<kep::CVizExchange>, &kep::CVizExchange::describeClass},
            {"ui:level-meter-listener", &kep::createObject<kep::CLevelMeterListener>,
             &kep::CLevelMeterListener::describeClass},
            {"ui:value-list-manual", &kep::createObject<kep::CValueList>, &kep::CValueList::describeClass},
            {"test:level-meter-timer", &kep::createObject<kep::CObject>, &kep::describeObject},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        exchange = static_cast<kep::CVizExchange*>(
            this->make(this->ui, "viz-exchange",
                       {{"timer-tag", "test:level-meter-timer"}, {"fps", "40"}, {"interface-client", "^interface-client"}},
                       "ui:viz-exchange"));
        ASSERT_NE(exchange, nullptr);
        selector = static_cast<kep::CParamGroupSelector*>(
            this->make(this->ui, "groupsel", {{"group-index", "0"}}, "ui:param-group-selector"));
        ASSERT_NE(selector, nullptr);
    }

    // A listener child of a meter on kLevelMeterTestViz and the group selector, sized at once.
    static NodeSpec levelMeterListenerNode(std::vector<NodeSpec> children = {})
    {
        return NodeSpec{"ui:level-meter-listener",
                        "listener",
                        {{"viz-name", kLevelMeterTestViz}, {"group-selector", "ui.groupsel"}, {"init-band-count", "1"}},
                        std::move(children)};
    }

    // Hands the record to every listener of meter, in their order.
    static void feedLevelMeter(const kep::CLevelMeterListenerOwner& meter, const VizMeterSpec& spec)
    {
        kep::CAudioVizDataMeter* record = makeVizMeter(spec);
        for (kep::CLevelMeterListener* listener : meter.getListeners()) {
            listener->onVizData(kep::CString(kLevelMeterTestViz), *record);
        }
        kep::CAudioVizData::release(record);
    }

    kep::CVizExchange* exchange = nullptr;
    kep::CParamGroupSelector* selector = nullptr;
};

} // namespace glent::test
