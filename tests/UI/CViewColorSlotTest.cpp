// Colour slot children: the slot they name in their parent view's colour set, absolute names, a
// repeated name that leaves the set clean, and the refused negative index.

#include "UI/CViewColorSlot.h"

#include "Other/CColor.h"
#include "UI/CViewColorSet.h"
#include "UI/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using glent::test::Attrs;
using glent::test::RecordingView;
using kep::CColor;
using kep::CString;

// Checks slot children through the colour set of their parent view. The palette holds a plain and
// a "_Hover" entry for both slot colours, so a change of state leads to a different pointer that
// nameOf() can tell apart.
class ViewColorSlotTest : public glent::test::ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        for (const char* name : {"Panel", "PanelGlyph", "PanelGlyph_Hover", "PanelBorder", "PanelBorder_Hover"}) {
            auto* c = new CColor();
            names[c] = name;
            palette->setColor(CString(name), c);
        }
    }
    std::string nameOf(CColor* c) { return c == palette->getDefaultColor() ? "default" : names[c]; }

    std::map<CColor*, std::string> names;
};

// With the base "Panel", "Glyph" is joined to "PanelGlyph". A leading slash or "is-color-abs-path"
// makes the name absolute; otherwise "PanelBorder" would have the base put in front of it as well.
// The state suffix is still added to absolute names.
TEST_F(ViewColorSlotTest, ASlotNamesItsIndexInEveryState)
{
    struct Case {
        Attrs attrs;
        const char* plain;
        const char* hover;
    };
    const Case cases[] = {
        {{{"slot-index", "2"}, {"color", "Glyph"}}, "PanelGlyph", "PanelGlyph_Hover"},
        {{{"slot-index", "2"}, {"color", "/PanelBorder"}}, "PanelBorder", "PanelBorder_Hover"},
        {{{"slot-index", "2"}, {"color", "PanelBorder"}, {"is-color-abs-path", "true"}}, "PanelBorder",
         "PanelBorder_Hover"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        char name[16];
        // The views of earlier cases stay in the window, so each one gets its own name.
        std::snprintf(name, sizeof name, "v%d", n++);
        RecordingView* v = view(window, name, {{"color", "Panel"}});
        ASSERT_NE(make(v, "slot", c.attrs, "ui:view-color-slot"), nullptr);
        kep::CViewColorSet* set = v->getColorSet();
        // Naming index 2 grows the list to three: slot 0 keeps the base colour and slot 1 is
        // filled in without a name.
        ASSERT_EQ(set->getImageSlotNames().count(), 3);
        EXPECT_TRUE(set->getImageSlotNames()[1]->isEmpty());
        EXPECT_EQ(nameOf(set->getSlotColor(2)), c.plain);
        EXPECT_EQ(nameOf(set->getSlotColor(0)), "Panel");
        set->activateState(CString("Hover"));
        EXPECT_EQ(nameOf(set->getSlotColor(2)), c.hover);
    }
}

TEST_F(ViewColorSlotTest, TheSameNameTwiceLeavesTheSetClean)
{
    RecordingView* v = view(window, "v");
    ASSERT_NE(make(v, "a", {{"slot-index", "1"}, {"color", "Glyph"}}, "ui:view-color-slot"), nullptr);
    // Clears the mark left by the first slot, so that a dirty flag after the second can only come
    // from that slot.
    v->getColorSet()->update();
    ASSERT_FALSE(v->getColorSet()->isDirty());
    ASSERT_NE(make(v, "b", {{"slot-index", "1"}, {"color", "Glyph"}}, "ui:view-color-slot"), nullptr);
    EXPECT_FALSE(v->getColorSet()->isDirty());
    // The same index with another name does mark the set, which shows that the flag was still able
    // to change.
    ASSERT_NE(make(v, "c", {{"slot-index", "1"}, {"color", "Border"}}, "ui:view-color-slot"), nullptr);
    EXPECT_TRUE(v->getColorSet()->isDirty());
}

// The index is checked before the set is touched, so the list keeps the single slot it started
// with.
TEST_F(ViewColorSlotTest, ANegativeIndexIsRefused)
{
    RecordingView* v = view(window, "v");
    EXPECT_EQ(make(v, "slot", {{"slot-index", "-1"}, {"color", "Glyph"}}, "ui:view-color-slot"), nullptr);
    ASSERT_NE(lastError, nullptr);
    EXPECT_EQ(glent::test::errorLines(lastError.get())[0], "Invalid slot index -1.");
    EXPECT_EQ(v->getColorSet()->getImageSlotNames().count(), 1) << "the set is untouched";
}

} // namespace
