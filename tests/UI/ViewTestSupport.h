#pragma once
// View trees for tests: the object model set up with the view creators, an editor tree "ui" with
// its window services, and a window root view "ui.main". Views are made as the object loader makes
// them: creation attributes stored first (their setters queued), then the init phases.

#include "Core/CTimerQueued.h"
#include "Core/ObjectTreeFixture.h"
#include "UI/CDynamicPalette.h"
#include "UI/CIntervalTimer.h"
#include "UI/CStdEventBridge.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CView.h"
#include "UI/CViewColorSlot.h"
#include "UI/CViewCommand.h"
#include "UI/CViewState.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glent::test {

// A view that records the calls the placement part makes on it.
class RecordingView : public kep::CView {
public:
    kep::CError* unregisterView(const kep::CRectD& rect, kep::CViewBasePlacement* view) override
    {
        unregistered.push_back({rect, view});
        return kep::CView::unregisterView(rect, view);
    }
    kep::CError* visibilityChanged() override
    {
        ++visibilityChanges;
        return kep::CView::visibilityChanged();
    }
    kep::CError* onMouseExit() override
    {
        ++mouseExits;
        return kep::CView::onMouseExit();
    }

    kep::CError* onCloseWindow() override
    {
        ++closeWindows;
        return kep::CView::onCloseWindow();
    }
    kep::CError* onPopupClosed() override
    {
        ++popupClosedCount;
        if (failPopupClosed) {
            return kep::makeError(nullptr, kep::CString("test"), 1, getFullName(), kep::CString("popup-closed failed"));
        }
        return kep::CView::onPopupClosed();
    }
    // Morph time: the test's clock when set, else the window's.
    double getTime() override { return useTestClock ? testClock : kep::CView::getTime(); }

    struct Unregistered {
        kep::CRectD rect;
        kep::CViewBasePlacement* view;
    };
    std::vector<Unregistered> unregistered;
    int visibilityChanges = 0;
    int mouseExits = 0;
    int closeWindows = 0;
    int popupClosedCount = 0;
    bool failPopupClosed = false;
    bool useTestClock = false;
    double testClock = 0.0;
};

// A window renderer that records the events a root view sends it.
class RecordingRenderer : public kep::CWindowRenderer {
public:
    kep::CError* onContentReady() override
    {
        events.push_back("content-ready");
        return kep::CWindowRenderer::onContentReady();
    }
    kep::CError* onUpdateWindowBounds(kep::CAttrMap& args) override
    {
        events.push_back("update-window-bounds");
        return kep::CWindowRenderer::onUpdateWindowBounds(args);
    }
    kep::CError* onFocusLost() override
    {
        events.push_back("focus-lost");
        return kep::CWindowRenderer::onFocusLost();
    }
    kep::CError* onConstrainWindow() override
    {
        events.push_back("constrain-window");
        return kep::CWindowRenderer::onConstrainWindow();
    }
    std::vector<std::string_view> events;
};

// An object whose event "probe" records its arguments and then runs a hook the test sets, and
// whose event "focus-lost" counts.
class ProbeObject : public kep::CObject {
public:
    static void describeClass(kep::CObjectClassInfo& info)
    {
        kep::CObject::describeClass(info);
        info.addEvent<&ProbeObject::onProbe>("probe");
        info.addEvent<&ProbeObject::onFocusLost>("focus-lost");
    }
    kep::CError* onProbe(kep::CAttrMap& args)
    {
        calls.push_back(args);
        return hook ? hook(args) : nullptr;
    }
    kep::CError* onFocusLost()
    {
        ++focusLost;
        return nullptr;
    }

    std::vector<kep::CAttrMap> calls;
    std::function<kep::CError*(kep::CAttrMap&)> hook;
    int focusLost = 0;
};

// An object tree as the loader builds it: attributes first, init, initTemplateChilds, the children
// completely, then initChilds.
struct NodeSpec {
    std::string tag;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<NodeSpec> children;
};

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Registers the rows of table whose tags have no creator yet (a base fixture may have registered
// some of them); the first error is returned.
inline kep::CError* registerMissingCreators(const kep::CreatorEntry* table)
{
    for (const kep::CreatorEntry* row = table; row->creator != nullptr; ++row) {
        if (kep::findCreator(kep::CString(row->tag)) == nullptr) {
            const kep::CreatorEntry one[] = {*row, {"", nullptr, nullptr}};
            if (kep::CError* err = kep::CObjectClassInfo::registerCreators(one)) {
                return err;
            }
        }
    }
    return nullptr;
}

// The view set-up over a fixture Base that provides the object tree (ObjectTreeFixture, or one
// that also holds an audio instance under the same root).
template <class Base>
class ViewFixtureOn : public Base {
protected:
    using Base::add;
    using Base::root;

    void SetUp() override
    {
        Base::SetUp();
        static const kep::CreatorEntry uiCreators[] = {
            {"core:timer", &kep::createObject<kep::CTimerQueued>, &kep::CTimerQueued::describeClass},
            {"test:probe", &kep::createObject<ProbeObject>, &ProbeObject::describeClass},
            {"test:renderer", &kep::createObject<RecordingRenderer>, &kep::CWindowRenderer::describeClass},
            {"test:view", &kep::createObject<RecordingView>, &kep::CView::describeClass},
            {"ui:dynamic-palette", &kep::createObject<kep::CDynamicPalette>, &kep::describeObject},
            {"ui:interval-timer", &kep::createObject<kep::CIntervalTimer>, &kep::CIntervalTimer::describeClass},
            {"ui:multichange-display-item", &kep::createObject<kep::CView>, &kep::CView::describeClass},
            {"ui:param-data", &kep::createObject<kep::CObject>, &kep::describeObject},
            {"ui:ui-event-bridge", &kep::createObject<kep::CStdEventBridge>, &kep::describeObject},
            {"ui:update-timer", &kep::createObject<kep::CUpdateTimer>, &kep::CUpdateTimer::describeClass},
            {"ui:update-timer-group", &kep::createObject<kep::CUpdateTimerGroup>,
             &kep::CUpdateTimerGroup::describeClass},
            {"ui:view", &kep::createObject<kep::CView>, &kep::CView::describeClass},
            {"ui:view-color-slot", &kep::createObject<kep::CViewColorSlot>, &kep::describeObject},
            {"ui:view-command", &kep::createObject<kep::CViewCommand>, &kep::describeObject},
            {"ui:view-state", &kep::createObject<kep::CViewState>, &kep::describeObject},
            {"ui:window-closer", &kep::createObject<kep::CWindowCloser>, &kep::CWindowCloser::describeClass},
            {"ui:window-opener", &kep::createObject<kep::CWindowOpener>, &kep::CWindowOpener::describeClass},
            {"ui:window-renderer", &kep::createObject<kep::CWindowRenderer>, &kep::CWindowRenderer::describeClass},
            {"ui:window-shared-data", &kep::createObject<kep::CWindowSharedData>, &kep::describeObject},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(uiCreators), nullptr);
        // The editor's top object owns the main thread's context, so events sent on this thread
        // reach the views at once.
        ui = add(root, "ui", "ui:ui-event-bridge");
        sharedData = static_cast<kep::CWindowSharedData*>(add(ui, "window-shared-data", "ui:window-shared-data"));
        closer = static_cast<kep::CWindowCloser*>(add(sharedData, "window-closer", "ui:window-closer"));
        opener = static_cast<kep::CWindowOpener*>(
            make(sharedData, "window-opener",
                 {{"wait-timeout", "5"}, {"update-interval", "0.2"}, {"interval-timer-tag", "ui:update-timer"}},
                 "ui:window-opener"));
        palette = static_cast<kep::CDynamicPalette*>(add(ui, "palette", "ui:dynamic-palette"));
        window = view(ui, "main", {{"is-root-view", "true"}});
        ASSERT_NE(window, nullptr);
    }

    // A new object by tag with creation attributes, initialised; null (and the error kept in
    // lastError) when a phase fails.
    kep::CObject* make(kep::CObject* parent, const char* name, const Attrs& attrs, const char* tag)
    {
        kep::CObject* child = nullptr;
        if (kep::CError* err = parent->addChild(child, tag, name, false)) {
            ADD_FAILURE() << kep::errorToText(err).data8();
            kep::freeError(err);
            return nullptr;
        }
        for (const auto& [key, value] : attrs) {
            kep::freeError(child->setAttribute(kep::CString(key.c_str()), kep::CString(value.c_str()), false));
        }
        kep::CError* err = child->init();
        if (err == nullptr) {
            err = child->initTemplateChilds();
        }
        if (err == nullptr) {
            err = child->initChilds();
        }
        lastError.reset(err);
        return err == nullptr ? child : nullptr;
    }

    // Builds spec under parent; null (error in lastError) when a phase fails.
    kep::CObject* build(kep::CObject* parent, const NodeSpec& spec)
    {
        kep::CObject* child = nullptr;
        if (kep::CError* err = parent->addChild(child, kep::CString(spec.tag.c_str()), kep::CString(spec.name.c_str()),
                                                false)) {
            lastError.reset(err);
            return nullptr;
        }
        for (const auto& [key, value] : spec.attrs) {
            kep::freeError(child->setAttribute(kep::CString(key.c_str()), kep::CString(value.c_str()), false));
        }
        kep::CError* err = child->init();
        if (err == nullptr) {
            err = child->initTemplateChilds();
        }
        if (err != nullptr) {
            lastError.reset(err);
            return nullptr;
        }
        for (const NodeSpec& c : spec.children) {
            if (build(child, c) == nullptr) {
                return nullptr;
            }
        }
        lastError.reset(child->initChilds());
        return lastError ? nullptr : child;
    }

    // A recording renderer "window-renderer" with the timer children every renderer finds at
    // initChilds ("deactivate-timer" too for a popup, "auto-click-timer" for auto-click). Without
    // fps or interval the update timers join no group, so no template is needed.
    static NodeSpec rendererNode(const Attrs& attrs = {}, bool popup = false, bool autoClick = false)
    {
        NodeSpec node{"test:renderer", "window-renderer", attrs,
                      {{"ui:update-timer", "render-timer", {{"order-asc", "1000"}}, {}},
                       {"ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}}, {}}}};
        if (popup) {
            node.children.push_back({"ui:update-timer", "deactivate-timer", {}, {}});
        }
        if (autoClick) {
            node.children.push_back({"ui:update-timer", "auto-click-timer", {}, {}});
        }
        return node;
    }

    RecordingView* view(kep::CObject* parent, const char* name, const Attrs& attrs = {})
    {
        return static_cast<RecordingView*>(make(parent, name, attrs, "test:view"));
    }

    // Sets an attribute at run time (setter at once); the error's lines, none on success.
    static std::vector<std::string> set(kep::CObject* object, const char* name, const char* text)
    {
        return takeLines(object->setAttribute(kep::CString(name), kep::CString(text), true));
    }

    kep::CObject* ui = nullptr;
    kep::CWindowSharedData* sharedData = nullptr;
    kep::CWindowCloser* closer = nullptr;
    kep::CWindowOpener* opener = nullptr;
    kep::CDynamicPalette* palette = nullptr;
    RecordingView* window = nullptr;
    kep::CErrorPtr lastError;
};

class ViewFixture : public ViewFixtureOn<ObjectTreeFixture> {};

} // namespace glent::test
