// The VST3 component and controller in-process, over the product's data with switches changed
// where a case needs them: initialisation, the bus arrangement table, queue thinning, the
// side-chain rules, a missing input bus, the tail, the track name, and the notices towards the host.

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/AudioWrapperTestSupport.h"
#include "Audio/VST/CHostNotifier.h"
#include "Vst3/SpeakerArrangement.h"
#include "Vst3/hosting/HostApplication.h"
#include "Vst3/hosting/HostAttributeList.h"
#include "Vst3/hosting/HostComponentHandler.h"
#include "Vst3/hosting/MemoryStream.h"
#include "Vst3/hosting/ParameterChanges.h"
#include "host/HostFixture.h"
#include "support/AudioThreadWatch.h"

#include "Vst3/StringConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace glent::test {
namespace {

using namespace kep;
using namespace Steinberg;
using namespace Steinberg::Vst;
using Kind = HostComponentHandler::Kind;

// Records the parameter events the process call hands to the frame.
class RecordingVST3 : public CAudioWrapperVST3 {
public:
    void applyTimedParamEvent(const CAudioTimedEvent& event) override
    {
        events.push_back(event);
        if (beforeApply) {
            beforeApply(event);
        }
        CAudioWrapperVST3::applyTimedParamEvent(event);
    }
    std::vector<CAudioTimedEvent> events;
    // Runs on the audio thread as a point is about to be applied.
    std::function<void(const CAudioTimedEvent&)> beforeApply;
    CHostNotifier* notices() const noexcept { return notifier(); }
};

class VST3Instance : public ProductFrameFixture {
protected:
    void TearDown() override
    {
        TearDownInstance();
        ProductFrameFixture::TearDown();
    }

    void TearDownInstance()
    {
        if (instance) {
            instance->setComponentHandler(nullptr);
            instance->terminate();
            instance.reset();
        }
    }

    // A switch of the shared "project" object, before the instance is made.
    void project(const char* name, const char* value)
    {
        CObject* p = CObject::getSharedRoot()->findObject("project");
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->setAttribute(name, value, true), nullptr);
    }

    // A new instance, initialised with a host context that has a run loop, and a handler; with
    // hostName, a host of that name (after the instance made before goes).
    tresult make(const char* hostName = nullptr)
    {
        if (hostName != nullptr) {
            TearDownInstance();
            host = IPtr<HostApplication>::adopt(new HostApplication(hostName));
        }
        instance = IPtr<RecordingVST3>::adopt(new RecordingVST3);
        const tresult result = instance->initialize(static_cast<IHostApplication*>(host.get()));
        instance->setComponentHandler(handler.get());
        return result;
    }

    // The value an entry holds on the main thread.
    static double entryValue(CAudioParamEntry* entry, std::int32_t element)
    {
        CAudioParamLock lock(entry, nullptr);
        return entry->getValues().getValues(0)[element];
    }

    // One block rendered offline with an automation point of parameter id at its start.
    void processOfflinePoint(ParamID id, double point)
    {
        auto changes = IPtr<ParameterChanges>::adopt(new ParameterChanges(1, 1));
        int32 index = 0;
        changes->addParameterData(id, index)->addPoint(0, point, index);
        StereoBlock<float> block(512);
        block.data.inputParameterChanges = changes.get();
        block.data.processMode = kOffline;
        ASSERT_EQ(instance->process(block.data), kResultOk);
    }

    bool start(int32 precision = kSample32)
    {
        ProcessSetup setup{kRealtime, precision, 512, 48000.0};
        return instance->setupProcessing(setup) == kResultOk && instance->setActive(true) == kResultOk &&
               instance->setProcessing(true) == kResultOk;
    }

    IPtr<HostApplication> host = IPtr<HostApplication>::adopt(new HostApplication("test host"));
    IPtr<HostComponentHandler> handler = IPtr<HostComponentHandler>::adopt(new HostComponentHandler);
    IPtr<RecordingVST3> instance;
};

TEST_F(VST3Instance, FailedFrameInitialisationAnswersFalseAndIsShown)
{
    project("app-name", "");
    EXPECT_EQ(make(), kResultFalse);
    EXPECT_FALSE(instance->isInitialized());
    EXPECT_EQ(instance->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(instance->getParameterCount(), 0);
    EXPECT_NE(log->text().find("Plug-in name is empty."), std::string::npos) << log->text();
    EXPECT_NE(log->text().find("Application Message"), std::string::npos) << log->text();
    // Nothing processes and nothing crashes afterwards.
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    EXPECT_EQ(instance->setupProcessing(setup), kResultFalse);
    ProcessData data;
    EXPECT_EQ(instance->process(data), kResultOk);
}

TEST_F(VST3Instance, InitializeAddsBusesParametersAndTheRootUnitAgainAfterTerminate)
{
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            ASSERT_EQ(instance->terminate(), kResultOk);
            EXPECT_EQ(instance->getParameterCount(), 0);
            ASSERT_EQ(instance->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
        } else {
            ASSERT_EQ(make(), kResultOk);
        }
        EXPECT_EQ(instance->getBusCount(kAudio, kInput), 1);
        EXPECT_EQ(instance->getBusCount(kAudio, kOutput), 1);
        EXPECT_EQ(instance->getBusCount(kEvent, kInput), 1);
        BusInfo info{};
        ASSERT_EQ(instance->getBusInfo(kEvent, kInput, 0, info), kResultTrue);
        EXPECT_EQ(std::u16string(info.name), u"MIDI In");
        EXPECT_EQ(info.channelCount, 1);
        ASSERT_EQ(instance->getParameterCount(), 17);
        ParameterInfo p{};
        ASSERT_EQ(instance->getParameterInfo(16, p), kResultTrue);
        EXPECT_EQ(p.id, 999u);
        EXPECT_EQ(p.flags, ParameterInfo::kIsList | ParameterInfo::kIsProgramChange);
        UnitInfo unit{};
        ASSERT_EQ(instance->getUnitInfo(0, unit), kResultOk);
        EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
        EXPECT_EQ(unit.programListId, 999);
        EXPECT_EQ(std::u16string(unit.name), u"Root");
        EXPECT_EQ(instance->getUnitInfo(1, unit), kResultFalse);
        ProgramListInfo list{};
        ASSERT_EQ(instance->getProgramListInfo(0, list), kResultOk);
        EXPECT_EQ(list.id, 999);
        EXPECT_EQ(list.programCount, 20);
        EXPECT_EQ(std::u16string(list.name), u"Programs");
        String128 name{};
        EXPECT_EQ(instance->getProgramName(999, 1, name), kResultOk);
        EXPECT_NE(std::u16string(name), u"");
        EXPECT_EQ(instance->getProgramName(999, 20, name), kResultFalse);
        EXPECT_EQ(instance->getProgramName(1, 0, name), kResultFalse);
        EXPECT_EQ(instance->selectUnit(0), kResultOk);
        EXPECT_EQ(instance->selectUnit(1), kResultFalse);
        EXPECT_EQ(instance->getSelectedUnit(), 0);
    }
    EXPECT_TRUE(instance->hasNoticeLoop());
}

// A component handler that, told of a change inside the host's call that made it, terminates the
// instance right there, on the same thread (once).
class VST3TerminatingHandler : public HostComponentHandler {
public:
    tresult restartComponent(int32 flags) override
    {
        if (instance != nullptr && terminated == kNotInitialized) {
            terminated = instance->terminate();
        }
        return HostComponentHandler::restartComponent(flags);
    }
    CAudioWrapperVST3* instance = nullptr;
    tresult terminated = kNotInitialized;
};

// terminate waits for the host's calls on other threads that read the host parameters; one it is
// called from inside on the same thread is not waited for (it would wait for itself until the
// limit, then answer kResultFalse with nothing released).
TEST_F(VST3Instance, ATerminateFromInsideAnotherCallOnTheSameThreadDoesNotWaitForThatCall)
{
    ASSERT_EQ(make(), kResultOk);
    auto terminating = IPtr<VST3TerminatingHandler>::adopt(new VST3TerminatingHandler);
    terminating->instance = instance.get();
    instance->setComponentHandler(terminating.get());
    EXPECT_EQ(instance->setParamNormalized(999, 3.0 / 19.0), kResultTrue);
    EXPECT_EQ(terminating->terminated, kResultOk) << "terminate waited for the call it was made in and gave up";
    EXPECT_EQ(instance->getParameterCount(), 0);
    EXPECT_EQ(instance->getParamNormalized(1), 0.0) << "parameter calls are turned away after terminate";
    ASSERT_EQ(instance->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
    EXPECT_EQ(instance->getParameterCount(), 17) << "and let in again by the next initialize";
}

// One of the host's counted calls, made on plugin as a host makes it.
void makeHostCall(CAudioWrapperVST3& plugin, VST3HostCall call, IHostApplication* host, IComponentHandler* handler)
{
    String128 text{};
    TChar fifty[] = {u'5', u'0', 0};
    ParamValue value = 0.;
    BusInfo bus{};
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    auto stream = IPtr<MemoryStream>::adopt(new MemoryStream);
    ParameterInfo info{};
    ProgramListInfo list{};
    auto attributes = IPtr<HostAttributeList>::adopt(new HostAttributeList);
    switch (call) {
    case VST3HostCall::Initialize: plugin.initialize(host); break;
    case VST3HostCall::Terminate: plugin.terminate(); break;
    case VST3HostCall::SetComponentHandler: plugin.setComponentHandler(handler); break;
    case VST3HostCall::SetActive: plugin.setActive(true); break;
    case VST3HostCall::SetProcessing: plugin.setProcessing(true); break;
    case VST3HostCall::SetupProcessing: plugin.setupProcessing(setup); break;
    case VST3HostCall::SetBusArrangements: plugin.setBusArrangements(&stereo, 1, &stereo, 1); break;
    case VST3HostCall::SetState: plugin.setState(stream.get()); break;
    case VST3HostCall::GetState: plugin.getState(stream.get()); break;
    case VST3HostCall::SetParamNormalized: plugin.setParamNormalized(1, 0.25); break;
    case VST3HostCall::GetParamNormalized: plugin.getParamNormalized(1); break;
    case VST3HostCall::GetParameterCount: plugin.getParameterCount(); break;
    case VST3HostCall::GetParameterInfo: plugin.getParameterInfo(1, info); break;
    case VST3HostCall::GetParamStringByValue: plugin.getParamStringByValue(1, 0.5, text); break;
    case VST3HostCall::GetParamValueByString: plugin.getParamValueByString(1, fifty, value); break;
    case VST3HostCall::NormalizedParamToPlain: plugin.normalizedParamToPlain(999, 0.5); break;
    case VST3HostCall::PlainParamToNormalized: plugin.plainParamToNormalized(999, 3.0); break;
    case VST3HostCall::GetBusCount: plugin.getBusCount(kAudio, kInput); break;
    case VST3HostCall::GetBusInfo: plugin.getBusInfo(kAudio, kInput, 0, bus); break;
    case VST3HostCall::ActivateBus: plugin.activateBus(kAudio, kInput, 0, true); break;
    case VST3HostCall::GetBusArrangement: plugin.getBusArrangement(kInput, 0, stereo); break;
    case VST3HostCall::CreateView:
        if (IPlugView* view = plugin.createView("editor")) {
            view->release();
        }
        break;
    case VST3HostCall::GetProgramListInfo: plugin.getProgramListInfo(0, list); break;
    case VST3HostCall::GetProgramName: plugin.getProgramName(999, 1, text); break;
    case VST3HostCall::SetChannelContextInfos: plugin.setChannelContextInfos(attributes.get()); break;
    case VST3HostCall::Count: break;
    }
}

// terminate closes exactly the host's calls the list says read what initialize made: each of them,
// made after terminate, is turned away, and each of the others is taken. On their own way
// terminate and initialize turn none of the calls away (one they made through the host's entry
// would then do only some of their work).
TEST_F(VST3Instance, TerminateClosesTheHostCallsTheListSaysAndNoneOnItsOwnWay)
{
    ASSERT_EQ(make(), kResultOk);
    std::vector<VST3HostCall> turnedAway;
    instance->setTurnedAwayHookForTests([&](VST3HostCall call) { turnedAway.push_back(call); });
    const auto names = [&] {
        std::string text;
        for (VST3HostCall call : turnedAway) {
            text += std::string(" ") + kVST3HostCalls[static_cast<std::size_t>(call)].name;
        }
        return text;
    };
    for (const VST3HostCallRule& rule : kVST3HostCalls) {
        SCOPED_TRACE(rule.name);
        ASSERT_EQ(instance->terminate(), kResultOk);
        EXPECT_TRUE(turnedAway.empty()) << "terminate turned away" << names();
        turnedAway.clear();
        makeHostCall(*instance.get(), rule.call, static_cast<IHostApplication*>(host.get()), handler.get());
        if (rule.needs == CProcessCallGate::CHostCall::Needs::Initialized) {
            EXPECT_EQ(turnedAway, std::vector<VST3HostCall>{rule.call}) << "turned away:" << names();
        } else {
            EXPECT_TRUE(turnedAway.empty()) << "turned away:" << names();
        }
        turnedAway.clear();
        instance->initialize(static_cast<IHostApplication*>(host.get()));
        EXPECT_TRUE(turnedAway.empty()) << "initialize turned away" << names();
        turnedAway.clear();
        ASSERT_EQ(instance->getParameterCount(), 17);
        instance->setComponentHandler(handler.get());
    }
    instance->setTurnedAwayHookForTests(nullptr);
}

// The restarts a handler was told of.
long restartsOf(const HostComponentHandler& told)
{
    const auto calls = told.calls();
    return static_cast<long>(
        std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.kind == Kind::Restart; }));
}

// terminate lets go of the host's component handler: the host's own reference is the only one
// left. What the host says about its handler before it initialises again is taken (clearing it,
// then a new one), and the restarts after that initialize go to the new handler only.
TEST_F(VST3Instance, TerminateLetsGoOfTheComponentHandlerAndTakesTheHostsNextOne)
{
    ASSERT_EQ(make(), kResultOk);
    EXPECT_EQ(instance->setParamNormalized(999, 3.0 / 19.0), kResultTrue);
    EXPECT_EQ(restartsOf(*handler.get()), 1) << "the handler is told while the instance is initialised";
    ASSERT_EQ(instance->terminate(), kResultOk);
    EXPECT_EQ(handler->getRefCount(), 1u) << "the instance kept a reference to the host's handler";

    EXPECT_EQ(instance->setComponentHandler(nullptr), kResultTrue);
    auto next = IPtr<HostComponentHandler>::adopt(new HostComponentHandler);
    EXPECT_EQ(instance->setComponentHandler(next.get()), kResultTrue);
    ASSERT_EQ(instance->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
    handler->clear();
    EXPECT_EQ(instance->setParamNormalized(999, 5.0 / 19.0), kResultTrue);
    EXPECT_EQ(restartsOf(*next.get()), 1);
    EXPECT_TRUE(handler->calls().empty()) << "the handler the host replaced was told "
                                          << kindName(handler->calls().front().kind);
}

// A component handler as hosts often write it: an object in the host's record of the plug-in,
// whose addRef and release count nothing (they answer 1), freed with that record.
class UncountedHandler final : public IComponentHandler {
public:
    virtual ~UncountedHandler() = default;
    tresult queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult beginEdit(ParamID) override { return kResultOk; }
    tresult performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult endEdit(ParamID) override { return kResultOk; }
    tresult restartComponent(int32) override
    {
        ++restarts;
        return kResultOk;
    }
    int restarts = 0;
};

// The host frees such a handler after terminate and before it releases the instance (removing a
// plug-in, closing a project): nothing of the instance calls it after terminate, its last release
// included.
TEST_F(VST3Instance, AHandlerTheHostFreesAfterTerminateIsNeverCalled)
{
    ASSERT_EQ(make(), kResultOk);
    auto* record = new UncountedHandler;
    ASSERT_EQ(instance->setComponentHandler(record), kResultTrue);
    EXPECT_EQ(instance->setParamNormalized(999, 3.0 / 19.0), kResultTrue);
    EXPECT_EQ(record->restarts, 1) << "the handler is in use while the instance is initialised";
    ASSERT_EQ(instance->terminate(), kResultOk);
    delete record;
    instance.reset();
}

TEST_F(VST3Instance, BusArrangementsAreAcceptedOrReplacedByTheCounterProposal)
{
    project("is-symmetric-io", "false");
    project("use-sidechain", "true");
    ASSERT_EQ(make(), kResultOk);
    using namespace SpeakerArr;
    const struct {
        SpeakerArrangement in, out, side;
        int32 numIns;
        tresult expected;
        SpeakerArrangement inAfter, outAfter, sideAfter; // sideAfter 0: no "Sidechain" bus
    } cases[] = {
        {kStereo, kStereo, 0, 1, kResultTrue, kStereo, kStereo, 0},
        {kMono, kStereo, 0, 1, kResultTrue, kMono, kStereo, 0},
        {kStereo, kMono, 0, 1, kResultFalse, kMono, kStereo, 0},
        {k51, k51, 0, 1, kResultFalse, kStereo, kStereo, 0},
        {kEmpty, kStereo, 0, 1, kResultFalse, kStereo, kStereo, 0},
        {kStereo, kStereo, kStereo, 2, kResultTrue, kStereo, kStereo, kStereo},
        {kStereo, kStereo, kMono, 2, kResultTrue, kStereo, kStereo, kMono},
        {kStereo, kStereo, k51, 2, kResultFalse, kStereo, kStereo, kStereo},
    };
    for (const auto& c : cases) {
        SpeakerArrangement ins[2] = {c.in, c.side};
        SpeakerArrangement out = c.out;
        EXPECT_EQ(instance->setBusArrangements(ins, c.numIns, &out, 1), c.expected) << c.in << " " << c.out << " " << c.side;
        SpeakerArrangement arr = 0;
        ASSERT_EQ(instance->getBusArrangement(kInput, 0, arr), kResultTrue);
        EXPECT_EQ(arr, c.inAfter);
        ASSERT_EQ(instance->getBusArrangement(kOutput, 0, arr), kResultTrue);
        EXPECT_EQ(arr, c.outAfter);
        ASSERT_EQ(instance->getBusCount(kAudio, kInput), c.sideAfter ? 2 : 1);
        if (c.sideAfter) {
            BusInfo info{};
            ASSERT_EQ(instance->getBusInfo(kAudio, kInput, 1, info), kResultTrue);
            EXPECT_EQ(std::u16string(info.name), u"Sidechain");
            EXPECT_EQ(info.busType, kAux);
            EXPECT_EQ(info.flags & BusInfo::kDefaultActive, 0u);
            ASSERT_EQ(instance->getBusArrangement(kInput, 1, arr), kResultTrue);
            EXPECT_EQ(arr, c.sideAfter);
        }
    }
    // The channel names follow the arrangements.
    SpeakerArrangement ins[2] = {kStereo, kMono};
    SpeakerArrangement out = kStereo;
    instance->setBusArrangements(ins, 2, &out, 1);
    ASSERT_EQ(instance->inputChannelNames().count(), 2);
    EXPECT_EQ(lowBytes(*instance->inputChannelNames()[1]), "R");
    ASSERT_EQ(instance->sidechainChannelNames().count(), 1);
    EXPECT_EQ(lowBytes(*instance->sidechainChannelNames()[0]), "M");
    EXPECT_EQ(instance->setBusArrangements(nullptr, 0, &out, 1), kResultFalse);
}

TEST_F(VST3Instance, SymmetricProductAnswersWithEqualArrangements)
{
    ASSERT_EQ(make(), kResultOk);
    using namespace SpeakerArr;
    const SpeakerArrangement proposals[][2] = {{kMono, kStereo}, {kStereo, kMono}, {k51, k51}};
    for (const auto& p : proposals) {
        SpeakerArrangement in = p[0];
        SpeakerArrangement out = p[1];
        EXPECT_EQ(instance->setBusArrangements(&in, 1, &out, 1), kResultFalse);
        SpeakerArrangement a = 0;
        SpeakerArrangement b = 0;
        instance->getBusArrangement(kInput, 0, a);
        instance->getBusArrangement(kOutput, 0, b);
        EXPECT_EQ(a, kStereo);
        EXPECT_EQ(b, kStereo);
    }
    SpeakerArrangement mono = kMono;
    EXPECT_EQ(instance->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
}

TEST_F(VST3Instance, ParameterQueuesAreThinnedToThirtyTwoPointsAndOtherIdsSkipped)
{
    ASSERT_EQ(make(), kResultOk);
    ASSERT_TRUE(start());
    auto changes = IPtr<ParameterChanges>::adopt(new ParameterChanges(8, 128));
    int32 index = 0;
    IParamValueQueue* many = changes->addParameterData(1, index);
    for (int32 i = 0; i < 100; ++i) many->addPoint(i * 5, i / 100.0, index);
    IParamValueQueue* few = changes->addParameterData(2, index);
    for (int32 i = 0; i < 3; ++i) few->addPoint(i, 0.1 * i, index);
    changes->addParameterData(999, index)->addPoint(0, 0.5, index);
    changes->addParameterData(16, index)->addPoint(0, 0.5, index);
    StereoBlock<float> block(512);
    block.data.inputParameterChanges = changes.get();
    ASSERT_EQ(instance->process(block.data), kResultOk);

    std::vector<int32> offsets1;
    std::vector<int32> offsets2;
    for (const CAudioTimedEvent& e : instance->events) {
        ASSERT_TRUE(e.index == 1 || e.index == 2) << e.index;
        (e.index == 1 ? offsets1 : offsets2).push_back(e.offset);
    }
    std::vector<int32> expected;
    for (int32 j = 0; j < 31; ++j) expected.push_back(100 * j / 32 * 5);
    expected.push_back(99 * 5);
    EXPECT_EQ(offsets1, expected);
    EXPECT_EQ(std::vector<int32>(expected.begin(), expected.begin() + 10),
              (std::vector<int32>{0, 15, 30, 45, 60, 75, 90, 105, 125, 140}));
    EXPECT_EQ(offsets2, (std::vector<int32>{0, 1, 2}));
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(1), 0.99);
}

// A process call takes the host's points when it starts and applies them over its block: a load
// of the host's (a state, a program) on another thread in between replaced what the host queued
// before it, which must not come back when the call gets to it.
TEST_F(VST3Instance, APointTakenBeforeALoadOfTheHostsDoesNotUndoItWhenAppliedAfter)
{
    ASSERT_EQ(make(), kResultOk);
    ASSERT_TRUE(start());
    CAudioParamRegistry* registry = instance->getRegistry();
    registry->activateFactoryPreset(6);
    auto saved = IPtr<MemoryStream>::adopt(new MemoryStream);
    ASSERT_EQ(instance->getState(saved.get()), kResultOk);
    const struct {
        const char* what;
        std::function<void()> load;
    } cases[] = {
        {"a state",
         [&] {
             EXPECT_EQ(instance->setState(IPtr<MemoryStream>::adopt(new MemoryStream(saved->bytes())).get()),
                       kResultOk);
         }},
        {"a program", [&] { EXPECT_EQ(instance->setParamNormalized(999, 6.0 / 19.0), kResultTrue); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        registry->activateFactoryPreset(2);
        instance->deliverHostNotices();
        // Calls enough that nothing of an earlier load is a leftover any more.
        for (int call = 0; call < 3; ++call) {
            StereoBlock<float> quiet(64);
            ASSERT_EQ(instance->process(quiet.data), kResultOk);
        }
        // The host writes the room size, and queues the write for the processor too.
        constexpr double kWritten = 0.123;
        ASSERT_EQ(instance->setParamNormalized(1, kWritten), kResultTrue);
        auto changes = IPtr<ParameterChanges>::adopt(new ParameterChanges(4, 4));
        int32 index = 0;
        changes->addParameterData(1, index)->addPoint(100, kWritten, index);
        StereoBlock<float> block(512);
        block.data.inputParameterChanges = changes.get();
        double loaded = -1.;
        instance->beforeApply = [&](const CAudioTimedEvent& event) {
            if (event.index == 1 && loaded < 0.) {
                std::thread([&] {
                    c.load();
                    loaded = instance->getParamNormalized(1);
                }).join();
            }
        };
        ASSERT_EQ(instance->process(block.data), kResultOk);
        instance->beforeApply = nullptr;
        instance->deliverHostNotices();
        ASSERT_GE(loaded, 0.) << "the point was never applied";
        ASSERT_NE(loaded, kWritten);
        EXPECT_DOUBLE_EQ(instance->getParamNormalized(1), loaded);
        EXPECT_DOUBLE_EQ(instance->getExtParamList()->getParam(1)->getCachedNormalized(), loaded);
    }
}

TEST_F(VST3Instance, CallsWithoutSamplesOrBusesApplyTheirPointsAtOnce)
{
    ASSERT_EQ(make(), kResultOk);
    ASSERT_TRUE(start());
    auto changes = IPtr<ParameterChanges>::adopt(new ParameterChanges(4, 4));
    int32 index = 0;
    changes->addParameterData(1, index)->addPoint(0, 0.125, index);
    ProcessData noBuses;
    noBuses.numSamples = 64;
    noBuses.inputParameterChanges = changes.get();
    ASSERT_EQ(instance->process(noBuses), kResultOk);
    CAudioExtParam* room = instance->getExtParamList()->getParam(1);
    EXPECT_DOUBLE_EQ(room->getCachedNormalized(), 0.125);
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(1), 0.125);

    changes->clear();
    changes->addParameterData(1, index)->addPoint(3, 0.25, index);
    StereoBlock<double> empty(0);
    empty.data.inputParameterChanges = changes.get();
    ASSERT_EQ(instance->process(empty.data), kResultOk);
    EXPECT_DOUBLE_EQ(room->getCachedNormalized(), 0.25);
    EXPECT_TRUE(handler->calls().empty()) << "the host's own points are not echoed";
}

TEST_F(VST3Instance, AutomationSticksWhereACountOfTheAudioThreadsWritesWouldOverflow)
{
    ASSERT_EQ(make(), kResultOk);
    ASSERT_TRUE(start());
    CAudioExtParam* room = instance->getExtParamList()->getParam(1);
    CAudioParamEntry* entry = room->getEntry();
    const CAudioParamInfo& info = *entry->getInfo();
    // The numbering of the parameter's audio writes starts three before a signed and an unsigned
    // 32-bit count would overflow, each time with and without a write of the host's just before
    // (which replaces the audio writes made so far).
    const struct {
        std::uint64_t after;
        bool hostWrite;
    } cases[] = {{0x7FFFFFFDu, false}, {0x7FFFFFFDu, true}, {0xFFFFFFFDu, false}, {0xFFFFFFFDu, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.after << (c.hostWrite ? " after a host write" : ""));
        room->continueAudioWritesAfter(c.after);
        if (c.hostWrite) {
            ASSERT_EQ(instance->setParamNormalized(1, 0.95), kResultTrue);
        }
        for (int k = 0; k < 6; ++k) {
            const double value = 0.1 + 0.1 * k;
            auto changes = IPtr<ParameterChanges>::adopt(new ParameterChanges(1, 1));
            int32 index = 0;
            changes->addParameterData(1, index)->addPoint(0, value, index);
            StereoBlock<float> block(512);
            block.data.inputParameterChanges = changes.get();
            ASSERT_EQ(instance->process(block.data), kResultOk);
            // Any host call completes the audio thread's writes first; the next block takes what
            // the completion gives the process side.
            instance->getParamNormalized(1);
            block.data.inputParameterChanges = nullptr;
            ASSERT_EQ(instance->process(block.data), kResultOk);
            const double plain = info.converters[0]->fromNormalized(info, 0, value);
            EXPECT_DOUBLE_EQ(entry->getValues().getValues(room->getGroup())[room->getElement()], plain)
                << "write " << k;
            EXPECT_DOUBLE_EQ(entry->getProcessValues().getValues(room->getGroup())[room->getElement()], plain)
                << "write " << k;
        }
    }
}

TEST_F(VST3Instance, SilentSidechainCountsAsAbsent)
{
    project("use-sidechain", "true");
    ASSERT_EQ(make(), kResultOk);
    SpeakerArrangement ins[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement out = SpeakerArr::kStereo;
    ASSERT_EQ(instance->setBusArrangements(ins, 2, &out, 1), kResultTrue);
    ASSERT_TRUE(start());
    StereoBlock<float> block(64);
    StereoBlock<float> side(64);
    AudioBusBuffers buses[2] = {block.inBus, side.inBus};
    block.data.inputs = buses;
    block.data.numInputs = 2;
    const struct {
        uint64 silence;
        int32 sidechain;
    } cases[] = {{3, 0}, {1, 2}, {0, 2}, {3, 0}};
    for (const auto& c : cases) {
        buses[1].silenceFlags = c.silence;
        ASSERT_EQ(instance->process(block.data), kResultOk);
        EXPECT_EQ(instance->getSidechainChannelCount(), c.sidechain) << c.silence;
        EXPECT_EQ(instance->getInputChannelCount(), 2 + c.sidechain) << c.silence;
    }
}

TEST_F(VST3Instance, AMissingInputBusIsSilenceAndEveryOutputCarriesTheTail)
{
    ASSERT_EQ(make(), kResultOk);
    ASSERT_TRUE(start());
    StereoBlock<float> click(512);
    click.in[0][0] = click.in[1][0] = 1.0f;
    AudioBusBuffers noChannels;
    noChannels.numChannels = 0;
    AudioBusBuffers noBuffers;
    noBuffers.numChannels = 2;
    const struct {
        const char* how;
        int32 numInputs;
        AudioBusBuffers* inputs;
    } cases[] = {{"no input bus", 0, nullptr},
                 {"a count of 0 beside an array", 0, &click.inBus},
                 {"a count of 1 without an array", 1, nullptr},
                 {"an input bus of 0 channels", 1, &noChannels},
                 {"an input bus without buffers", 1, &noBuffers}};
    for (const auto& c : cases) {
        ASSERT_EQ(instance->process(click.data), kResultOk);
        StereoBlock<float> block(512);
        for (auto& channel : block.out) {
            std::fill(channel.begin(), channel.end(), 7.0f);
        }
        block.data.numInputs = c.numInputs;
        block.data.inputs = c.inputs;
        ASSERT_EQ(instance->process(block.data), kResultOk) << c.how;
        for (std::size_t ch = 0; ch < block.out.size(); ++ch) {
            const auto& out = block.out[ch];
            EXPECT_EQ(std::count(out.begin(), out.end(), 7.0f), 0) << c.how << ", channel " << ch;
            EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return std::isfinite(v); })) << c.how;
            EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](float v) { return std::fabs(v) > 1e-6f; }))
                << c.how << ": the tail on channel " << ch;
        }
    }
}

// The host's parameter changes of a process call that call back into the plug-in as the call asks
// for them, on the audio thread, inside the call.
class CallingParameterChanges : public ParameterChanges {
public:
    CallingParameterChanges() : ParameterChanges(1, 1) {}
    int32 getParameterCount() override
    {
        if (call) {
            std::function<void()> once = std::move(call);
            call = nullptr;
            once();
        }
        return ParameterChanges::getParameterCount();
    }
    std::function<void()> call;
};

TEST_F(VST3Instance, ACloserCalledFromInsideAProcessCallAnswersAtOnceAndChangesNothing)
{
    ASSERT_EQ(make(), kResultOk);
    auto saved = IPtr<MemoryStream>::adopt(new MemoryStream);
    ASSERT_EQ(instance->setParamNormalized(1, 0.9), kResultTrue);
    ASSERT_EQ(instance->getState(saved.get()), kResultOk);
    // What a closer would change: the host parameters, the rate, the input bus, a value.
    const auto snapshot = [this] {
        SpeakerArrangement input = 0;
        instance->getBusArrangement(kInput, 0, input);
        return std::vector<double>{static_cast<double>(instance->getParameterCount()), instance->getSampleRate(),
                                   static_cast<double>(input), instance->getParamNormalized(1)};
    };
    const struct {
        const char* name;
        std::function<tresult()> call;
    } closers[] = {
        {"setActive(false)", [&] { return instance->setActive(false); }},
        {"setProcessing(false)", [&] { return instance->setProcessing(false); }},
        {"terminate", [&] { return instance->terminate(); }},
        {"setupProcessing",
         [&] {
             ProcessSetup setup{kRealtime, kSample32, 512, 44100.0};
             return instance->setupProcessing(setup);
         }},
        {"setBusArrangements",
         [&] {
             SpeakerArrangement in = SpeakerArr::kMono;
             SpeakerArrangement out = SpeakerArr::kMono;
             return instance->setBusArrangements(&in, 1, &out, 1);
         }},
        {"setState", [&] { return instance->setState(IPtr<MemoryStream>::adopt(new MemoryStream(saved->bytes())).get()); }},
    };
    for (const auto& closer : closers) {
        SCOPED_TRACE(closer.name);
        ASSERT_EQ(make("test host"), kResultOk);
        ASSERT_TRUE(start());
        ASSERT_EQ(instance->setParamNormalized(1, 0.2), kResultTrue);
        const std::vector<double> before = snapshot();
        StereoBlock<float> block(512);
        for (auto& channel : block.in) {
            std::fill(channel.begin(), channel.end(), 0.5f);
        }
        CallingParameterChanges changes;
        block.data.inputParameterChanges = &changes;
        tresult result = kInternalError;
        std::chrono::steady_clock::duration took{};
        changes.call = [&] {
            const auto from = std::chrono::steady_clock::now();
            result = closer.call();
            took = std::chrono::steady_clock::now() - from;
        };
        ASSERT_EQ(instance->process(block.data), kResultOk);
        EXPECT_EQ(result, kResultFalse);
        EXPECT_LT(took, std::chrono::milliseconds(100)) << "the closer waited for the call it was made in";
        EXPECT_EQ(snapshot(), before);
        // The gate stays open: the next call gives sound.
        block.data.inputParameterChanges = nullptr;
        ASSERT_EQ(instance->process(block.data), kResultOk);
        EXPECT_TRUE(std::any_of(block.out[0].begin(), block.out[0].end(), [](float v) { return v != 0.f; }));
    }
}

// A block of 32-bit samples with any number of channels on the main buses; outputs start at -99.
struct VST3WideBlock {
    VST3WideBlock(int32 channels, int32 frames)
        : in(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), 0.5f)),
          out(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), -99.f))
    {
        for (std::size_t c = 0; c < in.size(); ++c) {
            inPtr.push_back(in[c].data());
            outPtr.push_back(out[c].data());
        }
        inBus.numChannels = outBus.numChannels = channels;
        inBus.channelBuffers32 = inPtr.data();
        outBus.channelBuffers32 = outPtr.data();
        data.symbolicSampleSize = kSample32;
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
    }
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out;
    std::vector<float*> inPtr;
    std::vector<float*> outPtr;
    AudioBusBuffers inBus;
    AudioBusBuffers outBus;
    ProcessData data;
};

TEST_F(VST3Instance, ChannelsBeyondTheArrangedBusWidthAreNotProcessedAndComeOutSilent)
{
    ASSERT_EQ(make(), kResultOk);
    const struct {
        SpeakerArrangement arrangement;
        int32 width;
        int32 passed;
    } cases[] = {{SpeakerArr::kStereo, 2, 8}, {SpeakerArr::kStereo, 2, 16}, {SpeakerArr::kStereo, 2, 64},
                 {SpeakerArr::kMono, 1, 2}, {SpeakerArr::kStereo, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " arranged, " << c.passed << " passed");
        SpeakerArrangement in = c.arrangement;
        SpeakerArrangement out = c.arrangement;
        ASSERT_EQ(instance->setBusArrangements(&in, 1, &out, 1), kResultTrue);
        ASSERT_TRUE(start());
        VST3WideBlock block(c.passed, 256);
        ASSERT_EQ(instance->process(block.data), kResultOk);
        EXPECT_EQ(instance->getInputChannelCount(), std::min(c.width, c.passed));
        EXPECT_EQ(instance->getOutputChannelCount(), std::min(c.width, c.passed));
        for (int32 ch = c.width; ch < c.passed; ++ch) {
            const auto& samples = block.out[static_cast<std::size_t>(ch)];
            EXPECT_EQ(std::count(samples.begin(), samples.end(), 0.f), 256) << "channel " << ch;
        }
        for (int32 ch = 0; ch < std::min(c.width, c.passed); ++ch) {
            const auto& samples = block.out[static_cast<std::size_t>(ch)];
            EXPECT_EQ(std::count(samples.begin(), samples.end(), -99.f), 0) << "channel " << ch;
        }
        ASSERT_EQ(instance->setProcessing(false), kResultOk);
        ASSERT_EQ(instance->setActive(false), kResultOk);
    }
}

// A block of one precision with sound on a stereo input, a stereo main output bus and a mono second
// output bus (outputs start at -99), and a point for host parameter 1.
template <typename Sample> struct VST3TwoOutputBusBlock {
    explicit VST3TwoOutputBusBlock(int32 frames)
        : in(2, std::vector<Sample>(static_cast<std::size_t>(frames), Sample(0.5))),
          out(3, std::vector<Sample>(static_cast<std::size_t>(frames), Sample(-99)))
    {
        for (std::size_t c = 0; c < 2; ++c) {
            inPtr[c] = in[c].data();
        }
        for (std::size_t c = 0; c < 3; ++c) {
            outPtr[c] = out[c].data();
        }
        inBus.numChannels = 2;
        outBuses[0].numChannels = 2;
        outBuses[1].numChannels = 1;
        if constexpr (sizeof(Sample) == 8) {
            inBus.channelBuffers64 = inPtr;
            outBuses[0].channelBuffers64 = outPtr;
            outBuses[1].channelBuffers64 = outPtr + 2;
            data.symbolicSampleSize = kSample64;
        } else {
            inBus.channelBuffers32 = inPtr;
            outBuses[0].channelBuffers32 = outPtr;
            outBuses[1].channelBuffers32 = outPtr + 2;
            data.symbolicSampleSize = kSample32;
        }
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 2;
        data.inputs = &inBus;
        data.outputs = outBuses;
        std::int32_t index = 0;
        changes.addParameterData(1, index)->addPoint(0, 0.25, index);
        data.inputParameterChanges = &changes;
    }
    // Every output channel back at -99, no silence flags.
    void restart()
    {
        for (auto& channel : out) {
            std::fill(channel.begin(), channel.end(), Sample(-99));
        }
        outBuses[0].silenceFlags = outBuses[1].silenceFlags = 0;
    }
    bool silent() const
    {
        return std::all_of(out.begin(), out.end(), [](const std::vector<Sample>& channel) {
            return std::all_of(channel.begin(), channel.end(), [](Sample s) { return s == Sample(0); });
        });
    }

    std::vector<std::vector<Sample>> in;
    std::vector<std::vector<Sample>> out;
    Sample* inPtr[2];
    Sample* outPtr[3];
    AudioBusBuffers inBus;
    AudioBusBuffers outBuses[2];
    ParameterChanges changes{1, 1};
    ProcessData data;
};

// Some hosts go on processing after they deactivated or terminated an instance: those calls give
// silence on every output channel passed, flagged so, and bring no point in, until the instance is
// activated again.
TEST_F(VST3Instance, CallsBeforeActivationWhileInactiveOrTerminatedGiveSilenceAndBringNothingIn)
{
    const auto run = [this]<typename Sample>(Sample) {
        SCOPED_TRACE(sizeof(Sample) == 8 ? "64-bit" : "32-bit");
        ASSERT_EQ(make(), kResultOk);
        ProcessSetup setup{kRealtime, sizeof(Sample) == 8 ? kSample64 : kSample32, 512, 48000.0};
        ASSERT_EQ(instance->setupProcessing(setup), kResultOk);
        VST3TwoOutputBusBlock<Sample> block(256);
        const auto call = [&] {
            block.restart();
            instance->events.clear();
            EXPECT_EQ(instance->process(block.data), kResultOk);
        };
        const auto expectSound = [&](const char* when) {
            const auto& left = block.out[0];
            EXPECT_EQ(std::count(left.begin(), left.end(), Sample(-99)), 0) << when;
            EXPECT_LT(std::count(left.begin(), left.end(), Sample(0)), 256) << when;
            EXPECT_EQ(instance->events.size(), 1u) << when;
        };
        const auto expectSilence = [&](const char* when) {
            EXPECT_TRUE(block.silent()) << when;
            EXPECT_EQ(block.outBuses[0].silenceFlags, 3u) << when;
            EXPECT_EQ(block.outBuses[1].silenceFlags, 1u) << when;
            EXPECT_TRUE(instance->events.empty()) << when;
        };
        call();
        expectSilence("set up, never active");
        ASSERT_EQ(instance->setActive(true), kResultOk);
        ASSERT_EQ(instance->setProcessing(true), kResultOk);
        call();
        expectSound("active");
        ASSERT_EQ(instance->setProcessing(false), kResultOk);
        ASSERT_EQ(instance->setActive(false), kResultOk);
        call();
        expectSilence("inactive");
        ASSERT_EQ(instance->setActive(true), kResultOk);
        ASSERT_EQ(instance->setProcessing(true), kResultOk);
        call();
        expectSound("active again");
        ASSERT_EQ(instance->setProcessing(false), kResultOk);
        ASSERT_EQ(instance->setActive(false), kResultOk);
        ASSERT_EQ(instance->terminate(), kResultOk);
        call();
        expectSilence("terminated");
        instance.reset();
    };
    run(0.f);
    run(0.0);
}

TEST_F(VST3Instance, TailIsTheProjectTailAtTheSampleRate)
{
    ASSERT_EQ(make(), kResultOk);
    ASSERT_TRUE(start());
    EXPECT_EQ(instance->getTailSamples(), 384000u); // 8 s at 48 kHz
    EXPECT_EQ(instance->canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_EQ(instance->canProcessSampleSize(7), kResultFalse);
    const ProcessSetup refused[] = {
        {kRealtime, kSample32, 512, 0.0},      {kRealtime, kSample32, 512, -48000.0},
        {kRealtime, kSample32, 512, std::nan("")}, {kRealtime, kSample32, 512, 768000.5},
        {kRealtime, kSample32, 512, 1e9},      {kRealtime, kSample32, 0, 44100.0},
        {kRealtime, kSample32, -1, 44100.0},   {kRealtime, 7, 512, 44100.0},
    };
    for (ProcessSetup setup : refused) {
        EXPECT_EQ(instance->setupProcessing(setup), kResultFalse) << setup.sampleRate << " " << setup.maxSamplesPerBlock;
        EXPECT_EQ(instance->getTailSamples(), 384000u) << "a refused set-up keeps the rate";
    }
    ProcessSetup highest{kRealtime, kSample32, 1, 768000.0};
    EXPECT_EQ(instance->setupProcessing(highest), kResultOk);
    EXPECT_EQ(instance->getTailSamples(), 6144000u);
}

// The large sample buffers' system heap for the scope, counting the bytes held. Its blocks come
// from the heap it replaced, so either frees the other's.
class VST3HeldBytes {
public:
    // Blocks an earlier scope counted and the usual heap freed are forgotten.
    VST3HeldBytes()
    {
        blocks().clear();
        previous_ = CAudioBufferPool::setHeap({&allocate, &release});
    }
    ~VST3HeldBytes() { CAudioBufferPool::setHeap(previous_); }
    VST3HeldBytes(const VST3HeldBytes&) = delete;
    VST3HeldBytes& operator=(const VST3HeldBytes&) = delete;
    static std::size_t held()
    {
        std::lock_guard<std::mutex> lock(mutex());
        std::size_t sum = 0;
        for (const auto& block : blocks()) sum += block.second;
        return sum;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::map<void*, std::size_t>& blocks()
    {
        static std::map<void*, std::size_t> b;
        return b;
    }
    static void* allocate(std::size_t bytes)
    {
        void* block = previous_.allocate(bytes);
        std::lock_guard<std::mutex> lock(mutex());
        if (block != nullptr) blocks()[block] = bytes;
        return block;
    }
    static void release(void* block, std::size_t bytes)
    {
        {
            std::lock_guard<std::mutex> lock(mutex());
            blocks().erase(block);
        }
        previous_.free(block, bytes);
    }
    static inline CAudioBufferPool::Heap previous_{};
};

TEST_F(VST3Instance, ALowerRateGivesTheRoomOfAHigherOneBackAtTheNextActivation)
{
    VST3HeldBytes heap;
    ASSERT_EQ(make(), kResultOk);
    const auto activateAt = [&](double rate) {
        ProcessSetup setup{kRealtime, kSample32, 512, rate};
        EXPECT_EQ(instance->setupProcessing(setup), kResultOk);
        EXPECT_EQ(instance->setActive(true), kResultOk);
        EXPECT_EQ(instance->setProcessing(true), kResultOk);
        VST3WideBlock block(2, 512);
        EXPECT_EQ(instance->process(block.data), kResultOk);
        const std::size_t held = VST3HeldBytes::held();
        EXPECT_EQ(instance->setProcessing(false), kResultOk);
        EXPECT_EQ(instance->setActive(false), kResultOk);
        return held;
    };
    const std::size_t at48k = activateAt(48000.0);
    const std::size_t at768k = activateAt(768000.0);
    EXPECT_GT(at768k, at48k + (100u << 20)) << "the lines grow with the rate";
    // All but a little (the delay line keeps the block reserve it once took) comes back.
    const std::size_t again = activateAt(48000.0);
    EXPECT_LT(again, at48k + (at768k - at48k) / 50) << at48k << " " << at768k << " " << again;
}

// The reverb's lines take megabytes at the rate: none before the host gives its rate, once for the
// rate it sets last before activation, and nothing more while blocks run.
TEST_F(VST3Instance, TheReverbIsLaidOutOnceForTheRateSetBeforeActivationAndPlaysWithoutTakingMemory)
{
    VST3HeldBytes heap;
    const auto heldWhilePlayingAt = [&](std::initializer_list<double> rates, std::size_t& atInit) {
        EXPECT_EQ(make(), kResultOk);
        atInit = VST3HeldBytes::held();
        for (const double rate : rates) {
            ProcessSetup setup{kRealtime, kSample32, 512, rate};
            EXPECT_EQ(instance->setupProcessing(setup), kResultOk);
        }
        EXPECT_EQ(instance->setActive(true), kResultOk);
        EXPECT_EQ(instance->setProcessing(true), kResultOk);
        VST3WideBlock block(2, 512);
        AudioThreadWatch watch;
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(instance->process(block.data), kResultOk);
        }
        EXPECT_TRUE(watch.clean()) << watch.describe();
        const std::size_t held = VST3HeldBytes::held();
        EXPECT_EQ(instance->setProcessing(false), kResultOk);
        EXPECT_EQ(instance->setActive(false), kResultOk);
        instance->terminate();
        instance.reset();
        return held;
    };
    std::size_t atInit = 0;
    std::size_t ignored = 0;
    const std::size_t direct = heldWhilePlayingAt({96000.0}, ignored);
    const std::size_t changed = heldWhilePlayingAt({48000.0, 44100.0, 96000.0}, atInit);
    EXPECT_EQ(changed, direct) << "the rates set before only leave room the activation frees";
    // Four lanes of 16 units of four lines of 0.145 s at 96 kHz.
    const std::size_t lines = std::size_t{4} * 16 * 4 * 13920 * sizeof(double);
    EXPECT_GT(direct, lines);
    EXPECT_LT(atInit, lines / 8) << "initialisation lays no reverb out";
}

TEST_F(VST3Instance, TheChannelNameBecomesTheTrackNameWithSurrogatePairsJoined)
{
    ASSERT_EQ(make(), kResultOk);
    auto list = IPtr<HostAttributeList>::adopt(new HostAttributeList);
    const char16_t name[] = {u'V', u'o', 0xD83C, 0xDFB5, 0};
    list->setString(ChannelContext::kChannelNameKey, name);
    EXPECT_EQ(instance->setChannelContextInfos(list.get()), kResultOk);
    CAudioParamEntry* track = instance->getCollector()->getParam("plugin.modMain.host-track-name");
    ASSERT_NE(track, nullptr);
    kep::CString stored;
    {
        CAudioParamLock lock(track, nullptr);
        stored = track->getString(0, 0);
    }
    ASSERT_EQ(stored.length(), 3);
    EXPECT_EQ(stored.charAt(2), char32_t(0x1F3B5));
    EXPECT_EQ(instance->setChannelContextInfos(nullptr), kResultOk);

    // A name the host sends between terminate and initialize is the frame's too.
    ASSERT_EQ(instance->terminate(), kResultOk);
    list->setString(ChannelContext::kChannelNameKey, u"Bass");
    EXPECT_EQ(instance->setChannelContextInfos(list.get()), kResultOk);
    ASSERT_EQ(instance->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
    CAudioParamLock lock(track, nullptr);
    EXPECT_TRUE(track->getString(0, 0) == kep::CString("Bass")) << "the name sent after terminate was dropped";
}

TEST_F(VST3Instance, InternalChangesReachTheHostOnceOnTheMainThreadAndHostEditsAreNotEchoed)
{
    ASSERT_EQ(make(), kResultOk);
    ASSERT_TRUE(start());
    // The host's own edit: no notice back.
    ASSERT_EQ(instance->setParamNormalized(3, 1.0), kResultTrue);
    host->runLoop().runFor(40);
    EXPECT_TRUE(handler->calls().empty());

    // A change made elsewhere, on another thread: one notice, delivered on this thread by the run loop.
    CAudioExtParam* room = instance->getExtParamList()->getParam(1);
    std::thread other([&] { instance->getRegistry()->activateFactoryPreset(3); });
    other.join();
    for (int i = 0; i < 50 && handler->calls().empty(); ++i) host->runLoop().runFor(10);
    const auto calls = handler->calls();
    ASSERT_FALSE(calls.empty());
    int roomEdits = 0;
    for (const auto& call : calls) {
        EXPECT_EQ(call.thread, std::this_thread::get_id()) << kindName(call.kind);
        if (call.kind == Kind::PerformEdit && call.id == 1) {
            ++roomEdits;
            EXPECT_DOUBLE_EQ(call.value, room->getCachedNormalized());
        }
    }
    EXPECT_EQ(roomEdits, 1);
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(1), room->getCachedNormalized());
}

// The ids of performEdit calls made outside a beginEdit/endEdit gesture of the same id.
std::vector<int64> VST3EditsOutsideGestures(const std::vector<HostComponentHandler::Call>& calls)
{
    std::map<int64, int> open;
    std::vector<int64> outside;
    for (const auto& call : calls) {
        if (call.kind == Kind::BeginEdit) ++open[call.id];
        if (call.kind == Kind::EndEdit) --open[call.id];
        if (call.kind == Kind::PerformEdit && open[call.id] <= 0) outside.push_back(call.id);
    }
    return outside;
}

// A component handler that, told to restart, reads every host parameter as a host would.
class VST3ReadingHandler : public HostComponentHandler {
public:
    tresult restartComponent(int32 flags) override
    {
        read.clear();
        for (int32 i = 0; i < instance->getParameterCount(); ++i) {
            ParameterInfo info{};
            instance->getParameterInfo(i, info);
            read.push_back(instance->EditController::getParamNormalized(info.id));
        }
        return HostComponentHandler::restartComponent(flags);
    }
    CAudioWrapperVST3* instance = nullptr;
    std::vector<double> read;
};

// A host is told of a change its call made on its UI thread before that call returns, as hosts
// that read their values right after the call need; a host known to hold a lock around its calls
// that its handler takes again is told after its call, at its loop's next turn. Either way once,
// and the values are readable at once.
TEST_F(VST3Instance, ChangesTheHostMadeAreReadableAtOnceAndToldByOneRestart)
{
    for (const bool inside : {true, false}) {
        SCOPED_TRACE(inside ? "told inside the host's call" : "told after it (Ardour)");
        ASSERT_EQ(make(inside ? "test host" : "Ardour"), kResultOk);
        auto reader = IPtr<VST3ReadingHandler>::adopt(new VST3ReadingHandler);
        reader->instance = instance.get();
        instance->setComponentHandler(reader.get());
        CAudioParamRegistry* registry = instance->getRegistry();
        registry->activateFactoryPreset(6);
        auto saved = IPtr<MemoryStream>::adopt(new MemoryStream);
        ASSERT_EQ(instance->getState(saved.get()), kResultOk);
        registry->activateFactoryPreset(2);
        instance->deliverHostNotices();

        const struct {
            const char* what;
            std::function<tresult()> act;
            int32 program;
        } cases[] = {
            {"a restored state",
             [&] { return instance->setState(IPtr<MemoryStream>::adopt(new MemoryStream(saved->bytes())).get()); }, -1},
            {"a program the host chose", [&] { return instance->setParamNormalized(999, 5.0 / 19.0); }, 5},
            {"another program the host chose", [&] { return instance->setParamNormalized(999, 11.0 / 19.0); }, 11},
        };
        const auto names = [&] {
            std::vector<std::string> all;
            for (int32 i = 0; i < 20; ++i)
                all.push_back(lowBytes(registry->getProgramName(i)));
            return all;
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            reader->clear();
            const std::vector<std::string> namesBefore = names();
            ASSERT_EQ(c.act(), c.program < 0 ? kResultOk : kResultTrue);
            if (c.program >= 0) {
                EXPECT_EQ(registry->getCurrentProgram(), c.program);
            }
            // Told inside the host's call or not at all before it returns; the new values are readable
            // at once.
            const std::size_t toldInside = reader->calls().size();
            EXPECT_EQ(toldInside > 0, inside);
            for (int32 i = 0; i < 16; ++i) {
                EXPECT_DOUBLE_EQ(instance->getParamNormalized(static_cast<ParamID>(i)),
                                 instance->getExtParamList()->getParam(i)->getCachedNormalized())
                    << i;
            }
            EXPECT_DOUBLE_EQ(instance->getParamNormalized(999), registry->getCurrentProgram() / 19.0);
            // Told once at the loop's next turn; a restored state that renamed a program also has the
            // list read again, a program the host chose never.
            for (int turn = 0; turn < 100 && reader->calls().empty(); ++turn)
                host->runLoop().runFor(2);
            auto calls = reader->calls();
            const bool renamed = names() != namesBefore;
            EXPECT_TRUE(c.program < 0 || !renamed);
            ASSERT_EQ(calls.size(), renamed ? 2u : 1u);
            const auto restart =
                std::find_if(calls.begin(), calls.end(), [](const auto& call) { return call.kind == Kind::Restart; });
            ASSERT_NE(restart, calls.end());
            if (renamed) {
                EXPECT_EQ(calls[restart == calls.begin() ? 1 : 0].kind, Kind::ProgramListChange);
            }
            EXPECT_EQ(restart->id, kParamValuesChanged);
            EXPECT_EQ(restart->thread, std::this_thread::get_id());
            ASSERT_EQ(reader->read.size(), 17u);
            for (int32 i = 0; i < 16; ++i) {
                EXPECT_DOUBLE_EQ(reader->read[static_cast<std::size_t>(i)],
                                 instance->getExtParamList()->getParam(i)->getCachedNormalized())
                    << i;
            }
            EXPECT_DOUBLE_EQ(reader->read[16], registry->getCurrentProgram() / 19.0);
            // Nothing follows later: no edits, no program list change.
            host->runLoop().runFor(40);
            instance->deliverHostNotices();
            EXPECT_EQ(reader->calls().size(), calls.size()) << kindName(reader->calls().back().kind);
            EXPECT_EQ(toldInside, inside ? calls.size() : 0u);
        }
        // A write of the host's that changes nothing else is told nothing at all.
        reader->clear();
        ASSERT_EQ(instance->setParamNormalized(3, 0.625), kResultTrue);
        instance->deliverHostNotices();
        EXPECT_TRUE(reader->calls().empty());
        instance->setComponentHandler(handler.get());
    }
}

// A component handler that answers the first restart it is told with calls into the plug-in, as a
// host does that stops and starts processing and loads a state again when told the values changed.
class VST3RestartAnsweringHandler : public HostComponentHandler {
public:
    tresult restartComponent(int32 flags) override
    {
        if (answer) {
            std::function<void()> once = std::move(answer);
            answer = nullptr;
            once();
            ++answered;
        }
        return HostComponentHandler::restartComponent(flags);
    }
    std::function<void()> answer;
    int answered = 0;
};

// The energy of the output of a unit click on both inputs, from 0.1 s to 1 s after it (48 kHz,
// blocks of 512): the reverb's late tail.
double lateTailEnergy(CAudioWrapperVST3& instance)
{
    constexpr int kBlock = 512;
    constexpr int kRate = 48000;
    StereoBlock<float> block(kBlock);
    double energy = 0.0;
    for (int at = 0; at < kRate; at += kBlock) {
        for (auto& channel : block.in) {
            std::fill(channel.begin(), channel.end(), 0.0f);
        }
        if (at == 0) {
            block.in[0][0] = block.in[1][0] = 1.0f;
        }
        EXPECT_EQ(instance.process(block.data), kResultOk);
        for (const auto& channel : block.out) {
            for (int i = std::max(0, kRate / 10 - at); i < kBlock; ++i) {
                const double sample = channel[static_cast<std::size_t>(i)];
                energy += sample * sample;
            }
        }
    }
    return energy;
}

// A host that stops and starts processing and loads a state, inside the restart that its own load
// or program choice announced or right after such a load, hears the loaded state from the first
// block: a click then has the whole tail, as the next click has.
TEST_F(VST3Instance, AClickAfterAStopStartAndLoadHasItsWholeTail)
{
    const struct {
        const char* what;
        bool insideRestart;
        // The host's first load: this program (a preset of another complexity), or the state when
        // negative.
        int32 program;
    } cases[] = {
        {"answered inside the restart of a state the host loaded", true, -1},
        {"answered inside the restart of a program the host chose", true, 1},
        {"made by the host right after it loaded a state", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(make(), kResultOk);
        auto answering = IPtr<VST3RestartAnsweringHandler>::adopt(new VST3RestartAnsweringHandler);
        instance->setComponentHandler(answering.get());
        ASSERT_TRUE(start());
        auto saved = IPtr<MemoryStream>::adopt(new MemoryStream);
        ASSERT_EQ(instance->getState(saved.get()), kResultOk);
        const auto load = [&] {
            return instance->setState(IPtr<MemoryStream>::adopt(new MemoryStream(saved->bytes())).get());
        };
        const auto restart = [&] {
            EXPECT_EQ(instance->setProcessing(false), kResultOk);
            EXPECT_EQ(instance->setProcessing(true), kResultOk);
            EXPECT_EQ(load(), kResultOk);
        };
        if (c.insideRestart) {
            answering->answer = restart;
        }
        if (c.program >= 0) {
            ASSERT_EQ(instance->setParamNormalized(999, c.program / 19.0), kResultTrue);
        } else {
            ASSERT_EQ(load(), kResultOk);
        }
        if (c.insideRestart) {
            ASSERT_EQ(answering->answered, 1) << "the host answered the restart inside its call";
        } else {
            restart();
        }
        const double first = lateTailEnergy(*instance.get());
        const double second = lateTailEnergy(*instance.get());
        ASSERT_GT(second, 1e-3) << "a click has a tail";
        EXPECT_GT(first, 0.5 * second) << "late energy of the first click " << first << ", of the next " << second;
        instance->setComponentHandler(handler.get());
        TearDownInstance();
    }
}

TEST_F(VST3Instance, ChangesFromInsideReachTheHostAsEditsInsideGestures)
{
    ASSERT_EQ(make(), kResultOk);
    CAudioParamRegistry* registry = instance->getRegistry();
    // A gesture in the editor: its values inside its own begin and end.
    CAudioExtParam* room = instance->getExtParamList()->getParam(1);
    const int editor = 0;
    instance->beginParamEdit(room->getEntry(), room->getGroup(), room->getElement());
    for (const double v : {0.2, 0.3}) {
        room->getEntry()->setValue(room->getGroup(), const_cast<int*>(&editor), nullptr, v);
        instance->deliverHostNotices(); // the gesture spans deliveries
    }
    instance->endParamEdit(room->getEntry(), room->getGroup(), room->getElement());
    instance->deliverHostNotices();
    std::vector<std::pair<Kind, int64>> seen;
    for (const auto& call : handler->calls()) seen.push_back({call.kind, call.id});
    EXPECT_EQ(seen, (std::vector<std::pair<Kind, int64>>{
                        {Kind::BeginEdit, 1}, {Kind::PerformEdit, 1}, {Kind::PerformEdit, 1}, {Kind::EndEdit, 1}}));
    handler->clear();

    // A preset loaded from inside: every value in a gesture.
    registry->activateFactoryPreset(4);
    instance->deliverHostNotices();
    const auto presetCalls = handler->calls();
    EXPECT_GT(std::count_if(presetCalls.begin(), presetCalls.end(),
                            [](const auto& c) { return c.kind == Kind::PerformEdit; }),
              1);
    EXPECT_EQ(VST3EditsOutsideGestures(presetCalls), std::vector<int64>{});
    handler->clear();

    // A program chosen from inside: the program parameter in a gesture too, and the list marked
    // changed.
    registry->setCurrentProgram(7, nullptr);
    instance->deliverHostNotices();
    const auto calls = handler->calls();
    EXPECT_EQ(VST3EditsOutsideGestures(calls), std::vector<int64>{});
    std::vector<std::pair<Kind, int64>> programCalls;
    for (const auto& call : calls) {
        if (call.id == 999) programCalls.push_back({call.kind, call.id});
    }
    EXPECT_EQ(programCalls, (std::vector<std::pair<Kind, int64>>{{Kind::BeginEdit, 999},
                                                                 {Kind::PerformEdit, 999},
                                                                 {Kind::EndEdit, 999},
                                                                 {Kind::ProgramListChange, 999}}));
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(999), 7.0 / 19.0);
}

TEST_F(VST3Instance, EditsStillQueuedWhenTheHostReplacesTheirValuesAreNotSent)
{
    ASSERT_EQ(make(), kResultOk);
    auto saved = IPtr<MemoryStream>::adopt(new MemoryStream);
    ASSERT_EQ(instance->getState(saved.get()), kResultOk);
    const double savedRoom = instance->getParamNormalized(1);
    CAudioExtParam* room = instance->getExtParamList()->getParam(1);
    CAudioExtParam* ambience = instance->getExtParamList()->getParam(2);
    const int editor = 0;
    const auto editInEditor = [&](CAudioExtParam* p, double v) {
        p->getEntry()->setValue(p->getGroup(), const_cast<int*>(&editor), nullptr, v);
    };
    const auto performed = [&] {
        std::vector<int64> ids;
        for (const auto& call : handler->calls()) {
            if (call.kind == Kind::PerformEdit) ids.push_back(call.id);
        }
        return ids;
    };
    const auto restarts = [&] {
        const auto calls = handler->calls();
        return std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.kind == Kind::Restart; });
    };

    // The host writes one of two parameters the editor moved before the loop turned: its own value
    // stands, the other edit still goes.
    editInEditor(room, 20.0);
    editInEditor(ambience, 40.0);
    ASSERT_EQ(instance->setParamNormalized(1, 0.9), kResultTrue);
    instance->deliverHostNotices();
    EXPECT_EQ(performed(), std::vector<int64>{2});
    EXPECT_EQ(restarts(), 0);
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(1), 0.9);
    handler->clear();

    // A state the host loads replaces every value: no edit from before it (a program the editor
    // chose would be chosen again by the host over the state), one restart.
    instance->getRegistry()->setCurrentProgram(3, &editor);
    editInEditor(room, 70.0);
    editInEditor(ambience, 10.0);
    ASSERT_EQ(instance->setState(IPtr<MemoryStream>::adopt(new MemoryStream(saved->bytes())).get()), kResultOk);
    instance->deliverHostNotices();
    EXPECT_EQ(performed(), std::vector<int64>{});
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(999), 3.0 / 19.0);
    EXPECT_EQ(restarts(), 1);
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(1), savedRoom);
    EXPECT_DOUBLE_EQ(room->getCachedNormalized(), savedRoom);
}

// A host that answers an edit with the edited value: from inside performEdit when the
// controller's value differs from it (as a float, which the host keeps), and once more later from
// its own queue of writes.
class VST3EchoingHandler : public HostComponentHandler {
public:
    tresult performEdit(ParamID id, ParamValue value) override
    {
        HostComponentHandler::performEdit(id, value);
        queued.push_back({id, value});
        if (instance->getParamNormalized(id) != static_cast<float>(value)) {
            instance->setParamNormalized(id, value);
        }
        return kResultOk;
    }
    // The host's queue delivered.
    void flush()
    {
        std::vector<std::pair<ParamID, double>> writes;
        writes.swap(queued);
        for (const auto& [id, value] : writes) {
            instance->setParamNormalized(id, value);
        }
    }
    CAudioWrapperVST3* instance = nullptr;
    std::vector<std::pair<ParamID, double>> queued;
};

TEST_F(VST3Instance, AnEchoingHostHearsEveryStepOfAFastDragAndTheValueEndsAtTheLast)
{
    ASSERT_EQ(make(), kResultOk);
    auto echoing = IPtr<VST3EchoingHandler>::adopt(new VST3EchoingHandler);
    echoing->instance = instance.get();
    instance->setComponentHandler(echoing.get());
    CAudioExtParam* room = instance->getExtParamList()->getParam(1);
    const int editor = 0;
    const struct {
        const char* what;
        // Steps queued before each delivery; the host's queue is flushed after each.
        int stepsPerDelivery;
    } cases[] = {{"all eight steps queued before the loop turns", 8},
                 {"two steps a turn, the host's later echoes arriving while newer steps are queued", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        instance->deliverHostNotices();
        echoing->flush();
        echoing->clear();
        std::vector<double> steps;
        instance->beginParamEdit(room->getEntry(), room->getGroup(), room->getElement());
        for (int step = 1; step <= 8; ++step) {
            room->getEntry()->setValue(room->getGroup(), const_cast<int*>(&editor), nullptr, 0.1 + 0.09 * step);
            steps.push_back(room->getCachedNormalized());
            if (step % c.stepsPerDelivery == 0) {
                if (step == 8) {
                    instance->endParamEdit(room->getEntry(), room->getGroup(), room->getElement());
                }
                instance->deliverHostNotices();
                echoing->flush();
            }
        }
        std::vector<double> edits;
        int begins = 0;
        int ends = 0;
        for (const auto& call : echoing->calls()) {
            EXPECT_EQ(call.id, 1);
            if (call.kind == Kind::PerformEdit) {
                edits.push_back(call.value);
            }
            begins += call.kind == Kind::BeginEdit;
            ends += call.kind == Kind::EndEdit;
        }
        EXPECT_EQ(edits, steps);
        EXPECT_EQ(begins, 1);
        EXPECT_EQ(ends, 1);
        EXPECT_DOUBLE_EQ(instance->getParamNormalized(1), steps.back());
        EXPECT_DOUBLE_EQ(room->getCachedNormalized(), steps.back());
    }
    instance->setComponentHandler(handler.get());
}

// A host context that offers no run loop.
class VST3HostWithoutLoop : public HostApplication {
public:
    using HostApplication::HostApplication;
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (obj != nullptr && iidEqual(iid, Linux::IRunLoop::iid)) {
            *obj = nullptr;
            return kNoInterface;
        }
        return HostApplication::queryInterface(iid, obj);
    }
};

// A component handler that records every call and holds a restart from another thread than the
// test's while it is closed, as a host's handler waits for a lock the host holds.
class VST3GatedHandler : public HostComponentHandler {
public:
    tresult restartComponent(int32 flags) override
    {
        const tresult result = HostComponentHandler::restartComponent(flags);
        if (std::this_thread::get_id() != testThread_) {
            std::unique_lock<std::mutex> lock(gateMutex_);
            ++waiting_;
            changed_.notify_all();
            // Bounded, so that a product that never lets the test go on fails instead of hanging.
            changed_.wait_for(lock, std::chrono::seconds(10), [&] { return open_; });
            --waiting_;
        }
        return result;
    }

    // True once a restart waits at the gate (within seconds).
    bool waitForARestartInside()
    {
        std::unique_lock<std::mutex> lock(gateMutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ > 0; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(gateMutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    const std::thread::id testThread_ = std::this_thread::get_id();
    std::mutex gateMutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

TEST_F(VST3Instance, AHostWithoutARunLoopIsToldFromAThreadOfThePluginsOwnAfterItsCallsReturn)
{
    // Named as a host that gives no loop without an editor and holds a lock around its calls.
    auto context = IPtr<VST3HostWithoutLoop>::adopt(new VST3HostWithoutLoop("Ardour"));
    instance = IPtr<RecordingVST3>::adopt(new RecordingVST3);
    ASSERT_EQ(instance->initialize(static_cast<IHostApplication*>(context.get())), kResultOk);
    ASSERT_FALSE(instance->hasNoticeLoop());
    ASSERT_TRUE(instance->hasNoticeThread());
    instance->setComponentHandler(handler.get());
    const auto waitFor = [&](auto done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    };
    const auto restarts = [&] {
        const auto calls = handler->calls();
        return std::count_if(calls.begin(), calls.end(), [](const auto& call) { return call.kind == Kind::Restart; });
    };
    CAudioParamRegistry* registry = instance->getRegistry();
    registry->activateFactoryPreset(6);
    auto saved = IPtr<MemoryStream>::adopt(new MemoryStream);
    ASSERT_EQ(instance->getState(saved.get()), kResultOk);
    // A preset loaded from inside: its edits, inside gestures, from the plug-in's thread.
    registry->activateFactoryPreset(2);
    ASSERT_TRUE(waitFor([&] { return !handler->calls().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const auto& call : handler->calls()) {
        EXPECT_NE(call.thread, std::this_thread::get_id()) << kindName(call.kind);
    }
    EXPECT_EQ(VST3EditsOutsideGestures(handler->calls()), std::vector<int64>{});
    handler->clear();

    ASSERT_EQ(instance->setParamNormalized(999, 5.0 / 19.0), kResultTrue);
    ASSERT_EQ(instance->setState(IPtr<MemoryStream>::adopt(new MemoryStream(saved->bytes())).get()), kResultOk);
    ASSERT_EQ(instance->setParamNormalized(3, 0.625), kResultTrue);
    // Readable at once.
    for (int32 i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(instance->getParamNormalized(static_cast<ParamID>(i)),
                         instance->getExtParamList()->getParam(i)->getCachedNormalized())
            << i;
    }
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(999), 5.0 / 19.0);
    // Told by restarts from the plug-in's thread, never by edits.
    ASSERT_TRUE(waitFor([&] { return restarts() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const auto& call : handler->calls()) {
        EXPECT_TRUE(call.kind == Kind::Restart || call.kind == Kind::ProgramListChange) << kindName(call.kind);
        EXPECT_NE(call.thread, std::this_thread::get_id());
    }
    // Nothing after terminate, though a restart is owed then. The host chooses programs from a
    // thread of its own (told after its calls have returned, whoever the host is); the first
    // announcement is held inside the host while the second program is chosen, and terminate
    // comes while it is still there, as when a host's handler waits for a lock that the host holds
    // around terminate. Once let go, the plug-in's thread calls the host no more.
    auto gated = IPtr<VST3GatedHandler>::adopt(new VST3GatedHandler);
    instance->setComponentHandler(gated.get());
    ASSERT_TRUE(waitFor([&] { return handler->getRefCount() == 1; })) << "a delivery still holds the first handler";
    const auto chooseFromAnotherThread = [&](double program) {
        std::thread([&] { EXPECT_EQ(instance->setParamNormalized(999, program / 19.0), kResultTrue); }).join();
    };
    chooseFromAnotherThread(7);
    ASSERT_TRUE(gated->waitForARestartInside());
    chooseFromAnotherThread(9);
    instance->terminate();
    const std::size_t told = gated->calls().size();
    gated->open();
    instance.reset();
    // Every delivery has let go of the handler: nothing can reach it any more.
    EXPECT_TRUE(waitFor([&] { return gated->getRefCount() == 1; })) << "the plug-in kept the handler";
    EXPECT_EQ(gated->calls().size(), told);
}

TEST_F(VST3Instance, WhatTheAudioThreadLeavesForTheMainThreadIsDoneSoonWithoutAnyHostCallOrEditor)
{
    // A host that turns its run loop between blocks, and one without a loop, where the plug-in's own
    // thread does it; neither calls into the plug-in after the block, and no editor is open.
    for (const bool hostLoop : {true, false}) {
        SCOPED_TRACE(hostLoop ? "the host's run loop" : "the plug-in's own thread");
        auto context = IPtr<VST3HostWithoutLoop>::adopt(new VST3HostWithoutLoop("host"));
        instance = IPtr<RecordingVST3>::adopt(new RecordingVST3);
        ASSERT_EQ(instance->initialize(hostLoop ? static_cast<IHostApplication*>(host.get())
                                                : static_cast<IHostApplication*>(context.get())),
                  kResultOk);
        ASSERT_EQ(instance->hasNoticeLoop(), hostLoop);
        instance->setComponentHandler(handler.get());
        ASSERT_TRUE(start());
        CAudioExtParam* room = instance->getExtParamList()->getParam(1);
        CAudioParamEntry* offline = instance->getCollector()->getParam("plugin.modMain.host-offline");
        ASSERT_NE(offline, nullptr);
        const auto valueOf = entryValue;
        const double roomBefore = valueOf(room->getEntry(), room->getElement());
        const double roomPoint = roomBefore < 0.5 ? 0.75 : 0.25;
        const CAudioParamInfo& info = *room->getEntry()->getInfo();
        const double roomWanted = info.converters[0]->fromNormalized(info, 0, roomPoint);
        ASSERT_EQ(valueOf(offline, 0), 0.0);

        // A block with an automation point, rendered offline while set up for real time.
        ASSERT_NO_FATAL_FAILURE(processOfflinePoint(1, roomPoint));

        const auto done = [&] {
            return valueOf(room->getEntry(), room->getElement()) == roomWanted && valueOf(offline, 0) == 1.0;
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < until) {
            if (hostLoop) {
                host->runLoop().runFor(2);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        EXPECT_EQ(valueOf(room->getEntry(), room->getElement()), roomWanted) << "the automation point";
        EXPECT_EQ(valueOf(offline, 0), 1.0) << "the offline switch";
        instance->setComponentHandler(nullptr);
        instance->terminate();
        instance.reset();
    }
}

// What the audio thread leaves while a host call runs: the host's loop, woken for it, finds the call
// running and leaves it. The call, counting itself out, wakes the loop again (1); a host that stops
// processing right after a block whose writes came inside the batch interval gets them done too,
// though no block follows (2). Neither host calls the plug-in afterwards.
TEST_F(VST3Instance, WorkTheAudioThreadLeavesIsNotStrandedByAHostCallOrTheEndOfProcessing)
{
    ASSERT_EQ(make(), kResultOk);
    ASSERT_TRUE(instance->hasNoticeLoop());
    ASSERT_TRUE(start());
    host->runLoop().runFor(20);
    CAudioExtParam* room = instance->getExtParamList()->getParam(1);
    CAudioParamEntry* offline = instance->getCollector()->getParam("plugin.modMain.host-offline");
    ASSERT_NE(offline, nullptr);
    const auto valueOf = entryValue;
    const auto turnLoopUntil = [&](const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < until) {
            host->runLoop().runFor(2);
        }
        return done();
    };

    // (1) Inside a host call, as it is about to count itself out: a block rendered offline asks for
    // the switch, and the loop delivers at once.
    ASSERT_EQ(valueOf(offline, 0), 0.0);
    bool hooked = false;
    instance->notices()->setLeaveHookForTests([&] {
        if (hooked) {
            return;
        }
        hooked = true;
        StereoBlock<float> block(512);
        block.data.processMode = kOffline;
        EXPECT_EQ(instance->process(block.data), kResultOk);
        host->runLoop().runFor(20);
    });
    ASSERT_EQ(instance->setParamNormalized(3, 0.625), kResultTrue);
    instance->notices()->setLeaveHookForTests(nullptr);
    ASSERT_TRUE(hooked);
    EXPECT_TRUE(turnLoopUntil([&] { return valueOf(offline, 0) == 1.0; })) << "the offline switch was left";

    // (2) Two automation points in quick succession, then the host stops processing.
    const CAudioParamInfo& info = *room->getEntry()->getInfo();
    const double first = info.converters[0]->fromNormalized(info, 0, 0.25);
    const double last = info.converters[0]->fromNormalized(info, 0, 0.75);
    ASSERT_NO_FATAL_FAILURE(processOfflinePoint(1, 0.25));
    ASSERT_TRUE(turnLoopUntil([&] { return valueOf(room->getEntry(), room->getElement()) == first; }));
    ASSERT_NO_FATAL_FAILURE(processOfflinePoint(1, 0.75));
    ASSERT_EQ(instance->setProcessing(false), kResultOk);
    EXPECT_TRUE(turnLoopUntil([&] { return valueOf(room->getEntry(), room->getElement()) == last; }))
        << "the last point's write was left";
}

TEST_F(VST3Instance, DefaultsAreTheStartingValuesAndEveryDisplayTextRoundTrips)
{
    ASSERT_EQ(make(), kResultOk);
    const int32 count = instance->getExtParamList()->count();
    ASSERT_EQ(count, 16);
    struct Shown {
        ParamID id;
        double value;
        std::string text;
    };
    std::vector<Shown> shown;
    for (int32 i = 0; i < count; ++i) {
        const auto id = static_cast<ParamID>(i);
        ParameterInfo info{};
        ASSERT_EQ(instance->getParameterInfo(i, info), kResultTrue);
        // A fresh instance reports as default the value it starts with.
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, instance->getParamNormalized(id)) << i;
        for (const double value : {0.0, 1.0, info.defaultNormalizedValue, 0.5}) {
            String128 text{};
            ASSERT_EQ(instance->getParamStringByValue(id, value, text), kResultTrue);
            shown.push_back({id, value, StringConvert::toUtf8(text, 128)});
        }
    }
    // Typed back, every text selects a value shown with the same text, "Reserve" of a state beyond
    // the named ones too.
    for (const Shown& s : shown) {
        SCOPED_TRACE(testing::Message() << "parameter " << s.id << " at " << s.value << " shown " << s.text);
        String128 typed{};
        StringConvert::toUtf16(s.text.c_str(), typed, 128);
        ParamValue parsed = -1;
        ASSERT_EQ(instance->getParamValueByString(s.id, typed, parsed), kResultTrue);
        String128 again{};
        ASSERT_EQ(instance->getParamStringByValue(s.id, parsed, again), kResultTrue);
        EXPECT_EQ(StringConvert::toUtf8(again, 128), s.text);
        if (s.value == 0.0 || s.value == 1.0) {
            EXPECT_NEAR(parsed, s.value, 1e-3);
        }
    }
}

TEST_F(VST3Instance, TextsOfValuesOutsideTheRangeAreDefined)
{
    ASSERT_EQ(make(), kResultOk);
    const double inf = std::numeric_limits<double>::infinity();
    for (int32 i = 0; i < instance->getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(instance->getParameterInfo(i, info), kResultTrue);
        for (const double value : {std::nan(""), inf, -inf, 1e308, -1e308}) {
            String128 text{};
            EXPECT_EQ(instance->getParamStringByValue(info.id, value, text), kResultTrue) << info.id << " " << value;
        }
    }
    String128 text{};
    ASSERT_EQ(instance->getParamStringByValue(999, inf, text), kResultTrue);
    String128 last{};
    ASSERT_EQ(instance->getProgramName(999, 19, last), kResultOk);
    EXPECT_EQ(std::u16string(text), std::u16string(last));
}

// A host context and component handler that note whether every interface id they were asked for
// lay at a 16-byte aligned address.
template <class Base>
class VST3AlignmentCheck : public Base {
public:
    using Base::Base;
    tresult queryInterface(const TUID iid, void** obj) override
    {
        ++queries;
        misaligned += reinterpret_cast<std::uintptr_t>(iid) % 16 != 0;
        return Base::queryInterface(iid, obj);
    }
    int queries = 0;
    int misaligned = 0;
};

TEST_F(VST3Instance, InterfaceIdsHandedToTheHostAreAligned)
{
    auto context = IPtr<VST3AlignmentCheck<HostApplication>>::adopt(new VST3AlignmentCheck<HostApplication>("test host"));
    auto units = IPtr<VST3AlignmentCheck<HostComponentHandler>>::adopt(new VST3AlignmentCheck<HostComponentHandler>);
    instance = IPtr<RecordingVST3>::adopt(new RecordingVST3);
    ASSERT_EQ(instance->initialize(static_cast<IHostApplication*>(context.get())), kResultOk);
    instance->setComponentHandler(units.get());
    instance->getRegistry()->setCurrentProgram(4, nullptr); // a program list change asks for IUnitHandler
    instance->deliverHostNotices();
    EXPECT_GT(context->queries, 0);
    EXPECT_GT(units->queries, 0);
    EXPECT_EQ(context->misaligned + units->misaligned, 0);
    instance->setComponentHandler(nullptr);
    instance->terminate();
    instance.reset();
}

} // namespace
} // namespace glent::test

namespace glent::test {
namespace {

TEST_F(VST3Instance, StateGoesToAnotherInstanceAndARefusedStateChangesNothing)
{
    ASSERT_EQ(make(), kResultOk);
    instance->getRegistry()->activateFactoryPreset(6);
    auto saved = IPtr<MemoryStream>::adopt(new MemoryStream);
    ASSERT_EQ(instance->getState(saved.get()), kResultOk);
    const std::string state = saved->bytes();
    EXPECT_EQ(state.substr(0, 4), "aprs");
    EXPECT_EQ(instance->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(instance->setState(nullptr), kInvalidArgument);

    auto other = IPtr<RecordingVST3>::adopt(new RecordingVST3);
    EXPECT_EQ(other->getState(saved.get()), kResultFalse) << "before initialize";
    ASSERT_EQ(other->initialize(static_cast<IHostApplication*>(host.get())), kResultOk);
    auto before = IPtr<MemoryStream>::adopt(new MemoryStream);
    ASSERT_EQ(other->getState(before.get()), kResultOk);
    std::string bank = state;
    bank.replace(0, 4, "abnk");
    for (const std::string& refused : {std::string(), bank, state.substr(0, state.size() - 8)}) {
        auto in = IPtr<MemoryStream>::adopt(new MemoryStream(refused));
        EXPECT_EQ(other->setState(in.get()), kResultFalse);
        auto now = IPtr<MemoryStream>::adopt(new MemoryStream);
        ASSERT_EQ(other->getState(now.get()), kResultOk);
        EXPECT_EQ(now->bytes(), before->bytes());
    }
    auto in = IPtr<MemoryStream>::adopt(new MemoryStream(state));
    EXPECT_EQ(other->setState(in.get()), kResultOk);
    auto after = IPtr<MemoryStream>::adopt(new MemoryStream);
    ASSERT_EQ(other->getState(after.get()), kResultOk);
    EXPECT_EQ(after->bytes(), state);
    other->terminate();
}

TEST_F(VST3Instance, ABusArrangementRewritesADefaultRoutingForTheNewChannels)
{
    ASSERT_EQ(make(), kResultOk);
    SpeakerArrangement in = SpeakerArr::kMono;
    SpeakerArrangement out = SpeakerArr::kMono;
    ASSERT_EQ(instance->setBusArrangements(&in, 1, &out, 1), kResultTrue);
    CAudioParamEntry* routing = instance->getCollector()->getParam("plugin.modMain.io-params.in-routing");
    const CAudioParamStorage& values = routing->getValues();
    ASSERT_EQ(values.getElementCount(0), 2);
    EXPECT_EQ(values.getValues(0)[0], 1.0);
    EXPECT_EQ(values.getValues(0)[1], 0.0);
}

} // namespace
} // namespace glent::test
