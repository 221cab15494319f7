// The reverb node made from its definition by tag: the slots bind to the definition's param-allocs
// by index, read the collector's values, follow writes in the next block, and fall back to their
// defaults where the definition binds nothing.

#include "Audio/Processes/CModReverbAlpha3Def.h"

#include "Audio/CAudioParamEntry.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Audio/ProcessGraphTestSupport.h"
#include "Audio/Processes/CModReverbAlpha3.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using ReverbDef = ProcessDefFixture;

// The two bindings are listed with index 8 before index 7, so a node that bound its slots by
// position in the text would read the wrong values. No other slot is bound.
constexpr const char* kReverb = R"(<root><audio:modReverbAlpha3 obj:name="modReverbAlpha">
      <audio:param-alloc obj:name="a8" index="8" param-name="complexity"/>
      <audio:param-alloc obj:name="a7" index="7" param-name="variation"/>
      <audio:param obj:name="complexity" element-size="1" converter="shared::audio.paramcvt.real"
                   min-values="0" max-values="6" def-values="2" is-global="true"/>
      <audio:param obj:name="variation" element-size="1" converter="shared::audio.paramcvt.real"
                   min-values="1" max-values="9" def-values="3" is-global="true"/>
    </audio:modReverbAlpha3></root>)";

TEST_F(ReverbDef, SlotsBindByIndexAndFollowTheCollector)
{
    auto* def = loadDef<CModReverbAlpha3Def>(kReverb, "modReverbAlpha");
    ASSERT_NE(def, nullptr);
    CAudioProcessBase* slot = nullptr;
    // The path given here becomes the prefix of the parameter names, and the same path leads to
    // the complexity entry further down.
    ASSERT_EQ(instantiate(def, slot, "plugin.modReverb.modReverbAlpha"), std::vector<std::string>{});
    // Handed to the fixture's list before the type check, so it is already there if the assertion
    // below ends the test.
    nodes.emplace_back(slot);
    auto* node = dynamic_cast<CModReverbAlpha3*>(slot);
    ASSERT_NE(node, nullptr);
    CAudioProcessLink* input = node->addLink(0, 0);
    const CAudioChannelFormat formats[2] = {channel(0), channel(1)};
    input->setFormat(formats, 2, 48000);
    const std::vector<double> x(64, 0.25);
    // One full cycle: parameter changes are handed over first, then both channels are fed, then
    // the node runs. A value written between two calls is therefore seen by the second.
    auto block = [&] {
        runSubBlock(); // the frame's hand-over of pending parameter changes
        feed(&pool, input, 0, x);
        feed(&pool, input, 1, x);
        node->process();
    };
    block();
    EXPECT_EQ(node->slotValue(CModReverbAlpha3::kComplexity), 2);
    EXPECT_EQ(node->slotValue(CModReverbAlpha3::kVariation), 3);
    EXPECT_EQ(node->slotValue(CModReverbAlpha3::kDampHi), 10000) << "no param-alloc: the slot's default";
    // A complexity of 2 gives 8 units; the write of 0 below brings it down to 4. This shows that
    // the slot value reaches the kernels and is not merely stored.
    EXPECT_EQ(node->kernels().unitCount, 8);

    // The write goes to the collector's entry and not to the node, so the node must pick it up
    // itself in the next block.
    collector->getParam("plugin.modReverb.modReverbAlpha.complexity")->setValue(0, nullptr, nullptr, 0.0);
    block();
    EXPECT_EQ(node->slotValue(CModReverbAlpha3::kComplexity), 0);
    EXPECT_EQ(node->kernels().unitCount, 4) << "the write reached the node's next update";
    node->disconnectAll();
}

} // namespace
