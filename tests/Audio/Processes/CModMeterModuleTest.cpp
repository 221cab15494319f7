// The meter node: one record per display frame posted to the visualisation collector, with the
// frame's centre as its time; frame lengths from a fixed or the editors' rate; the level,
// difference and inverted readings.

#include "Audio/Processes/CModMeter.h"
#include "Audio/Processes/CModMeterDef.h"

#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Audio/TerminalTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// One meter record copied by value out of the collector's stream, so the tests can compare records
// after the decoded objects are gone.
struct Posted {
    std::int32_t channel;
    double time;
    double level;
    double peak;
};

// Runs real meter nodes against a real visualisation collector. A test makes a node with
// makeMeter(), pushes constant samples through it with runMeter(), and takes the resulting records
// back with posted(), which decodes the same byte stream the collector writes out.
class MeterTest : public TerminalFixture {
protected:
    void SetUp() override
    {
        TerminalFixture::SetUp();
        // The slot manager's statics are set up before any meter definition is loaded, and
        // TearDown() gives them up only after the base fixture has torn down. Keep that nesting
        // when adding steps.
        CAudioVizSlotManager::initStatics();
        // Every slot the meter reads is defined, so binding logs nothing.
        const std::string params = slotParam("peak-time", 0, "10", "1") + slotParam("rms-time", 1, "10", "0.1") +
                                   slotParam("gain", 2, "10", "1") + slotParam("bias-time", 3, "10", "1") +
                                   slotParam("use-bias", 4, "1", "0") + slotParam("release", 5, "10", "0.5") +
                                   slotParam("peak-gain", 6, "10", "1") + slotParam("rms-time2", 7, "10", "0.1") +
                                   slotParam("release2", 8, "10", "0") + slotParam("use-time2", 9, "1", "0") +
                                   slotParam("use-ebu128", 10, "1", "0");
        // All definitions share the same slots and differ only in the attributes passed here, so a
        // different reading between two of them comes from those attributes.
        const auto def = [&](const char* name, const char* attributes) {
            return std::string(R"(<audio:modMeter obj:name=")") + name + "\" " + attributes + ">" + params +
                   "</audio:modMeter>";
        };
        // At 48000 Hz, "six" gives 48000 / 6 = 8000 samples per frame and "fast" asks for a single
        // sample. The empty rate of "follow" leaves the choice to the environment, and "garbled"
        // and "negative" are rates that cannot be used.
        loadDefinitions(std::string(R"(<audio:param obj:name="param-enable-viz" element-size="1"
                converter="shared::audio.paramcvt.real" min-values="0" max-values="1" def-values="0"
                is-single-group="true" is-single-element="true" is-global="true"/>)") +
                        def("six", R"(fps="6")") + def("fast", R"(fps="48000")") + def("follow", R"(fps="")") +
                        def("garbled", R"(fps="often")") + def("negative", R"(fps="-6")") +
                        def("diff", R"(fps="6" is-diff="true")") + def("inverted", R"(fps="6" is-inverted="true")"));
        // Each step runs only while no error has come up, so the first error is the one that
        // reaches takeLines() below and shows its text in the failure.
        CObject* object = nullptr;
        CError* err = plugin->addChild(object, "audio:viz-collector", "viz-collector", false);
        if (err == nullptr) {
            err = object->setAttribute("env", "^audio-env", false);
        }
        if (err == nullptr) {
            err = object->setAttribute("param-collector", "^param-collector", false);
        }
        if (err == nullptr) {
            err = object->init();
        }
        EXPECT_EQ(takeLines(err), std::vector<std::string>{});
        viz = dynamic_cast<CAudioVizCollector*>(object);
    }

    void TearDown() override
    {
        TerminalFixture::TearDown();
        CAudioVizSlotManager::finalizeStatics();
    }

    // A meter of definition defName on channels, with an editor listening to it.
    CModMeter* makeMeter(const char* defName, std::vector<CAudioChannelFormat> channels = {channel(0)})
    {
        CModMeter* meter = makeNode<CModMeter>(defName, std::move(channels), false);
        // The entry is looked up under the fixture's node name, the same name posted() expects in
        // front of the records.
        CAudioVizCollector::CVizEntry& entry = viz->findOrAddViz(name);
        viz->addListen(entry);
        CAudioVizCollector::CPendingListens* list = nullptr;
        bool rebind = false;
        // Adding a listener only queues a change. The queue is taken out, applied and then freed
        // by the caller, in that order. Without these calls the listener would stay pending and
        // the meter would have nobody to post for.
        viz->takePendingChangesLocked(list, rebind);
        viz->applyPendingChanges(list, rebind);
        CAudioVizCollector::freePendingListens(list);
        return meter;
    }

    // The cast is unchecked: call this only while the fixture's node is a meter and its slot i
    // holds a module.
    CModMeterModule& module(std::int32_t i = 0) { return *static_cast<CModMeterModule*>(node->moduleSlot(i).current); }

    // Runs total samples of value in blocks of n.
    void runMeter(std::int32_t total, std::int32_t n, double value)
    {
        // Only whole blocks are run, so a total that is not a multiple of n is rounded up. The
        // totals used here are multiples of 512, for example 96256 = 188 * 512.
        for (std::int32_t done = 0; done < total; done += n) {
            block(std::vector<double>(static_cast<std::size_t>(n), value));
        }
    }

    // The records the collector holds for the meter, taken out.
    std::vector<Posted> posted()
    {
        // The collector writes into a segmented buffer, which is flattened into one string because
        // the reader needs contiguous memory. The layout is the host time, then for each meter a
        // count, its name and that many records, and a count of 0 at the end.
        CWriteSeqBuffer out;
        EXPECT_EQ(takeLines(viz->writeVizData(out, 30.0)), std::vector<std::string>{});
        std::string bytes(static_cast<std::size_t>(out.getSize()), '\0');
        out.copyTo(bytes.data());
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        // The host time is read only to move the reader on to the first count.
        double hostTime = 0.0;
        EXPECT_EQ(reader.readValue(hostTime), nullptr);
        std::vector<Posted> records;
        for (;;) {
            std::int32_t count = 0;
            EXPECT_EQ(reader.readValue(count), nullptr);
            if (count == 0) {
                break;
            }
            CString vizName;
            EXPECT_EQ(reader.readString(vizName), nullptr);
            EXPECT_EQ(lowBytes(vizName), lowBytes(name));
            for (std::int32_t i = 0; i < count; ++i) {
                CAudioVizData* record = nullptr;
                EXPECT_EQ(takeLines(CAudioVizData::createFromStream(reader, record)), std::vector<std::string>{});
                // Ownership is taken before the type check, so the record is freed on each pass
                // even when it is not a meter record.
                std::unique_ptr<CAudioVizData> owned(record);
                auto* m = dynamic_cast<CAudioVizDataMeter*>(record);
                EXPECT_NE(m, nullptr);
                // EXPECT_NE does not leave the function, so the pointer is tested again before it
                // is used.
                if (m != nullptr) {
                    records.push_back({m->channel, m->time, m->level, m->peak});
                }
            }
        }
        return records;
    }

    CAudioVizCollector* viz = nullptr;
};

TEST_F(MeterTest, AtSixFramesPerSecondARecordFollowsEvery8000SamplesTimedAtTheFrameCentre)
{
    // A start other than zero shows that record times are stream times and not offsets: the two
    // centres fall at about 10.0833 and 10.25.
    env->subBlockTime = 10.0;
    makeMeter("six");
    // One block is enough for the module to choose its frame length, but 512 of 8000 samples
    // complete no frame.
    runMeter(512, 512, 0.0);
    EXPECT_EQ(module().frameLength(), 8000);
    EXPECT_TRUE(posted().empty());
    // Together with the first block this makes 16384 samples. Frames end at 8000 and 16000, and
    // the remaining 384 samples belong to a third frame that posts nothing yet.
    runMeter(16384 - 512, 512, 0.0);
    const std::vector<Posted> records = posted();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NEAR(records[0].time, 10.0 + 4000.0 / 48000.0, 1e-9); // stream time adds block by block
    EXPECT_NEAR(records[1].time, 10.0 + 12000.0 / 48000.0, 1e-9);
    EXPECT_EQ(records[0].channel, 0);
    EXPECT_EQ(module().outputCount(), 0) << "a sink";
}

TEST_F(MeterTest, FramesAreAtLeast32SamplesLong)
{
    makeMeter("fast");
    // The frame length is sample rate over frame rate: 48000 / 30 = 1600 and 44100 / 7 = 6300.
    // 44100 / 1323 is about 33.3, which becomes 33 and is then raised to the next even number.
    EXPECT_EQ(CModMeterModule::frameLengthFor(48000.0, 30.0), 1600);
    EXPECT_EQ(CModMeterModule::frameLengthFor(44100.0, 7.0), 6300);
    EXPECT_EQ(CModMeterModule::frameLengthFor(44100.0, 1323.0), 34) << "33 made even";
    runMeter(512, 512, 0.0);
    EXPECT_EQ(module().frameLength(), 32);
    // The frame of one sample that the rate asks for is raised to 32, and 512 / 32 = 16 frames end
    // exactly with the block.
    EXPECT_EQ(posted().size(), 16u);
}

TEST_F(MeterTest, AMeterWithoutFixedRateFollowsTheEditorsFrameRate)
{
    env->vizFrameRate = 24.0;
    makeMeter("follow");
    runMeter(512, 512, 0.0);
    EXPECT_EQ(module().frameLength(), 2000);
    // A change of rate does not cut the running frame short. 512 samples of the 2000 are already
    // in, so it ends during the next run and the new length of 48000 / 12 = 4000 applies from
    // there. After 2560 samples in all, 560 lie in the new frame and one record is out.
    env->vizFrameRate = 12.0;
    runMeter(2048, 512, 0.0); // the frame in progress ends at 2000, the next is 4000 long
    EXPECT_EQ(module().frameLength(), 4000);
    EXPECT_EQ(posted().size(), 1u);
}

TEST_F(MeterTest, UnusableRatesCountAs30FramesPerSecond)
{
    // One text is not a number and the other is below zero; both end at 48000 / 30 = 1600.
    for (const char* def : {"garbled", "negative"}) {
        makeMeter(def);
        runMeter(512, 512, 0.0);
        EXPECT_EQ(module().frameLength(), 1600) << def;
    }
    // Each rate gets a new meter because a running one keeps its length until its frame ends, and
    // 512 samples would not reach the end of a 1600-sample frame.
    for (const double rate :
         {0.0, -30.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        env->vizFrameRate = rate;
        makeMeter("follow");
        runMeter(512, 512, 0.0);
        EXPECT_EQ(module().frameLength(), 1600) << rate;
    }
}

TEST_F(MeterTest, ReadingsOfALevelADifferenceAndAnInvertedMeter)
{
    makeMeter("six");
    // About two seconds of input, or twelve frames of 8000, so the last record is read long after
    // the 0.1 s averaging has settled.
    runMeter(96256, 512, 0.5);
    std::vector<Posted> records = posted();
    ASSERT_FALSE(records.empty());
    EXPECT_NEAR(records.back().level, 0.5, 1e-6);
    EXPECT_NEAR(records.back().peak, 0.5, 1e-6);

    makeMeter("inverted");
    runMeter(96256, 512, 0.5);
    records = posted();
    ASSERT_FALSE(records.empty());
    // Inversion gives 1 / 0.5 = 2. The tolerance is wider because the reciprocal enlarges a small
    // error near 0.5 about four times.
    EXPECT_NEAR(records.back().level, 2.0, 1e-5);
    EXPECT_NEAR(records.back().peak, 2.0, 1e-5);

    // The difference meter without a second port compares its input with itself.
    makeMeter("diff");
    // Two frames are enough here: the ratio of a signal to itself is 1 from the start, so nothing
    // has to settle and the value can be compared exactly.
    runMeter(16384, 512, 0.3);
    records = posted();
    ASSERT_FALSE(records.empty());
    EXPECT_DOUBLE_EQ(records.back().level, 1.0);
}

TEST_F(MeterTest, ADifferenceMeterReadsItsSecondPort)
{
    makeMeter("diff");
    // Port 1 needs a link with its own format. Both links are then fed in every sub-block, after
    // runSubBlock() and before process(), so the two signals stay aligned sample by sample.
    CAudioProcessLink* dry = node->addLink(1, 0);
    const CAudioChannelFormat formats[] = {channel(0)};
    dry->setFormat(formats, 1, 48000.0);
    for (std::int32_t done = 0; done < 48128; done += 512) {
        runSubBlock();
        feed(&pool, input, 0, std::vector<double>(512, 0.25));
        feed(&pool, dry, 0, std::vector<double>(512, 0.5));
        node->process();
    }
    const std::vector<Posted> records = posted();
    ASSERT_FALSE(records.empty());
    // The reading is an amplitude ratio, 0.25 / 0.5 = 0.5. With the ports exchanged it would be 2.
    EXPECT_NEAR(records.back().level, 0.5, 1e-3) << "input over second port";
}

TEST_F(MeterTest, NoRecordIsMadeWhileNobodyListens)
{
    // The node is made without makeMeter(), so no listener is registered. The same definition with
    // a listener posts 16 records for the same 512 samples.
    makeNode<CModMeter>("fast", {channel(0)}, false);
    runMeter(512, 512, 0.5);
    EXPECT_TRUE(posted().empty());
}

} // namespace
