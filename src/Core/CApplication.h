#pragma once
// Module start-up and the application object.
//
// The module has no entry function of its own: its static initialiser (a static object in the
// module's unit, src/Audio/VST/ModuleEntry.cpp) runs initModuleStatics, which builds every
// process-wide object of the framework in a fixed order and, last, the application: the creator
// tables, the embedded resources and the shared object tree from "SharedData.xml". Its static
// destructor runs finalizeModuleStatics, the mirror. Tests call both directly, so each test binary
// controls start and stop; a stop is followed by a start again in one process.
//
// The order (the numbers are the places of the steps; a place without code today is kept for the
// subsystem that will fill it):
//    1 the module start time (platform::setModuleStartNanos)
//    2 CModuleDescription::seedSteps (the DSP seed source; they must not use the pools)
//    3 the log: its file path (CModuleDescription::logPath), notices routed to the log
//    4 the memory pools (poolSetUp)
//    5 the bench slots, zeroed
//    6 the CPU count
//    7 emptyString (constant-initialised: nothing to do)
//    8 CModuleDescription::earlySteps (the audio-thread log queue's drain timer, the parameter
//      bridge's empty buffer)
//    9 the build properties (parsePropertyString of the build-property text)
//   10 the bundle path and bundle folder, empty
//   11 the product identity (the constant C texts below: nothing to do)
//   12 the thread-name registry (CThread::initNameRegistry)
//   13 the worker threads' idle list (CWorkerThreadPool::initIdleList)
//   14 the 64 lock stripes (CUpdateNotifier::initLockStripes)
//   15 the resource map, empty (made by the first registration)
//   16 the three application data stores (CAppData::initStores: global, group, local; the
//      bootstrap hands them the bundle folder)
//   17 the shared root pointer, null
//   18 the plain descriptor, 19 the creator registry, empty (static records)
//   20 the registry map of event registries (CObjectEventRegistry::initRegistryMap)
//   21 the array of class descriptors, empty (made by the first registration)
//   22-29 CModuleDescription::subsystemSteps (visualisation slots, parameter data and storage,
//      window maps, list texts, the file dialog, the untold kept file saves, the UI event-bridge
//      registry, the image cache)
//   30 the bootstrap: initApplication; an error goes to reportFatalError
//
// The teardown mirrors it: the application is finalized ("Finalizing application..."), then
// subsystemSteps in reverse, the shared tree, the class descriptors and the creator registry
// (releaseAll), the registry map of event registries, the stores (local, group, global; changes
// left to them that still wait for another process's lock get about a second in all, then are kept
// beside their items, so that an unload is never held up longer) and their bundle folder, the
// resource map, the lock stripes, the idle list, the thread-name registry, the build properties
// and bundle paths, earlySteps in reverse, the bench slots (printed), the memory pools, seedSteps
// in reverse.
// The shared tree goes before the descriptors and the creator registry, so that destroying its
// objects may still reach their class descriptors.
//
// A later subsystem adds its process-wide objects as a CModuleStep in the module's description at
// its place (ModuleDescription.h beside ModuleEntry.cpp), and its creator table to the list of
// tables there, in the fixed registration order. A step's set-up and tear-down must be re-runnable
// after each other.
//
// Threads: everything here runs on the thread that loads or unloads the module (tests: the test's
// thread); initRootObject on the host's main thread. Nothing is locked: the registry, the
// descriptors, the resource map and the shared tree are complete before the host can call into the
// module and are only read afterwards.

#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CResourceTableEntry.h"
#include "Core/CString.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kep {

class CObject;

// The product identity.
inline constexpr const char* kVendorName = "Drovask";
inline constexpr const char* kGroupName = "Audio Plug-Ins";
inline constexpr const char* kProductName = "Glent";
inline constexpr const char* kPluginFormat = "VST3";

// The build-property text: key=value pairs separated by ";". Only "_bundle-id" is read (its
// presence lets initBundlePaths look for the bundle).
extern const char* const kBuildPropertyText;

// A process-wide object of a subsystem above Core: made by setUp at its place in the start-up order
// and destroyed by tearDown (may be null) at the mirror place. Both must be re-runnable.
struct CModuleStep {
    void (*setUp)();
    void (*tearDown)();
};

// What a module hands to its start-up: the parts of the process-wide state that live above Core.
// Lists end with a null entry; a null list is empty. Everything it points to is static.
struct CModuleDescription {
    // The log file's path, set before the first log line; empty for no file; null leaves the log
    // as it is (tests with their own log capture).
    const char* logPath = nullptr;
    // The build-property text; null for kBuildPropertyText.
    const char* buildProperties = nullptr;
    // Place 2: before the log and the pools; they must not allocate from the pools.
    const CModuleStep* seedSteps = nullptr;
    // Place 8: right after emptyString.
    const CModuleStep* earlySteps = nullptr;
    // Places 22 to 29: after the registries, before the bootstrap.
    const CModuleStep* subsystemSteps = nullptr;
    // The bootstrap's first step, given the title ("Drovask Glent VST3 "): the file-dialog service's
    // start-up. An error stops the bootstrap. Null for none.
    CError* (*initServices)(const CString& title) = nullptr;
    // The creator tables in their registration order, ended by null.
    const CreatorEntry* const* creatorTables = nullptr;
    // The embedded resource table; null for none.
    const CResourceTableEntry* resources = nullptr;
    // Where the bundle is found when the build properties name one: the path of the bundle that
    // holds the module, empty when there is none. Null for platform::ModulePath::bundleFolder.
    std::string (*findBundle)() = nullptr;
};

// The application object: a pool record without fields of its own; the data it manages (shared
// root, creator registry, resource map) is process-wide.
class CApplication {
public:
    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // Logs "Initializing application...", fills the plain descriptor, registers the module's
    // creator tables (an error is logged and registration goes on with the next table), its
    // resources, and loads the shared tree from "SharedData.xml" (an error is logged). Always null:
    // the plug-in then runs with what did register and load.
    CError* init(const CModuleDescription& module);
    // Logs "Finalizing application..." and frees this object; the trees, the registry and the
    // resources stay.
    void finalize();

    // Creates the shared root, installs it, then loads the object data name into it (an empty name
    // runs the root's three phases instead). Refused when a shared root exists. A failed load
    // leaves the root installed with what did load.
    static CError* initSharedObject(const CString& name);
    // A new root with its own event registry (its id 0); loads the object data name into it or,
    // for an empty name, runs its three phases. Refused without a shared root. On success root
    // receives it (the caller destroys it with CObject::destroy); on failure it is destroyed and
    // root is left untouched.
    static CError* initRootObject(CObject*& root, const CString& name);

    // The application between the bootstrap and the teardown; null otherwise.
    static CApplication* get() noexcept;
};

// The bootstrap: starts the services with the title, fills the bundle paths, makes the application
// and runs its init. An error of the services is returned with a trace line and nothing else is
// done; a failed init finalizes the application again.
CError* initApplication(const CModuleDescription& module);

// With "_bundle-id" in the build properties, the bundle path becomes the folder of the VST3 bundle
// that holds this module (module.findBundle; empty when the module does not lie in one); then,
// while the bundle folder is empty, it becomes bundleFolderOf(bundle path). The application data
// stores receive the bundle folder.
void initBundlePaths(const CModuleDescription& module);
// The bundle path up to and including its last "/"; empty when it has none.
CString bundleFolderOf(const CString& bundlePath);

// Runs the start-up steps in order; does nothing while started. Start-up thread.
void initModuleStatics(const CModuleDescription& module);
// Runs the teardown steps in order; does nothing unless started. Start-up thread. keepPools: the
// memory pools stay as they are (objects a host never released still live in them).
void finalizeModuleStatics(bool keepPools = false);
// True from initModuleStatics until finalizeModuleStatics.
bool isModuleStarted() noexcept;

// Process-wide start-up state (read-only after start-up; empty or 0 outside it).
const CString& getBundlePath() noexcept;
const CString& getBundleFolder() noexcept;
const CMap<CString, CString>& getBuildProperties() noexcept;
// The number of online processors, taken at start-up (the window renderer sizes its threads by it).
std::int32_t getCpuCount() noexcept;

} // namespace kep
