/*
 * Follows one editor view from construction to its last release and checks what its controller
 * hears. The view holds a reference to the controller and calls it when attached, removed and
 * destroyed; ViewController counts those calls. The final release comes before the counts are
 * read, as the destroyed call and the return of the reference depend on it.
 */
#include "Vst3/EditorView.h"

#include <gtest/gtest.h>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

class ViewController : public EditController {
public:
    int attached = 0;
    int removed = 0;
    int destroyed = 0;
    void editorAttached(EditorView*) override { ++attached; }
    void editorRemoved(EditorView*) override { ++removed; }
    void editorDestroyed(EditorView*) override { ++destroyed; }
};

TEST(EditorView, KeepsItsControllerAndTellsItAboutTheViewsLife)
{
    auto controller = IPtr<ViewController>::adopt(new ViewController);
    ViewRect size(0, 0, 400, 300);
    auto* view = new EditorView(controller.get(), &size);
    EXPECT_EQ(controller->getRefCount(), 2u);

    ViewRect got;
    ASSERT_EQ(view->getSize(&got), kResultTrue);
    EXPECT_EQ(got.getWidth(), 400);
    EXPECT_EQ(view->getSize(nullptr), kInvalidArgument);
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kInvalidArgument);
    int parent = 0;
    ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_TRUE(view->isAttached());
    ViewRect bigger(0, 0, 500, 350);
    EXPECT_EQ(view->onSize(&bigger), kResultTrue);
    EXPECT_EQ(view->getRect().getHeight(), 350);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_FALSE(view->isAttached());

    void* obj = nullptr;
    // The query adds a reference that has to be released on its own, or view->release() would not
    // be the last.
    ASSERT_EQ(view->queryInterface(IPlugView::iid, &obj), kResultOk);
    static_cast<IPlugView*>(obj)->release();
    view->release();
    EXPECT_EQ(controller->attached, 1);
    EXPECT_EQ(controller->removed, 1);
    EXPECT_EQ(controller->destroyed, 1);
    EXPECT_EQ(controller->getRefCount(), 1u);
}

} // namespace
