#pragma once
// The module's VST3 factory: one audio effect class whose instances are CAudioWrapperVST3 objects.
// Everything it tells the host comes from the shared "project" object (vendor, URL, e-mail, class
// id, name, sub-categories, version); only the category, the cardinality, the SDK version text and
// the Unicode flag are fixed here.
//
// Threads: the host's main thread. The module keeps one factory while the host holds it
// (Steinberg::gPluginFactory, cleared when the host releases it completely); a mutex makes a second
// thread that asks at the same time wait for the first.

#include "Vst3/IPluginBase.h"

namespace kep {

class CObject;

// The factory information of project: app-vendor, app-vendor-url and app-vendor-email as UTF-8 in
// the fixed fields (cut at a character boundary, padded with zeros), flags Unicode.
void makeFactoryInfo(const CObject& project, Steinberg::PFactoryInfo& info);
// The class information of project; false when its plugin-uuid does not parse (info then holds
// zeros), so that no factory is offered.
bool makeClassInfo(const CObject& project, Steinberg::PClassInfo2& info);

// Main thread. The module's factory with one more reference, built from "shared::project" on the
// first call after the last release; null when "project" is missing or its class id does not parse
// (the next call tries again) or memory runs out, and once the module's teardown has begun (which
// waits for a call inside: CProcessCallGate::CModuleCall).
Steinberg::IPluginFactory* getPluginFactory();

// Any thread. The create function of the class (its context is ignored): a new CAudioWrapperVST3,
// not yet initialised, as its audio processor interface with one reference; null when memory runs
// out, and once the module's teardown has begun (which waits for a call inside).
Steinberg::FUnknown* createPluginInstance(void* context);

} // namespace kep
