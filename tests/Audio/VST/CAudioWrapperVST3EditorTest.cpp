// The VST3 editor view in-process: the instance made as the factory makes it, the editor attached
// to a headless parent inside a recording host frame whose run loop the test turns. Creation,
// platform types, size rules, the attach life cycle and its failures, the run-loop hand-over, and
// the parameter interface and resize paths while attached.

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/VST/AudioWrapperTestSupport.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Core/CResourceReader.h"
#include "EditorSession.h"
#include "Other/CParamInterfaceBaseConnectorUni.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/InterfaceClientTestSupport.h"
#include "Platform/HeadlessParent.h"
#include "Platform/PlatformTypes.h"
#include "UI/CWindowRenderer.h"
#include "Vst3/hosting/HostApplication.h"
#include "Vst3/hosting/HostComponentHandler.h"
#include "Vst3/hosting/HostPlugFrame.h"
#include "host/HostFixture.h"
#include "support/AudioThreadWatch.h"
#include "support/StereoBlock.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

extern const kep::CResourceTableEntry glentTestObjectData[];

namespace glent::test {
namespace {

using namespace kep;
using namespace Steinberg;
using namespace Steinberg::Vst;
using platform::HeadlessParent;
using platform::PlatformTypes;
using testing::HasSubstr;

// A run loop that takes nothing, as headless test hosts may offer.
class RefusingRunLoop : public FObject, public Linux::IRunLoop {
public:
    tresult registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override { return kNotImplemented; }
    tresult unregisterEventHandler(Linux::IEventHandler*) override { return kNotImplemented; }
    tresult registerTimer(Linux::ITimerHandler*, Linux::TimerInterval) override { return kNotImplemented; }
    tresult unregisterTimer(Linux::ITimerHandler*) override { return kNotImplemented; }
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (obj && iidEqual(iid, Linux::IRunLoop::iid)) {
            addRef();
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        return FObject::queryInterface(iid, obj);
    }
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }
};

// A host frame that answers IRunLoop with the refusing loop.
class RefusingFrame : public HostPlugFrame {
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (obj && iidEqual(iid, Linux::IRunLoop::iid)) {
            return loop->queryInterface(iid, obj);
        }
        return HostPlugFrame::queryInterface(iid, obj);
    }
    IPtr<RefusingRunLoop> loop = IPtr<RefusingRunLoop>::adopt(new RefusingRunLoop);
};

TEST_F(EditorTest, OnlyTheNameEditorMakesAViewOfTheEditorSize)
{
    make();
    for (const char* name : {"Editor", "editor ", "", "view"}) {
        EXPECT_EQ(instance->createView(name), nullptr) << name;
    }
    EXPECT_EQ(instance->createView(nullptr), nullptr);
    view = IPtr<IPlugView>::adopt(instance->createView("editor"));
    ASSERT_NE(view.get(), nullptr);
    EXPECT_EQ(editor()->getRefCount(), 1u);
    ViewRect rect;
    ASSERT_EQ(view->getSize(&rect), kResultTrue);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.getWidth(), instance->getEditorWidth());
    EXPECT_EQ(rect.getHeight(), instance->getEditorHeight());
    EXPECT_EQ(rect.getWidth(), 760); // the product's stored size at UI scale 1
    EXPECT_EQ(rect.getHeight(), 420);

    IPlugViewContentScaleSupport* scale = nullptr;
    ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scale)), kResultOk);
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultFalse);
    scale->release();
}

TEST_F(EditorTest, OnlyTypesWithABackEndAreSupportedAndOthersCreateNothing)
{
    makeView();
    EXPECT_EQ(view->isPlatformTypeSupported(PlatformTypes::kHeadlessParent), kResultTrue);
    for (const char* type : {"NSView", "HWND", "headlessparent", "", "X11EmbedWindowID"}) {
        if (PlatformTypes::isSupported(type)) {
            continue; // a display back-end of this build serves it
        }
        EXPECT_EQ(view->isPlatformTypeSupported(type), kResultFalse) << type;
        EXPECT_EQ(view->attached(&parent, type), kResultFalse) << type;
        EXPECT_EQ(editor()->getUIRoot(), nullptr) << type;
        EXPECT_FALSE(editor()->isAttached()) << type;
    }
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
    EXPECT_EQ(editorLoop->timerCount(), 0u);

    PlatformTypes::enableHeadlessParent(false);
    EXPECT_EQ(view->isPlatformTypeSupported(PlatformTypes::kHeadlessParent), kResultFalse);
    EXPECT_EQ(attachHeadless(), kResultFalse);
    EXPECT_EQ(editor()->getUIRoot(), nullptr);
}

TEST_F(EditorTest, SizeConstraintsFollowTheMinimumAtTheUIScale)
{
    struct Case {
        const char* minWidth;
        const char* minHeight;
        ViewRect in;
        ViewRect out;
        tresult result;
    } cases[] = {
        {"500", "200", {10, 10, 300, 100}, {10, 10, 510, 210}, kResultTrue},
        {"500", "200", {0, 0, 800, 600}, {0, 0, 800, 600}, kResultTrue},
        {"0", "200", {10, 10, 300, 100}, {10, 10, 300, 100}, kResultFalse},
        {"500", "0", {10, 10, 300, 100}, {10, 10, 300, 100}, kResultFalse},
    };
    project("use-window-resizing", "true");
    for (const Case& c : cases) {
        project("min-window-width", c.minWidth);
        project("min-window-height", c.minHeight);
        makeView();
        ViewRect rect = c.in;
        EXPECT_EQ(view->checkSizeConstraint(&rect), c.result) << c.minWidth << " " << c.minHeight;
        EXPECT_EQ(rect.left, c.out.left);
        EXPECT_EQ(rect.top, c.out.top);
        EXPECT_EQ(rect.right, c.out.right);
        EXPECT_EQ(rect.bottom, c.out.bottom);
        EXPECT_EQ(view->canResize(), kResultTrue);
        view.reset();
        instance->terminate();
        instance.reset();
    }
}

TEST_F(EditorTest, OnSizeStoresTheSizeOnlyWithWindowResizing)
{
    for (const char* resizing : {"false", "true"}) {
        project("use-window-resizing", resizing);
        makeView();
        EXPECT_EQ(view->canResize(), resizing == std::string("true") ? kResultTrue : kResultFalse);
        ViewRect bigger(0, 0, 900, 700);
        EXPECT_EQ(view->onSize(&bigger), kResultTrue);
        ViewRect rect;
        view->getSize(&rect);
        EXPECT_EQ(rect.getWidth(), 900);
        instance->updateEditorSize(); // reads main-window-size again
        EXPECT_EQ(instance->getEditorWidth(), resizing == std::string("true") ? 900 : 760) << resizing;

        // A side below 1 changes nothing.
        for (ViewRect bad : {ViewRect(0, 0, 0, 300), ViewRect(0, 0, 300, -5)}) {
            EXPECT_EQ(view->onSize(&bad), kResultFalse);
            view->getSize(&rect);
            EXPECT_EQ(rect.getWidth(), 900);
            EXPECT_EQ(rect.getHeight(), 700);
        }
        EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
        view.reset();
        instance->terminate();
        instance.reset();
    }
}

TEST_F(EditorTest, AttachRemoveAttachMakesTwoRootsOnTheSameInstanceAndCleansUp)
{
    makeView();
    // The host's loop watches what the instance owes; no timer runs while nothing is.
    ASSERT_TRUE(instance->hasNoticeLoop());
    ASSERT_EQ(host->runLoop().timerCount(), 0u);
    ASSERT_EQ(host->runLoop().eventHandlerCount(), 1u);
    ASSERT_EQ(baseConnector()->getClientCount(), 0);

    CObject* roots[2] = {};
    for (CObject*& root : roots) {
        ASSERT_EQ(attachHeadless(), kResultTrue);
        root = editor()->getUIRoot();
        ASSERT_NE(root, nullptr);
        EXPECT_NE(editor()->getRenderer(), nullptr);
        EXPECT_EQ(root->getAttrInt("IsVST3"), 1);
        EXPECT_EQ(*static_cast<CObject**>(root->getAttrPointer("BaseConnectorRootPtr")), instance->getRoot());
        EXPECT_EQ(root->getAttrPointer("ParentWindow"), &parent);
        EXPECT_EQ(root->getAttrDouble("VisualScale"), 1.0);
        EXPECT_EQ(root->getAttrString("plugin-tech"), kep::CString("VST3 PlugIn Technology by Steinberg"));
        EXPECT_EQ(baseConnector()->getClientCount(), 1) << "the interface client is connected";
        // The one pump runs every 4 ms on the frame's loop while attached, which also watches what
        // the instance owes.
        EXPECT_EQ(editorLoop->timerCount(), 1u);
        EXPECT_EQ(editorLoop->eventHandlerCount(), 1u);
        EXPECT_EQ(host->runLoop().timerCount(), 0u);

        EXPECT_EQ(attachHeadless(), kResultFalse) << "a second attach is refused";
        EXPECT_EQ(editor()->getUIRoot(), root);

        ASSERT_EQ(view->removed(), kResultOk);
        EXPECT_EQ(editor()->getUIRoot(), nullptr);
        EXPECT_EQ(editor()->getRenderer(), nullptr);
        EXPECT_EQ(baseConnector()->getClientCount(), 0);
        EXPECT_EQ(editorLoop->timerCount(), 0u);
        EXPECT_EQ(editorLoop->eventHandlerCount(), 0u);
        EXPECT_EQ(host->runLoop().timerCount(), 0u);
        EXPECT_EQ(host->runLoop().eventHandlerCount(), 1u);
    }
    EXPECT_NE(roots[0], nullptr);
    EXPECT_NE(roots[1], nullptr);

    // Released while attached: the tree goes with the view, and every registration on its loop.
    ASSERT_EQ(attachHeadless(), kResultTrue);
    view.reset();
    EXPECT_EQ(baseConnector()->getClientCount(), 0);
    EXPECT_EQ(editorLoop->timerCount(), 0u);
    EXPECT_EQ(editorLoop->eventHandlerCount(), 0u);
    EXPECT_TRUE(instance->hasNoticeLoop());
}

TEST_F(EditorTest, WithTheEditorClosedNothingWakesTheHostsLoopWhileNothingIsOwed)
{
    make();
    auto handler = IPtr<HostComponentHandler>::adopt(new HostComponentHandler);
    instance->setComponentHandler(handler.get());
    const auto restarts = [&] {
        const auto calls = handler->calls();
        return std::count_if(calls.begin(), calls.end(),
                             [](const auto& call) { return call.kind == HostComponentHandler::Kind::Restart; });
    };
    // The host's loop turned until nothing wakes it: whatever was owed is told. Only the calls here
    // wake it (no audio thread runs, and the plug-in has no thread of its own with a host loop).
    const auto quiet = [&] {
        for (int turn = 0; turn < 100; ++turn) {
            if (host->runLoop().runOnce() == 0) {
                return true;
            }
        }
        return false;
    };
    // Callbacks of the host's loop in 300 ms of idling, as a host's loop sleeps between them.
    const auto idleWakeUps = [&] { return host->runLoop().runBlocking(300); };
    // What is owed wakes the loop by itself: a program the host chose on a worker thread of its own
    // is told once the call has returned, on the host's loop (on the host's UI thread a host may be
    // told inside its call). The callbacks of the loop until the host is told (within seconds).
    const auto wakeUpsUntilTold = [&](double program) {
        const auto before = restarts();
        std::thread([&] { EXPECT_EQ(instance->setParamNormalized(999, program / 19.0), kResultTrue); }).join();
        std::size_t wakeUps = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (restarts() == before && std::chrono::steady_clock::now() < end) {
            wakeUps += host->runLoop().runBlocking(10);
        }
        EXPECT_EQ(restarts(), before + 1);
        return wakeUps;
    };
    ASSERT_TRUE(quiet());

    // Never opened.
    EXPECT_EQ(host->runLoop().timerCount(), 0u);
    EXPECT_EQ(idleWakeUps(), 0u);
    EXPECT_EQ(wakeUpsUntilTold(3), 1u);
    EXPECT_TRUE(quiet());
    EXPECT_EQ(restarts(), 1);

    // Opened and closed again.
    view = IPtr<IPlugView>::adopt(instance->createView("editor"));
    ASSERT_EQ(view->setFrame(frame.get()), kResultTrue);
    ASSERT_EQ(attachHeadless(), kResultTrue);
    ASSERT_TRUE(runUntil(5000, [&] { return parent.frames >= 1; }));
    ASSERT_EQ(view->removed(), kResultOk);
    ASSERT_TRUE(quiet());
    EXPECT_EQ(host->runLoop().timerCount(), 0u);
    EXPECT_EQ(editorLoop->timerCount() + editorLoop->eventHandlerCount(), 0u);
    EXPECT_EQ(idleWakeUps(), 0u);
    EXPECT_EQ(wakeUpsUntilTold(8), 1u);
    EXPECT_TRUE(quiet());
    EXPECT_EQ(restarts(), 2);
    instance->setComponentHandler(nullptr);
}

TEST_F(EditorTest, WithoutAUsableRunLoopNothingIsCreatedAndOneLineIsLogged)
{
    IPtr<HostPlugFrame> bare = IPtr<HostPlugFrame>::adopt(new HostPlugFrame(nullptr));
    IPtr<RefusingFrame> refusingFrame = IPtr<RefusingFrame>::adopt(new RefusingFrame);
    make();
    const std::size_t hostTimers = host->runLoop().timerCount();

    // The frame's run loop answers kNotImplemented: everything registered is undone.
    view = IPtr<IPlugView>::adopt(instance->createView("editor"));
    view->setFrame(refusingFrame.get());
    EXPECT_EQ(attachHeadless(), kResultFalse);
    EXPECT_EQ(editor()->getUIRoot(), nullptr);
    EXPECT_FALSE(editor()->isAttached()) << "the parent is forgotten again";
    EXPECT_EQ(baseConnector()->getClientCount(), 0);
    EXPECT_EQ(host->runLoop().timerCount(), hostTimers);
    EXPECT_EQ(host->runLoop().eventHandlerCount(), 1u) << "the host's loop still watches the notices";
    const std::string text = log->text();
    const std::string line = "CAudioWrapperVST3Editor: the host refused the editor's timer";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << "one line";
    view.reset();
    instance->terminate();
    instance.reset();

    // A host that gives no run loop at all, neither with initialize nor on the frame: nothing is
    // tried.
    IPtr<FObject> plainContext = IPtr<FObject>::adopt(new FObject);
    make(plainContext.get());
    view = IPtr<IPlugView>::adopt(instance->createView("editor"));
    view->setFrame(bare.get());
    EXPECT_EQ(attachHeadless(), kResultFalse);
    EXPECT_FALSE(editor()->isAttached());
    EXPECT_EQ(baseConnector()->getClientCount(), 0);
    EXPECT_NE(log->text().find("CAudioWrapperVST3Editor: the host offers no run loop"), std::string::npos);
}

TEST_F(EditorTest, UnusableInterfaceDataDestroysTheRootAndForgetsTheParent)
{
    makeView();
    static const unsigned char garbage[] = {4, 0, 0, 0, 'b', 'a', 'd', '!'};
    CResourceReader::registerResources(glentTestObjectData);
    const CResourceData* noRenderer = CResourceReader::findResource(kep::CString("EditorWithoutRenderer.xml"));
    ASSERT_NE(noRenderer, nullptr);
    struct Case {
        const char* what;
        const unsigned char* blob;
        const char* logged;
    } cases[] = {
        {"damaged data", garbage, "Application Message"},
        {"no renderer", noRenderer->bytes - 4, "no window renderer at ui.main-window.window-renderer"},
    };
    for (const Case& c : cases) {
        const CResourceTableEntry table[] = {{c.blob, "UserInterface.xml"}, {nullptr, nullptr}};
        CResourceReader::registerResources(table);
        EXPECT_EQ(attachHeadless(), kResultFalse) << c.what;
        EXPECT_EQ(editor()->getUIRoot(), nullptr) << c.what;
        EXPECT_FALSE(editor()->isAttached()) << c.what;
        EXPECT_EQ(editorLoop->timerCount(), 0u) << c.what;
        EXPECT_EQ(baseConnector()->getClientCount(), 0) << c.what;
        EXPECT_NE(log->text().find(c.logged), std::string::npos) << c.what << "\n" << log->text();
    }
}

TEST_F(EditorTest, AHostParameterChangeReachesAListenerOfTheInterfaceClient)
{
    makeView();
    ASSERT_EQ(attachHeadless(), kResultTrue);
    auto* client = dynamic_cast<CParamInterfaceClient*>(editor()->getUIRoot()->findObject(kep::CString("ui.interface-client")));
    ASSERT_NE(client, nullptr);
    CAudioExtParam* param = instance->getExtParamList()->getParam(1);
    RecordingParamListener listener;
    ASSERT_GT(client->listenParam(param->getAttrString("param-name"), &listener), 0);
    ASSERT_TRUE(runUntil(1000, [&] { return !listener.calls.empty(); })) << "the listen is answered";
    listener.calls.clear();

    ASSERT_EQ(instance->setParamNormalized(1, 0.25), kResultOk);
    EXPECT_TRUE(runUntil(1000, [&] { return !listener.calls.empty(); }));
    ASSERT_FALSE(listener.calls.empty());
    EXPECT_EQ(listener.calls.back().rfind("change ", 0), 0u) << listener.calls.back();
    client->unlistenParam(1);
}

TEST_F(EditorTest, NewChannelCountsReachTheEditorWhileTheBlockThatTakesThemUpWaitsForNothing)
{
    // The first stereo block takes up two channels each way. Telling the editor takes the editors'
    // queue lock and memory, so it is left to the main thread's next turn.
    makeView();
    ASSERT_EQ(attachHeadless(), kResultTrue);
    auto* client =
        dynamic_cast<CAudioInterfaceClient*>(editor()->getUIRoot()->findObject(kep::CString("ui.interface-client")));
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(runUntil(1000, [&] { return client->outputChannelCount == 1; })) << "one channel until a block";
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    ASSERT_EQ(instance->setupProcessing(setup), kResultOk);
    ASSERT_EQ(instance->setActive(true), kResultOk);
    ASSERT_EQ(instance->setProcessing(true), kResultOk);
    StereoBlock<float> block(512);
    AudioThreadWatch watch;
    ASSERT_EQ(instance->process(block.data), kResultOk);
    EXPECT_TRUE(watch.clean()) << watch.describe();
    EXPECT_TRUE(runUntil(1000, [&] { return client->inputChannelCount == 2 && client->outputChannelCount == 2; }))
        << client->inputChannelCount << " in, " << client->outputChannelCount << " out";
    EXPECT_EQ(client->sidechainChannelCount, 0);
    instance->setProcessing(false);
    instance->setActive(false);
}

TEST_F(EditorTest, AWindowSizeChangeAsksTheFrameOnceAndARefusalKeepsTheSize)
{
    // The product keeps its editor's size; a product that lets hosts resize it sets this switch.
    project("use-window-resizing", "true");
    makeView();
    ASSERT_EQ(attachHeadless(), kResultTrue);
    ASSERT_TRUE(runUntil(5000, [&] { return parent.frames >= 1; })) << "the window shows";
    // The host resizes: no request back from inside onSize.
    ViewRect hostSize(0, 0, 780, 430);
    ASSERT_EQ(view->onSize(&hostSize), kResultTrue);
    EXPECT_TRUE(frame->resizeRequests().empty());

    // The stored size changes (as the interface or a preset changes it): one request, accepted.
    instance->setEditorSize(800, 500);
    ASSERT_EQ(frame->resizeRequests().size(), 1u);
    EXPECT_EQ(frame->resizeRequests()[0].getWidth(), 800);
    EXPECT_EQ(frame->resizeRequests()[0].getHeight(), 500);
    ViewRect rect;
    view->getSize(&rect);
    EXPECT_EQ(rect.getWidth(), 800);
    EXPECT_EQ(rect.getHeight(), 500);
    editorLoop->runFor(30);
    EXPECT_EQ(frame->resizeRequests().size(), 1u);

    // Refused: the view keeps its size.
    frame->setAcceptsResize(false);
    instance->setEditorSize(820, 520);
    ASSERT_EQ(frame->resizeRequests().size(), 2u);
    view->getSize(&rect);
    EXPECT_EQ(rect.getWidth(), 800);
    EXPECT_EQ(rect.getHeight(), 500);

    // Not attached: nothing is asked.
    view->removed();
    instance->setEditorSize(840, 540);
    EXPECT_EQ(frame->resizeRequests().size(), 2u);
}

TEST_F(EditorTest, TheContentFollowsTheHostsSizeOnlyWithWindowResizing)
{
    for (const bool resizing : {true, false}) {
        SCOPED_TRACE(resizing);
        project("use-window-resizing", resizing ? "true" : "false");
        makeView();
        ASSERT_EQ(attachHeadless(), kResultTrue);
        ASSERT_TRUE(runUntil(5000, [&] { return editor()->getRenderer()->getContentView() != 0; }));
        const platform::ViewId content = editor()->getRenderer()->getContentView();
        ASSERT_EQ(editor()->getBackend()->viewSize(content), (platform::Size{760, 420}));
        ViewRect hostSize(0, 0, 900, 500);
        ASSERT_EQ(view->onSize(&hostSize), kResultTrue);
        EXPECT_EQ(editor()->getBackend()->viewSize(content),
                  resizing ? (platform::Size{900, 500}) : (platform::Size{760, 420}));
        EXPECT_TRUE(frame->resizeRequests().empty());
        view->removed();
        view.reset();
        instance->terminate();
        instance.reset();
    }
}

TEST_F(EditorTest, TheContentViewPaintsIntoTheParentAndFollowsSizeChanges)
{
    project("use-window-resizing", "true");
    makeView();
    ASSERT_EQ(attachHeadless(), kResultTrue);
    ASSERT_TRUE(runUntil(5000, [&] { return parent.frames >= 1; })) << "the main window shows and paints";
    CWindowRenderer* renderer = editor()->getRenderer();
    const platform::ViewId content = renderer->getContentView();
    ASSERT_NE(content, 0u);
    EXPECT_EQ(editor()->getBackend()->viewSize(content), (platform::Size{760, 420}));

    // The host resizes: the content view follows, and nothing is asked back.
    ViewRect hostSize(0, 0, 700, 400);
    ASSERT_EQ(view->onSize(&hostSize), kResultTrue);
    EXPECT_EQ(editor()->getBackend()->viewSize(content), (platform::Size{700, 400}));
    EXPECT_TRUE(frame->resizeRequests().empty());

    // The content view changes its size: the host is asked to follow.
    editor()->getBackend()->setViewSize(content, platform::Size{640, 380});
    ASSERT_EQ(frame->resizeRequests().size(), 1u);
    EXPECT_EQ(frame->resizeRequests()[0].getWidth(), 640);
    EXPECT_EQ(frame->resizeRequests()[0].getHeight(), 380);

    // The wheel reaches the renderer with the headless parent.
    EXPECT_EQ(view->onWheel(-1.0f), kResultTrue);
    view->removed();
    EXPECT_EQ(view->onWheel(-1.0f), kResultFalse);
}

TEST_F(EditorTest, TheTestBuildInAHostPresentsTheFrameTheEditorPaintsInProcess)
{
    // The test build in the command-line host, with the same data and the same local store.
    TempDir out;
    const std::string ppmPath = out.file("editor.ppm");
    auto run = runHost({"editor", headlessBundle(), "--frames", "2", "--ppm", ppmPath});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("editor attached to HeadlessParent parent of 760 x 420"));
    EXPECT_THAT(run.output, HasSubstr("editor: 2 frames of 760 x 420"));
    Picture hosted;
    ASSERT_TRUE(readPpm(ppmPath, hosted)) << readFile(ppmPath).substr(0, 16);

    // In process, in a parent of the host's size whose buffer starts in another colour than the
    // host's, so that equal pictures mean both sides presented every pixel.
    const std::uint8_t marker[3] = {0, 255, 0};
    pixels.assign(760u * 420u * 4u, 255);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        std::copy(std::begin(marker), std::end(marker), pixels.begin() + static_cast<std::ptrdiff_t>(i));
    }
    parent.width = 760;
    parent.height = 420;
    parent.pixels = pixels.data();
    makeView();
    ASSERT_EQ(attachHeadless(), kResultTrue);
    ASSERT_TRUE(runUntil(5000, [&] { return parent.frames >= 2; }));
    // The editor paints when it opens and again when the parameters' values have arrived; then
    // nothing changes, so the host that stopped after its second frame saw the whole picture.
    editorLoop->runFor(300);
    EXPECT_EQ(parent.frames, 2u);
    const Picture inProcess = pictureOfPixels(760, 420, pixels);

    EXPECT_EQ(countColour(hosted, vst3host::EditorSession::kUnpainted), 0u);
    EXPECT_EQ(countColour(inProcess, marker), 0u);
    EXPECT_EQ(pictureDifference(hosted, inProcess), "");
}

} // namespace
} // namespace glent::test
