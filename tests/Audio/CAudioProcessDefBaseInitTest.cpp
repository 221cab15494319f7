// The parameter material a process definition collects from its children: slot definitions by
// index, remaps, shared storages and parameters with their names relative to the node.

#include "Audio/CAudioProcessDefBaseInit.h"

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/ParamDefTestSupport.h"
#include "Core/AppDataTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// The collecting base alone, made by a test tag.
class InitTestProcessDef : public CAudioProcessDefBaseInit {};

// The row of nulls closes the table, since registerCreators is passed no count.
const CreatorEntry kInitTestCreators[] = {
    {"test:process-def-base", &createObject<InitTestProcessDef>, &describeObject},
    {nullptr, nullptr, nullptr},
};

// Adds application data stores and the test tag to the parameter fixture, so that object data can
// name the bare collecting base.
class ProcessDefBaseInit : public ParamDefFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first and the tag last. The tag has to be registered before a
        // test loads data that uses it, and a failed assertion here keeps the test body from
        // running.
        ParamDefFixture::SetUp();
        env = std::make_unique<AppDataEnvironment>();
        CAppData::initStores(AppDataEnvironment::kVendor, AppDataEnvironment::kGroup, AppDataEnvironment::kProduct);
        ASSERT_EQ(CObjectClassInfo::registerCreators(kInitTestCreators), nullptr);
    }
    void TearDown() override
    {
        // Takes things down in the reverse order of SetUp: the environment goes before the base
        // fixture it was built on.
        env.reset();
        ParamDefFixture::TearDown();
    }
    std::unique_ptr<AppDataEnvironment> env;
};

// One definition holds each kind of child twice over, directly and inside a group, which shows how
// deep the collection reaches for each kind: slots and remaps count only as direct children,
// storages and parameters also one group down.
TEST_F(ProcessDefBaseInit, CollectsSlotsRemapsStoragesAndParametersWithRelativeNames)
{
    // Index 1 is declared twice on purpose, and r3 follows the group to show that collecting goes
    // on after it.
    loadShared(R"(<root><test:process-def-base obj:name="node">
        <audio:param-alloc obj:name="a0" index="0" param-name="gain"/>
        <audio:param-alloc obj:name="a1" index="1" param-name="first"/>
        <audio:param-alloc obj:name="a1b" index="1" param-name="second"/>
        <audio:param-remap obj:name="r" orig="x" new="y"/>
        <audio:param obj:name="gain" element-size="1" converter="shared::audio.paramcvt.real"
                     min-values="0" max-values="1" def-values="0.5"/>
        <audio:param-shared-storage obj:name="s" param="gain" data-name="d" storage-type="local"/>
        <core:object obj:name="io-params">
          <audio:param obj:name="in-routing" element-size="1" converter="shared::audio.paramcvt.real"
                       min-values="0" max-values="1" def-values="0"/>
          <audio:param-shared-storage obj:name="s2" param="in-routing" data-name="e" storage-type="global"/>
          <audio:param-alloc obj:name="a5" index="5" param-name="ignored"/>
          <audio:param-remap obj:name="r2" orig="p" new="q"/>
          <core:object obj:name="nested">
            <audio:param obj:name="deep" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="1" def-values="0"/>
          </core:object>
        </core:object>
        <audio:param-remap obj:name="r3" orig="u" new="v"/>
      </test:process-def-base></root>)",
               audio);
    auto* def = dynamic_cast<InitTestProcessDef*>(shared->findObject("audio.node"));
    ASSERT_NE(def, nullptr);

    // Four slots are declared, but a1 and a1b share index 1 and a5 sits in the group, which leaves
    // indices 0 and 1.
    ASSERT_EQ(def->paramAllocs().count(), 2);
    ASSERT_NE(def->findParamAlloc(1), nullptr);
    EXPECT_EQ(lowBytes(def->findParamAlloc(1)->getParamName()), "second") << "the later index wins";
    EXPECT_EQ(lowBytes(def->findParamAlloc(0)->getParamName()), "gain");
    EXPECT_EQ(def->findParamAlloc(5), nullptr) << "slots inside a group are ignored";

    ASSERT_EQ(def->remaps().count(), 2);
    // The definition lists the very remap objects of the loaded tree, in order of declaration; r2
    // from the group is not among them.
    EXPECT_EQ(def->remaps()[0], shared->findObject("audio.node.r"));
    EXPECT_EQ(def->remaps()[1], shared->findObject("audio.node.r3"));

    ASSERT_EQ(def->sharedStorages().count(), 2);
    // The name is built from the param attribute of the storage, not from its own object name s.
    // It starts with a dot, so it can be joined directly to the path of a node.
    EXPECT_EQ(lowBytes(def->sharedStorages()[0]->relativeName), ".gain");
    // A storage in a group gets the group name in front of its parameter: .io-params plus
    // .in-routing.
    EXPECT_EQ(lowBytes(def->sharedStorages()[1]->relativeName), ".io-params.in-routing");
    EXPECT_EQ(def->sharedStorages()[1]->storage, shared->findObject("audio.node.io-params.s2"));

    // Of the three parameters declared, gain and in-routing are collected. The one called deep
    // lies two groups down and is left out.
    ASSERT_EQ(def->params().count(), 2) << "a nested group contributes nothing";
    EXPECT_EQ(lowBytes(def->params()[0]->relativeName), ".gain");
    // The record pairs the relative name with the parameter object itself, so the same definition
    // can serve nodes at different paths.
    EXPECT_EQ(def->params()[0]->param, shared->findObject("audio.node.gain"));
    EXPECT_EQ(lowBytes(def->params()[1]->relativeName), ".io-params.in-routing");
}

} // namespace
