// One process definition instantiated by two plug-in instances on two threads at once (as an
// instance is built on the main thread while another one's container makes children on the audio
// thread): both read the definition, its remaps, parameters, slots and filter declarations, and
// each gets complete nodes.

#include "Audio/CAudioProcessDefBase.h"

#include "Audio/CAudioParamEntry.h"
#include "Audio/ProcessDefTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using ProcessDefBaseConcurrency = ProcessDefFixture;

// Both threads share the definition, the path and the buffer pool, while each works on a collector
// of its own, so a remap or parameter entry is only touched by the thread that made it.
TEST_F(ProcessDefBaseConcurrency, TwoThreadsInstantiateOneDefinition)
{
    // With the default gain of 2, filter f sets twice to 2 x 2 = 4 and filter g multiplies that by
    // gain again, 4 x 2 = 8. The names inside io resolve under the group, so ^gain climbs out of
    // it to the gain of the module.
    auto* def = loadDef(R"(<root><test:module obj:name="modGain" stack-index-shift="1" input-combo-mode="avg">
          <audio:param-alloc obj:name="a0" index="0" param-name="gain"/>
          <audio:param-remap obj:name="r" orig="^level" new="^master"/>
          <audio:param obj:name="gain" element-size="1" converter="shared::audio.paramcvt.real"
                       min-values="0" max-values="10" def-values="2" is-global="true"/>
          <core:object obj:name="io">
            <audio:param obj:name="twice" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="100" def-values="0" is-global="true"/>
            <audio:param obj:name="product" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="100" def-values="0" is-global="true"/>
            <audio:param-filter-mulconst obj:name="f" m="2" src="^gain" dst="twice"/>
            <audio:param-filter-mult obj:name="g" is-division="false" src="twice,^gain" dst="product"/>
          </core:object>
        </test:module></root>)",
                        "modGain");
    ASSERT_NE(def, nullptr);
    // A second instance with its own collector.
    CObject* plugin2 = add(root, "plugin2");
    add(plugin2, "audio-env", "audio:audio-env");
    CAudioGraphContext context2;
    context2.collector = makeCollector(plugin2);
    ASSERT_NE(context2.collector, nullptr);

    constexpr int kRounds = 200;
    const CString path("plugin.modMain.modGain");
    std::atomic<int> failures{0};
    // Every round builds a node and destroys it again, so the two threads overlap in setup as well
    // as teardown. Bad rounds are only counted here and judged once both threads have joined.
    auto run = [&](CAudioGraphContext* graph) {
        for (int i = 0; i < kRounds; ++i) {
            CAudioProcessBase* slot = nullptr;
            CError* err = def->createInstance(slot, &path, graph, 0, 0, &pool, false, false);
            auto* node = dynamic_cast<ModuleNode*>(slot);
            // The element base of 0 plus the shift of 1 gives index 1, "avg" reads as mode 1, and
            // the group holds two filters.
            if (err != nullptr || node == nullptr || node->elementIndex() != 1 || node->inputComboMode() != 1 ||
                node->paramFilters().count() != 2 || node->slot == nullptr) {
                ++failures;
            }
            freeError(err);
            // Deleting the node within the round returns its remap reference, which the check for
            // an absent remap at the end depends on.
            delete slot;
        }
    };
    std::thread a(run, &context);
    std::thread b(run, &context2);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    for (CAudioParamCollector* c : {collector, context2.collector}) {
        // The value is still readable after the nodes are gone, because the entry belongs to the
        // collector.
        EXPECT_EQ(groupValues(c->getParam("plugin.modMain.modGain.io.product")->getValues(), 0),
                  std::vector<double>{8.0})
            << "2 x gain x gain from the defaults";
        EXPECT_EQ(c->remaps().find(CString("plugin.modMain.level")), nullptr) << "every node gave its remap back";
    }
}

} // namespace
