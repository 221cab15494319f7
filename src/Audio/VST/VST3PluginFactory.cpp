/*
 * Builds the plug-in factory that a VST3 host asks for from attributes of the shared "project"
 * object, and creates the instances behind it. getPluginFactory fills the class and factory
 * records, registers createPluginInstance with a new CPluginFactory and publishes it in
 * gPluginFactory for later calls. Both entry points hold a CModuleCall for their whole run and
 * return null when it is refused.
 */
#include "Audio/VST/VST3PluginFactory.h"

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CProcessCallGate.h"
#include "Core/CBuffer.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CSystem.h"
#include "Vst3/CPluginFactory.h"
#include "Vst3/StringConvert.h"
#include "Vst3/VstTypes.h"

#include <cstring>
#include <mutex>
#include <new>

namespace kep {

using namespace Steinberg;

namespace {

// An attribute of project as UTF-8 in a fixed field (empty when missing).
void copyAttr(const CObject& project, const char* name, Steinberg::char8* field, std::size_t size)
{
    CBuffer<char> bytes;
    encodeUtf8(bytes, project.getAttrString(name));
    // The literal stands in when encoding left no bytes, so copyField always gets a readable
    // string.
    Steinberg::StringConvert::copyField(bytes.size() > 0 ? bytes.data() : "", field, size);
}

} // namespace

void makeFactoryInfo(const CObject& project, Steinberg::PFactoryInfo& info)
{
    std::memset(&info, 0, sizeof(info));
    copyAttr(project, "app-vendor", info.vendor, sizeof(info.vendor));
    copyAttr(project, "app-vendor-url", info.url, sizeof(info.url));
    copyAttr(project, "app-vendor-email", info.email, sizeof(info.email));
    info.flags = Steinberg::PFactoryInfo::kUnicode;
}

bool makeClassInfo(const CObject& project, Steinberg::PClassInfo2& info)
{
    std::memset(&info, 0, sizeof(info));
    // Parsed into a local array first, so a failed parse cannot leave part of an id in info.
    std::uint8_t cid[16];
    if (!parseUUID(project.getAttrString("plugin-uuid"), cid)) {
        return false;
    }
    std::memcpy(info.cid, cid, sizeof(info.cid));
    info.cardinality = Steinberg::PClassInfo::kManyInstances;
    Steinberg::StringConvert::copyField(Steinberg::Vst::kVstAudioEffectClass, info.category, sizeof(info.category));
    copyAttr(project, "app-name", info.name, sizeof(info.name));
    info.classFlags = 0;
    copyAttr(project, "plugin-category-vst3", info.subCategories, sizeof(info.subCategories));
    // The vendor stays empty: hosts take the factory's.
    copyAttr(project, "app-version", info.version, sizeof(info.version));
    Steinberg::StringConvert::copyField("VST 3.6.5", info.sdkVersion, sizeof(info.sdkVersion));
    return true;
}

IPluginFactory* getPluginFactory()
{
    // The factory is built from the shared objects, which the module's teardown frees.
    const CProcessCallGate::CModuleCall call;
    if (!call) {
        return nullptr;
    }
    static std::mutex mutex;
    // Held from the check to the publishing below, so two threads cannot each build a factory.
    std::lock_guard<std::mutex> lock(mutex);
    if (gPluginFactory != nullptr) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    CObject* project = CObject::getSharedRoot() ? CObject::getSharedRoot()->findObject("project") : nullptr;
    PClassInfo2 classInfo{};
    // The null test must come first: makeClassInfo takes a reference.
    if (project == nullptr || !makeClassInfo(*project, classInfo)) {
        return nullptr;
    }
    PFactoryInfo factoryInfo{};
    makeFactoryInfo(*project, factoryInfo);
    auto* factory = new (std::nothrow) CPluginFactory(factoryInfo);
    if (factory == nullptr) {
        return nullptr;
    }
    if (!factory->registerClass(&classInfo, createPluginInstance, nullptr)) {
        factory->release();
        return nullptr;
    }
    // Published only once the class is registered, so no later call gets a factory without it.
    // There is no addRef here: the reference from construction goes to the caller.
    gPluginFactory = factory;
    return factory;
}

FUnknown* createPluginInstance(void* /*context*/)
{
    // A new instance's frame starts from the shared objects, which the module's teardown frees.
    const CProcessCallGate::CModuleCall call;
    if (!call) {
        return nullptr;
    }
    try {
        // The cast fixes which base supplies the FUnknown pointer. Whatever the constructor throws
        // ends in the handler below, so no exception reaches the host.
        return static_cast<Vst::IAudioProcessor*>(new CAudioWrapperVST3);
    } catch (...) {
        return nullptr;
    }
}

} // namespace kep
