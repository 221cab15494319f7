// The status line's frame moves to the other edge of its parent whenever the pointer enters it,
// after the view's own entry commands.

#include "UI/Controls/CStatusLineController.h"

#include "UI/Controls/ControlTestSupport.h"
#include "UI/CViewArea.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using glent::test::ProbeObject;
using kep::CString;

class StatusLineControllerTest : public glent::test::ControlFixture {};

TEST_F(StatusLineControllerTest, EachEntryMovesTheLineToTheOtherEdge)
{
    struct Case {
        const char* placement;
        const char* after;
        double y; // in a 100 point high parent, the line 10 high
    };
    auto* probe = static_cast<ProbeObject*>(add(ui, "probe", "test:probe"));
    ASSERT_NE(probe, nullptr);
    kep::CView* parent = control("ui:view", {{"placement", "overlay"}, {"width", "200"}, {"height", "100"}}, "panel");
    ASSERT_NE(parent, nullptr);
    // Only "bottom" sends the line to the top; "top" and no placement both send it to the bottom,
    // where y is 100 - 10 = 90.
    for (const Case c : {Case{"bottom", "top", 0}, Case{"top", "bottom", 90}, Case{"", "bottom", 90} /* none set */}) {
        SCOPED_TRACE(std::string("placement '") + c.placement + "'");
        // The probe outlives the cases, so its calls are cleared to keep the count of 1 per entry.
        probe->calls.clear();
        glent::test::Attrs attrs{{"height", "10"}};
        // For the empty case the attribute is left out altogether, not set to an empty text.
        if (*c.placement != '\0') {
            attrs.push_back({"placement", c.placement});
        }
        auto* line = control<kep::CStatusLineController>(
            "ui:status-line-controller", attrs, "status", parent,
            {{"ui:view-command", "enter", {{"on-event", "mouse-enter"}, {"run-event", "probe"}, {"run-event-target", "ui.probe"}}, {}}});
        ASSERT_NE(line, nullptr);
        ASSERT_EQ(line->runEvent(CString("mouse-enter")), nullptr);
        EXPECT_EQ(line->getAttrString("placement"), c.after);
        EXPECT_EQ(probe->calls.size(), 1u) << "the view's entry commands";
        // The entry changes the placement attribute; the area is compared after a layout pass has
        // applied it.
        ASSERT_EQ(window->updateLayout(), nullptr);
        EXPECT_EQ(line->getArea()->totalRect().y, c.y);
        // The next case creates a line with the same name under the same parent, so this one has
        // to go first.
        line->destroy();
    }
}

} // namespace
