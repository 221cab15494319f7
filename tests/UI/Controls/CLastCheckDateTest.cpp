// The last-check date view over the local application data store of a temporary preferences
// folder, with the wall clock set by the test and the time zone fixed to UTC.

#include "UI/Controls/CLastCheckDate.h"

#include "Core/LogCapture.h"
#include "Platform/Clock.h"
#include "Platform/MainLoop.h"
#include "UI/CURLOpener.h"
#include "UI/TextViewTestSupport.h"
#include "UI/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace glent::test {
namespace {

// 5 January 2024, 12:00 UTC.
constexpr std::int64_t kLastCheckDateJan5 = 1704456000;
// The first second of the year 10000, which the C library's time text cannot hold.
constexpr std::int64_t kLastCheckDateYear10000 = 253402300800;

class LastCheckDateTest : public TextViewFixtureOn<WindowFixture> {
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ")) {
            savedTz = tz;
        }
        setenv("TZ", "UTC", 1);
        tzset();
        TextViewFixtureOn::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        static const kep::CreatorEntry creators[] = {
            {"ui:last-check-date", &kep::createObject<kep::CLastCheckDate>, &kep::CLastCheckDate::describeClass},
            {"ui:url-opener", &kep::createObject<kep::CURLOpener>, &kep::CURLOpener::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
    }
    void TearDown() override
    {
        TextViewFixtureOn::TearDown();
        if (savedTz) {
            setenv("TZ", savedTz->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    // A date view "ui.main.<name>" with its link to the version page.
    kep::CLastCheckDate* dateView(const char* name, const char* title)
    {
        auto* made = dynamic_cast<kep::CLastCheckDate*>(
            build(window, NodeSpec{"ui:last-check-date",
                                   name,
                                   {{"font-name", "shared::fonts.main"}, {"title", title}},
                                   {{"ui:url-opener", "url-opener", {{"url", "https://drovask.example/check"}}, {}}}}));
        EXPECT_NE(made, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        return made;
    }
    static std::string shown(const kep::CLastCheckDate* view)
    {
        std::string out;
        for (const std::string& text : texts(view)) {
            out += text;
        }
        return out;
    }
    static std::string stored()
    {
        return lowBytes(kep::CAppData::loadString(kep::CAppData::localStore(), kep::CString("last-check-date"),
                                                  kep::CString("(none)")));
    }
    static void store(const char* date)
    {
        kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString("last-check-date"), kep::CString(date),
                                  nullptr);
    }
    static void check(kep::CLastCheckDate* view)
    {
        EXPECT_EQ(takeLines(view->runEvent(kep::CString("check"))), std::vector<std::string>{});
        kep::platform::MainLoop::instance().pump();
    }

    std::optional<std::string> savedTz;
};

TEST_F(LastCheckDateTest, ACheckStoresTodaysDateOpensThePageOnceAndShowsTheDate)
{
    kep::CLastCheckDate* view = dateView("d", "(last checked on %date%)");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(shown(view), "") << "nothing stored: nothing shown, whatever the template";
    EXPECT_EQ(stored(), "(none)");

    kep::platform::FakeWallClock clock(kLastCheckDateJan5);
    check(view);
    EXPECT_EQ(stored(), "Jan 5, 2024") << "one digit for the day, no leading blank or zero";
    EXPECT_EQ(shown(view), "(last checked on Jan 5, 2024)");
    EXPECT_EQ(backend.openedUrls(), std::vector<std::string>{"https://drovask.example/check"});

    kep::CLastCheckDate* later = dateView("later", "%date%");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(shown(later), "Jan 5, 2024") << "a view made later reads the stored date";
}

// No check happened when the page could not be handed to the browser: nothing is stored or shown,
// and the reason (here, with no error window, the log) names what to install.
TEST_F(LastCheckDateTest, APageThatCannotOpenRecordsNoCheck)
{
    kep::CLastCheckDate* view = dateView("d", "(last checked on %date%)");
    ASSERT_NE(view, nullptr);
    kep::platform::FakeWallClock clock(kLastCheckDateJan5);
    backend.setUrlOpenFailure(kep::platform::HelperFailure{kep::platform::HelperFailure::Reason::ProgramMissing,
                                                           "xdg-open", "xdg-utils", ""});
    LogCapture log;
    check(view);
    EXPECT_EQ(stored(), "(none)");
    EXPECT_EQ(shown(view), "");
    EXPECT_NE(log.text().find("sudo apt install xdg-utils"), std::string::npos) << log.text();

    backend.setUrlOpenFailure(std::nullopt);
    check(view);
    EXPECT_EQ(stored(), "Jan 5, 2024");
}

TEST_F(LastCheckDateTest, EveryPlaceholderIsReplacedOnceByTheStoredDate)
{
    const std::pair<const char*, const char*> cases[] = {
        {"%date% and %date%", "Jan 5, 2024 and Jan 5, 2024"},
        {"no date here", "no date here"},
        {"%date%%date%", "Jan 5, 2024Jan 5, 2024"},
    };
    store("Jan 5, 2024");
    int n = 0;
    for (const auto& [title, expected] : cases) {
        kep::CLastCheckDate* view = dateView(("d" + std::to_string(n++)).c_str(), title);
        ASSERT_NE(view, nullptr) << title;
        EXPECT_EQ(shown(view), expected) << title;
    }
    // A stored text is shown as it is: a placeholder inside it is not expanded again, and braces are
    // no attribute references.
    store("%date% {*/ui title}");
    kep::CLastCheckDate* odd = dateView("odd", "[%date%]");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(shown(odd), "[%date% {*/ui title}]");
}

TEST_F(LastCheckDateTest, ATimeTheCLibraryCannotFormatKeepsTheOldDateAndTitle)
{
    store("Jan 5, 2024");
    kep::CLastCheckDate* view = dateView("d", "(last checked on %date%)");
    ASSERT_NE(view, nullptr);
    kep::platform::FakeWallClock clock(kLastCheckDateYear10000);
    check(view);
    EXPECT_EQ(stored(), "Jan 5, 2024");
    EXPECT_EQ(shown(view), "(last checked on Jan 5, 2024)");
    EXPECT_EQ(backend.openedUrls().size(), 1u) << "the page opens all the same";
}

} // namespace
} // namespace glent::test
