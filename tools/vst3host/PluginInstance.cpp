/*
 * Brings a plug-in's component, audio processor and edit controller to life through a factory,
 * moves their state in and out, and lists what they report. create fills the raw interface
 * pointers one step at a time, each holding one reference, and sets a flag after the steps that
 * need a matching call later. The destructor goes by those pointers and flags, so it takes down a
 * half-built instance as well as a complete one. The state and listing methods work on what create
 * left behind and count on a component and a processor being there.
 */
#include "PluginInstance.h"

#include "Vst3/IMessage.h"
#include "Vst3/StringConvert.h"
#include "Vst3/hosting/MemoryStream.h"

#include <cstdio>

namespace glent::vst3host {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Codes outside the list come out as their number, such as "result 42". kResultTrue shares its
// value with kResultOk, so a true answer reads kResultOk.
std::string resultName(tresult result)
{
    switch (result) {
    case kNoInterface: return "kNoInterface";
    case kResultOk: return "kResultOk";
    case kResultFalse: return "kResultFalse";
    case kInvalidArgument: return "kInvalidArgument";
    case kNotImplemented: return "kNotImplemented";
    case kInternalError: return "kInternalError";
    case kNotInitialized: return "kNotInitialized";
    case kOutOfMemory: return "kOutOfMemory";
    default: return "result " + std::to_string(result);
    }
}

// Each return of null destroys the half-built instance, whose destructor undoes just the steps
// recorded so far. A plug-in without a controller still counts as a success.
std::unique_ptr<PluginInstance> PluginInstance::create(IPluginFactory* factory, const TUID cid, FUnknown* hostContext,
                                                       std::string& error)
{
    std::unique_ptr<PluginInstance> instance(new PluginInstance);
    instance->handler_ = IPtr<HostComponentHandler>::adopt(new HostComponentHandler);
    // The factory gets the context before it creates anything, so the classes it makes can already
    // rely on it.
    if (auto factory3 = IPtr<IPluginFactory3>::query(factory)) {
        factory3->setHostContext(hostContext);
    }
    void* obj = nullptr;
    tresult result = factory->createInstance(cid, IComponent::iid, &obj);
    if (result != kResultOk || obj == nullptr) {
        error = "the factory did not create the component (" + resultName(result) + ")";
        return nullptr;
    }
    // Stored before initialize, so that a failure there still releases the object; terminate is
    // left out then, as the flag is not set yet.
    instance->component_ = static_cast<IComponent*>(obj);
    result = instance->component_->initialize(hostContext);
    if (result != kResultOk) {
        error = "the component did not initialise (" + resultName(result) + ")";
        return nullptr;
    }
    instance->componentInitialized_ = true;

    obj = nullptr;
    if (instance->component_->queryInterface(IAudioProcessor::iid, &obj) != kResultOk || obj == nullptr) {
        error = "the component has no audio processor interface";
        return nullptr;
    }
    instance->processor_ = static_cast<IAudioProcessor*>(obj);

    obj = nullptr;
    // A component that also answers for IEditController is its own controller. The query adds a
    // second reference to the same object, which the destructor releases separately, and
    // controllerInitialized_ stays false so that the object is not terminated twice.
    if (instance->component_->queryInterface(IEditController::iid, &obj) == kResultOk && obj) {
        instance->controller_ = static_cast<IEditController*>(obj);
        instance->controller_->setComponentHandler(instance->handler_.get());
        return instance;
    }
    TUID controllerId;
    if (instance->component_->getControllerClassId(controllerId) != kResultOk) {
        return instance; // no controller at all
    }
    obj = nullptr;
    result = factory->createInstance(controllerId, IEditController::iid, &obj);
    if (result != kResultOk || obj == nullptr) {
        error = "the factory did not create the edit controller (" + resultName(result) + ")";
        return nullptr;
    }
    instance->controller_ = static_cast<IEditController*>(obj);
    instance->separateController_ = true;
    result = instance->controller_->initialize(hostContext);
    if (result != kResultOk) {
        error = "the edit controller did not initialise (" + resultName(result) + ")";
        return nullptr;
    }
    instance->controllerInitialized_ = true;
    instance->controller_->setComponentHandler(instance->handler_.get());

    auto componentPoint = IPtr<IConnectionPoint>::query(instance->component_);
    auto controllerPoint = IPtr<IConnectionPoint>::query(instance->controller_);
    // The two halves are joined only when both offer a connection point, and each is told of the
    // other, since connect works in one direction. connected_ makes the destructor undo both
    // calls.
    if (componentPoint && controllerPoint) {
        componentPoint->connect(controllerPoint.get());
        controllerPoint->connect(componentPoint.get());
        instance->connected_ = true;
    }
    // The controller starts from the component's state.
    std::string state;
    // A component that cannot give its state is no reason to fail: the controller then keeps the
    // values it started with, and the message is dropped.
    std::string ignored;
    if (instance->saveState(state, ignored)) {
        auto stream = IPtr<MemoryStream>::adopt(new MemoryStream(state));
        instance->controller_->setComponentState(stream.get());
    }
    return instance;
}

// Takes things down in the reverse of create: the connection first, while both sides are still
// initialised, then the controller, and the component last.
PluginInstance::~PluginInstance()
{
    if (connected_) {
        auto componentPoint = IPtr<IConnectionPoint>::query(component_);
        auto controllerPoint = IPtr<IConnectionPoint>::query(controller_);
        if (componentPoint && controllerPoint) {
            componentPoint->disconnect(controllerPoint.get());
            controllerPoint->disconnect(componentPoint.get());
        }
    }
    if (controller_) {
        // The handler is taken away before terminate, so the controller can let go of it before
        // handler_ itself is destroyed after this body.
        controller_->setComponentHandler(nullptr);
        if (controllerInitialized_) controller_->terminate();
        controller_->release();
    }
    // The component's own reference keeps the object alive past this release, so terminate below
    // still has something to run on.
    if (processor_) processor_->release();
    if (component_) {
        if (componentInitialized_) component_->terminate();
        component_->release();
    }
}

std::vector<BusInfo> PluginInstance::buses(MediaType type, BusDirection dir) const
{
    std::vector<BusInfo> result;
    const int32 count = component_->getBusCount(type, dir);
    for (int32 i = 0; i < count; ++i) {
        BusInfo info{};
        if (component_->getBusInfo(type, dir, i, info) == kResultOk) {
            result.push_back(info);
        }
    }
    return result;
}

bool PluginInstance::saveState(std::string& bytes, std::string& error) const
{
    auto stream = IPtr<MemoryStream>::adopt(new MemoryStream);
    const tresult result = component_->getState(stream.get());
    if (result != kResultOk) {
        error = "getState failed (" + resultName(result) + ")";
        return false;
    }
    bytes = stream->bytes();
    return true;
}

// The component takes the state first. If the controller then refuses it, the call returns false
// although the component already has the new state.
bool PluginInstance::loadState(const std::string& bytes, std::string& error) const
{
    auto stream = IPtr<MemoryStream>::adopt(new MemoryStream(bytes));
    const tresult result = component_->setState(stream.get());
    if (result != kResultOk) {
        error = "the plug-in refused the state (" + resultName(result) + ")";
        return false;
    }
    if (controller_) {
        // The component has moved the read position, so the stream is wound back for the
        // controller to see the same bytes from the start.
        stream->seek(0, IBStream::kIBSeekSet);
        const tresult controllerResult = controller_->setComponentState(stream.get());
        // A controller that does not implement setComponentState is accepted, since the component
        // has the state by now.
        if (controllerResult != kResultOk && controllerResult != kNotImplemented) {
            error = "the controller refused the component state (" + resultName(controllerResult) + ")";
            return false;
        }
    }
    return true;
}

void PluginInstance::printBuses(std::ostream& out) const
{
    for (MediaType type : {kAudio, kEvent}) {
        for (BusDirection dir : {kInput, kOutput}) {
            int32 index = 0;
            for (const BusInfo& bus : buses(type, dir)) {
                out << (type == kAudio ? "audio " : "event ") << (dir == kInput ? "input " : "output ") << index
                    << ": \"" << StringConvert::toUtf8(bus.name, 128) << "\" channels=" << bus.channelCount
                    << (bus.busType == kMain ? " main" : " aux")
                    << ((bus.flags & BusInfo::kDefaultActive) ? " default-active" : "");
                SpeakerArrangement arr = 0;
                if (type == kAudio && processor_->getBusArrangement(dir, index, arr) == kResultOk) {
                    // Room for the longest case: 15 characters of text, 16 hexadecimal digits of a
                    // 64-bit arrangement and the closing zero make exactly 32.
                    char text[32];
                    std::snprintf(text, sizeof(text), " arrangement=0x%llX", static_cast<unsigned long long>(arr));
                    out << text;
                }
                out << "\n";
                ++index;
            }
        }
    }
}

void PluginInstance::printParameters(std::ostream& out) const
{
    if (controller_ == nullptr) {
        out << "no edit controller\n";
        return;
    }
    const int32 count = controller_->getParameterCount();
    out << count << " parameters\n";
    for (int32 i = 0; i < count; ++i) {
        ParameterInfo info{};
        if (controller_->getParameterInfo(i, info) != kResultOk) {
            out << "  [" << i << "] (no information)\n";
            continue;
        }
        const ParamValue value = controller_->getParamNormalized(info.id);
        // Zeroed first, so a controller that gives no text for the value leaves an empty string to
        // print and not leftover memory.
        String128 text = {};
        controller_->getParamStringByValue(info.id, value, text);
        char numbers[96];
        std::snprintf(numbers, sizeof(numbers), "value=%.6g default=%.6g steps=%d flags=0x%X unit=%d", value,
                      info.defaultNormalizedValue, info.stepCount, static_cast<unsigned>(info.flags), info.unitId);
        out << "  [" << i << "] id=" << info.id << " \"" << StringConvert::toUtf8(info.title, 128) << "\" units=\""
            << StringConvert::toUtf8(info.units, 128) << "\" " << numbers << " text=\""
            << StringConvert::toUtf8(text, 128) << "\"";
        if (info.flags & ParameterInfo::kIsBypass) out << " bypass";
        if (info.flags & ParameterInfo::kIsProgramChange) out << " program-change";
        out << "\n";
    }
}

void PluginInstance::printUnitsAndPrograms(std::ostream& out) const
{
    auto units = IPtr<IUnitInfo>::query(controller_);
    if (!units) {
        out << "no unit information\n";
        return;
    }
    const int32 unitCount = units->getUnitCount();
    out << unitCount << " units\n";
    for (int32 i = 0; i < unitCount; ++i) {
        UnitInfo info{};
        if (units->getUnitInfo(i, info) == kResultOk) {
            out << "  unit id=" << info.id << " parent=" << info.parentUnitId << " \""
                << StringConvert::toUtf8(info.name, 128) << "\" program-list=" << info.programListId << "\n";
        }
    }
    const int32 listCount = units->getProgramListCount();
    out << listCount << " program lists\n";
    for (int32 i = 0; i < listCount; ++i) {
        ProgramListInfo list{};
        if (units->getProgramListInfo(i, list) != kResultOk) {
            continue;
        }
        out << "  list id=" << list.id << " \"" << StringConvert::toUtf8(list.name, 128)
            << "\" programs=" << list.programCount << "\n";
        // Programs are addressed by the list's id and their position, not by the list index i. One
        // whose name cannot be read is skipped, and the others keep their numbers.
        for (int32 p = 0; p < list.programCount; ++p) {
            String128 name = {};
            if (units->getProgramName(list.id, p, name) == kResultOk) {
                out << "    " << p << ": \"" << StringConvert::toUtf8(name, 128) << "\"\n";
            }
        }
    }
}

} // namespace glent::vst3host
