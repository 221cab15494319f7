// The test effect's module entry points, as the product's module has them.

#include "GainEffect.h"

#include "Vst3/CPluginFactory.h"
#include "Vst3/StringConvert.h"

#include <atomic>
#include <new>

// C linkage keeps these names unmangled, so a host that looks the entry points up by name finds
// them, and default visibility exports them even when the module is built with hidden symbols.
#define GLENT_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Steinberg;

namespace {
std::atomic<int> moduleEntryCount{0};
}

GLENT_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/)
{
    moduleEntryCount.fetch_add(1);
    return true;
}

GLENT_EXPORT bool ModuleExit()
{
    // Lowers the count by one but not below zero, so an exit without a matching entry does no
    // harm. A failed exchange reloads count and the test runs again: with a count of 1 and two
    // exits at once, one stores 0 and the other reads 0 and stops.
    int count = moduleEntryCount.load();
    while (count > 0 && !moduleEntryCount.compare_exchange_weak(count, count - 1)) {}
    return true;
}

GLENT_EXPORT bool bundleEntry(void* /*bundleRef*/) { return true; }
GLENT_EXPORT bool bundleExit() { return true; }

GLENT_EXPORT IPluginFactory* GetPluginFactory()
{
    // Later calls share the first factory, and each caller gets a reference of its own to release.
    if (gPluginFactory) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    PFactoryInfo factoryInfo{};
    StringConvert::copyField("Drovask", factoryInfo.vendor, sizeof(factoryInfo.vendor));
    StringConvert::copyField("https://drovask.invalid", factoryInfo.url, sizeof(factoryInfo.url));
    StringConvert::copyField("support@drovask.invalid", factoryInfo.email, sizeof(factoryInfo.email));
    factoryInfo.flags = PFactoryInfo::kUnicode;
    auto* factory = new (std::nothrow) CPluginFactory(factoryInfo);
    if (factory == nullptr) {
        return nullptr;
    }
    PClassInfo2 classInfo{};
    glent::testplugin::GainEffect::cid.toTUID(classInfo.cid);
    classInfo.cardinality = PClassInfo::kManyInstances;
    StringConvert::copyField(Vst::kVstAudioEffectClass, classInfo.category, sizeof(classInfo.category));
    StringConvert::copyField("Glent Test Gain", classInfo.name, sizeof(classInfo.name));
    StringConvert::copyField(Vst::PlugType::kFx, classInfo.subCategories, sizeof(classInfo.subCategories));
    StringConvert::copyField("1.0.0", classInfo.version, sizeof(classInfo.version));
    StringConvert::copyField("VST 3.6.5", classInfo.sdkVersion, sizeof(classInfo.sdkVersion));
    // The global is set only after the class is registered, so a failed call leaves it null and
    // the next call builds a new factory.
    if (!factory->registerClass(&classInfo, glent::testplugin::GainEffect::createInstance)) {
        factory->release();
        return nullptr;
    }
    gPluginFactory = factory;
    return factory;
}
