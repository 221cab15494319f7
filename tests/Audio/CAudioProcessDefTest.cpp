// Plain process definitions: the children they collect (process definitions, link definitions by
// state id, link-state and bypass-state definitions).

#include "Audio/CAudioProcessDef.h"

#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioProcessLinkStateDef.h"
#include "Audio/ProcessDefTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// Object data has no tag for link-state definitions; tests make them by one of their own.
const CreatorEntry kLinkStateCreators[] = {
    {"test:link-state", &createObject<CAudioProcessLinkStateDef>, &describeObject},
    {nullptr, nullptr, nullptr},
};

// Adds the tag for link-state definitions to the process definition fixture, so they can be
// written as children in object data.
class ProcessDef : public ProcessDefFixture {
protected:
    void SetUp() override
    {
        ProcessDefFixture::SetUp();
        // Has to follow the base SetUp and come before any test loads data containing the tag.
        ASSERT_EQ(CObjectClassInfo::registerCreators(kLinkStateCreators), nullptr);
    }
};

// Turns a list of links into their names, keeping the order, so that a whole list can be compared
// in one step.
std::vector<std::string> names(const CArray<CAudioProcessLinkDef*>& links)
{
    std::vector<std::string> out;
    for (const CAudioProcessLinkDef* link : links) {
        out.push_back(lowBytes(link->getName()));
    }
    return out;
}

// Children of different kinds are declared interleaved, so each list shows both that it picks its
// own kind and that it keeps the order of declaration.
TEST_F(ProcessDef, CollectsChildrenLinksAndStates)
{
    // The links carry the state ids 2, none, 0 and 2 in that order. A missing id counts as -1, so
    // l2 is filed under -1, l3 under 0, and l1 and l4 together under 2.
    auto* def = loadDef<CAudioProcessDef>(R"(<root><audio:process-def obj:name="modMain" is-auto-links="true">
          <test:module obj:name="modA"/>
          <audio:process-link obj:name="l1" src="*" dst="modA" state-id="2"/>
          <audio:process-def obj:name="modInner"/>
          <audio:process-link obj:name="l2" src="modA" dst="*"/>
          <audio:process-link obj:name="l3" src="modA" dst="modInner" state-id="0"/>
          <audio:process-link obj:name="l4" src="modInner" dst="*" state-id="2"/>
          <audio:process-bypass-state obj:name="b0" id="0" param="meter-enable" value="1.0"/>
          <test:link-state obj:name="s0" param="plugin.mode"/>
          <audio:param obj:name="level" element-size="1" converter="shared::audio.paramcvt.real"
                       min-values="0" max-values="1" def-values="0"/>
          <test:module obj:name="modB" is-prototype="true"/>
        </audio:process-def></root>)",
                                          "modMain");
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->isAutoLinks());
    std::vector<std::string> children;
    for (const CAudioProcessDefBase* child : def->childDefinitions()) {
        children.push_back(lowBytes(child->shortName()));
    }
    // The plain module and the nested process definition go into the same list, and modB is kept
    // although it is marked as a prototype.
    EXPECT_EQ(children, (std::vector<std::string>{"modA", "modInner", "modB"}))
        << "prototypes are collected; the container leaves them out";
    std::vector<std::int32_t> states;
    for (const auto& node : def->linkDefinitions()) {
        states.push_back(node.key);
    }
    // The links were declared with 2 first, so this order comes from the keys and not from the
    // data.
    EXPECT_EQ(states, (std::vector<std::int32_t>{-1, 0, 2})) << "ascending state ids";
    EXPECT_EQ(names(def->linkDefinitions().find(-1)->value), std::vector<std::string>{"l2"});
    // Links that share a state stay in order of declaration, even with others declared between
    // them.
    EXPECT_EQ(names(def->linkDefinitions().find(2)->value), (std::vector<std::string>{"l1", "l4"}));
    ASSERT_EQ(def->bypassStateDefinitions().count(), 1);
    EXPECT_EQ(def->bypassStateDefinitions()[0]->id(), 0);
    ASSERT_EQ(def->linkStateDefinitions().count(), 1);
    EXPECT_EQ(lowBytes(def->linkStateDefinitions()[0]->param()), "plugin.mode");
    EXPECT_EQ(def->params().count(), 1) << "the parameter material is collected as for every definition";
}

// The parameter is required: a link-state definition without one fails to load with this message.
TEST_F(ProcessDef, ALinkStateNeedsItsParameter)
{
    EXPECT_EQ(firstError<CAudioProcessLinkStateDef>("test:link-state", {}), "Invalid parameter name specified.");
}

} // namespace
