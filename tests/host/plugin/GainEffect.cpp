#include "GainEffect.h"

#include "Vst3/StringConvert.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace glent::testplugin {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Shows the gain in dB.
class GainParameter : public Parameter {
public:
    GainParameter()
        : Parameter(u"Gain", GainEffect::kGainId, u"dB", 0.5, 0, ParameterInfo::kCanAutomate, kRootUnitId, u"Gain")
    {
    }

    ParamValue toPlain(ParamValue valueNormalized) const override { return valueNormalized * GainEffect::kMaxGain; }
    ParamValue toNormalized(ParamValue plainValue) const override { return plainValue / GainEffect::kMaxGain; }

    void toString(ParamValue valueNormalized, String128 string) const override
    {
        const double factor = toPlain(valueNormalized);
        char text[32];
        if (factor <= 0.0) {
            std::snprintf(text, sizeof(text), "-inf");
        } else {
            std::snprintf(text, sizeof(text), "%.2f", 20.0 * std::log10(factor));
        }
        StringConvert::toUtf16(text, string, 128);
    }

    // Takes a dB value ("-inf" for silence).
    bool fromString(const TChar* string, ParamValue& valueNormalized) const override
    {
        const std::string text = StringConvert::toUtf8(string, 128);
        char* end = nullptr;
        const double db = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || std::isnan(db)) {
            return false;
        }
        valueNormalized = std::fmin(1.0, std::fmax(0.0, toNormalized(std::pow(10.0, db / 20.0))));
        return true;
    }
};

void writeLE(unsigned char* out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

std::uint64_t readLE(const unsigned char* in, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = (value << 8) | in[i];
    }
    return value;
}

bool isMonoOrStereo(SpeakerArrangement arr)
{
    return arr == SpeakerArr::kMono || arr == SpeakerArr::kStereo;
}

} // namespace

FUnknown* GainEffect::createInstance(void* /*context*/)
{
    auto* effect = new (std::nothrow) GainEffect;
    return effect ? static_cast<IAudioProcessor*>(effect) : nullptr;
}

tresult GainEffect::initialize(FUnknown* context)
{
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk) {
        return result;
    }
    if (!addAudioInput(u"Audio In", SpeakerArr::kStereo) || !addAudioOutput(u"Audio Out", SpeakerArr::kStereo) ||
        !parameters.addParameter(new (std::nothrow) GainParameter) ||
        !parameters.addParameter(u"Bypass", nullptr, 1, 0.0, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass,
                                 kBypassId)) {
        SingleComponentEffect::terminate();
        return kOutOfMemory;
    }
    parameters.getParameter(kGainId)->setNormalized(gain_.load());
    parameters.getParameter(kBypassId)->setNormalized(bypass_.load());
    return kResultOk;
}

tresult GainEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts)
{
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr)) {
        return kInvalidArgument;
    }
    // Only one input and one output bus of the same mono or stereo arrangement; anything else is
    // refused and the buses keep their arrangement, which the host reads as the counter-proposal.
    if (numIns != 1 || numOuts != 1 || inputs[0] != outputs[0] || !isMonoOrStereo(inputs[0])) {
        return kResultFalse;
    }
    return SingleComponentEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
}

tresult GainEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

tresult GainEffect::setActive(TBool /*state*/)
{
    return kResultOk;
}

tresult GainEffect::setProcessing(TBool /*state*/)
{
    return kResultOk;
}

void GainEffect::readQueues(ProcessData& data)
{
    gainQueue_ = Queue{};
    bypassQueue_ = Queue{};
    IParameterChanges* changes = data.inputParameterChanges;
    const int32 count = changes ? changes->getParameterCount() : 0;
    for (int32 i = 0; i < count; ++i) {
        IParamValueQueue* queue = changes->getParameterData(i);
        if (queue == nullptr) {
            continue;
        }
        if (queue->getParameterId() == kGainId) {
            gainQueue_.queue = queue;
        } else if (queue->getParameterId() == kBypassId) {
            bypassQueue_.queue = queue;
        }
    }
}

namespace {

// Applies every point of q at or before offset to value; returns the offset of the next point
// (limit when there is none).
template <typename Queue>
int32 applyPointsUpTo(Queue& q, int32 offset, std::atomic<double>& value, int32 limit)
{
    if (q.queue == nullptr) {
        return limit;
    }
    const int32 count = q.queue->getPointCount();
    while (q.next < count) {
        int32 pointOffset = 0;
        ParamValue pointValue = 0;
        if (q.queue->getPoint(q.next, pointOffset, pointValue) != kResultTrue) {
            ++q.next;
            continue;
        }
        if (pointOffset > offset) {
            return pointOffset < limit ? pointOffset : limit;
        }
        if (std::isfinite(pointValue)) {
            value.store(std::fmin(1.0, std::fmax(0.0, pointValue)), std::memory_order_relaxed);
        }
        ++q.next;
    }
    return limit;
}

} // namespace

template <typename Sample>
void GainEffect::processBlock(ProcessData& data)
{
    AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    Sample** inChannels = reinterpret_cast<Sample**>(in.channelBuffers32);
    Sample** outChannels = reinterpret_cast<Sample**>(out.channelBuffers32);
    const int32 n = data.numSamples;
    const int32 shared = in.numChannels < out.numChannels ? in.numChannels : out.numChannels;

    uint64 silence = 0;
    for (int32 c = shared; c < out.numChannels; ++c) {
        if (outChannels[c]) std::memset(outChannels[c], 0, sizeof(Sample) * static_cast<std::size_t>(n));
        if (c < 64) silence |= uint64(1) << c;
    }

    int32 pos = 0;
    while (pos < n) {
        const int32 nextGain = applyPointsUpTo(gainQueue_, pos, gain_, n);
        const int32 nextBypass = applyPointsUpTo(bypassQueue_, pos, bypass_, n);
        const int32 end = nextGain < nextBypass ? nextGain : nextBypass;
        const bool bypassed = bypass_.load(std::memory_order_relaxed) >= 0.5;
        const auto factor = static_cast<Sample>(gain_.load(std::memory_order_relaxed) * kMaxGain);
        for (int32 c = 0; c < shared; ++c) {
            const Sample* src = inChannels[c];
            Sample* dst = outChannels[c];
            if (src == nullptr || dst == nullptr) {
                continue;
            }
            for (int32 i = pos; i < end; ++i) {
                dst[i] = bypassed ? src[i] : src[i] * factor;
            }
        }
        pos = end;
    }
    // A silent input channel gives a silent output channel, whatever the gain; the host's input
    // may only be near zero, so the output is cleared.
    for (int32 c = 0; c < shared && c < 64; ++c) {
        if ((in.silenceFlags & (uint64(1) << c)) != 0 && outChannels[c]) {
            std::memset(outChannels[c], 0, sizeof(Sample) * static_cast<std::size_t>(n));
            silence |= uint64(1) << c;
        }
    }
    out.silenceFlags = silence;
}

tresult GainEffect::process(ProcessData& data)
{
    readQueues(data);
    const bool haveAudio = data.numSamples > 0 && data.numInputs > 0 && data.numOutputs > 0 && data.inputs &&
                           data.outputs && data.inputs[0].channelBuffers32 && data.outputs[0].channelBuffers32;
    if (!haveAudio) {
        // A call without audio (0 samples or no buses) still delivers parameter changes.
        applyPointsUpTo(gainQueue_, kMaxInt32, gain_, kMaxInt32);
        applyPointsUpTo(bypassQueue_, kMaxInt32, bypass_, kMaxInt32);
        return kResultOk;
    }
    if (data.symbolicSampleSize == kSample64) {
        processBlock<Sample64>(data);
    } else {
        processBlock<Sample32>(data);
    }
    // Points beyond the block (a host error) still take effect.
    applyPointsUpTo(gainQueue_, kMaxInt32, gain_, kMaxInt32);
    applyPointsUpTo(bypassQueue_, kMaxInt32, bypass_, kMaxInt32);
    return kResultOk;
}

tresult GainEffect::getState(IBStream* state)
{
    if (state == nullptr) {
        return kInvalidArgument;
    }
    unsigned char block[kStateSize];
    std::memcpy(block, "GTGN", 4);
    writeLE(block + 4, 1, 4);
    std::uint64_t gainBits = 0;
    const double gain = gain_.load();
    std::memcpy(&gainBits, &gain, sizeof(gain));
    writeLE(block + 8, gainBits, 8);
    block[16] = bypass_.load() >= 0.5 ? 1 : 0;
    int32 written = 0;
    if (state->write(block, kStateSize, &written) != kResultOk || written != kStateSize) {
        return kResultFalse;
    }
    return kResultOk;
}

tresult GainEffect::setState(IBStream* state)
{
    if (state == nullptr) {
        return kInvalidArgument;
    }
    unsigned char block[kStateSize];
    int32 got = 0;
    if (state->read(block, kStateSize, &got) != kResultOk || got != kStateSize) {
        return kResultFalse;
    }
    if (std::memcmp(block, "GTGN", 4) != 0 || readLE(block + 4, 4) != 1 || block[16] > 1) {
        return kResultFalse;
    }
    const std::uint64_t gainBits = readLE(block + 8, 8);
    double gain = 0;
    std::memcpy(&gain, &gainBits, sizeof(gain));
    if (!(gain >= 0.0 && gain <= 1.0)) {
        return kResultFalse;
    }
    gain_.store(gain);
    bypass_.store(block[16] ? 1.0 : 0.0);
    if (Parameter* p = parameters.getParameter(kGainId)) p->setNormalized(gain);
    if (Parameter* p = parameters.getParameter(kBypassId)) p->setNormalized(block[16] ? 1.0 : 0.0);
    return kResultOk;
}

tresult GainEffect::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex != 0) {
        return kResultFalse;
    }
    info.id = kRootUnitId;
    info.parentUnitId = kNoParentUnitId;
    StringConvert::toUtf16("Root", info.name, 128);
    info.programListId = kProgramListId;
    return kResultOk;
}

tresult GainEffect::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    if (listIndex != 0) {
        return kResultFalse;
    }
    info.id = kProgramListId;
    StringConvert::toUtf16("Presets", info.name, 128);
    info.programCount = kProgramCount;
    return kResultOk;
}

tresult GainEffect::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    static constexpr const char* kNames[kProgramCount] = {"Unity", "Quiet", "Bypassed"};
    if (listId != kProgramListId || programIndex < 0 || programIndex >= kProgramCount || name == nullptr) {
        return kResultFalse;
    }
    StringConvert::toUtf16(kNames[programIndex], name, 128);
    return kResultOk;
}

tresult GainEffect::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IUnitInfo::iid)) {
        addRef();
        *obj = static_cast<IUnitInfo*>(this);
        return kResultOk;
    }
    return SingleComponentEffect::queryInterface(iid, obj);
}

} // namespace glent::testplugin
