/*
 * Checks the passage of strings through the platform clipboard, which carries UTF-8: setText
 * encodes 8-bit and wide strings, and getText decodes into a string it overwrites.
 */
#include "Core/CClipboard.h"

#include "Core/TextTestSupport.h"
#include "Platform/Clipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using glent::test::codes;
using kep::CClipboard;
using kep::CString;

TEST(CClipboard, TextComesBackAsItWasPut)
{
    CString eight("caf\xE9 \xFF"); // 8-bit characters above 127
    const CString texts[] = {eight, CString::initWideText(U"\u20AC \U0001F3B5 \u00E9"), CString(""),
                             CString("plain")};
    for (const CString& text : texts) {
        CClipboard::setText(text);
        // Old content makes a getText that leaves its argument untouched show up.
        CString back("stale");
        CClipboard::getText(back);
        EXPECT_EQ(codes(back), codes(text));
    }
    CClipboard::setText(eight);
    EXPECT_EQ(kep::platform::Clipboard::text(), "caf\xC3\xA9 \xC3\xBF"); // travels as UTF-8
    kep::platform::Clipboard::clear();
}

TEST(CClipboard, NoTextGivesAnEmptyString)
{
    kep::platform::Clipboard::clear();
    // The string starts out wide, so the checks below prove that its width is reset along with its
    // text.
    CString text = CString::initWideText(U"\u20AC was here");
    CClipboard::getText(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(text.isWide());

    kep::platform::Clipboard::setText("\xE2\x82\xAC"); // UTF-8 from another program
    CClipboard::getText(text);
    EXPECT_EQ(codes(text), U"\u20AC");
    kep::platform::Clipboard::clear();
}

} // namespace
