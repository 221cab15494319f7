/*
 * Supplies the default behaviour of a plug-in whose processor and controller share one object,
 * reference count and lifetime. Four bus lists, selected by media type and direction, hold what
 * the add methods append, and the bus queries, activation and arrangement calls all work on them.
 * Parameters and the remaining interfaces come from EditController. The process method here only
 * returns kNotImplemented, so a derived class has to override it to produce sound.
 */
#include "Vst3/SingleComponentEffect.h"

#include <new>

namespace Steinberg::Vst {

SingleComponentEffect::SingleComponentEffect() = default;

tresult SingleComponentEffect::initialize(FUnknown* context)
{
    return EditController::initialize(context);
}

tresult SingleComponentEffect::terminate()
{
    // Buses go before the base class shuts down. A derived class that adds its buses in initialize
    // therefore starts again from empty lists if it is initialised a second time.
    removeAllBusses();
    return EditController::terminate();
}

tresult SingleComponentEffect::getControllerClassId(TUID /*classId*/)
{
    return kNotImplemented;
}

tresult SingleComponentEffect::setIoMode(IoMode /*mode*/)
{
    return kNotImplemented;
}

// Single place where a host's type and direction become a list. Null means an unknown combination,
// which getBusCount reports as 0 and the other callers as kInvalidArgument.
BusList* SingleComponentEffect::getBusList(MediaType type, BusDirection dir)
{
    if (type == kAudio) {
        return dir == kInput ? &audioInputs : (dir == kOutput ? &audioOutputs : nullptr);
    }
    if (type == kEvent) {
        return dir == kInput ? &eventInputs : (dir == kOutput ? &eventOutputs : nullptr);
    }
    return nullptr;
}

int32 SingleComponentEffect::getBusCount(MediaType type, BusDirection dir)
{
    const BusList* list = getBusList(type, dir);
    return list ? list->size() : 0;
}

tresult SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& info)
{
    const BusList* list = getBusList(type, dir);
    const Bus* bus = list ? list->at(index) : nullptr;
    if (bus == nullptr) {
        return kInvalidArgument;
    }
    // Type and direction are taken from the request, already validated by getBusList; the bus is
    // then asked to fill in its own details.
    info.mediaType = type;
    info.direction = dir;
    return bus->getInfo(info) ? kResultTrue : kResultFalse;
}

tresult SingleComponentEffect::getRoutingInfo(RoutingInfo& /*inInfo*/, RoutingInfo& /*outInfo*/)
{
    return kNotImplemented;
}

tresult SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    const BusList* list = getBusList(type, dir);
    Bus* bus = list ? list->at(index) : nullptr;
    if (bus == nullptr) {
        return kInvalidArgument;
    }
    bus->setActive(state);
    return kResultTrue;
}

// Accepts activation without doing anything; a derived class overrides it to allocate or reset its
// processing state.
tresult SingleComponentEffect::setActive(TBool /*state*/)
{
    return kResultOk;
}

tresult SingleComponentEffect::setState(IBStream* /*state*/)
{
    return kNotImplemented;
}

tresult SingleComponentEffect::getState(IBStream* /*state*/)
{
    return kNotImplemented;
}

tresult SingleComponentEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                  SpeakerArrangement* outputs, int32 numOuts)
{
    // A null array is allowed as long as its count is 0.
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && inputs == nullptr) || (numOuts > 0 && outputs == nullptr)) {
        return kInvalidArgument;
    }
    // Both counts are checked before any bus is touched, so a refusal leaves every arrangement as
    // it was. With one input and two outputs, a request for one input and three outputs returns
    // kResultFalse and does not alter the input. Fewer arrangements than buses are accepted, and
    // the buses beyond the count keep theirs.
    if (numIns > audioInputs.size() || numOuts > audioOutputs.size()) {
        return kResultFalse;
    }
    for (int32 i = 0; i < numIns; ++i) {
        // Cannot be null, because i stays below the list size checked above.
        getAudioInput(i)->setArrangement(inputs[i]);
    }
    for (int32 i = 0; i < numOuts; ++i) {
        getAudioOutput(i)->setArrangement(outputs[i]);
    }
    return kResultTrue;
}

tresult SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    const BusList* list = getBusList(kAudio, dir);
    // The downcast relies on the audio lists holding only AudioBus objects, which is what
    // addAudioInput and addAudioOutput append. An event bus must never be put in them.
    const auto* bus = list ? static_cast<const AudioBus*>(list->at(index)) : nullptr;
    if (bus == nullptr) {
        return kInvalidArgument;
    }
    arr = bus->getArrangement();
    return kResultTrue;
}

tresult SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult SingleComponentEffect::setupProcessing(ProcessSetup& setup)
{
    // Asks the virtual method, so a derived class that accepts 64-bit samples in
    // canProcessSampleSize needs no change here. On refusal the previous processSetup stays in
    // force.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) {
        return kResultFalse;
    }
    processSetup = setup;
    return kResultOk;
}

tresult SingleComponentEffect::setProcessing(TBool /*state*/)
{
    return kNotImplemented;
}

tresult SingleComponentEffect::process(ProcessData& /*data*/)
{
    return kNotImplemented;
}

AudioBus* SingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType,
                                               int32 flags)
{
    // Allocated without throwing, so memory exhaustion reaches append as a null bus. The list
    // takes ownership; the returned pointer is only borrowed and serves for further configuration
    // while the bus remains listed.
    std::unique_ptr<Bus> bus(new (std::nothrow) AudioBus(name, busType, flags, arr));
    return static_cast<AudioBus*>(audioInputs.append(std::move(bus)));
}

AudioBus* SingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType,
                                                int32 flags)
{
    std::unique_ptr<Bus> bus(new (std::nothrow) AudioBus(name, busType, flags, arr));
    return static_cast<AudioBus*>(audioOutputs.append(std::move(bus)));
}

EventBus* SingleComponentEffect::addEventInput(const TChar* name, int32 channels, BusType busType, int32 flags)
{
    std::unique_ptr<Bus> bus(new (std::nothrow) EventBus(name, busType, flags, channels));
    return static_cast<EventBus*>(eventInputs.append(std::move(bus)));
}

EventBus* SingleComponentEffect::addEventOutput(const TChar* name, int32 channels, BusType busType, int32 flags)
{
    std::unique_ptr<Bus> bus(new (std::nothrow) EventBus(name, busType, flags, channels));
    return static_cast<EventBus*>(eventOutputs.append(std::move(bus)));
}

// Pointers obtained earlier from addAudioInput, addAudioOutput or the getters must not be used
// after this call.
tresult SingleComponentEffect::removeAudioBusses()
{
    audioInputs.clear();
    audioOutputs.clear();
    return kResultOk;
}

tresult SingleComponentEffect::removeEventBusses()
{
    eventInputs.clear();
    eventOutputs.clear();
    return kResultOk;
}

tresult SingleComponentEffect::removeAllBusses()
{
    removeAudioBusses();
    removeEventBusses();
    return kResultOk;
}

tresult SingleComponentEffect::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    // With several base classes, each interface sits at its own address inside the object. The
    // cast selects the right one before it is stored as void*; storing plain this would make the
    // host call through the wrong method table.
    if (iidEqual(iid, IComponent::iid)) {
        // The reference is counted in EditController whichever interface is handed out, so
        // releasing any of them acts on the same count.
        addRef();
        *obj = static_cast<IComponent*>(this);
        return kResultOk;
    }
    if (iidEqual(iid, IAudioProcessor::iid)) {
        addRef();
        *obj = static_cast<IAudioProcessor*>(this);
        return kResultOk;
    }
    // Ids other than the two processing interfaces are left to the controller base.
    return EditController::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
