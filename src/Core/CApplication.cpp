/*
 * Brings the module's process-wide state up and down as one pair of calls. initModuleStatics keeps
 * a copy of the description, runs its step lists between the fixed set-ups and ends in
 * initApplication, which fills the bundle paths and then has a new CApplication register creators
 * and resources and build the shared tree. finalizeModuleStatics undoes this from the stored copy.
 * The state sits in the file-level variables below, which the getters read without a lock.
 * initRootObject depends on the shared root, so it fails until one is installed.
 */
#include "Core/CApplication.h"

#include "Core/CAppData.h"
#include "Core/CConsole.h"
#include "Core/CObject.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/CResourceReader.h"
#include "Core/CStaticRecord.h"
#include "Core/CSystem.h"
#include "Core/CThread.h"
#include "Core/CUpdateNotifier.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/Clock.h"
#include "Platform/ModulePath.h"
#include "Platform/SystemInfo.h"

#include <cstring>
#include <initializer_list>
#include <string>

namespace kep {

namespace {

constexpr const char* kCApplicationSourcePath = "Core/CApplication";
constexpr const char* kSharedDataName = "SharedData.xml";

// The start-up state. Everything that holds pool blocks is emptied by the teardown before the pools
// are released, so a later start-up finds it as at load (and has no static destructor).
constinit bool moduleStarted = false;
constinit CApplication* application = nullptr;
constinit std::int32_t cpuCount = 0;
constinit CStaticRecord<CString> bundlePathRecord;
constinit CStaticRecord<CString> bundleFolderRecord;
constinit CStaticRecord<CMap<CString, CString>> buildPropertiesRecord;
// Aliases for the values inside the records; emptying them at teardown goes through the record's
// reset().
CString& bundlePath = bundlePathRecord.value;
CString& bundleFolder = bundleFolderRecord.value;
CMap<CString, CString>& buildProperties = buildPropertiesRecord.value;
// The description of the running start-up: the teardown walks its lists again.
constinit CModuleDescription runningModule;

void setUpSteps(const CModuleStep* steps)
{
    // The first entry with a null setUp ends the list, so a step that needs only a tearDown must
    // still supply a setUp.
    for (const CModuleStep* step = steps; step != nullptr && step->setUp != nullptr; ++step) {
        step->setUp();
    }
}

// The tear-downs of a list, last step first.
void tearDownSteps(const CModuleStep* steps)
{
    if (steps == nullptr) {
        return;
    }
    // end first runs to the null entry, then moves back before each call: for the steps A, B the
    // calls are B, A, and the terminator is not touched.
    const CModuleStep* end = steps;
    while (end->setUp != nullptr) {
        ++end;
    }
    while (end != steps) {
        --end;
        if (end->tearDown != nullptr) {
            end->tearDown();
        }
    }
}

// The three phases of a new root, stopping at the first error.
CError* runRootPhases(CObject* root)
{
    if (CError* err = root->init()) {
        return err;
    }
    if (CError* err = root->initTemplateChilds()) {
        return err;
    }
    return root->initChilds();
}

// On an error the root stays with the caller: initRootObject destroys it, initSharedObject leaves
// it installed.
CError* loadRoot(CObject* root, const CString& name)
{
    return name.isEmpty() ? runRootPhases(root) : root->loadXMLData(name, true);
}

// The pointer is cleared only after destroy(), so objects being destroyed can still reach the
// shared root. It must end up null, or the next start-up's initSharedObject would refuse to run.
void destroySharedTree()
{
    if (CObject* root = CObject::getSharedRoot()) {
        root->destroy();
        CObject::setSharedRoot(nullptr);
    }
}

} // namespace

// The adjacent literals join into one string, so each piece but the last has to end with its ";".
const char* const kBuildPropertyText = "_build-arch-list=x86_64;_build-plat=gcc-linux64;"
                                       "_bundle-id=com.drovask.glent.vst3;_is-release-version=true;"
                                       "_plugin-format=VST3";

// ---- the application object --------------------------------------------------------------------

CError* CApplication::init(const CModuleDescription& module)
{
    consolePrint("Initializing application...", true);
    CObjectClassInfo::initPlain();
    for (const CreatorEntry* const* table = module.creatorTables; table != nullptr && *table != nullptr; ++table) {
        // An error that is not passed on is freed here after logging; where one is returned
        // instead, it is handed to makeError and not freed.
        if (CError* err = CObjectClassInfo::registerCreators(*table)) {
            logErrors(err);
            freeError(err);
        }
    }
    CResourceReader::registerResources(module.resources);
    // Comes after the creators and resources are registered, since the objects in the shared data
    // may need both.
    if (CError* err = initSharedObject(kSharedDataName)) {
        logErrors(err);
        freeError(err);
    }
    return nullptr;
}

void CApplication::finalize()
{
    consolePrint("Finalizing application...", true);
    // The object must have come from new, and the caller must drop its pointer at once; both
    // callers set application to null right after.
    delete this;
}

CError* CApplication::initSharedObject(const CString& name)
{
    if (CObject::getSharedRoot() != nullptr) {
        return makeError(nullptr, kCApplicationSourcePath, __LINE__, emptyString,
                         "@kepstr_CApplication_initSharedObject Shared object already exists.");
    }
    // Installed before the data loads, so that "shared::" paths and the shared root's run-time
    // templates work while the shared tree is being built.
    auto* root = new CObject();
    CObject::setSharedRoot(root);
    root->initAsRoot(nullptr);
    if (CError* err = loadRoot(root, name)) {
        return makeError(err, kCApplicationSourcePath, __LINE__);
    }
    return nullptr;
}

CError* CApplication::initRootObject(CObject*& root, const CString& name)
{
    if (CObject::getSharedRoot() == nullptr) {
        return makeError(nullptr, kCApplicationSourcePath, __LINE__, emptyString,
                         "@kepstr_CApplication_initRootObject No shared object created.");
    }
    auto* created = new CObject();
    // The registry is handed over with the root, so the failure path below destroys only the root.
    // The shared root gets null here instead.
    created->initAsRoot(new CObjectEventRegistry());
    if (CError* err = loadRoot(created, name)) {
        created->destroy();
        return makeError(err, kCApplicationSourcePath, __LINE__);
    }
    root = created;
    return nullptr;
}

CApplication* CApplication::get() noexcept
{
    return application;
}

// ---- the bootstrap -----------------------------------------------------------------------------

CError* initApplication(const CModuleDescription& module)
{
    if (module.initServices != nullptr) {
        CString title(kVendorName);
        for (const char* part : {" ", kProductName, " ", kPluginFormat, " "}) {
            title.appendText(part);
        }
        if (CError* err = module.initServices(title)) {
            return makeError(err, kCApplicationSourcePath, __LINE__);
        }
    }
    // Precedes the application's init, so that the stores already know the bundle folder if
    // loading the shared tree makes them read.
    initBundlePaths(module);
    application = new CApplication();
    if (CError* err = application->init(module)) {
        application->finalize();
        application = nullptr;
        return makeError(err, kCApplicationSourcePath, __LINE__);
    }
    return nullptr;
}

void initBundlePaths(const CModuleDescription& module)
{
    // Only the presence of the key counts, not its value. Without it bundlePath keeps what it had,
    // which is empty on a fresh start.
    if (buildProperties.find("_bundle-id") != nullptr) {
        // Linux has no bundle lookup by identifier: the bundle is the one this module lies in.
        const std::string path =
            module.findBundle != nullptr ? module.findBundle() : platform::ModulePath::bundleFolder();
        decodeUtf8(bundlePath, path.c_str(), static_cast<int>(path.size()));
    }
    if (bundleFolder.isEmpty()) {
        bundleFolder = bundleFolderOf(bundlePath);
    }
    // The stores look beside the bundle for their folders at their first load or save.
    CAppData::setBundleFolder(bundleFolder);
}

CString bundleFolderOf(const CString& bundlePath)
{
    // For "/opt/vst/A.vst3" the last slash is at 8, so the first 9 characters, "/opt/vst/", are
    // returned.
    const int slash = bundlePath.findLast("/");
    return slash >= 0 ? CString::initSubstring(bundlePath, 0, slash + 1) : CString();
}

// ---- start-up and teardown ---------------------------------------------------------------------

void initModuleStatics(const CModuleDescription& module)
{
    // A second call is ignored together with its description; the first one stays in force until
    // the teardown.
    if (moduleStarted) {
        return;
    }
    moduleStarted = true;
    // The struct is copied, but its lists are not: they must stay alive until the teardown has
    // walked them.
    runningModule = module;

    platform::setModuleStartNanos(platform::monotonicNanos());
    setUpSteps(module.seedSteps);
    if (module.logPath != nullptr) {
        setLogPath(module.logPath);
    }
    CSystem::routeNoticesToLog();
    poolSetUp();
    // Needed for a restart within one process, where the slots still hold the previous run's
    // figures.
    std::memset(static_cast<void*>(benchSlots), 0, sizeof benchSlots);
    cpuCount = platform::onlineCpuCount();
    setUpSteps(module.earlySteps);
    // Must be done before initApplication, because initBundlePaths looks up "_bundle-id" in this
    // map.
    parsePropertyString(buildProperties,
                        module.buildProperties != nullptr ? module.buildProperties : kBuildPropertyText);
    CThread::initNameRegistry();
    CWorkerThreadPool::initIdleList();
    CUpdateNotifier::initLockStripes();
    CAppData::initStores(kVendorName, kGroupName, kProductName);
    CObjectEventRegistry::initRegistryMap();
    setUpSteps(module.subsystemSteps);
    // moduleStarted stays true after a failure here, so finalizeModuleStatics still tears down all
    // that was set up above.
    if (CError* err = initApplication(module)) {
        reportFatalError(err);
    }
}

void finalizeModuleStatics(bool keepPools)
{
    if (!moduleStarted) {
        return;
    }
    // A reference, not a copy, so runningModule may be reset only after the last tearDownSteps
    // below.
    const CModuleDescription& module = runningModule;

    // Null when the bootstrap failed, for example because initServices returned an error.
    if (application != nullptr) {
        application->finalize();
        application = nullptr;
    }
    tearDownSteps(module.subsystemSteps);
    destroySharedTree();
    CObjectClassInfo::releaseAll();
    CObjectEventRegistry::finalizeRegistryMap();
    CAppData::finalizeStores();
    CAppData::setBundleFolder(CString());
    CResourceReader::clearResources();
    CUpdateNotifier::finalizeLockStripes();
    CWorkerThreadPool::finalizeIdleList();
    CThread::finalizeNameRegistry();
    bundleFolderRecord.reset();
    bundlePathRecord.reset();
    buildPropertiesRecord.reset();
    tearDownSteps(module.earlySteps);
    printBenchSlots();
    cpuCount = 0;
    if (!keepPools) {
        poolReleaseAll();
    }
    // The pools may already be released here, so these tear-downs must not touch pool blocks.
    tearDownSteps(module.seedSteps);

    runningModule = CModuleDescription{};
    moduleStarted = false;
}

bool isModuleStarted() noexcept
{
    // Set before the first set-up step and cleared after the last tear-down, so it is also true
    // while the steps themselves run.
    return moduleStarted;
}

const CString& getBundlePath() noexcept
{
    // Refers to the process-wide string itself, which the teardown empties; a caller that needs
    // the path for longer must copy it.
    return bundlePath;
}

const CString& getBundleFolder() noexcept
{
    return bundleFolder;
}

const CMap<CString, CString>& getBuildProperties() noexcept
{
    return buildProperties;
}

std::int32_t getCpuCount() noexcept
{
    return cpuCount;
}

} // namespace kep
