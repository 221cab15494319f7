// The module's unit: its static initialiser starts the framework (Core/CApplication.h) when the
// system loads the module, and its static destructor stops it when the module is unloaded.
//
// Exported entry points: Linux hosts call ModuleEntry before anything else and ModuleExit before
// unloading; both may come more than once and are counted, and neither starts or stops anything:
// start-up belongs to the load and the teardown to the unload, so a host that calls ModuleExit and
// then unloads tears down once. bundleEntry and bundleExit exist for hosts that look for them; they
// do nothing else. Nothing throws across the module boundary: the entry points cannot throw, and
// the static initialiser and destructor catch and log what the framework throws (only a failed
// system allocation can).
//
// The log file's path is fixed when the module is built: GLENT_LOG_PATH (a test variant of the
// module defines it); the product has none and discards its log lines. A test variant that defines
// GLENT_HEADLESS_EDITOR also serves the private headless platform type to hosts.

#include "Audio/VST/CHostNoticeThread.h"
#include "Audio/VST/CProcessCallGate.h"
#include "Audio/VST/ModuleDescription.h"
#include "Audio/VST/VST3PluginFactory.h"
#include "Core/CConsole.h"
#include "Platform/PlatformTypes.h"

#include <atomic>
#include <cstddef>

#define GLENT_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef GLENT_LOG_PATH
#define GLENT_LOG_PATH ""
#endif

namespace {

std::atomic<int> moduleEntryCount{0};

// How long the unload waits for the notice threads to end (one inside a host's handler).
constexpr int kNoticeThreadWaitMs = 1000;

// The one static object of the module's unit; the system constructs it when it loads the module.
// This unit comes first on the link line, so it is constructed before the static objects of every
// other unit and destroyed after them; the process-wide records that the teardown empties
// therefore have no static destructors of their own (Core/CStaticRecord.h). What escapes start-up
// or teardown goes to the log, and the host carries on.
struct ModuleStatics {
    ModuleStatics() noexcept
    {
        try {
            kep::initModuleStatics(kep::glentModuleDescription(GLENT_LOG_PATH));
#ifdef GLENT_HEADLESS_EDITOR
            // Test builds open their editor in a host's headless parent too.
            kep::platform::PlatformTypes::enableHeadlessParent(true);
#endif
        } catch (...) {
            kep::consolePrint("Module start-up failed: exception", true);
        }
    }

    ~ModuleStatics()
    {
        // Instances a host never released (one that exits while its audio thread processes) turn
        // their process calls away from here on, touching nothing but the instance: the memory
        // they live in stays, and while a call is still inside one, nothing at all goes.
        bool callsLeft = true;
        const std::size_t liveInstances = kep::CProcessCallGate::shutAll("Module teardown", callsLeft);
        // The notice threads run the module's code: each is joined before it goes. Those of
        // instances never terminated leave at once. One that a terminate let go, still inside the
        // host's handler, kept the module mapped: the system then runs this teardown at exit only.
        kep::CHostNoticeThread::joinAll(kNoticeThreadWaitMs);
        if (!callsLeft) {
            return;
        }
        try {
            kep::finalizeModuleStatics(liveInstances > 0);
        } catch (...) {
            kep::consolePrint("Module teardown failed: exception", true);
        }
    }

    ModuleStatics(const ModuleStatics&) = delete;
    ModuleStatics& operator=(const ModuleStatics&) = delete;
};

ModuleStatics moduleStatics;

} // namespace

GLENT_EXPORT bool ModuleEntry(void* /*sharedLibraryHandle*/) noexcept
{
    moduleEntryCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

GLENT_EXPORT bool ModuleExit() noexcept
{
    // An unmatched exit is harmless: the count never drops below zero.
    int count = moduleEntryCount.load(std::memory_order_relaxed);
    while (count > 0 && !moduleEntryCount.compare_exchange_weak(count, count - 1)) {}
    return true;
}

GLENT_EXPORT bool bundleEntry(void* /*bundleRef*/) noexcept { return true; }
GLENT_EXPORT bool bundleExit() noexcept { return true; }

// The factory of the product's one class, built from the shared "project" object; null when that
// object is missing or its class id does not parse.
GLENT_EXPORT Steinberg::IPluginFactory* GetPluginFactory() noexcept
{
    try {
        return kep::getPluginFactory();
    } catch (...) {
        return nullptr;
    }
}
