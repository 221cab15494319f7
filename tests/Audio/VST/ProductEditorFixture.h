#pragma once
// The product's editor in process at UI scale 1, opened as a host opens it, and a user's hand on it:
// the pointer moved to a point of a view (resting there a few frames), presses, wheel notches and
// keys through the headless back-end's input, and the product's other windows opened by the buttons
// that open them.

#include "Audio/VST/EditorClickSupport.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Platform/HeadlessWindowBackend.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

#include <gtest/gtest.h>

namespace glent::test {

class ProductEditorFixture : public EditorTest {
protected:
    // The editor attached after its first frame, at UI scale (the local "ui-scale" setting).
    void openEditor(const char* uiScale = "1.0")
    {
        kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString("ui-scale"), kep::CString(uiScale), nullptr);
        makeView();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(attachHeadless(), Steinberg::kResultTrue);
        ASSERT_TRUE(runUntil(10000, [&] { return parent.frames >= 2; })) << "the main window shows";
        mainWindow = editor()->getRenderer()->getRootView();
        ASSERT_NE(mainWindow, nullptr);
    }

    EditorClicks clicks() { return EditorClicks(editor()->getBackend(), editorLoop.get(), editor()->getRenderer()); }
    kep::platform::HeadlessWindowBackend* backend() const
    {
        return dynamic_cast<kep::platform::HeadlessWindowBackend*>(editor()->getBackend());
    }

    // The root view of the open window of tag (opened from any window of the editor), or null.
    kep::CView* findOpenWindow(const char* tag) const
    {
        for (const kep::CString* path : mainWindow->getWindowSharedData()->getWindowList()) {
            auto* renderer = dynamic_cast<kep::CWindowRenderer*>(mainWindow->findObject(*path));
            kep::CView* root = renderer != nullptr ? renderer->getRootView() : nullptr;
            if (root != nullptr && root->getSourceTemplate() != nullptr &&
                root->getSourceTemplate()->getName() == kep::CString(tag)) {
                return root;
            }
        }
        return nullptr;
    }

    // Clicks the view of tail below from and waits until the window of tag is open and laid out.
    kep::CView* openBy(kep::CView* from, const char* tail, const char* tag)
    {
        kep::CView* button = findViewEndingIn(from, tail);
        EXPECT_NE(button, nullptr) << tail;
        if (button == nullptr) {
            return nullptr;
        }
        clicks().click(button);
        kep::CView* window = nullptr;
        runUntil(5000, [&] {
            window = findOpenWindow(tag);
            return window != nullptr && window->getArea() != nullptr && window->getArea()->totalRect().width > 0;
        });
        EXPECT_NE(window, nullptr) << tag << " opens";
        editorLoop->runFor(100);
        return window;
    }

    kep::platform::ViewId contentOf(const kep::CView* view) const { return view->getWindowRenderer()->getContentView(); }

    // Moves the pointer to (x, y) in window pixels of view's window and rests it there.
    void pointAtPixel(const kep::CView* view, double x, double y)
    {
        const auto record = backend()->window(contentOf(view));
        ASSERT_TRUE(record.has_value());
        const double scale = view->getWindowRenderer()->getWindowScale();
        backend()->movePointer(contentOf(view), kep::platform::Point{record->frame.x + x / scale, record->frame.y + y / scale});
        editorLoop->runFor(60);
    }

    // A left press and release where the pointer is, over view's window.
    void pressAndRelease(const kep::CView* view)
    {
        backend()->pressButton(contentOf(view), kep::platform::MouseButton::Left);
        backend()->releaseButton(contentOf(view), kep::platform::MouseButton::Left);
        editorLoop->runFor(60);
    }

    // A key as the keyboard gives it to the window of view (which holds the key focus).
    void pressKey(const kep::CView* view, kep::platform::NamedKey key)
    {
        backend()->keyDown(contentOf(view), key);
        backend()->keyUp(contentOf(view));
        editorLoop->runFor(60);
    }

    kep::CView* mainWindow = nullptr;
};

} // namespace glent::test
