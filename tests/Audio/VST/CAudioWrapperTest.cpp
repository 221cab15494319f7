// The plug-in frame's construction and initialisation over the product's data: the instance parts
// and graph, the project's identity and switches with their error table, host parameters and the
// edit map, the editor size, the oversampling mode and the per-instance noise seed.

#include "Audio/VST/AudioWrapperTestSupport.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/Processes/CModOutput.h"
#include "Core/CAppData.h"
#include "Core/CMemPool.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataLocal.h"
#include "Core/CObject.h"
#include "Core/CObjectEventRegistry.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using FrameInit = ProductFrameFixture;

// Builds plug-in frames from the product's data and checks what they read, announce to the host
// and render. The FrameInit tests take a frame from makeFrame, which with false stops before
// finishInit, and watch the host side through the lists and counters of RecordingWrapper.
// FrameProject makes its own root and project instead and calls only readProject, so single
// attributes can be varied. The size and noise tests need no application. Stores, project
// attributes and the instance counter are shared outside the frame, so a test sets them before the
// frame reads them.
TEST_F(FrameInit, TheProductInstanceInitialisesFromItsDataAndLogsOnlyItsTiming)
{
    RecordingWrapper* w = makeFrame();
    ASSERT_NE(w->getPlugin(), nullptr);
    EXPECT_NE(w->getEnv(), nullptr);
    EXPECT_NE(w->getVizCollector(), nullptr);
    EXPECT_NE(w->getCCTable(), nullptr);
    ASSERT_NE(w->getInterfaceBase(), nullptr);
    EXPECT_EQ(w->getInterfaceBase()->getDataProvider(), static_cast<CAudioInterfaceDataProvider*>(w))
        << "editors' figures and gestures come from the frame";
    ASSERT_NE(w->getMainProcess(), nullptr);
    ASSERT_NE(w->getOutputProcess(), nullptr);
    ASSERT_NE(w->getInputEndpoint(), nullptr);
    EXPECT_EQ(w->getInputEndpoint()->channelCount(), 1) << "one input channel until the host says more";

    // The project's identity and switches.
    EXPECT_EQ(lowBytes(w->getProductName()), "Glent");
    EXPECT_EQ(lowBytes(w->getVendorName()), "Drovask");
    const std::string code = GLENT_PLUGIN_CODE;
    // The first character goes into the top byte, so "abcd" gives 0x61626364. The casts to an
    // unsigned byte keep a character above 0x7F from spreading its sign over the higher bytes.
    EXPECT_EQ(w->getPluginCode(), (std::uint32_t(std::uint8_t(code[0])) << 24) |
                                      (std::uint32_t(std::uint8_t(code[1])) << 16) |
                                      (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint8_t(code[3]));
    EXPECT_EQ(w->getInternalChannelCount(), 2);
    EXPECT_EQ(w->getGroupCount(), 8);
    EXPECT_TRUE(w->isTailSet());
    EXPECT_GT(w->getTailSeconds(), 0.0);
    EXPECT_TRUE(w->isVizAlwaysActive());
    EXPECT_TRUE(w->usesRouting());
    EXPECT_TRUE(w->usesDenormalNoise());
    EXPECT_FALSE(w->usesSidechain());
    EXPECT_TRUE(w->areHostNotificationsOn());

    // Channel counts before the first process call; processing is off after finishInit.
    EXPECT_EQ(w->getInputChannelCount(), 1);
    EXPECT_EQ(w->getOutputChannelCount(), 1);
    EXPECT_EQ(w->getSidechainChannelCount(), 0);
    EXPECT_FALSE(w->getEnv()->processing);
    EXPECT_EQ(w->getOversamplingMode(), 0) << "real time with auto-oversampling-rtmode 1";

    // Every host-visible parameter knows the frame and its index; the edit map finds them.
    CAudioExtParamList* list = w->getExtParamList();
    // ASSERT, because the loop and the fixed indices in other tests rely on it: with 16 parameters
    // the valid host indices are 0 to 15.
    ASSERT_EQ(list->count(), 16);
    for (std::int32_t i = 0; i < list->count(); ++i) {
        CAudioExtParam* p = list->getParam(i);
        EXPECT_EQ(p->getHostIndex(), i);
        // Goes the way back from entry, group and element to the index, so list and edit map must
        // agree for each parameter.
        EXPECT_EQ(w->findHostIndex(p->getEntry(), p->getGroup(), p->getElement()), i);
    }
    CAudioParamEntry* bypass = w->getCollector()->getParam("plugin.modMain.bypass-enable");
    EXPECT_EQ(w->findHostIndex(bypass, 0, 0), 0);
    EXPECT_EQ(w->findHostIndex(bypass, 1, 0), -1) << "another group is no host parameter";
    // This parameter exists in the collector but is not offered to the host, which the map answers
    // with -1.
    EXPECT_EQ(w->findHostIndex(w->getCollector()->getParam("plugin.modMain.groupsel"), 0, 0), -1);

    // Nothing but the start, the shared data's load time and the frame's own timing line.
    const std::string text = log->text();
    const auto at = text.find("CAudioWrapper init time: ");
    ASSERT_NE(at, std::string::npos) << text;
    // Three line ends in the whole log, so any further message during initialisation fails the
    // test, warnings included.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    const std::string line = text.substr(at, text.find('\n', at) - at);
    // Both figures start at -1, so a line that does not parse also fails the range checks below.
    double seconds = -1.0;
    double since = -1.0;
    EXPECT_EQ(std::sscanf(line.c_str(), "CAudioWrapper init time: %lf s @ %lf s", &seconds, &since), 2) << line;
    EXPECT_GE(seconds, 0.0);
    // The second figure counts from an earlier start than the frame's own init, so it cannot be
    // the smaller one.
    EXPECT_GE(since, seconds);
}

TEST_F(FrameInit, EditGesturesReachTheHostOnlyForHostParametersAfterFinishInit)
{
    // Stops short of finishInit, so the gesture below meets a frame that is initialised but not
    // yet announcing to its host.
    RecordingWrapper* w = makeFrame(false);
    CAudioParamEntry* room = w->getCollector()->getParam("plugin.modMain.modReverb.room-size");
    w->beginParamEdit(room, 0, 0);
    EXPECT_TRUE(w->begins.empty()) << "host notifications are off until finishInit";
    w->finishInit();
    w->beginParamEdit(room, 0, 0);
    // The same parameter in group 2 has no host index, so this begin must not appear in the list.
    w->beginParamEdit(room, 2, 0);
    w->endParamEdit(room, 0, 0);
    w->beginParamEdit(w->getCollector()->getParam("plugin.modMain.instance-name"), 0, 0);
    // Of the four begins on this frame only one counts: the first came too early, group 2 and the
    // instance name have no host index. The 1 is the room size's host index, not a count.
    EXPECT_EQ(w->begins, std::vector<std::int32_t>{1});
    EXPECT_EQ(w->ends, std::vector<std::int32_t>{1});
}

TEST_F(FrameInit, ProgramChangesFromElsewhereReachTheHostButNotTheFramesOwn)
{
    RecordingWrapper* w = makeFrame();
    CAudioParamRegistry* registry = w->getRegistry();
    // A program change also renames (notices from the registry itself); only the change's own
    // notice carries the caller as source.
    registry->setCurrentProgram(3, nullptr);
    // Counts the notices of a change without source as the yardstick for the next one, so the test
    // does not depend on how many renames a program change brings.
    const int other = w->programChanges;
    EXPECT_GE(other, 1);
    registry->setCurrentProgram(4, static_cast<CAudioWrapper*>(w));
    // If the first change gave 3 notices, the second may add only 2: the renames still pass, the
    // change's own notice is held back.
    EXPECT_EQ(w->programChanges - other, other - 1) << "the notice of the frame's own change is not passed on";
    EXPECT_EQ(registry->getCurrentProgram(), 4);
}

TEST_F(FrameInit, HostAutomationReachesTheParameterAndTheHostHearsOtherWrites)
{
    RecordingWrapper* w = makeFrame();
    w->changes.clear(); // the first program's values, announced while binding
    CAudioTimedEvent event;
    event.index = 1; // room size
    event.value = 0.25;
    // The value arrives in two stages: the process values change within this call, the main values
    // wait for completeAudioWrites. Checking in between shows that the audio side does not wait.
    w->applyTimedParamEvent(event);
    CAudioParamEntry* room = w->getCollector()->getParam("plugin.modMain.modReverb.room-size");
    EXPECT_DOUBLE_EQ(room->getProcessValues().getValues(0)[0], 0.25) << "the audio side at once";
    EXPECT_DOUBLE_EQ(room->getValues().getValues(0)[0], 0.5) << "the rest on the main thread";
    w->completeAudioWrites();
    EXPECT_DOUBLE_EQ(room->getValues().getValues(0)[0], 0.25);
    EXPECT_TRUE(w->changes.empty()) << "no echo of the host's own value";
    // 16 is the first index past the list and -1 lies before it; both must be ignored without
    // touching a parameter.
    event.index = 16;
    w->applyTimedParamEvent(event); // beyond the list: nothing
    event.index = -1;
    w->applyTimedParamEvent(event);

    // A write with no source counts as coming from elsewhere, so the host is told, once and with
    // the host index.
    room->setValue(0, nullptr, nullptr, 0.75);
    ASSERT_EQ(w->changes.size(), 1u);
    EXPECT_EQ(w->changes[0].index, 1);
    EXPECT_DOUBLE_EQ(w->changes[0].value, 0.75);
}

// ---- the project's attributes ----

class FrameProject : public ProductFrameFixture {
protected:
    // The base fixture comes up first because the root object is made on top of it. The frame is
    // created but not initialised, since these tests call only readProject.
    void SetUp() override
    {
        ProductFrameFixture::SetUp();
        ASSERT_EQ(CApplication::initRootObject(root, emptyString), nullptr);
        ASSERT_EQ(root->addChild(project, "core:object", "project", false), nullptr);
        valid = {{"app-name", "Glent"},         {"app-vendor", "Drovask"},       {"plugin-code", "abcd"},
                 {"app-version", "3.4"},        {"plugin-intchannel-count", "2"}, {"plugin-group-count", "8"},
                 {"plugin-tail", "8.0"}};
        frame = std::make_unique<RecordingWrapper>();
    }
    void TearDown() override
    {
        // The root goes before the base fixture is taken down, the reverse of SetUp.
        root->destroy();
        ProductFrameFixture::TearDown();
    }
    // The project with the valid attributes, then changes (an empty value removes one).
    std::vector<std::string> read(const std::vector<std::pair<std::string, std::string>>& changes)
    {
        // Makes the project anew, since attributes set by an earlier call would otherwise remain
        // and a removed one would still be found.
        project->destroy();
        project = nullptr;
        EXPECT_EQ(root->addChild(project, "core:object", "project", false), nullptr);
        std::vector<std::pair<std::string, std::string>> all = valid;
        for (const auto& change : changes) {
            // Takes the old value out before adding the new, so a changed attribute is set once
            // and an empty change leaves it out altogether.
            std::erase_if(all, [&](const auto& a) { return a.first == change.first; });
            if (!change.second.empty()) {
                all.push_back(change);
            }
        }
        for (const auto& [name, value] : all) {
            freeError(project->setAttribute(CString(name.c_str()), CString(value.c_str()), false));
        }
        // The same frame reads every project in a test, so values of an earlier read must be
        // replaced or cleared, not just added to.
        return takeLines(frame->readProject(*project));
    }

    CObject* root = nullptr;
    CObject* project = nullptr;
    std::vector<std::pair<std::string, std::string>> valid;
};

TEST_F(FrameProject, UnusableAttributesFailWithTheirMessages)
{
    // Each case changes one attribute of a valid set, so the message can be traced to it. The
    // cases on both sides of a limit fix the ranges: 1 to 16 channels, 1 to 8 groups, exactly four
    // characters of code, and two or three version numbers.
    const struct {
        std::pair<std::string, std::string> change;
        std::string message; // empty: passes
    } cases[] = {
        {{"app-name", ""}, "Plug-in name is empty."},
        {{"app-vendor", ""}, "Vendor name is empty."},
        {{"plugin-intchannel-count", ""}, "Invalid 'plugin-intchannel-count' attribute value."},
        {{"plugin-intchannel-count", "0"}, "Invalid 'plugin-intchannel-count' attribute value."},
        {{"plugin-intchannel-count", "17"}, "Invalid 'plugin-intchannel-count' attribute value."},
        {{"plugin-intchannel-count", "1"}, ""},
        {{"plugin-intchannel-count", "16"}, ""},
        {{"plugin-group-count", "0"}, "Invalid 'plugin-group-count' attribute value."},
        {{"plugin-group-count", "9"}, "Invalid 'plugin-group-count' attribute value."},
        {{"plugin-group-count", "1"}, ""},
        {{"plugin-code", "abc"}, "Invalid plug-in code in string 'abc'."},
        {{"plugin-code", "abcde"}, "Invalid plug-in code in string 'abcde'."},
        {{"app-version", "3"}, "Invalid version specification in string '3'."},
        {{"app-version", "3.4.1.2"}, "Invalid version specification in string '3.4.1.2'."},
        {{"app-version", "3.x"}, "Invalid version specification in string '3.x'."},
        {{"app-version", "3.-1"}, "Invalid version specification in string '3.-1'."},
        {{"app-version", "3.4.1"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change.first + "=" + c.change.second);
        const std::vector<std::string> lines = read({c.change});
        if (c.message.empty()) {
            EXPECT_EQ(lines, std::vector<std::string>{});
        } else {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], c.message);
            // The last line names the source place of the error, so only its start is compared;
            // the position after it may move with the code.
            EXPECT_EQ(lines.back().rfind("Audio/VST/CAudioWrapper( ", 0), 0u) << lines.back();
        }
    }
}

TEST_F(FrameProject, CodeVersionAndTailAreRead)
{
    ASSERT_EQ(read({}), std::vector<std::string>{});
    EXPECT_EQ(frame->getPluginCode(), 1633837924u) << "abcd";
    // A version of two numbers leaves the patch at 0.
    EXPECT_EQ(std::vector<int>({frame->getVersionMajor(), frame->getVersionMinor(), frame->getVersionPatch()}),
              std::vector<int>({3, 4, 0}));
    ASSERT_EQ(read({{"app-version", "3.4.1"}}), std::vector<std::string>{});
    EXPECT_EQ(frame->getVersionPatch(), 1);
    // Version numbers may carry a base prefix: 0x10 reads as 16 and $f as 15, while #2 gives 2.
    ASSERT_EQ(read({{"app-version", "0x10.$f.#2"}}), std::vector<std::string>{});
    EXPECT_EQ(std::vector<int>({frame->getVersionMajor(), frame->getVersionMinor(), frame->getVersionPatch()}),
              std::vector<int>({16, 15, 2}));

    const struct {
        const char* text;
        bool set;
        double seconds;
    } tails[] = {{"8.0", true, 8.0}, {"long", true, 0.4}, {"", false, 0.0}, {"2,5", true, 2.5}};
    // A word that is not a number still sets a tail, of 0.4 seconds, and a comma serves as decimal
    // point. The empty text removes the attribute, and coming after "long" it also shows that the
    // earlier tail is cleared.
    for (const auto& t : tails) {
        ASSERT_EQ(read({{"plugin-tail", t.text}}), std::vector<std::string>{});
        EXPECT_EQ(frame->isTailSet(), t.set) << t.text;
        EXPECT_DOUBLE_EQ(frame->getTailSeconds(), t.seconds) << t.text;
    }
}

TEST_F(FrameInit, WithoutApplicationInitFails)
{
    // Takes down what the fixture has started, so that init finds no application object.
    finalizeModuleStatics();
    std::vector<std::string> lines;
    {
        // The inner scope ends the frame before the pools are released; the lines are kept outside
        // it as plain strings.
        RecordingWrapper w;
        lines = takeLines(w.init());
    }
    // The failed init still made its errors from the pool after teardown; give that chunk back
    // before the module starts again, which sets the pools up afresh.
    poolReleaseAll();
    // Starts the module again, because the fixture's TearDown still follows and expects it
    // running.
    initModuleStatics(glentModuleDescription(nullptr));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "No application object created.");
}

// ---- editor size ----

TEST(FrameEditorSize, StoredSizesScaleAndRiseToTheMinimum)
{
    std::int32_t w = 0;
    std::int32_t h = 0;
    CAudioWrapper::scaledEditorSize(false, 0, 0, 1.5, 0, 0, w, h);
    EXPECT_EQ(std::pair(w, h), std::pair(600, 450)) << "no size stored: 400 x 300 scaled";
    // The minimum of 700 would raise the width if it were applied, but its height is 0, so the
    // size stays 600 x 450.
    CAudioWrapper::scaledEditorSize(false, 0, 0, 1.5, 700, 0, w, h);
    EXPECT_EQ(std::pair(w, h), std::pair(600, 450)) << "a minimum needs both sides";
    CAudioWrapper::scaledEditorSize(true, 300, 200, 1.5, 300, 100, w, h);
    EXPECT_EQ(std::pair(w, h), std::pair(450, 300));
    // Each side is raised by itself: 100 becomes 300 and 101 becomes 150, with no regard to the
    // proportions.
    CAudioWrapper::scaledEditorSize(true, 100, 101, 1.0, 300, 150, w, h);
    EXPECT_EQ(std::pair(w, h), std::pair(300, 150)) << "raised to the minimum";
    // 101 x 0.5 is 50.5 and gives 51, where rounding halves to even would give 50; 3 x 0.5 is 1.5
    // and gives 2 either way.
    CAudioWrapper::scaledEditorSize(true, 101, 3, 0.5, 0, 0, w, h);
    EXPECT_EQ(std::pair(w, h), std::pair(51, 2)) << "halves round away from zero";
}

TEST_F(FrameInit, TheUiScaleComesFromTheLocalStoreAndUnusableScalesReadAsOne)
{
    // The range is 0.25 to 4 with both ends included. A value outside is not moved to the nearer
    // end: 4.5 reads as 1, not as 4.
    const struct {
        const char* text;
        double scale;
    } cases[] = {{"1.5", 1.5}, {"0.25", 0.25}, {"4", 4.0}, {"0", 1.0},   {"-2", 1.0},
                 {"nan", 1.0}, {"inf", 1.0},   {"0.2", 1.0}, {"4.5", 1.0}, {"big", 1.0}};
    for (const auto& c : cases) {
        CAppData::saveString(CAppData::localStore(), "ui-scale", c.text, nullptr);
        EXPECT_DOUBLE_EQ(readUIScale(), c.scale) << c.text;
    }
}

TEST_F(FrameInit, TheEditorFollowsTheWindowSizeParameterAtTheUiScale)
{
    // The product keeps its editor's size; a product that lets hosts resize it sets these switches.
    CObject* project = CObject::getSharedRoot()->findObject("project");
    ASSERT_NE(project, nullptr);
    for (const auto& [name, value] :
         {std::pair("use-window-resizing", "true"), std::pair("min-window-width", "570"), std::pair("min-window-height", "315")}) {
        // Set before makeFrame, because the frame reads the project's switches while it
        // initialises.
        ASSERT_EQ(project->setAttribute(name, value, true), nullptr) << name;
    }
    CAppData::saveString(CAppData::localStore(), "ui-scale", "1.5", nullptr);
    RecordingWrapper* w = makeFrame();
    // 760 x 1.5 is 1140 and 420 x 1.5 is 630.
    EXPECT_EQ(std::pair(w->getEditorWidth(), w->getEditorHeight()), std::pair(1140, 630)) << "760 x 420 stored";
    std::int32_t minW = 0;
    std::int32_t minH = 0;
    ASSERT_TRUE(w->getMinEditorSize(minW, minH));
    // 315 x 1.5 is 472.5, which rounds up to 473.
    EXPECT_EQ(std::pair(minW, minH), std::pair(855, 473)) << "570 x 315 scaled, rounded";

    // The host speaks in scaled pixels while the parameter keeps unscaled ones: 1500 / 1.5 is 1000
    // and 900 / 1.5 is 600.
    w->setEditorSize(1500, 900);
    CAudioParamEntry* size = w->getCollector()->getParam("plugin.modMain.main-window-size");
    EXPECT_DOUBLE_EQ(size->getValues().getValues(0)[0], 1000.0);
    EXPECT_DOUBLE_EQ(size->getValues().getValues(0)[1], 600.0);
    EXPECT_EQ(std::pair(w->getEditorWidth(), w->getEditorHeight()), std::pair(1500, 900));
    EXPECT_EQ(w->resizeRequests, 1) << "the parameter's change asks the host to resize";
    w->setEditorSize(1500, 900);
    EXPECT_EQ(w->resizeRequests, 1) << "the same size asks nothing";
}

// ---- oversampling ----

TEST_F(FrameInit, OfflineOversamplingFollowsTheStoredLevelAndTheRate)
{
    RecordingWrapper* w = makeFrame();
    CAudioParamEntry* mode = w->getCollector()->getParam("plugin.modMain.host-oversampling-mode");
    // The cases fit a mode of level plus one, less one from 72000 Hz and one more from 144000 Hz,
    // held within 0 to 3. Level 1 at 96000 gives 1, level 5 at 44100 stops at 3, and level 2 drops
    // from 2 to 1 between 143999 and 144000. An unreadable level counts as 1, and forcing turns
    // the 2 into -2.
    const struct {
        const char* level;
        const char* force;
        double rate;
        std::int32_t mode;
    } cases[] = {{"1", "0", 44100, 2},  {"1", "0", 96000, 1}, {"1", "0", 192000, 0}, {"5", "0", 44100, 3},
                 {"1", "1", 44100, -2}, {"x", "0", 44100, 2}, {"-3", "0", 48000, 0}, {"2", "x", 72000, 2},
                 {"2", "0", 143999, 2}, {"2", "0", 144000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " " + c.force + " " + std::to_string(c.rate));
        CAppData::saveString(CAppData::groupStore(), "oversampling-level", c.level, nullptr);
        CAppData::saveString(CAppData::localStore(), "force-auto-oversampling", c.force, nullptr);
        w->setSampleRate(c.rate);
        w->updateOversampling(true);
        EXPECT_EQ(w->getOversamplingMode(), c.mode);
        // A forced mode is negative and is left out here; the parameter is compared only for modes
        // from 0 up.
        if (c.mode >= 0) {
            EXPECT_DOUBLE_EQ(mode->getValues().getValues(0)[0], c.mode) << "the parameter follows";
        }
    }
    w->updateOversampling(false);
    EXPECT_EQ(w->getOversamplingMode(), 0) << "real time: auto-oversampling-rtmode - 1";
    // Uses what the last case left behind, level 2, no forcing and 144000 Hz, so moving or adding
    // cases changes the mode expected below. Going offline must update the mode without a call to
    // updateOversampling.
    w->setOffline(true);
    EXPECT_DOUBLE_EQ(w->getCollector()->getParam("plugin.modMain.host-offline")->getValues().getValues(0)[0], 1.0);
    EXPECT_EQ(w->getOversamplingMode(), 1) << "level 2 at 144 kHz";
}

// ---- the noise seed ----

// The frame's generator written out from its definition: three words, five warm-up steps.
std::uint64_t firstNoiseWord(std::uint64_t instance)
{
    std::uint64_t s0 = instance;
    std::uint64_t s1 = 0;
    std::uint64_t s2 = 0;
    std::uint64_t word = 0;
    // Six rounds: the first five only stir the state, the sixth yields the first word a frame
    // hands out.
    for (int i = 0; i < 6; ++i) {
        // The factor is odd, so the product modulo 2^64 loses nothing of s0. Unsigned overflow is
        // meant to wrap here. With instance 1 the first round gives e = 1, and swapping its halves
        // gives r = 2^32.
        const std::uint64_t e = s0 * (2 * s1 + 1);
        const std::uint64_t r = (e << 32) | (e >> 32);
        s2 = s2 + r + 0xAAAAAAAAAAAAAAAAULL;
        s1 = s1 + e + 0x5555555555555555ULL;
        // The order matters: the word uses s1 after its update and s0 uses the new s2, so moving
        // either line up gives another sequence.
        word = r ^ s1;
        s0 = e ^ s2;
    }
    return word;
}

TEST(FrameNoiseSeed, EachFrameGetsItsOwnSequenceAndARestartedCounterAKnownOne)
{
    // The counter is shared by all frames in the process, so it is set right before construction.
    // The frames are never initialised: the seed is taken when they are constructed, 1 for the
    // first and 2 for the second.
    CAudioWrapper::restartInstanceCounter(1);
    RecordingWrapper a;
    RecordingWrapper b;
    const std::uint64_t wordA = a.noiseGenerator().step();
    const std::uint64_t wordB = b.noiseGenerator().step();
    EXPECT_NE(wordA, wordB);
    EXPECT_EQ(wordA, firstNoiseWord(1));
    EXPECT_EQ(wordB, firstNoiseWord(2));
    CAudioWrapper::restartInstanceCounter(41);
    RecordingWrapper c;
    EXPECT_EQ(c.noiseGenerator().step(), firstNoiseWord(41));
}

TEST_F(FrameInit, TheProductGraphRendersAStereoImpulseWithoutLogging)
{
    RecordingWrapper* w = makeFrame();
    w->setSampleRate(48000.0);
    // Rate and channel counts are settled before startProcessing: two inputs, no sidechain, two
    // outputs.
    w->setChannelCounts(2, 0, 2);
    w->startProcessing();
    std::vector<float> left(4096, 0.0f);
    std::vector<float> right(4096, 0.0f);
    // Filled with 9, a value the render should not give, so the 1 expected in the first sample
    // must have been written by process.
    std::vector<float> outL(4096, 9.0f);
    std::vector<float> outR(4096, 9.0f);
    left[0] = 1.0f;
    const void* inputs[2] = {left.data(), right.data()};
    void* outputs[2] = {outL.data(), outR.data()};
    w->process(inputs, outputs, 4096);
    EXPECT_NEAR(outL[0], 1.0f, 1e-6f) << "the dry path at 0 dB";
    double tail = 0.0;
    // Starts at 1 to leave out the dry impulse in sample 0, which alone would exceed the
    // threshold. The squares of both channels are summed as doubles.
    for (std::size_t i = 1; i < outL.size(); ++i) {
        ASSERT_TRUE(std::isfinite(outL[i]) && std::isfinite(outR[i]));
        tail += double(outL[i]) * outL[i] + double(outR[i]) * outR[i];
    }
    EXPECT_GT(tail, 1e-3) << "the reverb's tail on both channels";
    w->stopProcessing();
    const std::string before = log->text();
    // Messages from the audio side wait in a queue, so the log is read first and the queue drained
    // after; equal texts mean that nothing was waiting.
    CAudioLogQueue::process().drain();
    EXPECT_EQ(log->text(), before) << "the audio thread posted nothing";
}

} // namespace
