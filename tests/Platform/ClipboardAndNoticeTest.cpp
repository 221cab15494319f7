/*
 * Exercises the process-wide clipboard text and the notice writer through their static calls. Both
 * keep state between calls, so the clipboard tests start from a cleared clipboard, and the notice
 * test takes its writer out again at the end. With a provider installed, its own thread reads and
 * publishes through it, while worker threads deal with the text kept in the process.
 */
#include "Platform/Clipboard.h"
#include "Platform/Notice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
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

// The provider serves only its own thread; other threads keep the last text set in the process.
TEST(Clipboard, ProviderServesItsThreadAndOtherThreadsSeeTheLastTextSetHere)
{
    struct Provider : kep::platform::ClipboardProvider {
        std::thread::id thread = std::this_thread::get_id();
        std::optional<std::string> display{"from another program"};
        int publishes = 0;
        bool isProviderThread() const noexcept override { return std::this_thread::get_id() == thread; }
        void publish(const std::string& utf8) override { display = utf8; ++publishes; }
        std::optional<std::string> fetch() override { return display; }
        void release() override { display.reset(); }
    } provider;
    Clipboard::clear();
    Clipboard::setProvider(&provider);
    EXPECT_EQ(Clipboard::text(), "from another program");
    Clipboard::setText("ours");
    EXPECT_EQ(provider.publishes, 1);
    // Changes the provider's text without a publish, so the next read passes only if it fetches
    // again instead of returning "ours".
    provider.display = "taken over";
    EXPECT_EQ(Clipboard::text(), "taken over");
    std::string seenElsewhere;
    // The join comes before the check, so the string is not read while the worker writes it.
    std::thread([&] { seenElsewhere = Clipboard::text(); }).join();
    EXPECT_EQ(seenElsewhere, "ours");
    std::thread([] { Clipboard::setText("from a worker"); }).join();
    EXPECT_EQ(provider.publishes, 1);
    Clipboard::clear();
    EXPECT_FALSE(Clipboard::hasText());
    // The provider is a local object, so it is taken out before it goes out of scope.
    Clipboard::removeProvider(&provider);
    EXPECT_FALSE(Clipboard::hasText());
}

// The writer is a plain function pointer without captures, so its lines collect in a global.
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
