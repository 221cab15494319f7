#pragma once
// The product's editor opened in-process inside a window of this program's Xvfb, with views the
// test adds to its main window: views that fill themselves with one colour, views that record the
// input events they get with their arguments, and a view that turns a drag with hidden cursor into
// a value. The host is a second X connection with a mapped top-level window; it injects input
// through XTest and reads pixels back.

#include "Audio/VST/AudioWrapperTestSupport.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/CTimerQueued.h"
#include "Other/CColor.h"
#include "Other/CParamInterfaceClientConnectorUni.h"
#include "Platform/Clock.h"
#include "Platform/X11/X11WindowBackend.h"
#include "UI/CDragInfo.h"
#include "UI/CDynamicPalette.h"
#include "UI/CSectorMap.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CVizExchange.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "Vst3/hosting/HostApplication.h"
#include "Vst3/hosting/HostPlugFrame.h"
#include "Vst3/hosting/HostRunLoop.h"
#include "support/X11TestClient.h"
#include "support/XvfbServer.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace glent::test {

// One input event a probe view received: its name, the event and the event's arguments.
struct ProbeEvent {
    std::string view;
    std::string name;
    kep::CAttrMap args;

    double num(const char* key) const { return args.getDouble(key); }
};

// Every probe view's events in the order they arrived.
inline std::vector<ProbeEvent>& probeEvents()
{
    static std::vector<ProbeEvent> events;
    return events;
}

inline std::vector<ProbeEvent> probeEventsNamed(const std::string& name)
{
    std::vector<ProbeEvent> found;
    for (const ProbeEvent& e : probeEvents()) {
        if (e.name == name) {
            found.push_back(e);
        }
    }
    return found;
}

#define GLENT_PROBE(Event, Name)                                                                               \
    kep::CError* Event(kep::CAttrMap& args) override                                                           \
    {                                                                                                          \
        probeEvents().push_back({std::string(getName().data8()), Name, args});                                 \
        return kep::CView::Event(args);                                                                        \
    }

// A view that fills itself with the colour of its "fill" attribute ("r g b"), so pixels show where
// it is, and records the pointer, wheel and key events it gets.
class ProbeView : public kep::CView {
public:
    kep::CError* init() override
    {
        int r = 0, g = 0, b = 0;
        if (std::sscanf(getAttrString("fill").data8(), "%d %d %d", &r, &g, &b) == 3) {
            colour_ = std::make_unique<kep::CColor>();
            colour_->buildLinearRamp(r, g, b);
        }
        return kep::CView::init();
    }
    void draw(kep::CSector* sector) override
    {
        if (colour_) {
            fillImageSlot(sector, 1, colour_.get(), 255);
        }
    }

    GLENT_PROBE(onMousePress, "mouse-press")
    GLENT_PROBE(onMouseRelease, "mouse-release")
    GLENT_PROBE(onMousePressR, "mouse-press-r")
    GLENT_PROBE(onMouseReleaseR, "mouse-release-r")
    GLENT_PROBE(onMouseMove, "mouse-move")
    GLENT_PROBE(onMouseWheel, "mouse-wheel")
    GLENT_PROBE(onMouseXbuttonPress, "mouse-xbutton-press")
    GLENT_PROBE(onMouseXbuttonRelease, "mouse-xbutton-release")
    GLENT_PROBE(onKeyPress, "key-press")

private:
    std::unique_ptr<kep::CColor> colour_;
};

#undef GLENT_PROBE

// A control dragged with hidden cursor: a press starts the drag, every move adds the step to the
// value and puts the cursor back where the drag started (so it never reaches a screen edge), the
// release ends the drag.
class DragProbeView : public ProbeView {
public:
    kep::CError* onMousePress(kep::CAttrMap& args) override
    {
        drag.startDrag(this, nullptr, 0, true, true);
        return ProbeView::onMousePress(args);
    }
    kep::CError* onMouseMove(kep::CAttrMap& args) override
    {
        if (drag.isActive()) {
            drag.updateDrag(false, false);
            value += drag.getItem(0)->dx;
            ++steps;
            hiddenWhileDragging = hiddenWhileDragging || drag.isCursorHidden();
            drag.restoreCursorPos();
        }
        return ProbeView::onMouseMove(args);
    }
    kep::CError* onMouseRelease(kep::CAttrMap& args) override
    {
        drag.stopDrag();
        return ProbeView::onMouseRelease(args);
    }

    kep::CDragInfo drag;
    double value = 0.0;
    int steps = 0;
    bool hiddenWhileDragging = false;
};

// Counts what it is made to listen to with its handler "frame": a window's "render" (its frames)
// or a timer's "tick". A counter that listens to "render" keeps that window drawing.
class FrameCounter : public kep::CObject {
public:
    static void describeClass(kep::CObjectClassInfo& info)
    {
        kep::CObject::describeClass(info);
        info.addEvent<&FrameCounter::onFrame>("frame");
    }
    kep::CError* onFrame()
    {
        ++frames;
        return nullptr;
    }

    int frames = 0;
};

using Attrs = std::vector<std::pair<std::string, std::string>>;

// An object to build: tag, name, attributes and children, made as the interface loader makes them.
struct Node {
    std::string tag;
    std::string name;
    Attrs attrs;
    std::vector<Node> children;
};

// A view of w x h points at (x, y) of its parent.
inline Node placed(const char* tag, const char* name, int x, int y, int w, int h, Attrs more = {})
{
    char border[32];
    std::snprintf(border, sizeof border, "L%d T%d", x, y);
    Attrs attrs = {{"placement", "overlay"},     {"alignment-h", "left"},           {"alignment-v", "top"},
                   {"outer-border", border},     {"width", std::to_string(w)}, {"height", std::to_string(h)}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    return Node{tag, name, attrs, {}};
}

// The renderer of an own window (a popup or a message window) as the interface data makes it.
inline Node ownWindowRenderer()
{
    return Node{"ui:window-renderer",
                "window-renderer",
                {{"timer-tag", "ui:update-timer"}, {"fps", "40"}},
                {{"ui:update-timer", "render-timer", {{"fps", "40"}, {"order-asc", "1000"}}, {}},
                 {"ui:update-timer", "deactivate-timer", {{"fps", "40"}}, {}},
                 {"ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}}, {}}}};
}

// Builds node below parent; null (with a test failure) when it cannot be made.
inline kep::CObject* build(kep::CObject* parent, const Node& node)
{
    kep::CObject* child = nullptr;
    kep::CErrorPtr err(parent->addChild(child, kep::CString(node.tag.c_str()), kep::CString(node.name.c_str()), false));
    if (!err) {
        for (const auto& [key, value] : node.attrs) {
            kep::freeError(child->setAttribute(kep::CString(key.c_str()), kep::CString(value.c_str()), false));
        }
        err.reset(child->init());
    }
    if (!err) {
        err.reset(child->initTemplateChilds());
    }
    for (const Node& c : node.children) {
        if (!err && build(child, c) == nullptr) {
            return nullptr;
        }
    }
    if (!err) {
        err.reset(child->initChilds());
    }
    if (err) {
        ADD_FAILURE() << node.name << ": " << kep::errorToText(err.get()).data8();
        return nullptr;
    }
    return child;
}

// Segments of System V shared memory this process made.
inline int ourSegments()
{
    std::ifstream file("/proc/sysvipc/shm");
    std::string line;
    std::getline(file, line);
    int count = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, cpid = 0;
        fields >> key >> id >> perms >> size >> cpid;
        count += cpid == getpid();
    }
    return count;
}

class EditorX11Fixture : public ProductFrameFixture, public X11TestClient {
protected:
    static constexpr const char* kX11Type = "X11EmbedWindowID";
    // The host's top-level window on the screen; the editor's content sits at its top left.
    static constexpr int kHostX = 60;
    static constexpr int kHostY = 40;

    void SetUp() override
    {
        GLENT_REQUIRE_XVFB();
        ProductFrameFixture::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"test:probe-view", &kep::createObject<ProbeView>, &kep::CView::describeClass},
            {"test:drag-view", &kep::createObject<DragProbeView>, &kep::CView::describeClass},
            {"test:frame-counter", &kep::createObject<FrameCounter>, &FrameCounter::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        probeEvents().clear();
        ASSERT_TRUE(openHost(kHostX, kHostY, 800, 500));
        ASSERT_NO_FATAL_FAILURE(makeEditor(instance, view, frame.get()));
        beforePress = [this] { waitAsleep(); };
    }

    void TearDown() override
    {
        beforePress = nullptr;
        closeEditor(instance, view);
        closeHost();
        probeEvents().clear();
        ProductFrameFixture::TearDown();
    }

    // A product instance initialised by the host and its editor view in frame.
    void makeEditor(Steinberg::IPtr<kep::CAudioWrapperVST3>& newInstance, Steinberg::IPtr<Steinberg::IPlugView>& newView,
                    Steinberg::Vst::HostPlugFrame* inFrame)
    {
        newInstance = Steinberg::IPtr<kep::CAudioWrapperVST3>::adopt(new kep::CAudioWrapperVST3);
        ASSERT_EQ(newInstance->initialize(static_cast<Steinberg::Vst::IHostApplication*>(hostApp.get())),
                  Steinberg::kResultOk);
        newView = Steinberg::IPtr<Steinberg::IPlugView>::adopt(newInstance->createView("editor"));
        ASSERT_NE(newView.get(), nullptr);
        ASSERT_EQ(newView->setFrame(inFrame), Steinberg::kResultTrue);
    }
    static void closeEditor(Steinberg::IPtr<kep::CAudioWrapperVST3>& oldInstance, Steinberg::IPtr<Steinberg::IPlugView>& oldView)
    {
        if (oldView) {
            oldView->removed();
            oldView.reset();
        }
        if (oldInstance) {
            oldInstance->terminate();
            oldInstance.reset();
        }
    }

    kep::CAudioWrapperVST3Editor* editor() const { return static_cast<kep::CAudioWrapperVST3Editor*>(view.get()); }
    static void* parentOf(unsigned long window) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)); }

    // Attaches the editor to the host's window and waits for its first paint; then adds views.
    void openEditor(const std::vector<Node>& views = {})
    {
        ASSERT_EQ(view->attached(parentOf(hostWindow), kX11Type), Steinberg::kResultTrue);
        kep::CWindowRenderer* renderer = editor()->getRenderer();
        ASSERT_NE(renderer, nullptr);
        ASSERT_TRUE(runUntil([&] { return renderer->getPaintCount() > 0; })) << "the main window shows";
        addViews(editor(), views);
    }

    // Adds views to an opened editor's main window and lets it lay them out and draw them. The
    // editor's palette gets the colour "PanelInk" for text views ("text-color" "Ink").
    static void addViews(kep::CAudioWrapperVST3Editor* target, const std::vector<Node>& views)
    {
        kep::CObject* uiRoot = target->getUIRoot();
        auto* palette = dynamic_cast<kep::CDynamicPalette*>(uiRoot->findObject(kep::CString("ui.palette")));
        ASSERT_NE(palette, nullptr);
        auto ink = std::make_unique<kep::CColor>();
        ink->buildLinearRamp(250, 230, 120);
        palette->setColor(kep::CString("PanelInk"), ink.release());

        auto* main = dynamic_cast<kep::CView*>(uiRoot->findObject(kep::CString("ui.main-window")));
        ASSERT_NE(main, nullptr);
        for (const Node& node : views) {
            ASSERT_NE(build(main, node), nullptr);
        }
        // The views join the window's layout and sector grid, and the whole window is drawn again.
        kep::CWindowRenderer* renderer = target->getRenderer();
        ASSERT_TRUE(takeLines(main->updateLayout()).empty());
        const kep::CRectD& r = main->getArea()->totalRect();
        renderer->getSectorMap()->build(main, r.width, r.height, renderer->getDisplayScale());
        main->invalidate();
    }

    // Turns the host's loop (the editor's X events, paints and timers) until done() holds (true)
    // or ms passed (false).
    bool runUntil(const std::function<bool()>& done, int ms = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            XSync(host, False);
            editorLoop->runFor(5);
            if (done()) {
                return true;
            }
        }
        return done();
    }
    // What keeps the attached editor awake now, empty while it sleeps: the update timers that tick
    // (every window's render timer among them) and the main-loop timers of the visualisation
    // exchange and of the parameter poll.
    std::string awakeTimers() const
    {
        kep::CWindowRenderer* main = view ? editor()->getRenderer() : nullptr;
        kep::CWindowSharedData* shared = main != nullptr ? main->getSharedData() : nullptr;
        if (shared == nullptr) {
            return std::string();
        }
        std::string awake;
        for (kep::CObject* child : shared->getChildren()) {
            auto* group = dynamic_cast<kep::CUpdateTimerGroup*>(child);
            kep::CTimerQueued* system = group != nullptr ? group->getSystemTimer() : nullptr;
            if (system == nullptr || !system->isInstalled() || system->isAsleep()) {
                continue;
            }
            std::string members;
            for (std::int32_t i = 0; i < group->getMemberCount(); ++i) {
                if (!group->getMember(i)->isIdle()) {
                    members += std::string(" ") + group->getMember(i)->getFullName().data8();
                }
            }
            awake += std::string(group->getName().data8()) + " (" + std::to_string(system->getInterval()) +
                     " s):" + (members.empty() ? std::string(" no member awake") : members) + "; ";
            for (std::int32_t i = 0; i < group->getMemberCount(); ++i) {
                auto* window = dynamic_cast<kep::CWindowRenderer*>(group->getMember(i)->getParent());
                if (window != nullptr && window->getRenderTimer() == group->getMember(i) &&
                    !group->getMember(i)->isIdle()) {
                    awake += renderListeners(window);
                }
            }
        }
        kep::CObject* ui = editor()->getUIRoot();
        auto* exchange = dynamic_cast<kep::CVizExchange*>(ui->findObject(kep::CString("ui.viz-exchange")));
        if (exchange != nullptr && !exchange->isAsleep()) {
            awake += "the visualisation exchange; ";
        }
        auto* connector = dynamic_cast<kep::CParamInterfaceClientConnectorUni*>(
            ui->findObject(kep::CString("ui.interface-client-connector")));
        if (connector != nullptr && !connector->isPollAsleep()) {
            awake += "the parameter poll; ";
        }
        return awake;
    }

    bool editorAsleep() const { return awakeTimers().empty(); }

    // The objects that listen to a window's frames ("render"), which keep it drawing while they do.
    static std::string renderListeners(kep::CWindowRenderer* window)
    {
        std::string out;
        if (window->getEventRegistry() != nullptr) {
            kep::CArray<kep::CObject*> listeners;
            window->getEventRegistry()->getListeners(window->getFullName(), kep::CString("render"), listeners);
            for (kep::CObject* listener : listeners) {
                out += std::string(" [render listener ") + listener->getFullName().data8() + "]";
            }
        }
        return out;
    }

    // Turns the host's loop until the editor sleeps, as it does while a user's hand rests: nothing
    // of it ticks (awakeTimers). The test fails, naming what stayed awake, when it still ticks after
    // ms (false). Before the first paint there is nothing to wait for.
    bool waitAsleep(int ms = 5000)
    {
        if (!view || editor()->getRenderer() == nullptr || editor()->getRenderer()->getPaintCount() == 0) {
            return true;
        }
        if (!runUntil([&] { return awakeTimers().empty(); }, ms)) {
            ADD_FAILURE() << "the editor does not fall asleep within " << ms << " ms: " << awakeTimers();
            return false;
        }
        return true;
    }

    // Rests the pointer at (x, y) on the screen as a user does before pressing: until the module
    // clock is past its first second and the editor, having taken the move, sleeps (waitAsleep), so
    // whatever a window does on its own to a resting pointer has happened. window, when given, is
    // the window under the pointer, which must have painted.
    void restAt(int x, int y, kep::CWindowRenderer* window = nullptr)
    {
        moveTo(x, y);
        kep::CWindowRenderer* target = window != nullptr ? window : editor()->getRenderer();
        ASSERT_TRUE(runUntil([&] { return target->getPaintCount() > 0; })) << "the window shows";
        // The module's clock as the windows read it, without refreshing their frame time.
        ASSERT_TRUE(runUntil([&] {
            return kep::platform::monotonicNanos() - kep::platform::moduleStartNanos() > 1'000'000'000u;
        })) << "the module clock passes 1 s";
        ASSERT_TRUE(waitAsleep()) << "the editor sleeps before the press";
    }
    // A click of button 1 at (x, y) of the screen after the pointer rested there (restAt).
    void clickAt(int x, int y, kep::CWindowRenderer* window = nullptr)
    {
        ASSERT_NO_FATAL_FAILURE(restAt(x, y, window));
        click();
    }

    // Lets what was sent so far arrive and be handled (before checking that something did not happen).
    void settle(int ms = 100)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        runUntil([&] { return std::chrono::steady_clock::now() >= until; }, ms + 50);
    }

    kep::platform::X11WindowBackend* x11Backend() const
    {
        return dynamic_cast<kep::platform::X11WindowBackend*>(editor()->getBackend());
    }
    // The X window of a renderer's content view (the main window's by default).
    Window windowOf(kep::CWindowRenderer* renderer = nullptr) const
    {
        kep::CWindowRenderer* r = renderer != nullptr ? renderer : editor()->getRenderer();
        return Window(x11Backend()->nativeWindow(r->getContentView()));
    }

    // The child windows of window as the server has them now.
    std::vector<Window> childrenOf(Window window) const
    {
        XSync(host, False);
        Window rootReturn = 0, parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(host, window, &rootReturn, &parentReturn, &children, &count);
        std::vector<Window> out(children, children + count);
        if (children != nullptr) {
            XFree(children);
        }
        return out;
    }
    // The pointer's position on the screen as the server has it.
    std::pair<int, int> pointer() const
    {
        Window r = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(host, root, &r, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }

    Steinberg::IPtr<Steinberg::Vst::HostApplication> hostApp =
        Steinberg::IPtr<Steinberg::Vst::HostApplication>::adopt(new Steinberg::Vst::HostApplication("test host"));
    Steinberg::IPtr<Steinberg::Vst::HostRunLoop> editorLoop =
        Steinberg::IPtr<Steinberg::Vst::HostRunLoop>::adopt(new Steinberg::Vst::HostRunLoop);
    Steinberg::IPtr<Steinberg::Vst::HostPlugFrame> frame =
        Steinberg::IPtr<Steinberg::Vst::HostPlugFrame>::adopt(new Steinberg::Vst::HostPlugFrame(editorLoop.get()));
    Steinberg::IPtr<kep::CAudioWrapperVST3> instance;
    Steinberg::IPtr<Steinberg::IPlugView> view;
};

} // namespace glent::test
