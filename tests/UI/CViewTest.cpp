// The view classes: plain views made by tag, their class descriptor, the three child classes,
// destruction before init, and the area update hook's debug line.

#include "UI/CView.h"

#include "Core/LogCapture.h"
#include "UI/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace {

using glent::test::LogCapture;
using kep::CRectD;
using kep::CView;

class ViewTest : public glent::test::ViewFixture {};

TEST_F(ViewTest, APlainViewDrawsNothingAndCostsOnlyAPreparation)
{
    for (const char* tag : {"ui:view", "ui:multichange-display-item"}) {
        SCOPED_TRACE(tag);
        kep::CObject* object = make(window, tag + 3, {}, tag);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(typeid(*object), typeid(CView)) << "both tags make exactly a CView";
        auto* v = static_cast<CView*>(object);
        EXPECT_EQ(v->getOpacity(), 1.0);
        EXPECT_EQ(v->getEffectiveOpacity(), 1.0);
        EXPECT_EQ(v->getDrawOpacity(), 1.0);
        EXPECT_EQ(v->getEffectiveDrawOpacity(), 1.0);
        EXPECT_FALSE(v->isDisabled());
        EXPECT_FALSE(v->isDynamic());
        EXPECT_EQ(v->getImageSet(), nullptr);
        EXPECT_EQ(v->getOpaqueness(CRectD{0, 0, 10, 10}), 0.0);
        EXPECT_TRUE(v->prepareDraw());
        v->draw(nullptr);
        // The same descriptor: every name of the chain is bound.
        for (const char* attr : {"alignment-h", "height", "is-click-through", "color", "is-gradient-animated"}) {
            EXPECT_NE(v->getAttrHandlers()->find(kep::CString(attr)), nullptr) << attr;
        }
    }
}

TEST_F(ViewTest, EventsAreBoundWithOrWithoutArguments)
{
    CView* v = static_cast<CView*>(make(window, "v", {}, "ui:view"));
    ASSERT_NE(v, nullptr);
    for (const char* plain : {"blur", "mouse-enter", "mouse-exit", "timer", "close-window", "popup-closed"}) {
        EXPECT_EQ(v->runEvent(kep::CString(plain)), nullptr) << plain;
    }
    kep::CAttrMap args;
    for (const char* withArgs : {"focus", "key-press", "mouse-press", "set-state", "unset-state", "drop-files",
                                 "popup-result", "release-child-bridged"}) {
        EXPECT_EQ(v->runEvent(kep::CString(withArgs), args), nullptr) << withArgs;
    }
    EXPECT_FALSE(v->isAreaUpdateRequested());
    EXPECT_EQ(v->runEvent(kep::CString("request-view-area-updates")), nullptr);
    EXPECT_TRUE(v->isAreaUpdateRequested());
    kep::CErrorPtr unknown(v->runEvent(kep::CString("no-such-event")));
    EXPECT_NE(unknown, nullptr);
}

TEST_F(ViewTest, AViewDestroyedBeforeInitDestroysCleanly)
{
    CView* v = new CView();
    EXPECT_EQ(v->getArea(), nullptr);
    delete v;

    kep::CObject* child = nullptr;
    ASSERT_EQ(window->addChild(child, kep::CString("ui:view"), kep::CString("never-initialised"), false), nullptr);
    child->destroy();
}

TEST_F(ViewTest, ChildObjectsRefuseAParentThatIsNoView)
{
    kep::CObject* plain = add(window, "plain");
    const struct {
        const char* tag;
    } cases[] = {{"ui:view-color-slot"}, {"ui:view-command"}, {"ui:view-state"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_NE(make(window, "ok", {{"state-name", "s"}, {"state-attrs", "label"}}, c.tag), nullptr);
        EXPECT_EQ(make(plain, "bad", {}, c.tag), nullptr);
        ASSERT_NE(lastError, nullptr);
        EXPECT_EQ(glent::test::errorLines(lastError.get())[0], "Parent object is not a view.");
        window->findObject(kep::CString(".ok"))->destroy();
    }
}

TEST_F(ViewTest, TheDebugLineShowsBothRectangles)
{
    EXPECT_EQ(glent::test::lowBytes(kep::formatRect(CRectD{10, 20.5, 300, 40})), "(10.00 20.50; 300.00 x 40.00)");
    EXPECT_EQ(glent::test::lowBytes(kep::formatRect(CRectD{-0.005, 1.004, 0.125, -2})),
              "(-0.01 1.00; 0.13 x -2.00)");

    CView* v = static_cast<CView*>(make(window, "dbg", {{"debug", "true"}}, "ui:view"));
    ASSERT_NE(v, nullptr);
    LogCapture log;
    const CRectD total{10, 20.5, 300, 40};
    EXPECT_EQ(v->handleViewAreaUpdate(total, total), nullptr);
    // Equal up to the 16th significant digit counts as unclipped.
    EXPECT_EQ(v->handleViewAreaUpdate(total, CRectD{10, 20.500000000000004, 300, 40}), nullptr);
    EXPECT_EQ(v->handleViewAreaUpdate(total, CRectD{10, 20.5, 290, 40}), nullptr);
    EXPECT_EQ(log.text(), "handleViewAreaUpdate \"ui.main.dbg\" Total=(10.00 20.50; 300.00 x 40.00) Clip=no\n"
                          "handleViewAreaUpdate \"ui.main.dbg\" Total=(10.00 20.50; 300.00 x 40.00) Clip=no\n"
                          "handleViewAreaUpdate \"ui.main.dbg\" Total=(10.00 20.50; 300.00 x 40.00) "
                          "Clip=(10.00 20.50; 290.00 x 40.00)\n");
    EXPECT_EQ(v->getClipRect().width, 290.0);

    // Without "debug" nothing is written.
    CView* quiet = static_cast<CView*>(make(window, "quiet", {}, "ui:view"));
    const std::string before = log.text();
    EXPECT_EQ(quiet->handleViewAreaUpdate(total, total), nullptr);
    EXPECT_EQ(log.text(), before);
}

} // namespace
