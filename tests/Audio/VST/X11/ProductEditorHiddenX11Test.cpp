// The product's editor in a host's window chain under Xvfb, hidden as hosts hide a plug-in window
// instead of closing its editor: the editor sits in a panel (its parent) of the host's top-level
// window (its grandparent), and the host unmaps one of them while audio plays. The audio is
// processed on this thread a block at a time between turns of the host's loop, which sleeps in
// poll() between them as a host's loop does, so the loop's wake-ups are those the editor asks for.

#include "EditorX11Fixture.h"

#include "Audio/CAudioLogQueue.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Core/LogCapture.h"
#include "Other/CParamInterfaceClientConnectorUni.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CVizExchange.h"
#include "UI/Controls/CKnob.h"
#include "Vst3/hosting/ParameterChanges.h"
#include "support/StereoBlock.h"

#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <map>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace glent::test {
namespace {

constexpr int kHiddenEditorRoomSize = 1; // the room size's host id
constexpr int kHiddenEditorBlock = 512;  // samples a block, at 48 kHz

// How the host hides the editor, and what the editor is doing then.
struct HideCase {
    const char* name;
    bool topLevel;    // the host unmaps its top-level window (the grandparent), else the panel
    bool meterMoving; // the level moves when the host hides it; else the editor sleeps in silence
};

void PrintTo(const HideCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProductEditorHiddenX11Test : public EditorX11Fixture, public ::testing::WithParamInterface<HideCase> {
protected:
    void SetUp() override
    {
        EditorX11Fixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        panel = XCreateSimpleWindow(host, hostWindow, 0, 0, 760, 420, 0, 0, 0x102030);
        XMapWindow(host, panel);
        XSync(host, False);
        ASSERT_EQ(view->attached(parentOf(panel), kX11Type), Steinberg::kResultTrue);
        renderer = editor()->getRenderer();
        ASSERT_NE(renderer, nullptr);
        ASSERT_TRUE(runUntil([&] { return renderer->getPaintCount() >= 2; })) << "the editor shows";
        kep::CObject* ui = editor()->getUIRoot();
        exchange = dynamic_cast<kep::CVizExchange*>(ui->findObject(kep::CString("ui.viz-exchange")));
        connector = dynamic_cast<kep::CParamInterfaceClientConnectorUni*>(
            ui->findObject(kep::CString("ui.interface-client-connector")));
        ASSERT_NE(exchange, nullptr);
        ASSERT_NE(connector, nullptr);
        frames = tickCounter(renderer->getRenderTimer(), "test-frame-ticks");
        meterTicks = tickCounter(exchange->getTimer(), "test-meter-ticks");
        ASSERT_NE(frames, nullptr);
        ASSERT_NE(meterTicks, nullptr);
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, kHiddenEditorBlock,
                                           48000.0};
        ASSERT_EQ(instance->setupProcessing(setup), Steinberg::kResultOk);
        ASSERT_EQ(instance->setActive(true), Steinberg::kResultOk);
        ASSERT_EQ(instance->setProcessing(true), Steinberg::kResultOk);
    }

    void TearDown() override
    {
        if (instance) {
            instance->setProcessing(false);
            instance->setActive(false);
        }
        EditorX11Fixture::TearDown();
    }

    // Counts the ticks of an update timer (a listener of its own, below the renderer).
    FrameCounter* tickCounter(kep::CObject* timer, const char* name)
    {
        auto* counter = dynamic_cast<FrameCounter*>(build(renderer, Node{"test:frame-counter", name, {}, {}}));
        if (counter != nullptr && timer != nullptr) {
            counter->listenObject(timer->getFullName(), kep::CString("tick"), kep::CString("frame"));
        }
        return counter;
    }

    // Nothing of the editor ticks: its frames, their group's main-loop timer, the meter data and
    // the parameter poll all sleep.
    bool editorSleeps() const
    {
        kep::CUpdateTimer* timer = renderer->getRenderTimer();
        const kep::CUpdateTimerGroup* group = renderer->getSharedData()->getTimerGroup(timer->getInterval());
        return timer->isAsleep() && group != nullptr && group->getSystemTimer() != nullptr &&
               group->getSystemTimer()->isAsleep() && exchange->isAsleep() && connector->isPollAsleep();
    }

    // Plays for ms, a block of a 1 kHz tone each turn of the host's loop, at a level that changes
    // every block as music does (silent: none); stops early once until() holds. Returns how often
    // the host's loop woke meanwhile.
    // With automation, each block also brings the room size a new value, as a host playing an
    // automation lane does: its GUI thread writes it to the controller and the block carries it
    // as a point.
    // Plays for ms, or until until() answers true, and on beyond ms until at least minBlocks blocks
    // were played (a slow machine, a sanitizer build), for at most a minute. The host loop's
    // wake-ups meanwhile.
    std::size_t play(int ms, bool silent = false, const std::function<bool()>& until = nullptr, bool automation = false,
                     int minBlocks = 0)
    {
        std::size_t wakeUps = 0;
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::milliseconds(ms);
        const auto limit = start + std::chrono::minutes(1);
        const int firstBlock = blocks;
        StereoBlock<float> block(kHiddenEditorBlock);
        for (auto now = start; (now < end || (blocks - firstBlock < minBlocks && now < limit)) && !(until && until());
             now = std::chrono::steady_clock::now()) {
            const float level = silent ? 0.0f : 0.1f + 0.15f * static_cast<float>(blocks % 5);
            for (int i = 0; i < kHiddenEditorBlock; ++i, ++sample) {
                const double phase = 2.0 * std::numbers::pi * 1000.0 * static_cast<double>(sample) / 48000.0;
                block.in[0][std::size_t(i)] = block.in[1][std::size_t(i)] = level * static_cast<float>(std::sin(phase));
            }
            Steinberg::Vst::ParameterChanges changes(1, 1);
            block.data.inputParameterChanges = nullptr;
            if (automation) {
                automated = 0.2 + 0.6 * static_cast<double>(blocks % 50) / 50.0;
                EXPECT_EQ(instance->setParamNormalized(kHiddenEditorRoomSize, automated), Steinberg::kResultOk);
                Steinberg::int32 index = 0;
                changes.addParameterData(kHiddenEditorRoomSize, index)->addPoint(0, automated, index);
                block.data.inputParameterChanges = &changes;
            }
            ++blocks;
            EXPECT_EQ(instance->process(block.data), Steinberg::kResultOk);
            wakeUps += editorLoop->runBlocking(10);
        }
        return wakeUps;
    }

    // The main window's pixels as the screen shows them, row by row.
    std::vector<unsigned long> screenPixels()
    {
        XSync(host, False);
        XWindowAttributes attributes{};
        XGetWindowAttributes(host, windowOf(), &attributes);
        screenWidth = attributes.width;
        std::vector<unsigned long> pixels;
        if (XImage* image = XGetImage(host, windowOf(), 0, 0, static_cast<unsigned>(attributes.width),
                                      static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
            for (int y = 0; y < attributes.height; ++y) {
                for (int x = 0; x < attributes.width; ++x) {
                    pixels.push_back(XGetPixel(image, x, y));
                }
            }
            XDestroyImage(image);
        }
        return pixels;
    }
    // How many pixels of two pictures of the main window differ outside r (the whole picture when
    // their sizes differ).
    int differingOutside(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b, const kep::CRectD& r) const
    {
        if (a.size() != b.size() || screenWidth <= 0) {
            return static_cast<int>(std::max(a.size(), b.size()));
        }
        int count = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const double x = static_cast<double>(i % std::size_t(screenWidth));
            const double y = static_cast<double>(i / std::size_t(screenWidth));
            const bool inside = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
            count += !inside && a[i] != b[i];
        }
        return count;
    }

    Window panel = 0;
    kep::CWindowRenderer* renderer = nullptr;
    kep::CVizExchange* exchange = nullptr;
    kep::CParamInterfaceClientConnectorUni* connector = nullptr;
    FrameCounter* frames = nullptr;
    FrameCounter* meterTicks = nullptr;
    std::int64_t sample = 0;
    int blocks = 0;
    double automated = 0.0; // the room size the automation wrote last
    int screenWidth = 0;
};

// Hidden, the editor draws nothing and asks for no meter data, whatever the level and the host
// do meanwhile: nothing wakes the host's loop. Shown again, its first paint is the whole picture of
// now, the host's change made while hidden included.
TEST_P(ProductEditorHiddenX11Test, AHiddenEditorStopsItsFramesAndMeterRequestsAndShowsThePictureOfNowWhenShownAgain)
{
    const HideCase& c = GetParam();
    const Window hidden = c.topLevel ? hostWindow : panel;
    play(5000, true, [&] { return editorSleeps(); });
    ASSERT_TRUE(editorSleeps()) << "the editor falls asleep in silence";
    if (c.meterMoving) {
        // The measure: a moving meter wakes the editor for frames and meter data (counted as they
        // come, however slowly a loaded machine turns the loop).
        const int framesBefore = frames->frames;
        const int meterBefore = meterTicks->frames;
        play(10000, false, [&] { return frames->frames >= framesBefore + 5 && meterTicks->frames >= meterBefore + 5; });
        EXPECT_GE(frames->frames, framesBefore + 5) << "the moving meter draws";
        EXPECT_GE(meterTicks->frames, meterBefore + 5) << "the moving meter asks for its data";
        EXPECT_FALSE(editorSleeps());
    }
    auto* mainView = dynamic_cast<kep::CView*>(editor()->getUIRoot()->findObject(kep::CString("ui.main-window")));
    ASSERT_NE(mainView, nullptr);
    kep::CView* meter = findViewEndingIn(mainView, "output.meter");
    auto* knob = dynamic_cast<kep::CKnob*>(findViewEndingIn(mainView, "room-size.knob-base"));
    ASSERT_NE(meter, nullptr);
    ASSERT_NE(knob, nullptr);
    const kep::CRectD meterRect = meter->getArea()->totalRect();
    const std::vector<unsigned long> before = screenPixels();

    XUnmapWindow(host, hidden);
    XSync(host, False);
    ASSERT_TRUE(runUntil([&] { return !renderer->isViewable(); })) << "the editor learns that it is hidden";
    play(2000, false, [&] { return editorSleeps(); });
    ASSERT_TRUE(editorSleeps()) << "the hidden editor falls asleep while the level moves";
    const int framesHidden = frames->frames;
    const int meterTicksHidden = meterTicks->frames;
    const std::int32_t paintsHidden = renderer->getPaintCount();

    const std::size_t wakeUps = play(1000);
    // A wake-up the sleeping meter asked for before the host hid the editor, spent once on the
    // parameter poll's look at its queue, and a drain of the log that was under way.
    EXPECT_LE(wakeUps, 3u) << "nothing wakes the host's loop";
    // The host changes a parameter meanwhile: the hidden editor takes it when it is shown.
    const double knobBefore = knob->getValue();
    ASSERT_EQ(instance->setParamNormalized(kHiddenEditorRoomSize, 0.8), Steinberg::kResultOk);
    play(300);
    EXPECT_EQ(knob->getValue(), knobBefore) << "the hidden editor polls nothing";
    EXPECT_EQ(frames->frames, framesHidden) << "no frame while hidden";
    EXPECT_EQ(meterTicks->frames, meterTicksHidden) << "no meter data asked for while hidden";
    EXPECT_EQ(renderer->getPaintCount(), paintsHidden) << "nothing painted while hidden";

    // The host shows it again while it sleeps, the audio stopped.
    ASSERT_TRUE(runUntil([&] { return editorSleeps(); })) << "asleep before the host shows it";
    XMapWindow(host, hidden);
    XSync(host, False);
    ASSERT_TRUE(runUntil([&] { return renderer->getPaintCount() > paintsHidden; })) << "the editor paints when shown";
    const std::vector<unsigned long> shown = screenPixels();
    EXPECT_NE(knob->getValue(), knobBefore) << "the knob shows the host's change";
    const std::int32_t paintsShown = renderer->getPaintCount();
    mainView->invalidate();
    ASSERT_TRUE(runUntil([&] { return renderer->getPaintCount() > paintsShown; }));
    const std::vector<unsigned long> redrawn = screenPixels();
    // The meter catches up with the level in the frames after that: left out.
    EXPECT_EQ(differingOutside(shown, redrawn, meterRect), 0) << "the first paint shows the whole picture of now";
    EXPECT_GT(differingOutside(before, shown, meterRect), 0) << "the host's change shows";
}

// What the host's loop called: the timers' calls and each descriptor's, as text.
std::string loopCalls(const Steinberg::Vst::HostRunLoop& loop, std::size_t timersBefore,
                      const std::map<int, std::size_t>& descriptorsBefore)
{
    std::string text = "timers " + std::to_string(loop.timerCalls() - timersBefore);
    for (const auto& [fd, calls] : loop.descriptorCalls()) {
        const auto before = descriptorsBefore.find(fd);
        text += ", descriptor " + std::to_string(fd) + ": " +
                std::to_string(calls - (before == descriptorsBefore.end() ? 0 : before->second));
    }
    return text;
}

// A host plays automation while it hides the editor (a lane in Play, the plug-in window hidden): a
// write of the room size every 10 ms for 5 s, from its GUI thread and in the process calls. The
// hidden editor polls nothing and wakes for nothing meanwhile: the host's loop wakes only for the
// instance's batches of the audio thread's writes (at most one each kAudioWriteWakeMs, whose
// derived values the main thread makes), never at the rate of the writes; the editor's parameter
// poll never ticks and the audio log's drain sleeps while nothing is logged; a record the audio code
// posts wakes the drain, which writes it to the log at once. Shown again, the editor's first paint
// shows the value of now.
TEST_P(ProductEditorHiddenX11Test, AHiddenEditorWakesForNothingWhileTheHostPlaysAutomation)
{
    const HideCase& c = GetParam();
    const Window hidden = c.topLevel ? hostWindow : panel;
    auto* mainView = dynamic_cast<kep::CView*>(editor()->getUIRoot()->findObject(kep::CString("ui.main-window")));
    ASSERT_NE(mainView, nullptr);
    auto* knob = dynamic_cast<kep::CKnob*>(findViewEndingIn(mainView, "room-size.knob-base"));
    ASSERT_NE(knob, nullptr);
    FrameCounter* polls = tickCounter(connector->getPollTimer(), "test-poll-ticks");
    ASSERT_NE(polls, nullptr);
    play(5000, true, [&] { return editorSleeps(); });
    ASSERT_TRUE(editorSleeps()) << "the editor falls asleep in silence";

    XUnmapWindow(host, hidden);
    XSync(host, False);
    ASSERT_TRUE(runUntil([&] { return !renderer->isViewable(); })) << "the editor learns that it is hidden";
    // Settled: what was under way when the host hid it (a frame, a poll) has run.
    play(300, true);
    const int pollsHidden = polls->frames;
    const int framesHidden = frames->frames;
    const std::int32_t paintsHidden = renderer->getPaintCount();
    const std::size_t timersBefore = editorLoop->timerCalls();
    const std::map<int, std::size_t> descriptorsBefore = editorLoop->descriptorCalls();
    const std::uint64_t drainsBefore = kep::CAudioLogQueue::drainTimerRuns();

    // Writes many times as often as they may wake the host's loop, however slow the machine: 5 s,
    // and on until 300 blocks were played.
    const int blocksBefore = blocks;
    const auto playStart = std::chrono::steady_clock::now();
    const std::size_t wakeUps = play(5000, true, nullptr, true, 300);
    const auto playedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - playStart).count();
    EXPECT_GE(blocks - blocksBefore, 300) << "the host wrote the parameter all along";
    // The batches of writes (a write each block), one for the host's first write, which found the
    // poll awake, and one for a drain that was under way when the host hid the editor.
    const auto writeBatches = static_cast<std::size_t>(playedMs / kep::CAudioWrapperVST3::kAudioWriteWakeMs + 1);
    EXPECT_LE(wakeUps, writeBatches + 2u) << "only the write batches wake the host's loop: "
                                           << loopCalls(*editorLoop.get(), timersBefore, descriptorsBefore)
                                           << ", log drains " << kep::CAudioLogQueue::drainTimerRuns() - drainsBefore;
    EXPECT_LE(kep::CAudioLogQueue::drainTimerRuns(), drainsBefore + 1)
        << "the log drain sleeps while nothing is logged";
    EXPECT_LE(polls->frames, pollsHidden + 1) << "the parameter poll sleeps while hidden";
    EXPECT_EQ(frames->frames, framesHidden) << "no frame while hidden";
    EXPECT_EQ(renderer->getPaintCount(), paintsHidden) << "nothing painted while hidden";

    // The audio code logs: the post wakes the drain, which writes the record (nothing else would
    // wake it), while the host plays on.
    {
        LogCapture log;
        ASSERT_TRUE(kep::CAudioLogQueue::process().post("Hidden editor test: a record of the audio thread", {3}));
        const auto logged = [&] { return log.text().find("a record of the audio thread 3\n") != std::string::npos; };
        play(5000, true, logged, true);
        EXPECT_TRUE(logged()) << "the record reaches the log";
        EXPECT_TRUE(runUntil([] { return kep::CAudioLogQueue::isDrainTimerAsleep(); })) << "the drain sleeps again";
    }

    // The host shows it again: the knob shows the value the automation wrote last, in the first paint.
    XMapWindow(host, hidden);
    XSync(host, False);
    ASSERT_TRUE(runUntil([&] { return renderer->getPaintCount() > paintsHidden; })) << "the editor paints when shown";
    EXPECT_NEAR(knob->getValue(), automated, 1e-6) << "the first paint shows the value of now";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ProductEditorHiddenX11Test,
    ::testing::Values(HideCase{"PanelUnmappedWhileTheMeterMoves", false, true},
                      HideCase{"TopLevelUnmappedWhileTheEditorSleeps", true, false}),
    [](const ::testing::TestParamInfo<HideCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace glent::test
