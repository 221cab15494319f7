// A focused single-line field with a selection over scrolled text, and an unfocused one with its
// dots, painted into four sectors on four threads at once: each sector gets the pixels of a serial
// paint, and the prepared glyph runs are only read.

#include "UI/Controls/CReadOutAlt.h"

#include "UI/Controls/ControlTestSupport.h"
#include "UI/KeyCode.h"

#include <gtest/gtest.h>

namespace glent::test {
namespace {

using ReadOutAltDrawConcurrencyTest = ControlFixture;

TEST_F(ReadOutAltDrawConcurrencyTest, FourThreadsPaintWhatOneThreadPaints)
{
    setColour("Ink", 0, 200, 0);
    setColour("Ink_Hover", 200, 200, 0);
    const Attrs attrs{{"font-name", "shared::fonts.main"},
                      {"text-color", "/Ink"},
                      {"title", "abcdefghijklmnop"},
                      {"inner-border", "L4 R4"}};
    for (const bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "focused" : "unfocused");
        auto* f = control<kep::CReadOutAlt>("ui:readout-alt", attrs, focused ? "focused" : "unfocused");
        ASSERT_NE(f, nullptr);
        place(f, kep::CRectD{0.0, 0.0, 64.0, 10.0});
        if (focused) {
            kep::CAttrMap focus;
            kep::CErrorPtr err(f->runEvent(kep::CString("focus"), focus));
            ASSERT_EQ(err, nullptr);
            for (const auto& [code, shift] : {std::pair{kep::kKeyHome, false}, std::pair{kep::kKeyRight, false},
                                             std::pair{kep::kKeyRight, true}, std::pair{kep::kKeyRight, true}}) {
                kep::CAttrMap key;
                key.setInt("keycode", code);
                key.setInt("is-shift", shift ? 1 : 0);
                kep::CErrorPtr pressed(f->runEvent(kep::CString("key-press"), key));
                ASSERT_EQ(pressed, nullptr);
            }
            ASSERT_GT(f->getSelectionRect().width, 0.0);
        }
        ASSERT_TRUE(prepareFrame(f));
        expectFourThreadsPaintAsOne(f, 10, kControlBackground);
        f->destroy();
    }
}

} // namespace
} // namespace glent::test
