#pragma once
// A plug-in that is its processing component and its edit controller in one object: buses,
// processing set-up and the parameters of EditController.

#include "Vst3/Bus.h"
#include "Vst3/EditController.h"
#include "Vst3/IAudioProcessor.h"

namespace Steinberg::Vst {

class SingleComponentEffect : public EditController, public IComponent, public IAudioProcessor {
public:
    SingleComponentEffect();
    ~SingleComponentEffect() override = default;

    // Main thread.
    tresult initialize(FUnknown* context) override;
    // Main thread. Removes every bus and parameter.
    tresult terminate() override;

    // IComponent. There is no separate controller: kNotImplemented.
    tresult getControllerClassId(TUID classId) override;
    tresult setIoMode(IoMode mode) override;
    int32 getBusCount(MediaType type, BusDirection dir) override;
    // kInvalidArgument for an unknown type, direction or index.
    tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info) override;
    tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult setActive(TBool state) override;
    tresult setState(IBStream* state) override;
    tresult getState(IBStream* state) override;

    // IAudioProcessor. The default takes any arrangement for existing buses (kResultTrue),
    // refuses more arrangements than buses (kResultFalse) and bad arguments (kInvalidArgument).
    tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                               int32 numOuts) override;
    tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    // The default processes 32-bit samples only.
    tresult canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 getLatencySamples() override { return 0; }
    // Stores the set-up when its sample size can be processed; else kResultFalse.
    tresult setupProcessing(ProcessSetup& setup) override;
    tresult setProcessing(TBool state) override;
    tresult process(ProcessData& data) override;
    uint32 getTailSamples() override { return kNoTail; }

    // Main thread. New buses at the end of their list; null when memory runs out.
    AudioBus* addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    AudioBus* addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive);
    EventBus* addEventInput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                            int32 flags = BusInfo::kDefaultActive);
    EventBus* addEventOutput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                             int32 flags = BusInfo::kDefaultActive);
    tresult removeAudioBusses();
    tresult removeEventBusses();
    tresult removeAllBusses();

    // Null for an index out of range.
    AudioBus* getAudioInput(int32 index) const { return static_cast<AudioBus*>(audioInputs.at(index)); }
    AudioBus* getAudioOutput(int32 index) const { return static_cast<AudioBus*>(audioOutputs.at(index)); }

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return EditController::addRef(); }
    uint32 release() override { return EditController::release(); }
    OBJ_METHODS(SingleComponentEffect, EditController)

protected:
    BusList* getBusList(MediaType type, BusDirection dir);

    // The set-up last accepted by setupProcessing.
    ProcessSetup processSetup{kRealtime, kSample32, 1024, 44100.};
    BusList audioInputs{kAudio, kInput};
    BusList audioOutputs{kAudio, kOutput};
    BusList eventInputs{kEvent, kInput};
    BusList eventOutputs{kEvent, kOutput};
};

} // namespace Steinberg::Vst
