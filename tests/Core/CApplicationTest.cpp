// Module start-up and its teardown, the bootstrap, the bundle paths and the application's roots.
// The start-up tests run the whole routine in this process with a description of their own: steps
// that record the state they find at their places, a creator table with a probe class, and object
// data "SharedData.xml" (tests/Core/data/StartupShared.xml) that puts a probe into the shared tree.

#include "Core/CApplication.h"

#include "Core/CAppData.h"
#include "Core/CConsole.h"
#include "Core/CObject.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/CResourceReader.h"
#include "Core/LogCapture.h"
#include "Core/ObjectTreeFixture.h"
#include "Other/CImageResampler.h"
#include "Platform/ModulePath.h"
#include "Platform/Notice.h"
#include "glentTestStartupData.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::LogCapture;
using glent::test::takeLines;
using glent::test::lowBytes;

// The steps and the probe all write here through record(). The steps are lambdas without captures
// inside constexpr tables, so they cannot carry a list of their own. A test that starts the module
// more than once and compares the whole list has to clear it before each round.
std::vector<std::string> startupEvents;

// The process-wide state a step finds, as one line.
std::string startupState()
{
    // The processor count differs between machines and the pointers between runs, so these are
    // reduced to 0 or 1. The property, creator and resource counts are fixed by the description
    // and are kept exact.
    std::string state = "cpu=" + std::to_string(getCpuCount() > 0 ? 1 : 0);
    state += " props=" + std::to_string(getBuildProperties().count());
    state += " creators=" + std::to_string(creatorRegistry().count());
    state += " resources=" + std::to_string(CResourceReader::resourceCount());
    state += " stores=" + std::to_string(CAppData::localStore() != nullptr ? 1 : 0);
    state += " shared=" + std::to_string(CObject::getSharedRoot() != nullptr ? 1 : 0);
    state += " app=" + std::to_string(CApplication::get() != nullptr ? 1 : 0);
    return state;
}

// The state is read at the moment of the call, so an entry shows what existed while that step ran
// and not what the finished start-up left behind.
void record(const std::string& what)
{
    startupEvents.push_back(what + " " + startupState());
}

// The object of the shared tree: when it is destroyed it logs a line and records whether its class
// descriptor and its tag's registration still exist.
class CStartupProbe : public CObject {
public:
    // The recording comes before the base class's deinit, so the entry describes the process as
    // the object finds it when its own teardown begins.
    CError* deinit() override
    {
        consolePrint("probe destroyed", true);
        // A null handler table and a table without this event both count as not described. A
        // teardown that dropped the descriptors too early would therefore show up as a differing
        // entry instead of a null dereference.
        const bool described = getEventHandlers() != nullptr && getEventHandlers()->find("release-child-bridged");
        const bool registered = findCreator("test:startup-probe") != nullptr;
        record(std::string("probe deinit described=") + (described ? "1" : "0") + " registered=" +
               (registered ? "1" : "0"));
        return CObject::deinit();
    }
};

// Ten tags: more descriptors than their list keeps inline, so that a stop has to free the list's
// storage before the pools go, or the next start writes into released memory.
constexpr CreatorEntry kStartupCreators[] = {
    {"core:object", &createObject<CObject>, &describeObject},
    {"test:startup-a", &createObject<CObject>, &describeObject},
    {"test:startup-b", &createObject<CObject>, &describeObject},
    {"test:startup-c", &createObject<CObject>, &describeObject},
    {"test:startup-d", &createObject<CObject>, &describeObject},
    {"test:startup-e", &createObject<CObject>, &describeObject},
    {"test:startup-f", &createObject<CObject>, &describeObject},
    {"test:startup-g", &createObject<CObject>, &describeObject},
    {"test:startup-h", &createObject<CObject>, &describeObject},
    {"test:startup-probe", &createObject<CStartupProbe>, &describeObject},
    {"", nullptr, nullptr},
};

// "core:object" again: the table stops there, "test:startup-z" after it is never registered.
constexpr CreatorEntry kRepeatingCreators[] = {
    {"core:object", &createObject<CObject>, &describeObject},
    {"test:startup-z", &createObject<CObject>, &describeObject},
    {"", nullptr, nullptr},
};

// Stands after the repeating table in kRepeatingTables. Its tag shows whether a repeated
// registration ends only the table it is in or the whole list.
constexpr CreatorEntry kLaterCreators[] = {
    {"test:startup-later", &createObject<CObject>, &describeObject},
    {"", nullptr, nullptr},
};

// The list of tables ends with a null pointer, while each table ends with an entry whose tag is
// empty. Both ends are needed, because no length is passed along with either.
constexpr const CreatorEntry* kStartupTables[] = {kStartupCreators, nullptr};
constexpr const CreatorEntry* kRepeatingTables[] = {kStartupCreators, kRepeatingCreators, kLaterCreators, nullptr};

// Each entry pairs a start function with its teardown, and an entry of two nulls ends the list.
// The seed step is expected first of all on the way up, before the processor count is known, and
// last on the way down, after it has been reset.
constexpr CModuleStep kSeedSteps[] = {
    {[] { record("seed up"); }, [] { record("seed down"); }},
    {nullptr, nullptr},
};
constexpr CModuleStep kEarlySteps[] = {
    {[] { record("early up"); }, [] { record("early down"); }},
    {nullptr, nullptr},
};
// The second step has no teardown function. A null in that place must be passed over and not read
// as the end of the list: "subsystem 1 down" is still expected, with no line for step 2.
constexpr CModuleStep kSubsystemSteps[] = {
    {[] { record("subsystem 1 up"); }, [] { record("subsystem 1 down"); }},
    {[] { record("subsystem 2 up"); }, nullptr},
    {nullptr, nullptr},
};

// Gives every test a fresh description, so a test can change one field without affecting the
// others. Fields not set here, such as the bundle finder and the build properties, keep the
// defaults of CModuleDescription.
CModuleDescription startupDescription()
{
    CModuleDescription module;
    module.seedSteps = kSeedSteps;
    module.earlySteps = kEarlySteps;
    module.subsystemSteps = kSubsystemSteps;
    module.creatorTables = kStartupTables;
    module.resources = glentTestStartupData;
    return module;
}

// The log's lines without the numbers of the load timing and of the bench slots.
std::vector<std::string> logLines(const LogCapture& log)
{
    std::vector<std::string> lines;
    const std::string all = log.text();
    std::size_t begin = 0;
    // Only text closed by a newline becomes a line; a remainder without one is left out. The
    // search starts again just behind the newline, so empty lines are kept as empty strings.
    for (std::size_t end; (end = all.find('\n', begin)) != std::string::npos; begin = end + 1) {
        std::string line = all.substr(begin, end - begin);
        if (line.starts_with("loadXMLData \"SharedData.xml\" init time: ")) {
            line = "loadXMLData \"SharedData.xml\"";
        } else if (line.starts_with("BENCH ")) {
            // The line is cut before its first colon, which leaves the slot number, as in "BENCH
            // 3". Without a colon, find() returns npos and the line stays whole.
            line = line.substr(0, line.find(':'));
        }
        lines.push_back(line);
    }
    return lines;
}

// Gives each start-up test an empty event list, a captured log and a settings home in a temporary
// folder. The tests start the module themselves, because most of them change the description
// first.
class ModuleStartup : public ::testing::Test {
protected:
    // The module started here has none of the product's steps, so its teardown would release the
    // memory pools under resamplers that earlier product tests left cached; they are freed first,
    // as the product's own teardown frees them.
    void SetUp() override
    {
        startupEvents.clear();
        kep::CImageResampler::finalizeCache();
    }

    void TearDown() override
    {
        // A failed ASSERT leaves a test early, so the stop is repeated here to keep a started
        // module from reaching the next test. After a test that has already stopped the module
        // this does nothing.
        finalizeModuleStatics();
        platform::Notice::setWriter(nullptr);
    }

    // Must be declared before configHome_, whose initialiser asks it for its path. Members are
    // destroyed in reverse order, so the variable is given up before the folder goes.
    glent::test::TempDir config_;
    glent::test::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path()};
    LogCapture log_;
};

// The entries show what a step may rely on. Subsystem steps start with the properties and stores
// in place but with creators=0 and shared=0, so they can neither create objects by tag nor use the
// shared tree. On the way down they still see all of it except the application. The 10 creators
// are the entries of kStartupCreators without its closing one.
TEST_F(ModuleStartup, StepsRunInOrderAndTheTeardownMirrorsThemAgainAndAgain)
{
    const std::vector<std::string> expected = {
        "seed up cpu=0 props=0 creators=0 resources=0 stores=0 shared=0 app=0",
        "early up cpu=1 props=0 creators=0 resources=0 stores=0 shared=0 app=0",
        "subsystem 1 up cpu=1 props=5 creators=0 resources=0 stores=1 shared=0 app=0",
        "subsystem 2 up cpu=1 props=5 creators=0 resources=0 stores=1 shared=0 app=0",
        // teardown: the application first, then the subsystems, then the shared tree while its
        // descriptors, registrations and the stores still exist
        "subsystem 1 down cpu=1 props=5 creators=10 resources=1 stores=1 shared=1 app=0",
        "probe deinit described=1 registered=1 cpu=1 props=5 creators=10 resources=1 stores=1 shared=1 app=0",
        "early down cpu=1 props=0 creators=0 resources=0 stores=0 shared=0 app=0",
        "seed down cpu=0 props=0 creators=0 resources=0 stores=0 shared=0 app=0",
    };
    // The second round expects exactly the same entries as the first, so anything a stop leaves
    // behind, such as a registered tag or a resource, appears as a wrong count at the next start.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        startupEvents.clear();
        // A slot that looks used is planted before the start, so that the zero checked below can
        // only come from the start-up routine.
        benchSlots[3] = BenchSlot{1, 3500000, 3500000};

        initModuleStatics(startupDescription());
        ASSERT_TRUE(isModuleStarted());
        EXPECT_NE(CApplication::get(), nullptr);
        EXPECT_EQ(benchSlots[3].calls, 0u) << "the bench slots start at zero";
        ASSERT_NE(CObject::getSharedRoot(), nullptr);
        CObject* probe = CObject::getSharedRoot()->findObject("probe");
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(probe->getId(), -1) << "the shared tree has no event registry";
        EXPECT_EQ(probe->getInitState(), 4) << "loaded and initialised";

        // Filled in again after the start, so that the stop has something to report. The expected
        // log holds "BENCH 3" alone, which means that slots still at zero print no line.
        benchSlots[3] = BenchSlot{2, 7000000, 3500000};
        finalizeModuleStatics();
        EXPECT_FALSE(isModuleStarted());
        EXPECT_EQ(startupEvents, expected);
        // Compared as a whole, so an extra line fails as well. "probe destroyed" has to come after
        // "Finalizing application...", and the console must still take text while the shared tree
        // is being destroyed.
        EXPECT_EQ(logLines(log_), (std::vector<std::string>{
                                      "Initializing application...",
                                      "loadXMLData \"SharedData.xml\"",
                                      "Finalizing application...",
                                      "probe destroyed",
                                      "BENCH 3",
                                  }));
        EXPECT_EQ(getBundlePath().length(), 0);
        EXPECT_EQ(getBundleFolder().length(), 0);
        // The next round's log starts afresh.
        consoleReset();
    }
}

// Two faults are set up at once, a repeated tag and missing object data. Both may only be logged:
// the application, the shared root and the tags outside the refused part of the table must still
// be there.
TEST_F(ModuleStartup, RegistrationAndLoadErrorsAreLoggedAndStartUpGoesOn)
{
    CModuleDescription module = startupDescription();
    module.creatorTables = kRepeatingTables;
    module.resources = nullptr; // no "SharedData.xml"
    initModuleStatics(module);

    ASSERT_NE(CApplication::get(), nullptr);
    EXPECT_NE(findCreator("test:startup-probe"), nullptr);
    EXPECT_EQ(findCreator("test:startup-z"), nullptr);
    EXPECT_NE(findCreator("test:startup-later"), nullptr) << "the next table is still registered";
    ASSERT_NE(CObject::getSharedRoot(), nullptr) << "the shared root stays without its data";

    const std::string logText = log_.text();
    EXPECT_TRUE(logText.starts_with("Initializing application...\n")) << logText;
    EXPECT_NE(logText.find("Creator for 'core:object' has already been registered."), std::string::npos) << logText;
    EXPECT_NE(logText.find("SharedData.xml"), std::string::npos) << logText;

    // A root can still be made because the shared object exists, even though its data did not
    // load. The caller owns the root and destroys it here, before TearDown stops the module.
    CObject* root = nullptr;
    ASSERT_EQ(CApplication::initRootObject(root, emptyString), nullptr);
    root->destroy();
}

TEST_F(ModuleStartup, ABootstrapErrorIsReportedAndLeavesNoApplication)
{
    // Static, so that the lambda below can write to it without a capture.
    static std::string title;
    CModuleDescription module = startupDescription();
    module.initServices = [](const CString& t) -> CError* {
        title = lowBytes(t);
        // The text begins with a key that starts with "@". The log is expected to open with
        // "Services refused.", so the key must not be printed.
        return makeError(nullptr, "Test/Services", 7, emptyString, "@kepstr_Test_services Services refused.");
    };
    initModuleStatics(module);

    EXPECT_EQ(title, "Drovask Glent VST3 ");
    EXPECT_EQ(CApplication::get(), nullptr);
    // The error ends the start-up before the tags are registered and the shared root is made, so
    // both are missing along with the application.
    EXPECT_EQ(findCreator("test:startup-probe"), nullptr);
    EXPECT_EQ(CObject::getSharedRoot(), nullptr);
    const std::string logText = log_.text();
    // The log gives the message, then the place that made the error, then the place in
    // Core/CApplication that passed it on. The number of that last place is left open because it
    // moves whenever that source is edited.
    EXPECT_TRUE(logText.starts_with("Services refused.\nTest/Services( 7 )\nCore/CApplication( ")) << logText;
    EXPECT_NE(logText.find("Application Message: "), std::string::npos) << logText;

    finalizeModuleStatics();
    // The closing message belongs to an application, and none was made here, so a stop after a
    // failed bootstrap must not print it.
    EXPECT_EQ(log_.text().find("Finalizing application..."), std::string::npos);
}

// Both calls have to tolerate being repeated, and the fixture depends on this when its TearDown
// stops a module that a test has already stopped.
TEST_F(ModuleStartup, StartWhileStartedAndStopWhileStoppedDoNothing)
{
    finalizeModuleStatics();
    EXPECT_TRUE(startupEvents.empty());

    initModuleStatics(startupDescription());
    CObject* shared = CObject::getSharedRoot();
    initModuleStatics(startupDescription());
    EXPECT_EQ(CObject::getSharedRoot(), shared);
    // One seed, one early and two subsystem steps make 4. A second start that ran the steps again
    // would give 8.
    EXPECT_EQ(startupEvents.size(), 4u);

    finalizeModuleStatics();
    // The first stop adds entries of its own, so the size is taken after it and only the second
    // stop is measured.
    const std::size_t stopped = startupEvents.size();
    finalizeModuleStatics();
    EXPECT_EQ(startupEvents.size(), stopped);
}

TEST_F(ModuleStartup, BundlePathsNeedTheBundleId)
{
    CModuleDescription module = startupDescription();
    // Longer than a string keeps inline, so that the paths hold pool blocks.
    module.findBundle = [] { return std::string("/usr/local/lib/audio-plug-ins/vst3/Glent.vst3"); };
    // Replaces the properties with a set that has no "_bundle-id". The finder still returns a
    // path, yet both paths and the stores' folder must stay empty.
    module.buildProperties = "_plugin-format=VST3";
    initModuleStatics(module);
    EXPECT_EQ(getBundlePath().length(), 0);
    EXPECT_EQ(getBundleFolder().length(), 0);
    EXPECT_EQ(CAppData::getBundleFolder().length(), 0);
    finalizeModuleStatics();

    // Null selects the built-in properties, which do contain "_bundle-id", so the same finder now
    // takes effect.
    module.buildProperties = nullptr;
    initModuleStatics(module);
    ASSERT_NE(getBuildProperties().find("_bundle-id"), nullptr);
    EXPECT_EQ(lowBytes(getBuildProperties().find("_bundle-id")->value), "com.drovask.glent.vst3");
    EXPECT_EQ(lowBytes(getBundlePath()), "/usr/local/lib/audio-plug-ins/vst3/Glent.vst3");
    EXPECT_EQ(lowBytes(getBundleFolder()), "/usr/local/lib/audio-plug-ins/vst3/");
    EXPECT_EQ(lowBytes(CAppData::getBundleFolder()), "/usr/local/lib/audio-plug-ins/vst3/")
        << "the stores receive the bundle folder";
    finalizeModuleStatics();
    EXPECT_EQ(getBundlePath().length(), 0);
    EXPECT_EQ(getBundleFolder().length(), 0);
    EXPECT_EQ(CAppData::getBundleFolder().length(), 0);
    // The paths of the last start-up gave their blocks back with the pools.
    initModuleStatics(module);
    EXPECT_EQ(lowBytes(getBundleFolder()), "/usr/local/lib/audio-plug-ins/vst3/");
    finalizeModuleStatics();

    // By default the bundle is the one that holds the code; this test program lies in none.
    initModuleStatics(startupDescription());
    EXPECT_EQ(lowBytes(getBundlePath()), platform::ModulePath::bundleFolder());
}

// The stores are made with the product's identity and look beside the bundle: with a settings
// folder there, each of them writes into it, again after a stop and a start.
TEST_F(ModuleStartup, TheStoresWriteBesideTheBundle)
{
    // Static, so that the lambda given as the bundle finder can use it without a capture. The
    // folder therefore also outlives both rounds.
    static glent::test::TempDir install;
    std::filesystem::create_directory(install.file("Drovask Settings"));
    CModuleDescription module = startupDescription();
    module.findBundle = [] { return install.file("Glent.vst3"); };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        initModuleStatics(module);
        const std::string value = "round " + std::to_string(round);
        for (const char* type : {"global", "group", "local"}) {
            ASSERT_NE(CAppData::storeOfType(type), nullptr) << type;
            // All three stores save under the same key, so only the folder of a file tells which
            // store wrote it. A store that wrote to a wrong place would leave one of the three
            // expected files missing.
            CAppData::saveString(CAppData::storeOfType(type), "start-key", value.c_str(), nullptr);
        }
        finalizeModuleStatics();
        EXPECT_EQ(CAppData::localStore(), nullptr);

        for (const char* folder : {"Drovask Settings/", "Drovask Settings/Audio Plug-Ins/",
                                   "Drovask Settings/Audio Plug-Ins/Glent/"}) {
            EXPECT_TRUE(std::filesystem::is_regular_file(install.file(std::string(folder) + "start-key"))) << folder;
        }
        EXPECT_FALSE(std::filesystem::exists(config_.file("Drovask"))) << "nothing in the user's folders";

        // The value is read after a fresh start, so it has to come from the file. The second round
        // expects "round 1", which also proves that the save replaced the "round 0" left by the
        // first.
        initModuleStatics(module);
        EXPECT_EQ(lowBytes(CAppData::loadString(CAppData::storeOfType("local"), "start-key", emptyString)), value);
        finalizeModuleStatics();
    }
}

// The slash itself belongs to the result, so "/Glent.vst3" gives "/". A path without a slash gives
// an empty folder, not the name.
TEST(BundleFolder, IsThePathUpToItsLastSlash)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/x/y/Glent.vst3", "/x/y/"},
        {"/Library/Audio/Plug-Ins/VST3/Glent.vst3", "/Library/Audio/Plug-Ins/VST3/"},
        {"/Glent.vst3", "/"},
        {"Glent.vst3", ""},
        {"", ""},
    };
    for (const auto& [path, folder] : cases) {
        EXPECT_EQ(lowBytes(bundleFolderOf(path)), folder) << path;
    }
}

// The application's roots, on a process prepared as start-up leaves it.
class ApplicationRoots : public ::testing::Test {
protected:
    // Sets up only the class descriptor and the resources, without starting the module. No creator
    // table is registered, so the tags in "SharedData.xml" are unknown to these tests.
    void SetUp() override
    {
        CObjectClassInfo::initPlain();
        CResourceReader::registerResources(glentTestStartupData);
    }

    // The shared tree goes first, while its class descriptor still exists. The pointer is then
    // cleared, since a leftover one would make the next test's initSharedObject fail with "Shared
    // object already exists."
    void TearDown() override
    {
        if (CObject* shared = CObject::getSharedRoot()) {
            shared->destroy();
            CObject::setSharedRoot(nullptr);
        }
        CResourceReader::clearResources();
        CObjectClassInfo::releaseAll();
    }
};

TEST_F(ApplicationRoots, TheSharedObjectIsMadeOnce)
{
    ASSERT_EQ(CApplication::initSharedObject(emptyString), nullptr);
    CObject* first = CObject::getSharedRoot();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getInitState(), 3);
    EXPECT_EQ(first->getId(), -1);
    EXPECT_FALSE(first->isReadOnly());

    // The second call names data that would add a probe. The child count of 0 below shows that the
    // call is refused before anything is loaded into the existing object.
    const std::vector<std::string> lines = takeLines(CApplication::initSharedObject("SharedData.xml"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Shared object already exists.");
    EXPECT_TRUE(lines[1].starts_with("Core/CApplication( ")) << lines[1];
    EXPECT_EQ(CObject::getSharedRoot(), first);
    EXPECT_EQ(first->getChildCount(), 0);
}

TEST_F(ApplicationRoots, RootsNeedTheSharedObjectAndEachHasItsOwnRegistry)
{
    CObject* root = nullptr;
    const std::vector<std::string> lines = takeLines(CApplication::initRootObject(root, emptyString));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "No shared object created.");
    EXPECT_EQ(root, nullptr);

    ASSERT_EQ(CApplication::initSharedObject(emptyString), nullptr);
    CObject* a = nullptr;
    CObject* b = nullptr;
    ASSERT_EQ(CApplication::initRootObject(a, emptyString), nullptr);
    ASSERT_EQ(CApplication::initRootObject(b, emptyString), nullptr);
    // Both roots have id 0 while both are alive, which works only because each has its own
    // registry. The shared object has none and keeps the id -1.
    for (CObject* r : {a, b}) {
        EXPECT_EQ(r->getId(), 0);
        EXPECT_EQ(r->getInitState(), 3);
        EXPECT_EQ(r->getParent(), nullptr);
        EXPECT_TRUE(r->getTag().isEmpty());
        EXPECT_NE(r->getEventRegistry(), nullptr);
    }
    EXPECT_NE(a->getEventRegistry(), b->getEventRegistry());
    a->destroy();
    b->destroy();
}

TEST_F(ApplicationRoots, ARootWhoseDataFailsIsDestroyedAndNotHandedOut)
{
    ASSERT_EQ(CApplication::initSharedObject(emptyString), nullptr);
    CObject* root = nullptr;
    const std::vector<std::string> lines = takeLines(CApplication::initRootObject(root, "Missing.xml"));
    // Loading adds lines of its own, so only a minimum is checked. The last line must name
    // Core/CApplication, the outermost place the error passed through.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines.back().starts_with("Core/CApplication( ")) << lines.back();
    EXPECT_EQ(root, nullptr);

    // The same variable is used again after the failure, which left it null, so a failed attempt
    // does not stand in the way of a later one.
    ASSERT_EQ(CApplication::initRootObject(root, "SharedData.xml"), nullptr);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->findObject("probe"), nullptr) << "an unregistered tag still gives an object";
    root->destroy();
}

} // namespace
