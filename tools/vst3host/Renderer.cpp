/*
 * Runs audio through a plug-in offline, block by block, from an input source to an output sink.
 * render settles the channel counts with negotiate, opens the output, then sets up and activates
 * the plug-in, in that order because bus arrangements and setup may only change while it is
 * inactive. Each block then goes from the input into the bus buffers, through process together
 * with the automation points that fall in it, and on to the output. The buffers are allocated once
 * and reused, so the pointer lists built from them stay valid for the whole run.
 */
#include "Renderer.h"

#include "Vst3/SpeakerArrangement.h"
#include "Vst3/hosting/EventList.h"
#include "Vst3/hosting/ParameterChanges.h"

#include <algorithm>

namespace glent::vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Mono and stereo have their own constants; other counts take that many low bits, so 6 channels
// give 0x3F. From 64 on all bits are set, because shifting a 64-bit value by 64 is undefined.
SpeakerArrangement arrangementFor(std::size_t channels)
{
    if (channels == 1) return SpeakerArr::kMono;
    if (channels == 2) return SpeakerArr::kStereo;
    if (channels >= 64) return ~SpeakerArrangement(0);
    return (SpeakerArrangement(1) << channels) - 1;
}

// Sample buffers of one bus in both precisions, and the pointer arrays the process call takes.
struct BusBuffers {
    // Both precisions are allocated whichever is in use, so the size of either tells the channel
    // count. The pointers lead into these vectors: a copied BusBuffers would still point at the
    // original's samples.
    std::vector<std::vector<float>> samples32;
    std::vector<std::vector<double>> samples64;
    std::vector<float*> pointers32;
    std::vector<double*> pointers64;

    void allocate(int32 channels, int32 frames)
    {
        samples32.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
        samples64.assign(static_cast<std::size_t>(channels), std::vector<double>(static_cast<std::size_t>(frames)));
        pointers32.clear();
        pointers64.clear();
        for (int32 c = 0; c < channels; ++c) {
            pointers32.push_back(samples32[static_cast<std::size_t>(c)].data());
            pointers64.push_back(samples64[static_cast<std::size_t>(c)].data());
        }
    }
    void bind(AudioBusBuffers& bus, bool is64)
    {
        // The two channel pointers share one place in AudioBusBuffers, so only the one in use is
        // set. silenceFlags is cleared here, which means that a caller must set its own flags
        // after bind.
        bus.numChannels = static_cast<int32>(pointers32.size());
        bus.silenceFlags = 0;
        if (is64) bus.channelBuffers64 = pointers64.empty() ? nullptr : pointers64.data();
        else bus.channelBuffers32 = pointers32.empty() ? nullptr : pointers32.data();
    }
};

// Proposes the file's channel count for the main buses and keeps the others' arrangements.
// Returns the main input and output channel counts the plug-in ends up with.
bool negotiate(PluginInstance& instance, std::size_t fileChannels, int32& inChannels, int32& outChannels,
               std::string& error, std::ostream* log)
{
    IComponent* component = instance.component();
    IAudioProcessor* processor = instance.processor();
    const int32 numIns = component->getBusCount(kAudio, kInput);
    const int32 numOuts = component->getBusCount(kAudio, kOutput);
    if (numOuts < 1) {
        error = "the plug-in has no audio output bus";
        return false;
    }
    // The current arrangements are read first, because setBusArrangements takes those of all buses
    // at once and the auxiliary ones are to stay as they are.
    std::vector<SpeakerArrangement> ins(static_cast<std::size_t>(numIns));
    std::vector<SpeakerArrangement> outs(static_cast<std::size_t>(numOuts));
    for (int32 i = 0; i < numIns; ++i) processor->getBusArrangement(kInput, i, ins[static_cast<std::size_t>(i)]);
    for (int32 i = 0; i < numOuts; ++i) processor->getBusArrangement(kOutput, i, outs[static_cast<std::size_t>(i)]);
    const SpeakerArrangement wanted = arrangementFor(fileChannels);
    if (numIns > 0) ins[0] = wanted;
    outs[0] = wanted;
    const tresult result = processor->setBusArrangements(ins.empty() ? nullptr : ins.data(), numIns, outs.data(), numOuts);
    if (result != kResultTrue && log) {
        *log << "the plug-in did not accept " << fileChannels << " channels (" << resultName(result)
             << "); using its own arrangement\n";
    }
    // Read back whether or not the proposal was accepted, as the plug-in may have settled on
    // something else. A stereo file can so meet a mono main bus; render copes with the difference.
    SpeakerArrangement inArr = 0;
    SpeakerArrangement outArr = 0;
    if (numIns > 0) processor->getBusArrangement(kInput, 0, inArr);
    processor->getBusArrangement(kOutput, 0, outArr);
    inChannels = numIns > 0 ? SpeakerArr::getChannelCount(inArr) : 0;
    outChannels = SpeakerArr::getChannelCount(outArr);
    if (outChannels < 1) {
        error = "the plug-in's main output has no channels";
        return false;
    }
    // Main buses on, auxiliary buses off.
    for (int32 i = 0; i < numIns; ++i) component->activateBus(kAudio, kInput, i, i == 0);
    for (int32 i = 0; i < numOuts; ++i) component->activateBus(kAudio, kOutput, i, i == 0);
    return true;
}

} // namespace

// The returned bits mark the channels that are not silent, bit 0 for the first; render turns them
// into silence flags. first and count must not be negative, as both become unsigned.
std::uint64_t WavRenderInput::read(std::int64_t first, std::int32_t count, float* const* to) const
{
    return reader_.decode(static_cast<std::size_t>(first), static_cast<std::size_t>(count), to);
}

std::uint64_t WavRenderInput::read(std::int64_t first, std::int32_t count, double* const* to) const
{
    return reader_.decode(static_cast<std::size_t>(first), static_cast<std::size_t>(count), to);
}

bool WavRenderOutput::begin(std::size_t channels, std::uint32_t sampleRate, std::int64_t frames, std::string& error)
{
    if (!writer_.open(path_, channels, sampleRate, static_cast<std::size_t>(frames), format_, error)) {
        return false;
    }
    channels_ = channels;
    sampleRate_ = sampleRate;
    return true;
}

bool WavRenderOutput::write(const float* const* from, std::int32_t count, std::string& error)
{
    return writer_.write(from, static_cast<std::size_t>(count), error);
}

bool WavRenderOutput::write(const double* const* from, std::int32_t count, std::string& error)
{
    return writer_.write(from, static_cast<std::size_t>(count), error);
}

bool Renderer::render(PluginInstance& instance, const AudioData& input, const RenderOptions& options,
                      AudioData& output, std::string& error, std::ostream* log)
{
    // The adapters let data in memory take the same path as any other source, so both forms of
    // render share one loop.
    const AudioDataInput from(input);
    AudioDataOutput to(output);
    return render(instance, from, options, to, error, log);
}

bool Renderer::render(PluginInstance& instance, const RenderInput& input, const RenderOptions& options,
                      RenderOutput& output, std::string& error, std::ostream* log)
{
    IComponent* component = instance.component();
    IAudioProcessor* processor = instance.processor();
    const bool is64 = options.symbolicSampleSize == kSample64;
    // The loop moves on by blockSize, so zero or less would never reach the end.
    if (options.blockSize < 1) {
        error = "the block size must be at least 1";
        return false;
    }
    if (processor->canProcessSampleSize(options.symbolicSampleSize) != kResultTrue) {
        error = std::string("the plug-in cannot process ") + (is64 ? "64" : "32") + "-bit samples";
        return false;
    }
    int32 inChannels = 0;
    int32 outChannels = 0;
    if (!negotiate(instance, input.channelCount(), inChannels, outChannels, error, log)) {
        return false;
    }
    const std::int64_t frames = input.frameCount();
    // The tail runs on silence after the input ends, to catch what still rings: 1000 frames and a
    // tail of 500 make 1500. A negative tail counts as none.
    const std::int64_t total = frames + std::max<std::int64_t>(0, options.tailSamples);
    // Opened before the plug-in is activated, so a failure here leaves no activation to undo.
    if (!output.begin(static_cast<std::size_t>(outChannels), input.sampleRate(), total, error)) {
        return false;
    }
    ProcessSetup setup{options.processMode, options.symbolicSampleSize, options.blockSize,
                       static_cast<SampleRate>(input.sampleRate())};
    tresult result = processor->setupProcessing(setup);
    if (result != kResultOk) {
        error = "setupProcessing failed (" + resultName(result) + ")";
        return false;
    }
    result = component->setActive(true);
    if (result != kResultOk) {
        error = "setActive failed (" + resultName(result) + ")";
        return false;
    }
    processor->setProcessing(true);

    // Asked for only now, so that the channel counts are those settled by negotiate.
    const std::vector<BusInfo> inBuses = instance.buses(kAudio, kInput);
    const std::vector<BusInfo> outBuses = instance.buses(kAudio, kOutput);
    std::vector<BusBuffers> inBuffers(inBuses.size());
    std::vector<BusBuffers> outBuffers(outBuses.size());
    for (std::size_t i = 0; i < inBuses.size(); ++i) inBuffers[i].allocate(inBuses[i].channelCount, options.blockSize);
    for (std::size_t i = 0; i < outBuses.size(); ++i) outBuffers[i].allocate(outBuses[i].channelCount, options.blockSize);
    std::vector<AudioBusBuffers> inBus(inBuses.size());
    std::vector<AudioBusBuffers> outBus(outBuses.size());

    auto changes = IPtr<ParameterChanges>::adopt(new ParameterChanges(256, options.blockSize < 4096 ? options.blockSize : 4096));
    auto outChanges = IPtr<ParameterChanges>::adopt(new ParameterChanges(256, 64));
    auto events = IPtr<EventList>::adopt(new EventList(0));
    auto outEvents = IPtr<EventList>::adopt(new EventList(512));

    // The input's channels beyond the main bus's are read into spare room and dropped; output
    // channels beyond the main bus's buffers are silence.
    const std::size_t fileChannels = input.channelCount();
    const std::size_t mainInChannels = inBuffers.empty() ? 0 : inBuffers[0].samples64.size();
    BusBuffers spare;
    spare.allocate(static_cast<int32>(fileChannels > mainInChannels ? fileChannels - mainInChannels : 0),
                   options.blockSize);
    std::vector<float*> read32;
    std::vector<double*> read64;
    // A stereo file on a mono bus sends channel 0 to the bus and channel 1 to spare. Both lists
    // end up fileChannels long, as the input is read into one buffer for each of its channels.
    for (std::size_t c = 0; c < fileChannels; ++c) {
        read32.push_back(c < mainInChannels ? inBuffers[0].pointers32[c] : spare.pointers32[c - mainInChannels]);
        read64.push_back(c < mainInChannels ? inBuffers[0].pointers64[c] : spare.pointers64[c - mainInChannels]);
    }
    BusBuffers silence;
    silence.allocate(1, options.blockSize);
    std::vector<const float*> write32;
    std::vector<const double*> write64;
    for (std::size_t c = 0; c < static_cast<std::size_t>(outChannels); ++c) {
        const bool onBus = c < outBuffers[0].samples64.size();
        write32.push_back(onBus ? outBuffers[0].pointers32[c] : silence.pointers32[0]);
        write64.push_back(onBus ? outBuffers[0].pointers64[c] : silence.pointers64[0]);
    }

    ProcessContext context{};
    context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid;
    context.sampleRate = input.sampleRate();
    context.tempo = options.tempo;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;

    ProcessData data;
    data.processContext = &context;
    data.processMode = options.processMode;
    data.symbolicSampleSize = options.symbolicSampleSize;
    data.numInputs = static_cast<int32>(inBus.size());
    data.numOutputs = static_cast<int32>(outBus.size());
    data.inputs = inBus.empty() ? nullptr : inBus.data();
    data.outputs = outBus.data();
    data.inputParameterChanges = changes.get();
    data.outputParameterChanges = outChanges.get();
    data.inputEvents = events.get();
    data.outputEvents = outEvents.get();

    std::size_t nextPoint = 0;
    std::vector<AutomationPoint> mirrored;
    bool ok = true;
    // Without audio one call of 0 samples still delivers the points at sample 0.
    for (std::int64_t pos = 0; pos < total || (total == 0 && pos == 0); pos += options.blockSize) {
        // The last block may be shorter: a total of 1500 in blocks of 512 gives 512, 512 and 476.
        const auto n = static_cast<int32>(std::min<std::int64_t>(options.blockSize, total - pos));
        // Input: the file's channels on the main bus, silence elsewhere; only the buffers of the
        // precision in use are filled.
        const auto copied = static_cast<int32>(std::clamp<std::int64_t>(frames - pos, 0, n));
        std::uint64_t audible = 0;
        if (copied > 0) {
            audible = is64 ? input.read(pos, copied, read64.data()) : input.read(pos, copied, read32.data());
        }
        for (std::size_t b = 0; b < inBuffers.size(); ++b) {
            BusBuffers& buffers = inBuffers[b];
            std::uint64_t silence = 0;
            for (std::size_t c = 0; c < buffers.samples64.size(); ++c) {
                // Samples before fromFile came from the input; the rest up to n is cleared, as the
                // buffer may still hold an earlier block. With 1000 input frames, a tail of 500
                // and blocks of 512, copied is 512, then 488, then 0.
                const int32 fromFile = b == 0 && c < fileChannels ? copied : 0;
                if (is64) {
                    std::fill(buffers.samples64[c].data() + fromFile, buffers.samples64[c].data() + n, 0.0);
                } else {
                    std::fill(buffers.samples32[c].data() + fromFile, buffers.samples32[c].data() + n, 0.0f);
                }
                // A channel is flagged silent when the input had nothing audible for it or does
                // not reach it. The mask has 64 bits, so channels from 64 on are not flagged, and
                // the test on c also keeps the shifts in range.
                const bool heard = fromFile > 0 && c < 64 && (audible >> c & 1) != 0;
                if (!heard && c < 64) silence |= std::uint64_t(1) << c;
            }
            buffers.bind(inBus[b], is64);
            inBus[b].silenceFlags = silence;
        }
        for (std::size_t b = 0; b < outBuffers.size(); ++b) {
            outBuffers[b].bind(outBus[b], is64);
        }
        changes->clear();
        outChanges->clear();
        outEvents->clear();
        mirrored.clear();
        context.projectTimeSamples = pos;
        context.continousTimeSamples = pos;
        // Position in quarter notes: at 48000 Hz and a tempo of 120, sample 48000 is one second in
        // and gives 2.0.
        context.projectTimeMusic = static_cast<double>(pos) / input.sampleRate() * options.tempo / 60.0;
        // The points must be sorted by sample, since the loop stops at the first one beyond this
        // block. The bound of at least 1 serves the call of 0 samples, where pos + n is 0.
        while (nextPoint < options.points.size() && options.points[nextPoint].sample < std::max<std::int64_t>(pos + n, 1)) {
            const AutomationPoint& point = options.points[nextPoint++];
            int32 index = 0;
            IParamValueQueue* queue = changes->addParameterData(point.id, index);
            // Offsets count from the start of the block: sample 700 in the block that starts at
            // 512 gives 188. A negative position is moved to offset 0.
            const auto offset = static_cast<int32>(std::max<std::int64_t>(0, point.sample - pos));
            if (queue == nullptr || queue->addPoint(offset, point.value, index) != kResultTrue) {
                if (log) *log << "dropped an automation point of parameter " << point.id << " (queue full)\n";
                // nextPoint has already moved on, so a dropped point is not tried again, and the
                // controller does not get it either.
                continue;
            }
            mirrored.push_back(point);
        }
        data.numSamples = n;
        result = processor->process(data);
        if (result != kResultOk) {
            error = "process failed at sample " + std::to_string(pos) + " (" + resultName(result) + ")";
            ok = false;
            break;
        }
        // The controller shows what the processor played.
        if (instance.controller()) {
            // Sent only after process succeeded and in order, so the last point of a parameter in
            // the block is the one that stays.
            for (const AutomationPoint& point : mirrored) instance.controller()->setParamNormalized(point.id, point.value);
        }
        if (options.runLoop) options.runLoop->runOnce();
        if (!(is64 ? output.write(write64.data(), n, error) : output.write(write32.data(), n, error))) {
            ok = false;
            break;
        }
    }
    // Also reached after a failure in the loop; the two calls mirror the start, processing off
    // before the component is deactivated.
    processor->setProcessing(false);
    component->setActive(false);
    // finish is called only after a complete run; otherwise error keeps the message of the step
    // that failed.
    return ok && output.finish(error);
}

} // namespace glent::vst3host
