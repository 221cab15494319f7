// The product processing through its bundle as a host drives it: a reverb tail in both precisions,
// automation of the room size landing on its samples exactly as the frame renders the same events
// in-process, and parameter changes delivered by calls without audio.

#include "Audio/VST/AudioWrapperTestSupport.h"
#include "host/HostFixture.h"
#include "Renderer.h"

#include "Vst3/hosting/HostComponentHandler.h"
#include "Vst3/hosting/ParameterChanges.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using glent::test::ProductPlugin;
using glent::vst3host::AudioData;
using glent::vst3host::AutomationPoint;

constexpr ParamID kRoomSize = 1;
constexpr ParamID kDryMute = 13;
// A quarter of a second at 48 kHz.
constexpr int kFrames = 12000;

// A click on both channels at 0, then a decaying tone burst from 3000 on the left.
AudioData productInput()
{
    AudioData audio;
    audio.sampleRate = 48000;
    audio.channels.assign(2, std::vector<double>(kFrames));
    audio.channels[0][0] = 0.5;
    audio.channels[1][0] = 0.5;
    // The burst fills frames 3000 to 4999. Its level falls by a factor of e every 600 frames, from
    // 0.3 to about 0.01 at the end, so it stops without a loud edge. Being on the left only, it
    // also makes the two channels differ.
    for (int i = 0; i < 2000; ++i) {
        audio.channels[0][3000 + i] = 0.3 * std::sin(0.07 * i) * std::exp(-i / 600.0);
    }
    return audio;
}

// A new instance for each render keeps the reverb tail and the parameter values of one render out
// of the next.
AudioData renderProduct(const AudioData& in, int32 precision, int32 block, std::vector<AutomationPoint> points)
{
    ProductPlugin plugin;
    return glent::test::renderThrough(plugin, in, block, precision, std::move(points));
}

// Gives the largest magnitude over all channels in frames from up to, but not including, to, cut
// off at the channel's end; an empty range gives 0. The finite check is needed because std::max(p,
// NaN) returns p, so a NaN would otherwise pass unnoticed.
double peak(const AudioData& a, std::size_t from, std::size_t to)
{
    double p = 0;
    for (const auto& channel : a.channels) {
        for (std::size_t i = from; i < to && i < channel.size(); ++i) {
            EXPECT_TRUE(std::isfinite(channel[i])) << i;
            p = std::max(p, std::fabs(channel[i]));
        }
    }
    return p;
}

TEST(ProductProcessing, AnImpulseLeavesADecayingTailInBothPrecisions)
{
    AudioData impulse;
    impulse.sampleRate = 48000;
    impulse.channels.assign(2, std::vector<double>(48000));
    impulse.channels[0][0] = 1.0;
    impulse.channels[1][0] = 1.0;
    for (int32 precision : {kSample32, kSample64}) {
        const AudioData out = renderProduct(impulse, precision, 512, {});
        ASSERT_EQ(out.channels.size(), 2u);
        // The early window spans 50 to 250 ms and leaves out the click itself at frame 0; the late
        // one spans 750 to 1000 ms. Late must be above zero, so a tail cut off too soon fails, as
        // does one that has not dropped to a quarter.
        const double early = peak(out, 2400, 12000);
        const double late = peak(out, 36000, 48000);
        EXPECT_GT(early, 1e-3) << "a tail after the click";
        EXPECT_GT(late, 0.0);
        EXPECT_LT(late, early / 4) << "and it decays";
    }
}

// The same render through the frame in-process, with the events the wrapper queues.
class ProductVersusFrame : public glent::test::ProductFrameFixture {
protected:
    AudioData renderFrame(const AudioData& in, const std::vector<AutomationPoint>& points, int32 block)
    {
        glent::test::RecordingWrapper* w = makeFrame();
        // Sample rate, offline mode and event space are set while processing is stopped, and
        // startProcessing follows once they are all in place.
        w->stopProcessing();
        w->setSampleRate(in.sampleRate);
        w->setOffline(false);
        w->reserveTimedEvents(512);
        w->startProcessing();
        AudioData out;
        out.sampleRate = in.sampleRate;
        out.channels.assign(2, std::vector<double>(in.frameCount()));
        std::vector<float> inBuf[2];
        std::vector<float> outBuf[2];
        std::size_t next = 0;
        for (int32 at = 0; at < static_cast<int32>(in.frameCount()); at += block) {
            // The last block is shorter: 12000 frames make 23 blocks of 512 and one of 224.
            const int32 n = std::min<int32>(block, static_cast<int32>(in.frameCount()) - at);
            for (int c = 0; c < 2; ++c) {
                // The input is narrowed to float, as in the 32-bit hosted render it is compared
                // with.
                inBuf[c].assign(in.channels[c].begin() + at, in.channels[c].begin() + at + n);
                outBuf[c].assign(static_cast<std::size_t>(n), 0.0f);
            }
            w->setHostTempo(120.0);
            while (next < points.size() && points[next].sample < at + n) {
                w->queueTimedEvent({static_cast<std::int32_t>(points[next].sample - at), 1,
                                    static_cast<std::int32_t>(points[next].id), points[next].value});
                ++next;
            }
            w->setSampleFormats(false, false, false, false, false, false);
            // Set and applied in every block, ahead of the process call that relies on them.
            w->setChannelCounts(2, 0, 2);
            w->applyChannelCounts();
            // The pointers are taken anew for each block, since assign above may have moved the
            // vectors' storage.
            const void* inputs[2] = {inBuf[0].data(), inBuf[1].data()};
            void* outputs[2] = {outBuf[0].data(), outBuf[1].data()};
            w->process(inputs, outputs, n);
            for (int c = 0; c < 2; ++c) {
                std::copy(outBuf[c].begin(), outBuf[c].end(), out.channels[c].begin() + at);
            }
        }
        w->stopProcessing();
        return out;
    }
};

TEST_F(ProductVersusFrame, RoomSizeAutomationLandsOnItsSamplesLikeTheFrameItself)
{
    const AudioData in = productInput();
    std::vector<AutomationPoint> points;
    // The points run from frame 150 to 10953 with values between 0.2 and 0.8. As 277 does not
    // divide 512, they fall at changing offsets within the blocks, which a change rounded to block
    // starts could not match.
    for (int i = 0; i < 40; ++i) {
        points.push_back({150 + i * 277, kRoomSize, 0.2 + 0.6 * std::fabs(std::sin(i * 0.3))});
    }
    points.push_back({7001, kDryMute, 1.0});
    // Both renders use 32-bit samples and blocks of 512, so a difference between them comes from
    // the path through the bundle and not from the settings.
    const AudioData hosted = renderProduct(in, kSample32, 512, points);
    const AudioData direct = renderFrame(in, points, 512);
    ASSERT_EQ(hosted.frameCount(), direct.frameCount());
    double worst = 0;
    for (int c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < direct.frameCount(); ++i) {
            worst = std::max(worst, std::fabs(hosted.channels[c][i] - direct.channels[c][i]));
        }
    }
    EXPECT_LT(worst, 1e-6);
    // Guards against a hollow match: two silent renders would also agree to within 1e-6.
    EXPECT_GT(peak(direct, 3000, 12000), 1e-2);

    // Without the points the render differs: the automation did something.
    const AudioData plain = renderProduct(in, kSample32, 512, {});
    double moved = 0;
    for (std::size_t i = 0; i < plain.frameCount(); ++i) {
        moved = std::max(moved, std::fabs(plain.channels[0][i] - hosted.channels[0][i]));
    }
    // The bound is a thousand times the tolerance allowed between the hosted and direct renders,
    // so the points' effect cannot be mistaken for rounding.
    EXPECT_GT(moved, 1e-3);
}

TEST(ProductProcessing, CallsWithoutSamplesOrBusesDeliverParameterChanges)
{
    ProductPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    ASSERT_TRUE(plugin.start());
    auto changes = IPtr<ParameterChanges>::adopt(new ParameterChanges(4, 4));
    int32 index = 0;
    glent::test::StereoBlock<float> empty(0);
    empty.data.inputParameterChanges = changes.get();
    changes->addParameterData(kRoomSize, index)->addPoint(0, 0.125, index);
    EXPECT_EQ(plugin.processor()->process(empty.data), kResultOk);
    // Read straight after process, with no turn of the run loop between, so the controller must
    // already show the new value. Both 0.125 and 1.0 are exact in binary.
    EXPECT_DOUBLE_EQ(plugin.controller()->getParamNormalized(kRoomSize), 0.125);

    ProcessData noBuses;
    // The call announces 32 frames but brings no buffers, and its point lies at offset 5, so the
    // value has to be taken over even though no audio reaches that frame.
    noBuses.numSamples = 32;
    changes->clear();
    changes->addParameterData(kDryMute, index)->addPoint(5, 1.0, index);
    noBuses.inputParameterChanges = changes.get();
    EXPECT_EQ(plugin.processor()->process(noBuses), kResultOk);
    EXPECT_DOUBLE_EQ(plugin.controller()->getParamNormalized(kDryMute), 1.0);

    // The dry signal is muted in the next block: a click comes out without its dry copy.
    glent::test::StereoBlock<float> block(64);
    block.in[0][0] = 1.0f;
    block.in[1][0] = 1.0f;
    ASSERT_EQ(plugin.processor()->process(block.data), kResultOk);
    // Frame 0 is where the dry click would come out, as the plug-in reports no latency. The bound
    // is small rather than zero, which leaves room for what the reverb itself may add on that
    // frame.
    EXPECT_LT(std::fabs(block.out[0][0]), 0.01f);
    plugin.stop();
    // The host's own changes are not told back to it.
    plugin.runLoop().runFor(40);
    for (const auto& call : plugin.handler().calls()) {
        EXPECT_NE(call.kind, HostComponentHandler::Kind::PerformEdit) << call.id;
    }
}

TEST(ProductProcessing, SurvivesRepeatedLifeCycleTransitionsInBothPrecisions)
{
    ProductPlugin plugin;
    ASSERT_TRUE(plugin.ok()) << plugin.error();
    for (int round = 0; round < 3; ++round) {
        // Terminate must remove the buses and all parameters, or initialize on the same instance
        // would add to the old ones and the counts of 1 and 17 would not hold in later rounds.
        ASSERT_EQ(plugin.component()->terminate(), kResultOk);
        EXPECT_EQ(plugin.component()->getBusCount(kAudio, kInput), 0);
        EXPECT_EQ(plugin.controller()->getParameterCount(), 0);
        ASSERT_EQ(plugin.component()->initialize(plugin.host()), kResultOk);
        EXPECT_EQ(plugin.component()->getBusCount(kAudio, kInput), 1);
        EXPECT_EQ(plugin.controller()->getParameterCount(), 17);
        for (int cycle = 0; cycle < 3; ++cycle) {
            // The sample type of the block has to match the size given to start, hence the two
            // branches: cycle 1 runs in double, cycles 0 and 2 in float.
            const bool is64 = cycle % 2 == 1;
            ASSERT_TRUE(plugin.start(is64 ? kSample64 : kSample32, 256));
            ASSERT_EQ(plugin.processor()->setProcessing(false), kResultOk);
            ASSERT_EQ(plugin.processor()->setProcessing(true), kResultOk);
            if (is64) {
                // At 300 frames the block is longer than the 256 passed to start, so process has
                // to cope with the excess in both precisions.
                glent::test::StereoBlock<double> block(300);
                block.in[0][0] = 0.5;
                ASSERT_EQ(plugin.processor()->process(block.data), kResultOk);
                EXPECT_TRUE(std::isfinite(block.out[1][299]));
                EXPECT_NE(block.out[0][0], -99.0);
            } else {
                glent::test::StereoBlock<float> block(300);
                ASSERT_EQ(plugin.processor()->process(block.data), kResultOk);
                EXPECT_NE(block.out[0][0], -99.0f);
            }
            plugin.stop();
        }
    }
    // Asked after the last stop, so both answers must also be available while the plug-in is not
    // running.
    EXPECT_EQ(plugin.processor()->getTailSamples(), 384000u);
    EXPECT_EQ(plugin.processor()->getLatencySamples(), 0u);
}

} // namespace
