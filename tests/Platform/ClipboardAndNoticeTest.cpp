#include "Platform/Clipboard.h"
#include "Platform/Notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kep::platform::Clipboard;
using kep::platform::Notice;

TEST(Clipboard, HoldsTextUntilReplacedOrCleared)
{
    Clipboard::clear();
    EXPECT_FALSE(Clipboard::hasText());
    EXPECT_EQ(Clipboard::text(), "");
    Clipboard::setText("Hall \xC3\xA4"); // UTF-8 passes through untouched
    EXPECT_TRUE(Clipboard::hasText());
    EXPECT_EQ(Clipboard::text(), "Hall \xC3\xA4");
    Clipboard::setText("");
    EXPECT_TRUE(Clipboard::hasText()); // an empty text is still a text
    Clipboard::clear();
    EXPECT_FALSE(Clipboard::hasText());
}

std::vector<std::string> noticeLines;
void recordLine(const char* line) { noticeLines.emplace_back(line); }

TEST(Notice, WritesTitleAndEachLineToTheInstalledWriter)
{
    noticeLines.clear();
    Notice::show("Application Message", "ignored without a writer");
    EXPECT_TRUE(noticeLines.empty());

    Notice::setWriter(&recordLine);
    Notice::show("Application Message", "first\nsecond");
    Notice::setWriter(nullptr);
    EXPECT_EQ(noticeLines, (std::vector<std::string>{"Application Message: first", "second"}));
}

} // namespace
