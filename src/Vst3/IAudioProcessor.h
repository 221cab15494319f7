/*
 * Sets out the records and the interface through which a host drives a plug-in's audio.
 * setupProcessing receives the sample format and the largest block size, and each later process
 * call gets one ProcessData that points at the bus buffers, parameter changes, events and
 * transport of that block. The pointers are raw and hold no reference. Both sides read these
 * structs directly from memory, so the field order, the types and the order of the virtual methods
 * must stay as they are.
 */
#pragma once
// The audio processing interface: bus arrangements, set-up and the process call with its data.

#include "Vst3/IComponent.h"
#include "Vst3/IEvents.h"
#include "Vst3/IParameterChanges.h"
#include "Vst3/SpeakerArrangement.h"

#include <cstddef>

namespace Steinberg::Vst {

enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

constexpr uint32 kNoTail = 0;
// The largest uint32, 4294967295, so getTailSamples can report an endless tail without a separate
// flag.
constexpr uint32 kInfiniteTail = kMaxInt32u;

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels = 0;
    // Bit n set: channel n holds only zeros.
    uint64 silenceFlags = 0;
    // One pointer seen as two types: symbolicSampleSize of the ProcessData tells which to use,
    // channelBuffers32 for kSample32 and channelBuffers64 for kSample64.
    union {
        Sample32** channelBuffers32 = nullptr;
        Sample64** channelBuffers64;
    };
};

struct Chord {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate {
    enum FrameRateFlags : uint32 { kPullDownRate = 1 << 0, kDropRate = 1 << 1 };
    uint32 framesPerSecond;
    uint32 flags;
};

// Transport and tempo at the first sample of the block; a field counts only when its flag is set.
struct ProcessContext {
    // The bits are not consecutive: bits 0, 4 to 7 and 16 have no name here, so kPlaying is 2 and
    // not 1.
    enum StatesAndFlags : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };

    uint32 state;
    // sampleRate and projectTimeSamples have no flag of their own in StatesAndFlags.
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

struct ProcessData {
    int32 processMode = 0;
    int32 symbolicSampleSize = kSample32;
    int32 numSamples = 0;
    // numInputs and numOutputs are the lengths of the arrays below, counted in buses; channels are
    // counted inside each AudioBusBuffers.
    int32 numInputs = 0;
    int32 numOutputs = 0;
    AudioBusBuffers* inputs = nullptr;
    AudioBusBuffers* outputs = nullptr;
    IParameterChanges* inputParameterChanges = nullptr;
    IParameterChanges* outputParameterChanges = nullptr;
    IEventList* inputEvents = nullptr;
    IEventList* outputEvents = nullptr;
    ProcessContext* processContext = nullptr;
};

class IAudioProcessor : public FUnknown {
public:
    // One arrangement per bus; kResultTrue when accepted. On kResultFalse the plug-in may have
    // adapted its buses, which getBusArrangement then shows.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;

    static constexpr FUID iid{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};
};

static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
// Five int32 fill 20 bytes, 4 bytes of padding follow, and seven pointers from 24 on end at 80.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, processContext) == 72);
static_assert(sizeof(Chord) == 4 && sizeof(FrameRate) == 8);
// state is followed by 4 bytes of padding so that sampleRate starts at 8; samplesToNextClock ends
// at 108 and the size rounds up to 112.
static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8 &&
              offsetof(ProcessContext, tempo) == 72 && offsetof(ProcessContext, chord) == 88 &&
              offsetof(ProcessContext, frameRate) == 96 && offsetof(ProcessContext, samplesToNextClock) == 104);

} // namespace Steinberg::Vst
