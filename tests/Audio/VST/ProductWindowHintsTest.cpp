// The hints of the product's windows in the editor in process: the main window and each window
// template of the data, opened by name, shows the hint of every control that has one, the pointer
// resting on it, in the window's status line (the object its root view's "window-status-path"
// names), which is a visible text in the window, holds the hint whole and overlaps nothing else of
// the window. The walk is driven by the data: a window that gains hints is checked as it stands.

#include "Audio/VST/EditorDataReader.h"
#include "Audio/VST/ProductEditorFixture.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace glent::test {
namespace {

class ProductWindowHintsTest : public ProductEditorFixture {
protected:
    static bool shown(const kep::CView* view)
    {
        for (const kep::CView* v = view; v != nullptr; v = dynamic_cast<const kep::CView*>(v->getParent())) {
            if (v->getArea() == nullptr || !v->getArea()->isVisible()) {
                return false;
            }
        }
        return !view->getArea()->totalRect().isEmpty() && view->getEffectiveOpacity() > 0.0;
    }

    // The shown views below root with a hint of their own and no shown view with a hint below them:
    // the pointer in their middle is over them and no other hint.
    static void hintedViews(kep::CObject* object, std::vector<kep::CView*>& out)
    {
        const std::size_t before = out.size();
        for (kep::CObject* child : object->getChildren()) {
            hintedViews(child, out);
        }
        auto* view = dynamic_cast<kep::CView*>(object);
        if (out.size() == before && view != nullptr && !view->getAttrString("hint").isEmpty() && shown(view)) {
            out.push_back(view);
        }
    }

    // The shown views below object that neither hold the status line band nor lie inside it, nor
    // are laid over their parent (overlays, which draw on their parent's area).
    static void otherViews(kep::CObject* object, const kep::CView* band, std::vector<kep::CView*>& out)
    {
        for (kep::CObject* child : object->getChildren()) {
            auto* view = dynamic_cast<kep::CView*>(child);
            if (view == nullptr || view == band || !shown(view) ||
                view->getAttrString("placement") == kep::CString("overlay")) {
                continue;
            }
            bool holdsBand = false;
            for (const kep::CObject* o = band; o != nullptr && !holdsBand; o = o->getParent()) {
                holdsBand = o == view;
            }
            if (!holdsBand) {
                out.push_back(view);
            }
            otherViews(view, band, out);
        }
    }

    static bool overlaps(const kep::CRectD& a, const kep::CRectD& b)
    {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    }

    // The checks of one open window; the number of hints checked.
    int checkHints(kep::CView* window)
    {
        std::vector<kep::CView*> hinted;
        hintedViews(window, hinted);
        if (hinted.empty()) {
            return 0;
        }
        const kep::CString statusPath =
            kep::CString::concat(kep::CString("."), window->getAttrString("window-status-path"));
        auto* status = dynamic_cast<kep::CTextView*>(window->findObject(statusPath));
        EXPECT_NE(status, nullptr) << "the status object is a text view";
        if (status == nullptr) {
            return 0;
        }
        EXPECT_TRUE(shown(status)) << "the status line shows";
        auto* line = dynamic_cast<kep::CView*>(status->getParent());
        const kep::CView* band = line != nullptr && line != window ? line : status;
        std::vector<kep::CView*> others;
        otherViews(window, band, others);
        for (const kep::CView* other : others) {
            EXPECT_FALSE(overlaps(band->getClipRect(), other->getClipRect()))
                << other->getFullName().data8() << " lies under the status line";
        }
        // From the window's corner, which shows no hint, so the first move is a move in any case.
        pointAtPixel(window, 1, 1);
        int checked = 0;
        for (kep::CView* view : hinted) {
            SCOPED_TRACE(view->getFullName().data8());
            clicks().pointAt(view);
            editorLoop->runFor(20);
            EXPECT_EQ(std::string(status->getAttrString("title").data8()), view->getAttrString("hint").data8());
            EXPECT_LE(status->getWrapper()->textHeight, status->getClipRect().height + 0.5) << "the hint fits";
            ++checked;
        }
        return checked;
    }
};

TEST_F(ProductWindowHintsTest, EveryWindowShowsTheHintOfTheControlUnderThePointerInItsStatusLine)
{
    openEditor();
    ASSERT_FALSE(HasFatalFailure());
    int windows = 0;
    {
        SCOPED_TRACE("main window");
        windows += checkHints(mainWindow) > 0 ? 1 : 0;
    }
    kep::CWindowSharedData* shared = mainWindow->getWindowSharedData();
    int opened = 0;
    EditorDataNode compiled;
    readEmbeddedEditorData(compiled);
    ASSERT_FALSE(HasFatalFailure());
    for (const std::string& tag : editorWindowTemplates(compiled)) {
        SCOPED_TRACE(tag);
        // A name of its own: a view of a closed window never shares its full name with one of the next.
        const kep::CString child(("window-under-test-" + std::to_string(++opened)).c_str());
        kep::CErrorPtr err(shared->openWindow(mainWindow->getFullName(), kep::CString(tag.c_str()), child,
                                              kep::CAttrMap(), kep::CString(), false));
        ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
        kep::CView* window = nullptr;
        ASSERT_TRUE(runUntil(5000, [&] {
            window = dynamic_cast<kep::CView*>(mainWindow->findChild(child));
            return window != nullptr && window->getWindowRenderer() != nullptr &&
                   window->getWindowRenderer()->getPaintCount() > 0;
        })) << "the window opens";
        editorLoop->runFor(100);
        windows += checkHints(window) > 0 ? 1 : 0;
        const kep::CString name = window->getFullName();
        err.reset(shared->requestCloseWindow(window->getWindowRenderer()));
        ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
        ASSERT_TRUE(runUntil(5000, [&] { return mainWindow->findObject(name) == nullptr; })) << "the window closes";
    }
    // The main window, settings, global settings, preset manager, version history, colour editor
    // and colour presets.
    EXPECT_GE(windows, 7);
}

} // namespace
} // namespace glent::test
