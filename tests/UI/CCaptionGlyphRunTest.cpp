#include "UI/CCaptionGlyphRun.h"

#include "UI/CDynList.h"
#include "UI/CTextWrapper.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MarkUnavailableTest, MarksPlainItemsOnly)
{
    const std::string separator = kep::CTextWrapper::kSeparatorText;
    const std::pair<std::string, std::string> cases[] = {
        {"Bank A", "[N/A]Bank A"},
        {"", "[N/A]"},
        {"[N/A]Bank A", "[N/A]Bank A"},
        {separator, separator},
        {separator + " ", "[N/A]" + separator + " "},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(std::string(kep::markUnavailable(kep::CString(text.c_str())).data8()), expected) << text;
        EXPECT_EQ(kep::isListItemEnabled(kep::CString(text.c_str())), text == expected ? false : true) << text;
    }
}

} // namespace
