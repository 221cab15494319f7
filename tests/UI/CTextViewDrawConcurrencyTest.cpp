// A text view with a selected and a hovered paragraph, the removal glyph and the cursor painted into
// four sectors on four threads at once: each sector gets the pixels of a serial paint, and the
// prepared records are only read.

#include "UI/CTextView.h"

#include "UI/TextViewTestSupport.h"
#include "UI/ViewPaintTestSupport.h"

#include <gtest/gtest.h>

namespace glent::test {
namespace {

using TextViewDrawConcurrencyTest = TextViewFixture;

TEST_F(TextViewDrawConcurrencyTest, FourThreadsPaintWhatOneThreadPaints)
{
    addButtonImageSet();
    palette->setColor(kep::CString("PanelInk"), plainColour(200, 0, 0).release());
    palette->setColor(kep::CString("PanelSel"), plainColour(0, 0, 200).release());
    palette->setColor(kep::CString("PanelSelInk"), plainColour(0, 200, 0).release());
    palette->setColor(kep::CString("PanelHov"), plainColour(200, 200, 0).release());
    valueList("items", {"abc def ghi", "jkl mno", "pqr"});
    kep::CTextView* view = textView({{"text-source", "ui.items"},
                                     {"text-source-single-value", "-1"},
                                     {"text-alignment", "left"},
                                     {"text-color", "Ink"},
                                     {"is-paragraph-selectable", "true"},
                                     {"selected-paragraph", "1"},
                                     {"paragraph-select-color", "Sel"},
                                     {"paragraph-select-text-color", "SelInk"},
                                     {"is-paragraph-hoverable", "true"},
                                     {"paragraph-hover-color", "Hov"},
                                     {"is-paragraph-removable", "true"},
                                     {"remove-paragraph-image-set", "shared::is.button"},
                                     {"remove-paragraph-glyph", "Remove"}});
    ASSERT_NE(view, nullptr);
    kep::CTextWrapper* w = view->getWrapper();
    w->updateLayout();
    w->cursor.lineY = w->lineIndex.first()->key;
    w->cursor.x = 9.0;
    w->cursorVisible = 1;
    const kep::CRectD rect{0.0, 0.0, 64.0, 24.0};
    ASSERT_EQ(view->handleViewAreaUpdate(rect, rect), nullptr);
    view->setPendingPointer(10.0, 20.0); // the third paragraph
    view->prepareColorStates();
    ASSERT_TRUE(view->prepareDraw());
    sharedData->prepareImages(0);
    ASSERT_GT(view->getRemoveGlyphRect()[2], 0);

    expectFourThreadsPaintAsOne(view, 24, Pixel{10, 20, 30, 255});
}

} // namespace
} // namespace glent::test
