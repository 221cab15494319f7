#pragma once
// One plug-in instance driven only through the VST3 interfaces, as a host drives it: created from
// the factory, initialised with a host context, its controller found (the same object, or a
// separate class connected through connection points), and taken down in the mirror order.

#include "Vst3/IAudioProcessor.h"
#include "Vst3/IComponent.h"
#include "Vst3/IEditController.h"
#include "Vst3/IUnits.h"
#include "Vst3/hosting/HostComponentHandler.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace glent::vst3host {

class PluginInstance {
public:
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    // Creates and initialises class cid; null with error set when any step fails. The factory gets
    // hostContext first (IPluginFactory3::setHostContext, when it has that interface), and the
    // controller a recording component handler.
    static std::unique_ptr<PluginInstance> create(Steinberg::IPluginFactory* factory, const Steinberg::TUID cid,
                                                  Steinberg::FUnknown* hostContext, std::string& error);

    Steinberg::Vst::IComponent* component() const { return component_; }
    Steinberg::Vst::IAudioProcessor* processor() const { return processor_; }
    // Null when the plug-in has no controller.
    Steinberg::Vst::IEditController* controller() const { return controller_; }
    bool hasSeparateController() const { return separateController_; }
    // What the plug-in told the host through its component handler.
    Steinberg::Vst::HostComponentHandler& componentHandler() const { return *handler_.get(); }

    std::vector<Steinberg::Vst::BusInfo> buses(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) const;

    // The component's state (and, for a separate controller, nothing else: the controller's own
    // state is not part of it).
    bool saveState(std::string& bytes, std::string& error) const;
    // Gives the state to the component and then to the controller (setComponentState).
    bool loadState(const std::string& bytes, std::string& error) const;

    // Human-readable listings.
    void printBuses(std::ostream& out) const;
    void printParameters(std::ostream& out) const;
    void printUnitsAndPrograms(std::ostream& out) const;

private:
    PluginInstance() = default;

    Steinberg::Vst::IComponent* component_ = nullptr;
    Steinberg::Vst::IAudioProcessor* processor_ = nullptr;
    Steinberg::Vst::IEditController* controller_ = nullptr;
    Steinberg::IPtr<Steinberg::Vst::HostComponentHandler> handler_;
    bool separateController_ = false;
    bool componentInitialized_ = false;
    bool controllerInitialized_ = false;
    bool connected_ = false;
};

// A tresult as its name ("kResultOk", ...).
std::string resultName(Steinberg::tresult result);

} // namespace glent::vst3host
