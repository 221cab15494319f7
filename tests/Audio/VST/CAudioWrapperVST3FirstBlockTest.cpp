// The VST3 instance on the audio thread from its very first block: once processing is set up and
// activated, neither the first block nor the first block that automation points split into
// sub-blocks of lengths never seen before takes memory or a lock, at host block sizes from 64 to
// 4096 samples and sample rates from 44.1 to 192 kHz, also after a set-up that raises the
// maximum block. Nor do the host's tempo changes or a narrower output bus while processing.

#include "Audio/VST/VST3InstanceTestSupport.h"
#include "host/HostFixture.h"
#include "support/AudioThreadWatch.h"
#include "Vst3/hosting/ParameterChanges.h"

#include <gtest/gtest.h>

#include <string>

namespace glent::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

struct FirstBlockCase {
    double rate;
    int32 maxBlock;
    int32 block;
};

class VST3FirstBlock : public VST3InstanceFixture {
protected:
    // Points for every host parameter at offsets spread over the block, a different set per
    // parameter, so the sub-blocks take many lengths. Made before anything is watched.
    static void addPoints(ParameterChanges& changes, int32 block, int32 params, int32 shift)
    {
        for (int32 id = 0; id < params; ++id) {
            int32 index = 0;
            IParamValueQueue* queue = changes.addParameterData(static_cast<ParamID>(id), index);
            const int32 offsets[] = {0, 1 + (id * 7 + shift) % 13, block / 3 + id, block - 1 - id};
            for (const int32 offset : offsets) {
                if (offset >= 0 && offset < block) {
                    queue->addPoint(offset, ((id + shift + offset) % 10) / 9.0, index);
                }
            }
        }
    }

};

TEST_F(VST3FirstBlock, FirstBlocksAndFirstSplitBlocksTakeNoMemoryAndNoLock)
{
    const FirstBlockCase cases[] = {
        {44100.0, 64, 64},     {48000.0, 512, 512},  {48000.0, 1024, 1024}, {96000.0, 4096, 4096},
        {192000.0, 1024, 256}, {88200.0, 4096, 300},
    };
    for (const FirstBlockCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, block " + std::to_string(c.block));
        make();
        ASSERT_TRUE(setUp(c.rate, c.maxBlock));
        const int32 params = instance->getExtParamList()->count();
        StereoBlock<float> plain(c.block);
        StereoBlock<float> automated(c.block);
        ParameterChanges changes(params, 8);
        addPoints(changes, c.block, params, 3);
        automated.data.inputParameterChanges = &changes;

        AudioThreadWatch watch;
        ASSERT_EQ(instance->process(plain.data), kResultOk);
        EXPECT_TRUE(watch.clean()) << "first block: " << watch.describe();
        watch.restart();
        ASSERT_EQ(instance->process(automated.data), kResultOk);
        EXPECT_TRUE(watch.clean()) << "first automated block: " << watch.describe();

        // A new set-up with a larger maximum block; its first blocks are watched again.
        StereoBlock<float> longer(4096);
        ParameterChanges more(params, 8);
        addPoints(more, 4096, params, 5);
        longer.data.inputParameterChanges = &more;
        instance->setProcessing(false);
        instance->setActive(false);
        ASSERT_TRUE(setUp(c.rate, 4096));
        watch.restart();
        ASSERT_EQ(instance->process(longer.data), kResultOk);
        EXPECT_TRUE(watch.clean()) << "after a larger set-up: " << watch.describe();
        dropInstance();
    }
}

TEST_F(VST3FirstBlock, TempoChangesAndABusWidthChangeWhileProcessingTakeNoMemoryAndNoLock)
{
    // The host's tempo goes to a parameter, and a narrower output bus changes the channel counts:
    // both are taken up inside the block.
    make();
    ASSERT_TRUE(setUp(48000.0, 512));
    StereoBlock<float> block(512);
    ProcessContext context{};
    context.sampleRate = 48000.0;
    block.data.processContext = &context;
    ASSERT_EQ(instance->process(block.data), kResultOk);
    AudioThreadWatch watch;
    for (const double tempo : {120.0, 121.5, 90.0}) {
        context.tempo = tempo;
        watch.restart();
        ASSERT_EQ(instance->process(block.data), kResultOk);
        EXPECT_TRUE(watch.clean()) << "tempo " << tempo << ": " << watch.describe();
    }
    block.outBus.numChannels = 1;
    watch.restart();
    ASSERT_EQ(instance->process(block.data), kResultOk);
    EXPECT_TRUE(watch.clean()) << "one output channel: " << watch.describe();
    EXPECT_EQ(instance->getOutputChannelCount(), 1);
}

} // namespace
} // namespace glent::test
