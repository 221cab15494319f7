// The visualisation collector of one instance: listen counts and the enable parameters, the queue
// bound, the "viz-data" body, and export slots (binding, names, waiting claims, shared records).

#include "Audio/VizCollectorTestSupport.h"
#include "Audio/VizSlotTestSupport.h"
#include "support/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::Bytes;
using glent::test::kMeterName;
using glent::test::VizBody;

class CAudioVizCollectorTest : public glent::test::VizCollectorFixture {
protected:
    // A collector exporting group 0 to slot 3 (number 2), whose entry kMeterName has one own
    // listener and one through that slot, both taken up.
    CAudioVizCollector* exportReadBack(CAudioVizCollector::CVizEntry*& entry)
    {
        setSlotParam("plugin.modMain.export-slot", 0, 3.0);
        CAudioVizCollector* viz = makeExportViz(plugin);
        entry = &viz->findOrAddViz(kMeterName);
        viz->addListen(*entry);
        viz->addSlotListen(2, kMeterName); // this instance's editor reads its own slot too
        processingCall(viz, env);
        EXPECT_TRUE(viz->isBound(0));
        return viz;
    }
};

TEST_F(CAudioVizCollectorTest, WithNothingQueuedTheBodyIsTheHostTimeAndATerminator)
{
    CAudioVizCollector* viz = makeViz(plugin);
    ASSERT_NE(viz, nullptr);
    env->hostCallTime = 1.5;
    EXPECT_EQ(writeBody(viz, 24.0), Bytes().f64(1.5).i32(0).text);
    EXPECT_EQ(env->requestedVizFrameRate, 24.0);
    EXPECT_EQ(exportNames(viz), Bytes().i32(0).text);
}

TEST_F(CAudioVizCollectorTest, InitFailsWithoutTheEnableDefinitionOrTheEnvironment)
{
    CObject* other = add(root, "other");
    CObject* object = nullptr;
    ASSERT_EQ(other->addChild(object, "audio:viz-collector", "viz-collector", false), nullptr);
    ASSERT_EQ(object->setAttribute("param-collector", "^param-collector", false), nullptr);
    const std::vector<std::string> lines = glent::test::takeLines(object->init());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("'env'"), std::string::npos) << lines.front();
}

TEST_F(CAudioVizCollectorTest, AFullQueueKeepsTheNewest1024Records)
{
    CAudioVizCollector* viz = makeViz(plugin);
    CAudioVizCollector::CVizEntry& entry = viz->findOrAddViz(kMeterName);
    viz->addListen(entry);
    processingCall(viz, env);
    for (int i = 0; i < 1025; ++i) {
        viz->postVizData(entry, meter(i));
    }
    const VizBody body = parse(writeBody(viz));
    EXPECT_EQ(body.blockCounts, std::vector<std::int32_t>{1024});
    ASSERT_EQ(body.records.size(), 1024u);
    EXPECT_EQ(body.records.front().level, 1.0) << "the oldest went";
    EXPECT_EQ(body.records.back().level, 1024.0);
    EXPECT_EQ(body.records.front().name, kMeterName);
    EXPECT_EQ(body.records.front().slot, -1);
    EXPECT_EQ(writeBody(viz).size(), 12u) << "a request takes everything";
}

TEST_F(CAudioVizCollectorTest, TheEnableParameterFollowsTheListenCountAtProcessingCalls)
{
    CAudioVizCollector* viz = makeViz(plugin);
    CAudioVizCollector::CVizEntry& entry = viz->findOrAddViz(kMeterName);
    EXPECT_EQ(&viz->findOrAddViz(kMeterName), &entry);
    viz->addListen(entry);
    viz->addListen(entry);
    EXPECT_EQ(enableValue(kMeterName), 0.0)
        << "the listen gives the parameter its definition, off until the host processes";
    processingCall(viz, env);
    EXPECT_EQ(enableValue(kMeterName), 1.0);
    EXPECT_EQ(entry.listenCount, 2);

    viz->postVizData(entry, meter(0.5));
    viz->removeListen(entry);
    processingCall(viz, env);
    EXPECT_EQ(enableValue(kMeterName), 1.0) << "one editor still listens";
    viz->removeListen(entry);
    processingCall(viz, env);
    EXPECT_EQ(enableValue(kMeterName), 0.0);
    EXPECT_EQ(writeBody(viz).size(), 12u) << "the last unlisten dropped the queued record";

    // Posting to an entry nobody listens to deletes the record at once.
    viz->postVizData(entry, meter(0.25));
    EXPECT_EQ(writeBody(viz).size(), 12u);
}

TEST_F(CAudioVizCollectorTest, AnUnlistenWithoutAListenSetsNothing)
{
    CAudioVizCollector* viz = makeViz(plugin);
    CAudioVizCollector::CVizEntry& entry = viz->findOrAddViz(kMeterName);
    viz->removeListen(entry);
    processingCall(viz, env);
    EXPECT_EQ(entry.listenCount, 0);
    EXPECT_EQ(enableValue(kMeterName), -1.0);
    viz->addListen(entry);
    processingCall(viz, env);
    EXPECT_EQ(enableValue(kMeterName), 1.0) << "the count did not go below 0";
}

TEST_F(CAudioVizCollectorTest, StoppingDropsQueuedRecords)
{
    CAudioVizCollector* viz = makeViz(plugin);
    CAudioVizCollector::CVizEntry& entry = viz->findOrAddViz(kMeterName);
    viz->addListen(entry);
    processingCall(viz, env);
    viz->postVizData(entry, meter(1.0));
    viz->clearPendingData();
    EXPECT_EQ(writeBody(viz).size(), 12u);
}

TEST_F(CAudioVizCollectorTest, ExportedGroupsClaimTheirSlotAndPublishTheirNames)
{
    setSlotParam("plugin.modMain.export-slot", 0, 3.0);
    setText("plugin.modMain.instance-name", 0, "Bus");
    setText("plugin.modMain.io-params.group-names", 0, "1");
    CAudioVizCollector* viz = makeExportViz(plugin);
    ASSERT_NE(viz->getSlotManager(), nullptr);
    EXPECT_EQ(exportNames(viz), Bytes().i32(1).i32(2).str("3: Bus (1)`opt1=0`opt2=0").text);
    EXPECT_FALSE(viz->isBound(0)) << "bound at the first processing call";
    processingCall(viz, env);
    EXPECT_TRUE(viz->isBound(0));
    EXPECT_EQ(viz->getExportSlot(0), 2);
    EXPECT_EQ(viz->getExportSlot(1), -1);
    EXPECT_EQ(viz->getSlotManager()->getSlot(2)->owner, viz->getInstanceNumber());

    // Name changes reach the slot through the parameter listeners.
    setSlotParam("plugin.modMain.opt1", 0, 2.4);
    setText("plugin.modMain.instance-name", 0, "");
    setText("plugin.modMain.host-track-name", 0, "Drum`s");
    EXPECT_EQ(exportNames(viz), Bytes().i32(1).i32(2).str("3: Drum's (1)`opt1=2`opt2=0").text);
    // Backquotes separate the fields, so none comes from any name.
    setText("plugin.modMain.instance-name", 0, "A`B");
    setText("plugin.modMain.io-params.group-names", 0, "x`y");
    EXPECT_EQ(exportNames(viz), Bytes().i32(1).i32(2).str("3: A'B (x'y)`opt1=2`opt2=0").text);

    // A move to another slot releases the old one at the next processing call.
    setSlotParam("plugin.modMain.export-slot", 0, 5.0);
    processingCall(viz, env);
    EXPECT_EQ(viz->getExportSlot(0), 4);
    EXPECT_EQ(viz->getSlotManager()->getSlot(2)->owner, -1);
    EXPECT_EQ(viz->getSlotManager()->getSlot(4)->owner, viz->getInstanceNumber());
    ASSERT_EQ(viz->deinit(), nullptr);
    EXPECT_EQ(viz->getSlotManager()->getSlot(4)->owner, -1) << "deinit releases the claimed slots";
}

TEST_F(CAudioVizCollectorTest, AnExportParameterWithoutDefinitionExportsNothing)
{
    CAudioVizCollector* viz = makeExportViz(plugin);
    processingCall(viz, env);
    for (std::int32_t g = 0; g < CAudioVizCollector::kGroupCount; ++g) {
        EXPECT_EQ(viz->getExportSlot(g), -1);
    }
    EXPECT_EQ(exportNames(viz), Bytes().i32(0).text);
    // Out-of-range values name no slot either.
    setSlotParam("plugin.modMain.export-slot", 0, 48.0);
    setSlotParam("plugin.modMain.export-slot", 1, 49.0);
    processingCall(viz, env);
    EXPECT_EQ(viz->getExportSlot(0), 47);
    EXPECT_EQ(viz->getExportSlot(1), -1);
}

TEST_F(CAudioVizCollectorTest, AClaimOfAnOwnedSlotWaitsForTheNamesToChange)
{
    setSlotParam("plugin.modMain.export-slot", 0, 6.0);
    CAudioVizCollector* viz = makeExportViz(plugin);
    CAudioVizSlotManager* manager = viz->getSlotManager();
    const std::int32_t other = 1000;
    ASSERT_NE(manager->claimSlot(5, other), nullptr);
    CMap<std::int32_t, CString> otherNames;
    otherNames.findOrInsert(5)->value = "other";
    manager->setInstanceSlotNames(otherNames, other);

    processingCall(viz, env);
    EXPECT_FALSE(viz->isBound(0));
    EXPECT_TRUE(viz->isClaimWaiting());
    processingCall(viz, env);
    EXPECT_FALSE(viz->isBound(0));
    // This instance named slot 5 first, so the other's release leaves the displayed name as it
    // was: the release itself must still wake the waiting claim.
    manager->releaseSlot(5, other);
    processingCall(viz, env);
    EXPECT_TRUE(viz->isBound(0));
    EXPECT_FALSE(viz->isClaimWaiting());
}

TEST_F(CAudioVizCollectorTest, ARecordForSlotAndOwnListenersIsQueuedAndCopiedToTheSlot)
{
    CAudioVizCollector::CVizEntry* read = nullptr;
    CAudioVizCollector* viz = exportReadBack(read);
    CAudioVizCollector::CVizEntry& entry = *read;
    EXPECT_EQ(entry.listenCount, 2);
    EXPECT_EQ(entry.slotListens[0], 1);
    EXPECT_EQ(enableValue(kMeterName), 1.0);

    env->subBlockTime = 4.0;
    viz->postVizData(entry, meter(0.5, 0, 3.9));
    const VizBody body = parse(writeBody(viz));
    ASSERT_EQ(body.records.size(), 2u);
    EXPECT_EQ(body.records[0].slot, -1);
    EXPECT_EQ(body.records[0].time, 3.9);
    EXPECT_EQ(body.records[1].slot, 2);
    EXPECT_EQ(body.records[1].time, 0.0) << "slot records are never held back";
    EXPECT_EQ(body.records[1].level, 0.5);
    EXPECT_EQ(body.records[1].name, kMeterName);

    // With only the slot listener left, the record itself goes to the slot.
    viz->removeListen(entry);
    processingCall(viz, env);
    viz->postVizData(entry, meter(0.75, 0, 4.0));
    const VizBody slotOnly = parse(writeBody(viz));
    ASSERT_EQ(slotOnly.records.size(), 1u);
    EXPECT_EQ(slotOnly.records[0].slot, 2);

    // Unread slot data expires with the stream time.
    viz->postVizData(entry, meter(1.0, 0, 4.0));
    env->subBlockTime = 4.76;
    processingCall(viz, env);
    EXPECT_TRUE(parse(writeBody(viz)).records.empty());

    // The slot listener goes: the enable parameter follows at the next processing call.
    viz->removeSlotListen(2, kMeterName);
    processingCall(viz, env);
    EXPECT_EQ(entry.listenCount, 0);
    EXPECT_EQ(enableValue(kMeterName), 0.0);
}

TEST_F(CAudioVizCollectorTest, PostingNeverWaitsForAnEditorReadingTheSlot)
{
    CAudioVizCollector::CVizEntry* entry = nullptr;
    CAudioVizCollector* viz = exportReadBack(entry);

    {
        CAudioVizData* record = meter(0.5);
        const glent::test::HeldSlotLock editor(viz->getSlotManager()->getSlot(2));
        glent::test::AudioThreadWatch watch;
        viz->postVizData(*entry, record);
        // The slot's copy is still made on the audio thread; the dropped one is kept for reuse.
        EXPECT_EQ(watch.poolFrees() + watch.heapFrees(), 0u);
        EXPECT_EQ(watch.lockWaits(), 0u);
    }

    const VizBody body = parse(writeBody(viz));
    ASSERT_EQ(body.records.size(), 1u) << "the slot copy was dropped";
    EXPECT_EQ(body.records[0].slot, -1);
    EXPECT_EQ(body.records[0].level, 0.5);
}

TEST_F(CAudioVizCollectorTest, AnotherSlotListenToACountedNameIsTakenUpWithoutMemoryOrWaiting)
{
    // A name that the slot already counts, and whose entry has its enable writer, gets one more
    // listen through the slot: the audio thread takes the deltas up and leaves their map to
    // another thread to free.
    CAudioVizCollector::CVizEntry* read = nullptr;
    CAudioVizCollector* viz = exportReadBack(read);
    CAudioVizCollector::CVizEntry& entry = *read;
    viz->addSlotListen(2, kMeterName);
    CAudioVizCollector::CPendingListens* list = nullptr;
    bool rebind = false;
    viz->takePendingChangesLocked(list, rebind);
    glent::test::AudioThreadWatch watch;
    viz->applyPendingChanges(list, rebind);
    const std::string counts = watch.clean() ? std::string() : watch.describe();
    EXPECT_EQ(counts, "");
    EXPECT_EQ(entry.slotListens[0], 2);
    EXPECT_EQ(entry.listenCount, 3);
    viz->releaseRetiredListens();
}

} // namespace
