// Colour sets: names built from the base name, slot names and colour states, absolute slot names,
// raw colours, out-of-table look-ups, lazy rebuilds, reference counting; and the palette's
// fallbacks (hover variants, the default colour).

#include "UI/CViewColorSet.h"

#include "Core/LogCapture.h"
#include "Core/TextTestSupport.h"
#include "UI/CDynamicPalette.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using glent::test::LogCapture;
using kep::CColor;
using kep::CDynamicPalette;
using kep::CString;
using kep::CViewColorSet;

// Resolves colours through a real palette filled with a few known names. The set under test is its
// own root, so it takes the palette given to it directly, and its base name is "Panel". Look-ups
// return pointers, which the names map turns back into text; a test therefore sees which palette
// entry was chosen and not merely that some colour came back.
class ViewColorSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        palette = new CDynamicPalette();
        for (const char* name : {"Panel", "PanelText", "ScrollerButtonGlyph", "ButtonText_Active", "PanelBorder",
                                 "Disabled", "DisabledText", "Custom1Text_Active"}) {
            palette->setColor(CString(name), color(name));
        }
        set = new CViewColorSet(CString("ui.main.v"));
        set->setPalette(palette);
        // A set reaches its palette through its root; without this line look-ups would end with
        // "RootColors IS NULL".
        set->setRootColors(set);
        set->setBaseName(CString("Panel"));
    }
    void TearDown() override
    {
        // The set is released before the palette it was given is destroyed.
        set->release();
        palette->destroy();
    }

    // A colour remembered by name, to tell which one a look-up gave.
    CColor* color(const char* name)
    {
        auto* c = new CColor();
        names[c] = name;
        return c;
    }
    // A pointer that was not made by color() maps to an empty text, so an unexpected or null
    // result fails the comparison instead of crashing.
    std::string nameOf(CColor* c) { return c == palette->getDefaultColor() ? "default" : names[c]; }

    CDynamicPalette* palette = nullptr;
    CViewColorSet* set = nullptr;
    std::map<CColor*, std::string> names;
};

// A palette name is the base, then the slot name, then an underscore and the active state:
// "Button" + "Text" + "_Active" gives "ButtonText_Active". The state-less entry is index 0, so
// "Active" becomes index 1.
TEST_F(ViewColorSetTest, NamesJoinBaseSlotAndState)
{
    EXPECT_EQ(nameOf(set->getColor(0)), "Panel");
    EXPECT_EQ(nameOf(set->getDisabledColor()), "Disabled");
    EXPECT_EQ(nameOf(set->getDisabledTextColor()), "DisabledText");

    set->setBaseName(CString("ScrollerButton"));
    set->setImageSlotName(1, CString("Glyph"));
    EXPECT_EQ(nameOf(set->getSlotColor(1)), "ScrollerButtonGlyph");

    set->setBaseName(CString("Button"));
    kep::CStringList slots;
    kep::addText(slots, "");
    kep::addText(slots, "Text");
    kep::addText(slots, "/PanelBorder");
    set->setColorSlotNames(slots);
    set->activateState(CString("Active"));
    EXPECT_EQ(set->getActiveState(), 1);
    EXPECT_EQ(nameOf(set->getColor(1)), "ButtonText_Active");
    // Activating the empty name goes back to entry 0 and does not append one, which is why the
    // count at the end is 2.
    set->activateState(CString(""));
    EXPECT_EQ(nameOf(set->getColor(2)), "PanelBorder") << "an absolute name ignores the base";
    set->activateState(CString("Active"));
    EXPECT_EQ(set->getActiveState(), 1) << "a known state is not appended again";
    EXPECT_EQ(set->getStateNames().count(), 2);
}

// The list starts with one unnamed slot. Naming slot 2 grows it to three, and unnamed slots
// resolve to the base colour alone.
TEST_F(ViewColorSetTest, ColourSlotsAreNamedOneByOneSlotZeroIncluded)
{
    EXPECT_EQ(nameOf(set->getColor(0)), "Panel") << "slot 0 starts as the base colour";
    set->setColorSlotName(2, CString("Text"));
    EXPECT_EQ(set->getColorSlotNames().count(), 3);
    EXPECT_EQ(nameOf(set->getColor(2)), "PanelText");
    EXPECT_EQ(nameOf(set->getColor(1)), "Panel") << "a slot the list grew by is empty";
    set->setColorSlotName(0, CString("/PanelBorder"));
    EXPECT_EQ(nameOf(set->getColor(0)), "PanelBorder") << "slot 0 holds a name like any other";
    set->setColorSlotName(0, CString("/PanelBorder"));
    // The look-up just before rebuilt the tables, so a dirty flag here could only come from
    // setting the name again.
    EXPECT_FALSE(set->isDirty()) << "the same name again";
    // A negative index is ignored and neither grows nor changes the list.
    set->setColorSlotName(-1, CString("Text"));
    EXPECT_EQ(set->getColorSlotNames().count(), 3);
}

// Naming image slot 1 makes two image slots, so 3 lies outside, while the colour list still has
// only slot 0, so -1 and 1 both lie outside. The caller still gets a usable colour each time.
TEST_F(ViewColorSetTest, LookUpsOutsideTheTablesLogAndGiveTheDefaultColour)
{
    set->setImageSlotName(1, CString("Text"));
    LogCapture log;
    EXPECT_EQ(set->getSlotColor(3), palette->getDefaultColor());
    EXPECT_EQ(set->getColor(-1), palette->getDefaultColor());
    EXPECT_EQ(set->getColor(1), palette->getDefaultColor());
    // The slot message contains the address of the set, so the expected text has to be put
    // together at run time.
    char expected[160];
    std::snprintf(expected, sizeof expected, "WRONG SLOT INDEX 3 (state 0) // %p\nWRONG COLOR INDEX -1\nWRONG COLOR INDEX 1\n",
                  static_cast<void*>(set));
    EXPECT_EQ(log.text(), expected);
}

// A slot named "RAW" bypasses the palette: it gives back the very pointer passed to setRawColor(),
// whichever state is active. Slots 2 and 3 are both raw but only 3 has a colour, so 2 falls back
// to the default.
TEST_F(ViewColorSetTest, RawSlotsTakeTheirRawColourInEveryState)
{
    kep::CStringList slots;
    for (const char* n : {"", "Text", "RAW", "RAW"}) {
        kep::addText(slots, n);
    }
    set->setColorSlotNames(slots);
    CColor raw;
    set->setRawColor(3, &raw);
    EXPECT_EQ(set->getColor(3), &raw);
    set->activateState(CString("Active"));
    EXPECT_EQ(set->getColor(3), &raw);
    EXPECT_EQ(set->getColor(2), palette->getDefaultColor()) << "a raw slot without a raw colour";

    // Setting a raw colour names the slot itself, growing the list.
    CColor direct;
    // The list had four slots; index 5 grows it to six, leaving slot 4 unnamed and naming slot 5
    // "RAW".
    set->setRawColor(5, &direct);
    ASSERT_EQ(set->getColorSlotNames().count(), 6);
    EXPECT_EQ(glent::test::lowBytes(*set->getColorSlotNames()[5]), "RAW");
    EXPECT_EQ(glent::test::lowBytes(*set->getColorSlotNames()[4]), "");
    EXPECT_EQ(set->getColor(5), &direct);
}

// A look-up brings the tables up to date and clears the dirty flag, and only a real change sets it
// again.
TEST_F(ViewColorSetTest, UpdatesRebuildOnlyAfterAChange)
{
    EXPECT_EQ(nameOf(set->getColor(0)), "Panel");
    EXPECT_FALSE(set->isDirty());
    set->setImageSlotName(0, CString(""));
    EXPECT_FALSE(set->isDirty()) << "the same name again";
    LogCapture log;
    set->update();
    set->update();
    EXPECT_EQ(log.text(), "");

    // A borrowing set follows its root's palette.
    CViewColorSet* child = new CViewColorSet(CString("ui.main.v.c"));
    child->setRootColors(set);
    child->setBaseName(CString("Panel"));
    child->setImageSlotName(0, CString("Text"));
    EXPECT_EQ(nameOf(child->getSlotColor(0)), "PanelText");
    CDynamicPalette* other = new CDynamicPalette();
    other->setColor(CString("PanelText"), color("OtherPanelText"));
    // Only the root is told about the new palette; the child has to notice it at its next look-up.
    set->setPalette(other);
    EXPECT_EQ(nameOf(child->getSlotColor(0)), "OtherPanelText");
    // The fixture's set outlives the other palette, so it gets its own back before that one is
    // destroyed.
    set->setPalette(palette);
    child->release();
    other->destroy();
}

// Without a palette there is no default colour to fall back on, so both look-ups give null. Each
// logs the reason first and then the index, because the table was never filled: first for the
// missing root, then, with the set as its own root, for the missing palette.
TEST_F(ViewColorSetTest, ASetWithoutRootOrPaletteStaysUnresolved)
{
    LogCapture log;
    CViewColorSet* lone = new CViewColorSet(CString("x"));
    EXPECT_EQ(lone->getColor(0), nullptr);
    lone->setRootColors(lone);
    EXPECT_EQ(lone->getColor(0), nullptr);
    EXPECT_EQ(log.text(), "RootColors IS NULL\nWRONG COLOR INDEX 0\nPALETTE IS NULL\nWRONG COLOR INDEX 0\n");
    lone->release();
}

TEST_F(ViewColorSetTest, ThePaletteFallsBackToHoverVariantsThenToItsDefault)
{
    // The name is stored only as a hover variant, not through setColor(), so finding it shows that
    // the second table is searched too.
    palette->setHoverColor(CString("Button_Hover"), color("Button_Hover"));
    EXPECT_EQ(nameOf(palette->findColor(CString("Button_Hover"), 0.0)), "Button_Hover");
    LogCapture log;
    EXPECT_EQ(palette->findColor(CString("Nothing"), 0.0), palette->getDefaultColor());
    EXPECT_EQ(log.text(), "Color not found: 'Nothing'\n");
    EXPECT_EQ(palette->getDefaultColor()->entry(255)[0], 69);
}

// The count goes from 1 at creation to 2 with addRef() and back to 1 with the first release(), so
// the set must still accept a root and answer a look-up. The last release() ends it.
TEST_F(ViewColorSetTest, ABorrowedSetLivesUntilItsLastReferenceGoes)
{
    CViewColorSet* shared = new CViewColorSet(CString("lender"));
    shared->addRef(); // a borrower
    shared->release(); // the lender is detached first
    shared->setRootColors(set);
    EXPECT_EQ(nameOf(shared->getColor(0)), "default") << "still usable by the borrower";
    shared->release();
}

} // namespace
