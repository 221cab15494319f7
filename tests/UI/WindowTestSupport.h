#pragma once
// Windows for tests: the view fixture with application data stores in a temporary preferences
// folder and a headless window back-end of its own, and window root views with a recording
// renderer as their "window-renderer" child.

#include "Core/AppDataTestSupport.h"
#include "Platform/HeadlessWindowBackend.h"
#include "Platform/MainLoop.h"
#include "UI/CUIEventBridge.h"
#include "UI/CWindowBackendLink.h"
#include "UI/ViewTestSupport.h"

#include <memory>
#include <string>

namespace glent::test {

// The window set-up over a view fixture whose tree comes from Base (see ViewFixtureOn).
template <class Base>
class WindowFixtureOn : public ViewFixtureOn<Base> {
protected:
    using ViewFixtureOn<Base>::build;
    using ViewFixtureOn<Base>::root;
    using ViewFixtureOn<Base>::rendererNode;

    void SetUp() override
    {
        // Released window trees go through the editor's bridge on the main loop.
        kep::platform::MainLoop::instance().pump();
        kep::CUIEventBridge::initRegistry();
        appData = std::make_unique<AppDataEnvironment>();
        kep::CAppData::initStores(AppDataEnvironment::kVendor, AppDataEnvironment::kGroup,
                                  AppDataEnvironment::kProduct);
        ViewFixtureOn<Base>::SetUp();
        ASSERT_EQ(root->setAttrPointer(kep::CString(kep::CWindowBackendLink::kAttrBackend), &backend, false),
                  nullptr);
        ASSERT_EQ(root->setAttrDouble(kep::CString("VisualScale"), 1.0, false), nullptr);
    }
    void TearDown() override
    {
        ViewFixtureOn<Base>::TearDown();
        kep::CUIEventBridge::finalizeRegistry();
        kep::platform::MainLoop::instance().pump();
        appData.reset();
    }

    // A window root view under parent with its renderer; null (error in lastError) on failure. A
    // window with a size is shown at once: it is centred unless rootAttrs says otherwise.
    RecordingRenderer* openWindow(kep::CObject* parent, const char* name, Attrs rootAttrs = {},
                                  Attrs rendererAttrs = {})
    {
        bool aligned = false;
        for (const auto& attr : rootAttrs) {
            aligned = aligned || attr.first == "window-alignment";
        }
        rootAttrs.insert(rootAttrs.begin(), {"is-root-view", "true"});
        if (!aligned) {
            rootAttrs.insert(rootAttrs.begin(), {"window-alignment", "center"});
        }
        kep::CObject* view = build(parent, {"test:view", name, rootAttrs, {windowRendererNode(rootAttrs, rendererAttrs)}});
        return view != nullptr ? static_cast<RecordingRenderer*>(view->findChild(kep::CString("window-renderer")))
                               : nullptr;
    }

    // The renderer node of a window whose root view has rootAttrs: popups get their deactivate
    // timer, and every window has an auto-click timer, as the product's data gives each window one
    // whatever its "auto-click-timeout".
    static NodeSpec windowRendererNode(const Attrs& rootAttrs, const Attrs& rendererAttrs)
    {
        bool popup = false;
        for (const auto& [key, value] : rootAttrs) {
            popup = popup || (key == "is-popup-window" && value == "true");
        }
        return rendererNode(rendererAttrs, popup, true);
    }

    // Gives the window a native view of its own (embedded: in a host window) at topLeft, in place of
    // the one showing it made.
    kep::platform::ViewId giveView(kep::CWindowRenderer* window, kep::platform::Point topLeft, bool embedded = false)
    {
        if (window->getContentView() != 0) {
            backend.destroyView(window->getContentView());
        }
        kep::platform::ViewOptions options;
        options.parent = embedded ? 1 : 0;
        options.frame = kep::platform::Rect{topLeft.x, topLeft.y, 200, 100};
        const kep::platform::ViewId view = backend.createView(options, nullptr);
        window->setContentView(view, embedded);
        window->setShown(true);
        return view;
    }

    std::unique_ptr<AppDataEnvironment> appData;
    kep::platform::HeadlessWindowBackend backend;
};

class WindowFixture : public WindowFixtureOn<ObjectTreeFixture> {};

} // namespace glent::test
