// The multiband process: band counts from its parameters, cascade and parallel splitting, unsplit
// ports, band changes, the bands summing back to the input through complementary splits, and the
// audio thread's rules.

#include "Audio/CAudioProcessMB.h"

#include "Audio/CAudioLogQueue.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessBypassWatch.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Audio/ProcessGraphTestSupport.h"
#include "Core/LogCapture.h"
#include "support/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// A leaf whose port-0 channels come out as scale x input + digit, so the route a signal took is
// spelled by the digits of what arrives. It notes the first sample of the first channel of each of
// its ports (up to 4) and the energy of port 0's first channel, without allocating.
class DigitNode : public CAudioProcessBase {
public:
    DigitNode(double scale, double digit) : scale_(scale), digit_(digit) {}
    // Settles the output format only when the input format has changed. The output repeats port
    // 0's channel codes, groups and rate, so whatever follows in a chain sees the same channels it
    // would see without this node.
    void update() override
    {
        if (!formatsChanged()) {
            return;
        }
        // A fixed array of the port's channel maximum keeps this step off the heap. That matters
        // because the tests watch the multiband process for memory use while these nodes run
        // inside it.
        CAudioChannelFormat format[CAudioProcessPort::kMaxChannels];
        const std::int32_t n = port0()->channelCount;
        for (std::int32_t i = 0; i < n; ++i) {
            format[i] = channel(port0()->records[i].code, port0()->records[i].group);
        }
        setOutputFormat(format, n, inputSampleRate());
    }
    // Port buffers are read only between collectInputs and releaseInputs. Only port 0 is carried
    // to the output; the other ports leave nothing but their first sample in first, which is how a
    // test sees that a side signal arrived.
    void process() override
    {
        collectInputs();
        const auto length = static_cast<std::int32_t>(blockLength());
        for (std::int32_t i = 0; i < portCount(); ++i) {
            const CAudioProcessPort& port = *portAt(i);
            const double* in = port.channelCount > 0 ? port.channelBuffer(0) : nullptr;
            // The key is checked against the size of first before it is used as an index, and a
            // port without channels or an empty block leaves the earlier note as it was.
            if (port.key >= 0 && port.key < 4 && in != nullptr && length > 0) {
                first[port.key] = in[0];
            }
        }
        const double* in0 = port0()->channelCount > 0 ? port0()->channelBuffer(0) : nullptr;
        // The sum runs on from block to block and is not cleared here. A test that wants the
        // energy of a certain stretch has to set it to zero itself.
        for (std::int32_t s = 0; in0 != nullptr && s < length; ++s) {
            energy += in0[s] * in0[s];
        }
        // Each link gets a buffer of its own for each channel, stored into that link and not
        // released here. CrossoverNode below does it the other way: one buffer for the links
        // together, then a release. The size is in bytes, eight for each double.
        for (CAudioProcessLink* link : outputLinks()) {
            for (std::int32_t c = 0; c < outputChannelCount(); ++c) {
                double* b = CAudioBufferPool::acquire(bufferPool(), length * 8);
                const double* in = c < port0()->channelCount ? port0()->channelBuffer(c) : nullptr;
                for (std::int32_t s = 0; s < length; ++s) {
                    // With scale 10 each node appends its digit: input 5 through a split of digit
                    // 1 gives 51, and through a band process of digit 9 then gives 519. A missing
                    // input channel counts as 0, so only the digit comes out.
                    b[s] = scale_ * (in != nullptr ? in[s] : 0.0) + digit_;
                }
                link->storeBuffer(outputFormat()[c].code, b);
            }
            link->setBlockLength(length);
        }
        releaseInputs();
    }
    // NaN marks a port that has delivered nothing yet. It compares unequal to every number, so an
    // EXPECT_EQ on an unfed port fails instead of matching by chance.
    double first[4] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    double energy = 0.0;

private:
    double scale_;
    double digit_;
};

class DigitDef : public CAudioProcessDefBase {
public:
    // The attributes are read even when the base reports an error, and that error is still what
    // the caller gets.
    CError* init() override
    {
        CError* err = CAudioProcessDefBase::init();
        scale_ = getAttrDouble("scale");
        digit_ = getAttrDouble("digit");
        return err;
    }
    CAudioProcessBase* createProcess() const override { return new DigitNode(scale_, digit_); }

private:
    double scale_ = 0.0;
    double digit_ = 0.0;
};

// One half of a complementary one-pole crossover: the low part y of x at the frequency its slot 0
// gives for its element, or the high part x - y. A cascade of them sums back to its input exactly.
class CrossoverNode : public CAudioProcessBase {
public:
    explicit CrossoverNode(bool high) : high_(high) {}
    // Only slot 0 is bound. frequency_ stays null until this has run, and update reads through it,
    // so registration has to come before the first update.
    void registerParams() override { regProcessParam(0, frequency_, frequencyMask_); }
    void update() override
    {
        if (formatsChanged()) {
            CAudioChannelFormat format[CAudioProcessPort::kMaxChannels];
            for (std::int32_t i = 0; i < port0()->channelCount; ++i) {
                format[i] = channel(port0()->records[i].code, port0()->records[i].group);
            }
            setOutputFormat(format, port0()->channelCount, inputSampleRate());
        }
        // Read on each update, outside the format check, so a new frequency takes effect without a
        // format change. The element index picks the value: in the cascade, the splits of band 0
        // read the first frequency and those of band 1 the second.
        const double f = CAudioProcessBypassWatch::readValue(frequency_, groupIndex(), elementIndex());
        // The pole nears 1 for low frequencies and falls as they rise. At 48 kHz, 200 Hz gives
        // about 0.974 and 2000 Hz about 0.770. The rate is the input's, so the input format has to
        // be known by now.
        pole_ = std::exp(-2.0 * std::numbers::pi * f / inputSampleRate());
    }
    void process() override
    {
        collectInputs();
        const auto length = static_cast<std::int32_t>(blockLength());
        for (std::int32_t c = 0; c < outputChannelCount(); ++c) {
            const double* in = c < port0()->channelCount ? port0()->channelBuffer(c) : nullptr;
            double* b = CAudioBufferPool::acquire(bufferPool(), length * 8);
            for (std::int32_t s = 0; s < length; ++s) {
                const double x = in != nullptr ? in[s] : 0.0;
                // The state carries the last low-part sample of each channel over to the next
                // block, so the filter runs on without a jump at block borders.
                state_[c] = (1.0 - pole_) * x + pole_ * state_[c];
                // Both halves compute the same low part when they get the same input and
                // frequency, so low plus high gives x again, apart from rounding. This holds only
                // while both have run over the same samples, since each keeps its own state.
                b[s] = high_ ? x - state_[c] : state_[c];
            }
            // The same buffer goes to the output links, after which the node gives up its own hold
            // on it. Nothing may be written to b after this point.
            passToOutputLinks(outputFormat()[c].code, b);
            CAudioBufferPool::release(b);
        }
        setOutputBlockLength(length);
        releaseInputs();
    }

private:
    bool high_;
    const CAudioParamStorage* frequency_ = nullptr;
    std::uint32_t frequencyMask_ = 0;
    double pole_ = 0.0;
    double state_[CAudioProcessPort::kMaxChannels] = {};
};

class CrossoverDef : public CAudioProcessDefBase {
public:
    CError* init() override
    {
        CError* err = CAudioProcessDefBase::init();
        // Only the exact mode "hp" makes the high half. Another value, or none, makes the low
        // half.
        high_ = getAttrString("mode").equals("hp");
        return err;
    }
    CAudioProcessBase* createProcess() const override { return new CrossoverNode(high_); }

private:
    bool high_ = false;
};

// A definition whose process cannot be made.
class NullDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcess() const override { return nullptr; }
};

// The table is handed over without a count, so the row of null pointers has to stay last to mark
// its end.
const CreatorEntry kMultibandTestCreators[] = {
    {"test:digit", &createObject<DigitDef>, &describeObject},
    {"test:crossover", &createObject<CrossoverDef>, &describeObject},
    {"test:mb-null", &createObject<NullDef>, &describeObject},
    {nullptr, nullptr, nullptr},
};

// The inner definitions beside the multiband definitions: low split digit 1, high split digit 2, pre
// process digit 3, a definition that makes no process, an object that is no definition, and the
// two halves of a one-pole crossover whose frequency comes from slot 0.
constexpr const char* kInnerDefinitions = R"(<root>
    <test:digit obj:name="xlp" scale="10" digit="1"/>
    <test:digit obj:name="xhp" scale="10" digit="2"/>
    <test:digit obj:name="xpre" scale="10" digit="3"/>
    <test:mb-null obj:name="xnull"/>
    <core:object obj:name="notdef"/>
    <test:crossover obj:name="clp" mode="lp"><audio:param-alloc obj:name="a" index="0" param-name="freq"/>
    </test:crossover>
    <test:crossover obj:name="chp" mode="hp"><audio:param-alloc obj:name="a" index="0" param-name="freq"/>
    </test:crossover></root>)";

// The band count and frequency parameters of a multiband definition.
std::string bandParams(const std::string& count, const std::string& frequencies)
{
    // The range reaches well above half of 48 kHz, so a test can set 30000 Hz as a valid value and
    // leave it to the multiband process to turn it down.
    std::string xml = R"(<audio:param obj:name="freqs" element-size="1" converter="shared::audio.paramcvt.real"
        min-values="0" max-values="100000" def-values=")" +
                      frequencies + R"(" is-global="true"/>)";
    // An empty count leaves the parameter out altogether, while the definition's
    // multiband-count-param attribute still names it. That is the case of a count without a value.
    if (!count.empty()) {
        xml += R"(<audio:param obj:name="count" element-size="1" converter="shared::audio.paramcvt.real"
            min-values="1" max-values="16" def-values=")" +
               count + R"(" is-global="true"/>)";
    }
    return xml;
}

// Builds a multiband node between a hand-fed input link and a sink, and runs it block by block. A
// test calls build or buildFrom first, then changes the count or the ports, and looks at the bands
// after the next block, because that is when such changes show.
class ProcessMB : public ProcessDefFixture {
protected:
    void SetUp() override
    {
        ProcessDefFixture::SetUp();
        // The creators come before the shared definitions, since kInnerDefinitions uses the tags
        // they register.
        ASSERT_EQ(CObjectClassInfo::registerCreators(kMultibandTestCreators), nullptr);
        loadShared(kInnerDefinitions, audio);
        // Empties the log queue, so that a test which captures the log finds only messages from
        // its own blocks.
        CAudioLogQueue::process().drain();
    }
    void TearDown() override
    {
        // The sink was made with the fixture's buffer pool, so it goes before the base fixture is
        // torn down.
        sink.reset();
        ProcessDefFixture::TearDown();
    }

    // A multiband definition "mb<serial>" of tag with attributes and children.
    CAudioProcessDefBase* define(const char* tag, const std::string& attributes, const std::string& children = "")
    {
        // The serial number gives each definition of a test its own name, so one test can build
        // many nodes, as the band count test does with nine.
        name = "mb" + std::to_string(serial_++);
        const std::string xml = std::string("<root><") + tag + " obj:name=\"" + name + "\" is-multiband=\"true\" " +
                                attributes + ">" + children + "</" + tag + "></root>";
        return loadDef(xml, name.c_str());
    }

    // "plugin.mb<serial>" from a multiband definition whose bands are digit nodes (digit 9), with
    // count and frequencies as the defaults of its parameters (no count parameter for an empty
    // count), fed by one channel on port 0 at 48 kHz; a sink behind it.
    void build(const std::string& attributes, const std::string& count = "3",
               const std::string& frequencies = "200,2000")
    {
        buildFrom(define("test:digit",
                         R"(scale="10" digit="9" multiband-freq-param="freqs" multiband-count-param="count" )"
                         R"(multiband-lp="^xlp" )" +
                             attributes,
                         bandParams(count, frequencies)));
    }
    // May be called again within a test. The old node stays in nodes until teardown, while mb,
    // input and sink move on to the new one.
    void buildFrom(const CAudioProcessDefBase* def)
    {
        ASSERT_NE(def, nullptr);
        if (mb != nullptr) {
            mb->disconnectAll(); // the old node's links into the old sink go first
        }
        CAudioProcessBase* slot = nullptr;
        path = "plugin." + name;
        // An empty list means that the instantiation reported nothing. The InitErrors test uses
        // the same call and reads the messages from this list.
        ASSERT_EQ(instantiate(def, slot, path.c_str()), std::vector<std::string>{});
        nodes.emplace_back(slot);
        mb = dynamic_cast<CAudioProcessMB*>(slot);
        ASSERT_NE(mb, nullptr);
        input = mb->addLink(0, 0);
        const CAudioChannelFormat mono = channel(0);
        input->setFormat(&mono, 1, 48000.0);
        // A side link belongs to the node it was added to, so one left from an earlier build must
        // not be fed again.
        side = nullptr;
        sink = std::make_unique<TestNode>(&pool);
        mb->connectOutputs(sink.get(), 0, 0);
    }
    // A second input port carrying one channel.
    void addSidePort()
    {
        side = mb->addLink(1, 0);
        const CAudioChannelFormat mono = channel(0);
        side->setFormat(&mono, 1, 48000.0);
    }

    // One block of length samples: port 0 carries value (or the samples of signal), the side port
    // (when there is one) 7. Returns the first sample that reached the sink.
    double block(double value = 5.0)
    {
        // Comes before the feeding and processing. The tests set a count and expect the new bands
        // in the very next block.
        runSubBlock();
        std::vector<double> samples(length, value);
        if (signal) {
            // The position t runs on over the blocks, so a sine has no jump in phase where two
            // blocks meet. With blocks of 256 samples the second one starts at sample 256.
            for (std::size_t s = 0; s < length; ++s) {
                samples[s] = signal(t + static_cast<std::int64_t>(s));
            }
        }
        t += static_cast<std::int64_t>(length);
        feed(&pool, input, 0, samples);
        if (side != nullptr) {
            feed(&pool, side, 0, std::vector<double>(length, 7.0));
        }
        // The watch is restarted right before the process call and read right after it. The
        // vectors made above and the sink's work below are therefore left out of the verdict.
        if (watch) {
            watch->restart();
        }
        mb->process();
        if (watch) {
            // One block that is not clean keeps the flag false for the rest of the test, even if
            // later blocks are clean. The report then holds the text of the latest such block.
            audioThreadClean = audioThreadClean && watch->clean();
            if (!watch->clean()) {
                audioThreadReport = watch->describe();
            }
        }
        sink->process();
        lastIn = samples;
        // When nothing reached the sink the result is NaN, which fails an EXPECT_EQ instead of
        // passing for silence.
        return sink->port0Block.empty() || sink->port0Block[0].empty() ? std::nan("") : sink->port0Block[0][0];
    }

    // The index is not checked against the number of bands, so tests assert the count before they
    // ask for a band.
    const CAudioProcessMBBand& band(std::int32_t b) const { return *mb->bands()[b]; }
    // What band b's band process received first on port.
    double bandInput(std::int32_t b, std::int32_t port = 0) const
    {
        // NaN also comes back when the band process is missing or is no DigitNode. The port number
        // indexes first directly and must stay below 4.
        const auto* node = dynamic_cast<const DigitNode*>(band(b).bandProcess);
        return node != nullptr ? node->first[port] : std::nan("");
    }
    // The per-port arrays can be shorter than the number of ports. A port past the end reads as
    // null, the same as a port without a process.
    static const CAudioProcessBase* at(const CObjArray<CAudioProcessBase>& processes, std::int32_t port)
    {
        return port < processes.count() ? processes[port] : nullptr;
    }
    void setCount(double value) { collector->getParam((path + ".count").c_str())->setValue(0, nullptr, nullptr, value); }

    // Not owned here: buildFrom puts the node into nodes, which keeps it.
    CAudioProcessMB* mb = nullptr;
    CAudioProcessLink* input = nullptr;
    CAudioProcessLink* side = nullptr;
    std::unique_ptr<TestNode> sink;
    std::size_t length = 8;
    std::function<double(std::int64_t)> signal;
    std::int64_t t = 0;
    std::vector<double> lastIn;
    // Null while blocks are not watched. A test sets it after its warm-up blocks, so that the
    // memory taken to build the bands does not count.
    std::unique_ptr<AudioThreadWatch> watch;
    bool audioThreadClean = true;
    std::string audioThreadReport;
    std::string name; // of the last definition
    std::string path; // of the node

private:
    int serial_ = 0;
};

// The number of bands is the smaller of the rounded count and one more than the frequencies
// accepted. For "3" with "200,30000", only 200 is accepted, which leaves two bands. For "4" with
// "200,2000,24000", two are accepted, which leaves three.
TEST_F(ProcessMB, BandCountFollowsCountAndRisingFrequenciesBelowHalfTheRate)
{
    struct Case {
        const char* count;
        const char* frequencies;
        std::int32_t bands;
    };
    const Case cases[] = {
        {"3", "200,2000", 3},
        {"3", "200,30000", 2},        // 30 kHz is above half of 48 kHz
        {"3", "2000,200", 2},         // the second lies below the first
        {"3", "200", 2},              // one frequency gives two bands at most
        {"3", "200,200", 3},          // equal is not below
        {"4", "200,2000,24000", 3},   // half the rate itself is too high
        {"1", "200,2000", 1},
        {"2.5", "200,2000,8000", 3},  // the count rounds half away from zero
        {"", "200,2000", 1},          // a count parameter without value
    };
    for (const Case& c : cases) {
        build(R"(multiband-hp="^xhp")", c.count, c.frequencies);
        // The bands are counted after a block has run, not straight after the build.
        block();
        EXPECT_EQ(mb->bands().count(), c.bands) << "count " << c.count << ", frequencies " << c.frequencies;
    }
}

// Without a value for the count there is one band, and nothing to separate it from. A split in the
// way would show as 519 instead of 59.
TEST_F(ProcessMB, ALoneBandTakesTheInputUnsplit)
{
    build(R"(multiband-hp="^xhp")", "");
    EXPECT_EQ(block(), 59.0) << "input 5 straight into the band process (x 10 + 9)";
    ASSERT_EQ(mb->bands().count(), 1);
    EXPECT_EQ(at(band(0).split, 0), nullptr);
    EXPECT_EQ(at(band(0).high, 0), nullptr);
    EXPECT_EQ(mb->runArray().count(), 1);
}

// With a high split defined, the bands form a chain: each split but those of band 0 takes what the
// previous high split left over, and the last band takes the rest as it is.
TEST_F(ProcessMB, CascadeFeedsEachBandFromThePreviousHighSplit)
{
    build(R"(multiband-hp="^xhp")");
    // 5 -> low split 51 -> band 519; 5 -> high 52 -> low 521 -> band 5219; 5 -> high 52 -> high 522
    // -> band 5229; the sink sums the three bands.
    EXPECT_EQ(block(), 519.0 + 5219.0 + 5229.0);
    ASSERT_EQ(mb->bands().count(), 3);
    EXPECT_EQ(bandInput(0), 51.0);
    EXPECT_EQ(bandInput(1), 521.0);
    EXPECT_EQ(bandInput(2), 522.0);
    // Only the first two bands are looked at here, since the last one has neither a low nor a high
    // split.
    for (std::int32_t b = 0; b < 2; ++b) {
        ASSERT_NE(at(band(b).split, 0), nullptr) << b;
        ASSERT_NE(at(band(b).high, 0), nullptr) << b;
        EXPECT_EQ(at(band(b).split, 0)->elementIndex(), b) << "element base = band index";
        EXPECT_EQ(at(band(b).high, 0)->elementIndex(), b);
        EXPECT_EQ(band(b).bandProcess->elementIndex(), b);
        EXPECT_EQ(at(band(b).pre, 0), nullptr) << "no pre definition";
    }
    EXPECT_EQ(at(band(2).split, 0), nullptr) << "the last band has no split of its own";
    EXPECT_EQ(band(2).bandProcess->elementIndex(), 2);
    // The split and band processes have the same name in each band and are told apart by their
    // element index alone. The remap in the complementary split test relies on this when it names
    // lp.freq once for the whole cascade.
    EXPECT_EQ(*at(band(1).split, 0)->fullName(), CString((path + ".lp").c_str()));
    EXPECT_EQ(*at(band(1).high, 0)->fullName(), CString((path + ".hp").c_str()));
    EXPECT_EQ(*band(1).bandProcess->fullName(), CString((path + ".mod").c_str()));
    EXPECT_EQ(mb->runArray().count(), 7) << "2 x (split, high) + 3 band processes";
    // The order follows the signal: band 0's splits come before its band process, and its high
    // split has to run before anything in band 1, which it feeds.
    EXPECT_EQ(mb->runArray()[0], at(band(0).split, 0));
    EXPECT_EQ(mb->runArray()[1], at(band(0).high, 0));
    EXPECT_EQ(mb->runArray()[2], band(0).bandProcess);
}

// The pre process adds digit 3 behind the low split. Band 0 goes 5, 51, 513 and band 1 goes 5, 52,
// 521, 5213. Band 2 goes 5, 52, 522, because it has no low split for a pre process to follow.
TEST_F(ProcessMB, APreProcessSitsBetweenSplitAndBandInTheCascade)
{
    build(R"(multiband-hp="^xhp" multiband-pre="^xpre")");
    block();
    EXPECT_EQ(bandInput(0), 513.0);
    EXPECT_EQ(bandInput(1), 5213.0);
    EXPECT_EQ(bandInput(2), 522.0) << "the last band has no pre process";
    EXPECT_EQ(*at(band(0).pre, 0)->fullName(), CString((path + ".pre").c_str()));
}

// Without a high split definition the splits stand side by side. Each turns 5 into 51 and each
// band process turns that into 519, so the sink gets 1557. Here the last band has a split too,
// unlike in the cascade.
TEST_F(ProcessMB, ParallelSplitsAreFedFromTheInput)
{
    build(R"(multiband-pre="^xpre")"); // a pre process only serves the cascade
    EXPECT_EQ(block(), 3 * 519.0);
    ASSERT_EQ(mb->bands().count(), 3);
    for (std::int32_t b = 0; b < 3; ++b) {
        EXPECT_EQ(bandInput(b), 51.0) << b;
        ASSERT_NE(at(band(b).split, 0), nullptr) << b;
        EXPECT_EQ(at(band(b).split, 0)->elementIndex(), b);
        EXPECT_EQ(at(band(b).high, 0), nullptr);
        EXPECT_EQ(at(band(b).pre, 0), nullptr);
    }
}

TEST_F(ProcessMB, PassThroughPortsReachEveryBandUnsplit)
{
    // Of the four entries, "x" is no number, the second is empty and -2 is negative, which leaves
    // port 1.
    build(R"(multiband-hp="^xhp" multiband-pt-ports="x,,1,-2")");
    EXPECT_EQ(mb->passThroughPorts().count(), 1) << "only the non-negative numbers count";
    addSidePort();
    block();
    ASSERT_EQ(mb->bands().count(), 3);
    for (std::int32_t b = 0; b < 3; ++b) {
        // The side port carries 7, and 7 is what arrives. A low split on the way would have made
        // it 71.
        EXPECT_EQ(bandInput(b, 1), 7.0) << "band " << b;
        EXPECT_EQ(at(band(b).split, 1), nullptr);
        EXPECT_EQ(at(band(b).high, 1), nullptr);
    }
    EXPECT_EQ(bandInput(2, 0), 522.0) << "port 0 is still split";
}

// A port that is not passed through gets a cascade of its own beside that of port 0. Its 7 turns
// into 71 for band 0, into 72 and then 721 for band 1, and into 72 and then 722 for band 2.
TEST_F(ProcessMB, AnotherInputPortGetsItsOwnSplitsAndLosesThemAgain)
{
    build(R"(multiband-hp="^xhp")");
    block();
    const CAudioProcessBase* split0 = at(band(0).split, 0);
    addSidePort();
    block();
    for (std::int32_t b = 0; b < 3; ++b) {
        EXPECT_EQ(bandInput(b, 1), b == 0 ? 71.0 : (b == 1 ? 721.0 : 722.0)) << "band " << b;
    }
    EXPECT_EQ(at(band(0).split, 0), split0) << "port 0's splits stay";
    EXPECT_NE(at(band(1).high, 1), nullptr);
    mb->removeLink(1, side);
    // Cleared together with the link, because block feeds side whenever it is set.
    side = nullptr;
    block();
    EXPECT_EQ(bandInput(2, 0), 522.0);
    EXPECT_EQ(at(band(0).split, 0), split0);
}

// Band 1 changes its role when the count drops: it was a middle band with splits and is now the
// last one, without them. Its input goes from 521 to 52, its output from 5219 to 529. Band 0 is
// wired the same way before and after, so its processes must be the same objects.
TEST_F(ProcessMB, CascadeFromThreeToTwoBandsRebuildsTheLastBand)
{
    build(R"(multiband-hp="^xhp")");
    block();
    const CAudioProcessBase* split0 = at(band(0).split, 0);
    const CAudioProcessBase* high0 = at(band(0).high, 0);
    const CAudioProcessBase* band0 = band(0).bandProcess;
    setCount(2);
    EXPECT_EQ(block(), 519.0 + 529.0);
    ASSERT_EQ(mb->bands().count(), 2);
    EXPECT_EQ(bandInput(1), 52.0) << "the new last band is fed by band 0's high split";
    EXPECT_EQ(at(band(1).split, 0), nullptr);
    EXPECT_EQ(at(band(0).split, 0), split0) << "band 0 keeps its processes";
    EXPECT_EQ(at(band(0).high, 0), high0);
    EXPECT_EQ(band(0).bandProcess, band0);
    // One low split, one high split and two band processes.
    EXPECT_EQ(mb->runArray().count(), 4);
    setCount(3);
    EXPECT_EQ(block(), 519.0 + 5219.0 + 5229.0) << "and back";
    // With one band left, even band 0 loses its splits, so 5 goes straight in and 59 comes out.
    setCount(1);
    EXPECT_EQ(block(), 59.0);
    ASSERT_EQ(mb->bands().count(), 1);
    EXPECT_EQ(at(band(0).split, 0), nullptr) << "a lone band is rebuilt without splits";
    EXPECT_EQ(mb->runArray().count(), 1);
}

TEST_F(ProcessMB, BandsAndPortsThatComeBackTakeTheirProcessesAgainWithoutMemory)
{
    // The cascade with a pre process and a second port: bands and the port go and come back; the
    // second time round no block that changes the structure takes or frees memory, and the
    // processes are the ones made first (the splits of two ports may trade places).
    build(R"(multiband-hp="^xhp" multiband-pre="^xpre")");
    addSidePort();
    block();
    // Lists the processes of the bands, with null for a port that has none. The list is sorted by
    // address because only the set of processes has to match, not which port got which split.
    const auto shape = [&] {
        std::vector<const CAudioProcessBase*> out;
        for (const CAudioProcessMBBand* b : mb->bands()) {
            for (const CObjArray<CAudioProcessBase>* processes : {&b->split, &b->pre, &b->high}) {
                for (std::int32_t p = 0; p < processes->count(); ++p) {
                    out.push_back((*processes)[p]);
                }
            }
            out.push_back(b->bandProcess);
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<const CAudioProcessBase*> first = shape();
    const double full = block();
    // Takes the structure apart step by step, with a block after each step, and then brings back
    // the port and both bands in a single block. The output has to equal that of the full
    // structure at the end.
    const auto round = [&] {
        setCount(2);
        block();
        setCount(1);
        EXPECT_EQ(block(), 59.0);
        mb->removeLink(1, side);
        side = nullptr;
        block();
        addSidePort();
        setCount(3);
        EXPECT_EQ(block(), full);
    };
    // The first round runs without a watch, since it may still take memory. What it leaves behind
    // has to be enough for the watched second round.
    round();
    EXPECT_EQ(shape(), first) << "the same processes after the first round";
    watch = std::make_unique<AudioThreadWatch>();
    round();
    EXPECT_TRUE(audioThreadClean) << audioThreadReport;
    watch.reset();
    EXPECT_EQ(shape(), first);
}

// The shift moves the node itself to element 1. Were the count read there too, a change at element
// 0 would be missed and the three bands would stay.
TEST_F(ProcessMB, TheCountIsReadAtElementZeroWhateverTheNodesElement)
{
    build(R"(multiband-hp="^xhp" stack-index-shift="1")");
    block();
    ASSERT_EQ(mb->elementIndex(), 1);
    EXPECT_EQ(mb->bands().count(), 3);
    setCount(2);
    block();
    EXPECT_EQ(mb->bands().count(), 2) << "a change of the count's element 0 reaches a node of element 1";
}

// In the parallel layout a split does not depend on the bands after it, so going from three bands
// to two leaves band 1 alone. Only the step to a single band takes the splits away, and going back
// to three brings them back.
TEST_F(ProcessMB, ParallelBandCountChangesKeepTheBandsThatStay)
{
    build("");
    block();
    const CAudioProcessBase* split1 = at(band(1).split, 0);
    setCount(2);
    EXPECT_EQ(block(), 2 * 519.0);
    EXPECT_EQ(at(band(1).split, 0), split1) << "in parallel the last band is wired like the others";
    setCount(1);
    EXPECT_EQ(block(), 59.0);
    EXPECT_EQ(at(band(0).split, 0), nullptr);
    setCount(3);
    EXPECT_EQ(block(), 3 * 519.0);
}

TEST_F(ProcessMB, ComplementarySplitsSumBackToTheInputAndSortByFrequency)
{
    // Bands of identity processes; each split reads its band's frequency through a remap of its
    // slot onto the multiband frequency parameter.
    buildFrom(define("test:digit",
                     R"(scale="1" digit="0" multiband-freq-param="freqs" multiband-count-param="count" )"
                     R"(multiband-lp="^clp" multiband-hp="^chp")",
                     bandParams("3", "200,2000") +
                         R"(<audio:param-remap obj:name="r">lp.freq = freqs; hp.freq = freqs</audio:param-remap>)"));
    // Longer blocks let the slow 200 Hz filter settle within few of them.
    length = 256;
    // The tones lie clearly inside one band each: 50 Hz below the 200 Hz split, 630 Hz about
    // midway between 200 and 2000 on a logarithmic scale, and 10 kHz above 2000. The second number
    // is the band expected to be loudest.
    for (const auto& [hz, loudest] : {std::pair{50.0, 0}, std::pair{630.0, 1}, std::pair{10000.0, 2}}) {
        // The frequency is copied into the function, because signal belongs to the fixture and
        // outlives this turn of the loop.
        signal = [hz = hz](std::int64_t s) { return std::sin(2.0 * std::numbers::pi * hz * s / 48000.0); };
        double worst = 0.0;
        for (int i = 0; i < 40; ++i) {
            // Twenty blocks of 256 samples, a little over 0.1 seconds, let the filters forget the
            // previous tone. Only the energies wait for this; the sum of the bands is compared
            // with the input from the first block on, since it has to hold while the filters
            // settle too.
            if (i == 20) { // settled: measure from here
                for (std::int32_t b = 0; b < mb->bands().count(); ++b) {
                    dynamic_cast<DigitNode*>(band(b).bandProcess)->energy = 0.0;
                }
            }
            block();
            ASSERT_EQ(sink->port0Block.size(), 1u);
            for (std::size_t s = 0; s < length; ++s) {
                worst = std::max(worst, std::abs(sink->port0Block[0][s] - lastIn[s]));
            }
        }
        ASSERT_EQ(mb->bands().count(), 3);
        EXPECT_LT(worst, 1e-12) << hz << " Hz: the bands sum back to the input";
        double energy[3];
        for (std::int32_t b = 0; b < 3; ++b) {
            energy[b] = dynamic_cast<DigitNode*>(band(b).bandProcess)->energy;
        }
        for (std::int32_t b = 0; b < 3; ++b) {
            // One-pole filters are shallow, so the neighbouring bands still hear the tone. Four
            // times the energy, twice the amplitude, is the margin asked for.
            if (b != loudest) {
                EXPECT_GT(energy[loudest], 4.0 * energy[b]) << hz << " Hz lands in band " << loudest << ", not " << b;
            }
        }
    }
}

// Each case breaks one thing: the first two leave out a parameter attribute, and the last three
// have the low split missing, naming no object, and naming an object that is no process
// definition. The first line reported has to contain the message.
TEST_F(ProcessMB, InitErrors)
{
    struct Case {
        const char* attributes;
        const char* message;
    };
    const Case cases[] = {
        {R"(multiband-count-param="count" multiband-lp="^xlp")", "No 'multiband-freq-param' attribute defined."},
        {R"(multiband-freq-param="freqs" multiband-lp="^xlp")", "No 'multiband-count-param' attribute defined."},
        {R"(multiband-freq-param="freqs" multiband-count-param="count")",
         "Object name attribute 'multiband-lp' cannot be empty at audio.mb"},
        {R"(multiband-freq-param="freqs" multiband-count-param="count" multiband-lp="^nothing")",
         "Name attribute 'multiband-lp' refers to a non-existent object '^nothing' ('audio.nothing')"},
        {R"(multiband-freq-param="freqs" multiband-count-param="count" multiband-lp="^notdef")",
         "Name attribute 'multiband-lp' refers to object '^notdef' ('audio.notdef') of incompatible type"},
    };
    for (const Case& c : cases) {
        const CAudioProcessDefBase* def = define("test:digit", c.attributes);
        ASSERT_NE(def, nullptr);
        CAudioProcessBase* slot = nullptr;
        const std::vector<std::string> lines = instantiate(def, slot, "plugin.mbe");
        // The node is kept in nodes even though its setup failed, so it is cleaned up like the
        // others.
        nodes.emplace_back(slot);
        ASSERT_FALSE(lines.empty()) << c.attributes;
        EXPECT_NE(lines[0].find(c.message), std::string::npos) << lines[0];
        EXPECT_NE(dynamic_cast<CAudioProcessMB*>(slot), nullptr) << "the node stays in its slot";
    }
}

// One frequency and a count of 2 give two bands, and without a high split they are parallel. Each
// takes 5 to 51 and its child adds 1000, so the sink gets 2102. The bands hold plain processes, so
// the definition's stacking does not apply within a band.
TEST_F(ProcessMB, AStackedMultibandDefinitionHasPlainProcessBands)
{
    buildFrom(define("audio:process-def",
                     R"(is-stacked="true" is-auto-links="true" multiband-freq-param="freqs" )"
                     R"(multiband-count-param="count" multiband-lp="^xlp")",
                     bandParams("2", "200") + R"(<test:add obj:name="A" add="1000" bypass-state-id="-1"/>)"));
    EXPECT_EQ(block(), 2 * 1051.0) << "two parallel bands: split (x 10 + 1), then add 1000";
    ASSERT_EQ(mb->bands().count(), 2);
    for (std::int32_t b = 0; b < 2; ++b) {
        EXPECT_NE(dynamic_cast<const CAudioProcess*>(band(b).bandProcess), nullptr) << b;
    }
}

// Without band 0's high split the cascade has nothing to feed bands 1 and 2. They still exist, but
// stay out of the run array, and the sink gets 519 from band 0 alone.
TEST_F(ProcessMB, AnInnerProcessThatCannotBeMadeIsLoggedAndLeftOut)
{
    build(R"(multiband-hp="^xnull")");
    LogCapture log;
    EXPECT_EQ(block(), 519.0) << "band 0 works; nothing reaches the later bands";
    ASSERT_EQ(mb->bands().count(), 3);
    EXPECT_EQ(at(band(0).high, 0), nullptr);
    EXPECT_EQ(mb->runArray().count(), 2) << "band 0's split and band process; bands without input do not run";
    // The message waits in the queue until it is drained, so the captured text would lack it
    // without this call.
    CAudioLogQueue::process().drain();
    EXPECT_NE(log.text().find("No audio process can be made from the definition 'audio.xnull'."), std::string::npos)
        << log.text();
}

TEST_F(ProcessMB, BlocksAllocateNothingOnceTheBandsStand)
{
    build(R"(multiband-hp="^xhp" multiband-pre="^xpre")");
    length = 512;
    // The first blocks build the bands and fill the pools at this block length. The watch is set
    // only after them.
    for (int i = 0; i < 3; ++i) {
        block();
    }
    watch = std::make_unique<AudioThreadWatch>();
    for (int i = 0; i < 20; ++i) {
        block();
    }
    EXPECT_TRUE(audioThreadClean) << audioThreadReport;
}

} // namespace
