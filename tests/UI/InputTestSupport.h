#pragma once
// Input scripts for tests: windows whose native views live in the fixture's headless back-end (so
// raw presses, moves, wheels, keys and drops pass through the same translation as a display's
// input), views at given places that record every input event they receive into one log, and a
// text view that records its auto-clicks.

#include "Platform/HeadlessWindowBackend.h"
#include "UI/CGlobalSettings.h"
#include "UI/CSectorMap.h"
#include "UI/CTextView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowBackendLink.h"
#include "UI/WindowTestSupport.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace glent::test {

// One event a view received: "view:event" plus its arguments.
struct InputEvent {
    std::string view;
    std::string name;
    kep::CAttrMap args;

    double num(const char* key) const { return args.getDouble(key); }
    std::string text() const { return view + ":" + name; }
};

// The events of all input views in the order they arrived; fail makes a view's handler of that
// event name fail.
struct InputLog {
    std::vector<InputEvent> events;
    std::string failView;
    std::string failEvent;
    // Runs after each event is noted (before the view's default handling).
    std::function<void(const InputEvent&)> hook;

    kep::CError* note(const kep::CObject& view, const char* name, kep::CAttrMap* args)
    {
        InputEvent e{lowBytes(view.getName()), name, {}};
        if (args != nullptr) {
            e.args = *args;
        }
        events.push_back(e);
        if (hook) {
            hook(e);
        }
        if (e.view == failView && e.name == failEvent) {
            return kep::makeError(nullptr, kep::CString("test"), 1, view.getFullName(), kep::CString("handler failed"));
        }
        return nullptr;
    }
    // "view:event" of every event, optionally only those named in names.
    std::vector<std::string> texts(std::vector<std::string> names = {}) const
    {
        std::vector<std::string> out;
        for (const InputEvent& e : events) {
            bool wanted = names.empty();
            for (const std::string& n : names) {
                wanted = wanted || n == e.name;
            }
            if (wanted) {
                out.push_back(e.text());
            }
        }
        return out;
    }
    const InputEvent* last(const std::string& text) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->text() == text) {
                return &*it;
            }
        }
        return nullptr;
    }
    void clear() { events.clear(); }

    static InputLog*& current()
    {
        static InputLog* log = nullptr;
        return log;
    }
};

#define GLENT_INPUT_RECORD(Event, Name)                                                                        \
    kep::CError* Event(kep::CAttrMap& args) override                                                           \
    {                                                                                                          \
        if (kep::CError* err = InputLog::current()->note(*this, Name, &args)) {                                \
            return err;                                                                                        \
        }                                                                                                      \
        return Base::Event(args);                                                                              \
    }
#define GLENT_INPUT_RECORD0(Event, Name)                                                                       \
    kep::CError* Event() override                                                                              \
    {                                                                                                          \
        if (kep::CError* err = InputLog::current()->note(*this, Name, nullptr)) {                              \
            return err;                                                                                        \
        }                                                                                                      \
        return Base::Event();                                                                                  \
    }

// A view (or text view) that logs every input event before its default handling.
template <typename Base>
class InputRecorder : public Base {
public:
    GLENT_INPUT_RECORD0(onBlur, "blur")
    GLENT_INPUT_RECORD(onFocus, "focus")
    GLENT_INPUT_RECORD(onKeyPress, "key-press")
    GLENT_INPUT_RECORD(onKeyRelease, "key-release")
    GLENT_INPUT_RECORD0(onMouseCancel, "mouse-cancel")
    GLENT_INPUT_RECORD0(onMouseCancelR, "mouse-cancel-r")
    GLENT_INPUT_RECORD0(onMouseEnter, "mouse-enter")
    GLENT_INPUT_RECORD0(onMouseEnterTop, "mouse-enter-top")
    GLENT_INPUT_RECORD0(onMouseExit, "mouse-exit")
    GLENT_INPUT_RECORD0(onMouseExitTop, "mouse-exit-top")
    GLENT_INPUT_RECORD0(onMouseTopExit, "mouse-top-exit")
    GLENT_INPUT_RECORD(onMouseMove, "mouse-move")
    GLENT_INPUT_RECORD(onMousePress, "mouse-press")
    GLENT_INPUT_RECORD(onMousePressR, "mouse-press-r")
    GLENT_INPUT_RECORD(onMouseRelease, "mouse-release")
    GLENT_INPUT_RECORD(onMouseReleaseR, "mouse-release-r")
    GLENT_INPUT_RECORD(onMouseWheel, "mouse-wheel")
    GLENT_INPUT_RECORD(onMouseXbuttonPress, "mouse-xbutton-press")
    GLENT_INPUT_RECORD(onMouseXbuttonRelease, "mouse-xbutton-release")
    GLENT_INPUT_RECORD(onDropFiles, "drop-files")
    // Only noted: the window stays open, so a test sees every later routing decision against it.
    kep::CError* onCloseWindow() override { return InputLog::current()->note(*this, "close-window", nullptr); }
};

using InputView = InputRecorder<kep::CView>;

class InputTextView : public InputRecorder<kep::CTextView> {
public:
    kep::CError* onAutoClick(kep::CAttrMap& args) override { return InputLog::current()->note(*this, "auto-click", &args); }
};

#undef GLENT_INPUT_RECORD
#undef GLENT_INPUT_RECORD0

// An object that logs "take-screenshot".
class ScreenshotProbe : public kep::CObject {
public:
    static void describeClass(kep::CObjectClassInfo& info)
    {
        kep::CObject::describeClass(info);
        info.addEvent<&ScreenshotProbe::onTakeScreenshot>("take-screenshot");
    }
    kep::CError* onTakeScreenshot() { return InputLog::current()->note(*this, "take-screenshot", nullptr); }
};

// Input scripts over a window fixture Base (WindowFixture, or a window fixture over other trees such
// as ParamBindingWindowFixture).
template <class Base>
class InputFixtureOn : public Base {
protected:
    using Base::backend;
    using Base::build;
    using Base::make;
    using Base::ui;

    // Runs a window event on its renderer, as the window layer does, keeping the handler's errors.
    struct Forwarder : kep::platform::WindowEventListener {
        kep::CWindowRenderer* renderer = nullptr;
        std::vector<std::string> errors;
        void windowEvent(const kep::platform::WindowEvent& event) override
        {
            kep::CAttrMap args;
            kep::CWindowBackendLink::toArgs(event, args);
            const std::string name(event.name());
            for (const std::string& line : takeLines(renderer->runEvent(kep::CString(name.c_str()), args))) {
                errors.push_back(line);
            }
        }
    };

    void SetUp() override
    {
        Base::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"test:input-view", &kep::createObject<InputView>, &kep::CView::describeClass},
            {"test:input-text", &kep::createObject<InputTextView>, &kep::CTextView::describeClass},
            {"test:screenshot", &kep::createObject<ScreenshotProbe>, &ScreenshotProbe::describeClass},
            {"ui:global-settings", &kep::createObject<kep::CGlobalSettings>, &kep::CGlobalSettings::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        InputLog::current() = &log;
    }
    void TearDown() override
    {
        Base::TearDown();
        InputLog::current() = nullptr;
    }

    // A window of w x h points whose root view "name" records input (or is of rootTag), with a
    // native view whose top left lies at (x, y) on the screen.
    RecordingRenderer* inputWindow(const char* name, double x, double y, int w, int h, Attrs rootAttrs = {},
                                   Attrs rendererAttrs = {}, const char* rootTag = "test:input-view")
    {
        rootAttrs.push_back({"width", std::to_string(w)});
        rootAttrs.push_back({"height", std::to_string(h)});
        rootAttrs.insert(rootAttrs.begin(), {"is-root-view", "true"});
        rootAttrs.insert(rootAttrs.begin(), {"window-alignment", "center"});
        kep::CObject* root =
            build(ui, {rootTag, name, rootAttrs, {Base::windowRendererNode(rootAttrs, rendererAttrs)}});
        if (root == nullptr) {
            ADD_FAILURE() << "window " << name << " not made";
            return nullptr;
        }
        auto* renderer = static_cast<RecordingRenderer*>(root->findChild(kep::CString("window-renderer")));
        // The window showed itself in a view of its own; the script's view replaces it.
        if (renderer->getContentView() != 0) {
            backend.destroyView(renderer->getContentView());
        }
        auto forwarder = std::make_unique<Forwarder>();
        forwarder->renderer = renderer;
        kep::platform::ViewOptions options;
        options.frame = kep::platform::Rect{x, y, static_cast<double>(w), static_cast<double>(h)};
        options.kind = kep::platform::WindowKind::Popup;
        options.acceptsDrops = true;
        const kep::platform::ViewId id = backend.createView(options, forwarder.get());
        backend.orderFront(id);
        renderer->setContentView(id, false);
        renderer->setShown(true);
        nativeViews[renderer] = id;
        forwarders[renderer] = std::move(forwarder);
        relayout(renderer);
        return renderer;
    }

    // A recording view at (x, y) points in parent, w x h.
    InputView* at(kep::CObject* parent, const char* name, int x, int y, int w, int h, Attrs more = {})
    {
        return static_cast<InputView*>(placed("test:input-view", parent, name, x, y, w, h, std::move(more)));
    }
    InputTextView* textAt(kep::CObject* parent, const char* name, int x, int y, int w, int h, Attrs more = {})
    {
        return static_cast<InputTextView*>(placed("test:input-text", parent, name, x, y, w, h, std::move(more)));
    }

    // Lays the window out again and rebuilds its sector map (after views were added).
    void relayout(kep::CWindowRenderer* renderer)
    {
        kep::CView* root = renderer->getRootView();
        ASSERT_TRUE(takeLines(root->updateLayout()).empty());
        const kep::CRectD& r = root->getArea()->totalRect();
        renderer->getSectorMap()->build(root, r.width, r.height, renderer->getDisplayScale());
    }

    kep::platform::ViewId nativeView(kep::CWindowRenderer* renderer) { return nativeViews.at(renderer); }
    std::vector<std::string>& errorsOf(kep::CWindowRenderer* renderer) { return forwarders.at(renderer)->errors; }

    // Script steps on a window's native view.
    void moveTo(kep::CWindowRenderer* w, double x, double y) { backend.movePointer(nativeView(w), {x, y}); }
    void press(kep::CWindowRenderer* w, kep::platform::MouseButton b = kep::platform::MouseButton::Left)
    {
        backend.pressButton(nativeView(w), b);
    }
    void release(kep::CWindowRenderer* w, kep::platform::MouseButton b = kep::platform::MouseButton::Left)
    {
        backend.releaseButton(nativeView(w), b);
    }
    void click(kep::CWindowRenderer* w, double x, double y)
    {
        moveTo(w, x, y);
        press(w);
        release(w);
    }

    InputLog log;
    std::map<kep::CWindowRenderer*, kep::platform::ViewId> nativeViews;
    std::map<kep::CWindowRenderer*, std::unique_ptr<Forwarder>> forwarders;

private:
    kep::CObject* placed(const char* tag, kep::CObject* parent, const char* name, int x, int y, int w, int h, Attrs more)
    {
        char border[64];
        std::snprintf(border, sizeof border, "L%d T%d", x, y);
        Attrs attrs = {{"placement", "overlay"},
                       {"width", std::to_string(w)},
                       {"height", std::to_string(h)},
                       {"outer-border", border}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        kep::CObject* v = make(parent, name, attrs, tag);
        EXPECT_NE(v, nullptr) << name;
        return v;
    }
};

class InputFixture : public InputFixtureOn<WindowFixture> {};

} // namespace glent::test
