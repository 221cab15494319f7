/*
 * Checks the list that turns release notes in the shared tree into display lines: a bold heading
 * with version and date, then a bulleted line for each paragraph, with a separator rule in front
 * where one is due. Each test loads its notes into shared and reads them back through items().
 */
#include "UI/CDynListWhatsNew.h"

#include "Core/ObjectTreeFixture.h"
#include "UI/CTextWrapper.h"
#include "UI/ValueListTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using WhatsNewTexts = std::vector<std::string>;

class DynListWhatsNewTest : public ObjectTreeFixture {
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        registerListCreators();
        // The paragraphs are created as plain objects, which is enough here because the list needs
        // their text and no view lays them out.
        static const kep::CreatorEntry creators[] = {
            {"ui:textview-p", &kep::createObject<kep::CObject>, &kep::describeObject},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        // The list sits under root while the notes are loaded into shared; it gets no attribute
        // that points it there.
        list = dynamic_cast<kep::CDynListWhatsNew*>(add(root, "notes", "ui:dynlist-whats-new"));
        ASSERT_NE(list, nullptr);
    }

    // The items of the list, after a stale entry that getItems must drop.
    WhatsNewTexts items()
    {
        kep::CStringList out;
        out.add(kep::CString("stale"));
        // Read under id 3, so the notes do not depend on asking for list 0.
        list->getItems(3, out);
        return toStrings(out);
    }

    kep::CDynListWhatsNew* list = nullptr;
    TempDir dir;
};

TEST_F(DynListWhatsNewTest, NoReleasesGiveNoItems)
{
    // A shared object with another name is not a release and yields no heading.
    ASSERT_EQ(loadXmlText(shared, R"(<root><core:object obj:name="fonts"/></root>)", dir), WhatsNewTexts{});
    EXPECT_EQ(items(), WhatsNewTexts{});
}

TEST_F(DynListWhatsNewTest, AFirstReleaseShowsItsHeadingAndBulletsWithoutARule)
{
    ASSERT_EQ(loadXmlText(shared, R"(<root>
        <core:object obj:name="whatsnew" version="1.1" date="2026-03-02">
          <ui:textview-p>Faster start</ui:textview-p>
          <ui:textview-p>Fixed a crash</ui:textview-p>
        </core:object></root>)",
                          dir),
              WhatsNewTexts{});
    // The release is the first shared object, at position 0, so no rule comes before its heading.
    EXPECT_EQ(items(), (WhatsNewTexts{"[B]Version 1.1, 2026-03-02[/B]", "[IMG=is.button#DynListCircle:ListItemMarker] Faster start",
                                      "[IMG=is.button#DynListCircle:ListItemMarker] Fixed a crash"}));
}

TEST_F(DynListWhatsNewTest, RulesGoByPositionAmongAllSharedObjects)
{
    // Objects with other names give no lines but do take up a position. "fonts" is at 0, so the
    // newer release at 1 gets a rule although no release precedes it; the older one at 3 gets its
    // own. Both releases share the name "whatsnew" and appear in document order.
    ASSERT_EQ(loadXmlText(shared, R"(<root>
        <core:object obj:name="fonts"/>
        <core:object obj:name="whatsnew" version="1.2" date="2026-05-01"><ui:textview-p>New</ui:textview-p></core:object>
        <core:object obj:name="news"/>
        <core:object obj:name="whatsnew" version="1.1" date="2026-03-02"><ui:textview-p>Old</ui:textview-p></core:object>
      </root>)",
                          dir),
              WhatsNewTexts{});
    const std::string rule = kep::CTextWrapper::kSeparatorText;
    EXPECT_EQ(items(), (WhatsNewTexts{rule, "[B]Version 1.2, 2026-05-01[/B]", "[IMG=is.button#DynListCircle:ListItemMarker] New", rule,
                                      "[B]Version 1.1, 2026-03-02[/B]", "[IMG=is.button#DynListCircle:ListItemMarker] Old"}));
}

} // namespace
} // namespace glent::test
