// The link object: "open-url" hands the encoded http(s) address to the tree's back-end, and
// refuses anything else with a log line.

#include "UI/CURLOpener.h"

#include "Core/LogCapture.h"
#include "UI/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kep::CString;

class URLOpenerTest : public glent::test::WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // The entry with an empty name and null functions ends the table.
        static const kep::CreatorEntry creators[] = {
            {"ui:url-opener", &kep::createObject<kep::CURLOpener>, &kep::CURLOpener::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
    }
};

TEST_F(URLOpenerTest, OnlyHttpAddressesReachTheBrowserEncoded)
{
    struct Case {
        const char* url;
        std::vector<std::string> opened;
        bool logged;
    };
    // In the first row only the space changes, to "%20", while "?", "=" and "&" stay as they are.
    // The empty address is a case of its own: nothing is opened and nothing is logged.
    const Case cases[] = {
        {"https://drovask.example/survey?product=Glent Reverb&os=linux",
         {"https://drovask.example/survey?product=Glent%20Reverb&os=linux"}, false},
        {"file:///home/u/.ssh/id_rsa", {}, true},
        {"open -a Calculator", {}, true},
        {"", {}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        glent::test::LogCapture log;
        const std::string name = "link-" + std::to_string(n++);
        kep::CObject* link = make(ui, name.c_str(), {{"url", c.url}}, "ui:url-opener");
        ASSERT_NE(link, nullptr);
        // The back-end keeps adding to one list across all cases, so the length is noted first and
        // only the entries after it are compared.
        const std::size_t before = backend.openedUrls().size();
        // A refused address still returns null. The refusal shows in the log alone, so an event
        // chain that contains such a link is not broken off.
        EXPECT_EQ(link->runEvent(CString("open-url")), nullptr);
        const std::vector<std::string> opened(backend.openedUrls().begin() + static_cast<std::ptrdiff_t>(before),
                                              backend.openedUrls().end());
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(log.text().find("Refused") != std::string::npos, c.logged);
    }
}

} // namespace
