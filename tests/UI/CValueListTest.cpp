/*
 * Checks how a value list puts its items together, cuts them for display and reports changes.
 * Lists are loaded from XML, where child elements give manual items, and a test subclass supplies
 * generated ones, so both sources and their failure can be controlled. The display texts and the
 * full texts are compared separately because a separator shortens the first and not the second. A
 * probe records the events in order; it has to exist before the list is loaded to catch those of
 * the first build.
 */
#include "UI/CValueList.h"

#include "UI/ValueListTestSupport.h"
#include "UI/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using ValueListTexts = std::vector<std::string>;

// A list whose generator appends the texts the test sets, or fails.
class ValueListTestGenerated : public kep::CValueList {
public:
    // Appends after whatever items already holds and leaves the capacity to the caller. On failure
    // it returns before adding anything, so the error comes without a partial result.
    kep::CError* fillValues(kep::CStringList& items) override
    {
        if (fail) {
            return kep::makeError(nullptr, kep::CString("test"), 1, getFullName(), kep::CString("generator failed"));
        }
        for (const std::string& text : generated) {
            items.add(kep::CString(text.c_str()));
        }
        return nullptr;
    }

    // There are three texts so that the capacities of 1 and 2 used below really cut something.
    ValueListTexts generated{"g1", "g2", "g3"};
    bool fail = false;
};

class ValueListTest : public ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        registerListCreators();
        // Paragraphs and line breaks are registered as plain objects, so these tests need no real
        // text view.
        static const kep::CreatorEntry creators[] = {
            {"test:generated-value-list", &kep::createObject<ValueListTestGenerated>,
             &kep::CValueList::describeClass},
            {"ui:textview-p", &kep::createObject<kep::CObject>, &kep::describeObject},
            {"ui:textview-br", &kep::createObject<kep::CObject>, &kep::describeObject},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
    }

    // The list element of xml loaded under ui as "<name>"; null when it is not there.
    kep::CValueList* load(const char* name, const std::string& element)
    {
        // A load error is recorded but does not stop the test. The cast gives null both for a
        // missing child and for one of another type, so callers assert the result.
        EXPECT_EQ(loadXmlText(ui, "<root>" + element + "</root>", dir), std::vector<std::string>{}) << element;
        return dynamic_cast<kep::CValueList*>(ui->findChild(kep::CString(name)));
    }

    // A probe that records the events of the object fullName.
    ProbeObject* probe(const char* fullName, std::initializer_list<const char*> events)
    {
        // Listening goes by the full name, so a probe can be made before the object it listens to
        // exists.
        auto* p = static_cast<ProbeObject*>(make(ui, "probe", {}, "test:probe"));
        for (const char* event : events) {
            p->listenObject(kep::CString(fullName), kep::CString(event), kep::CString("probe"));
        }
        return p;
    }

    // The names come in the order in which the events arrived, so a comparison checks the sequence
    // as well.
    static ValueListTexts eventNames(const ProbeObject* p)
    {
        ValueListTexts out;
        for (const kep::CAttrMap& args : p->calls) {
            out.emplace_back(args.getString("event-name").data8());
        }
        return out;
    }

    TempDir dir;
};

TEST_F(ValueListTest, ItemsFromTheDataAndTheGenerator)
{
    struct Case {
        const char* what;
        std::string element; // the list, named "l"
        ValueListTexts values;
        ValueListTexts full;
    };
    // The capacity limits generated items alone: with 1 the empty item and g1 remain, and with 2
    // the manual "m" is followed by g1 and g2. The cut falls at the last separator, so "a;b;c"
    // becomes "a;b", and for "::" the single colon in "a:b::c" is left in place. A line break
    // outside a paragraph is carried into the next item, or into a final one if no paragraph
    // follows.
    const Case cases[] = {
        {"the empty item alone", R"(<ui:value-list-manual obj:name="l" add-empty-value="true"/>)", {"---"}, {"---"}},
        {"a capacity of one keeps the empty item and the first generated one",
         R"(<test:generated-value-list obj:name="l" add-empty-value="true" max-capacity="1"/>)",
         {"---", "g1"},
         {"---", "g1"}},
        {"the capacity counts after the manual items",
         R"(<test:generated-value-list obj:name="l" is-add-manual-items="true" max-capacity="2">m</test:generated-value-list>)",
         {"m", "g1", "g2"},
         {"m", "g1", "g2"}},
        {"cut before the last separator",
         R"(<ui:value-list-manual obj:name="l" separator-char=";"><ui:textview-p content="80%;0.8"/>
              <ui:textview-p content="a;b;c"/><ui:textview-p content="plain"/></ui:value-list-manual>)",
         {"80%", "a;b", "plain"},
         {"80%;0.8", "a;b;c", "plain"}},
        {"a two-character separator matches only whole",
         R"(<ui:value-list-manual obj:name="l" separator-char="::"><ui:textview-p content="a:b::c"/>
              <ui:textview-p content="a:b"/></ui:value-list-manual>)",
         {"a:b", "a:b"},
         {"a:b::c", "a:b"}},
        {"a paragraph's content, then its run",
         R"(<ui:value-list-manual obj:name="l"><ui:textview-p content="head">run</ui:textview-p></ui:value-list-manual>)",
         {"head", "run"},
         {"head", "run"}},
        {"runs joined by a line break in one paragraph",
         R"(<ui:value-list-manual obj:name="l"><ui:textview-p>first<ui:textview-br/>second</ui:textview-p></ui:value-list-manual>)",
         {"first[BR]second"},
         {"first[BR]second"}},
        {"a line break between paragraphs opens the second item",
         R"(<ui:value-list-manual obj:name="l"><ui:textview-p content="one"/><ui:textview-br/>
              <ui:textview-p content="two"/></ui:value-list-manual>)",
         {"one", "[BR]two"},
         {"one", "[BR]two"}},
        {"text after the last paragraph forms a final item",
         R"(<ui:value-list-manual obj:name="l"><ui:textview-p content="a"/>tail<ui:textview-br/></ui:value-list-manual>)",
         {"a", "tail[BR]"},
         {"a", "tail[BR]"}},
        {"a line break alone", R"(<ui:value-list-manual obj:name="l"><ui:textview-br/></ui:value-list-manual>)",
         {"[BR]"},
         {"[BR]"}},
        {"other children and theirs give nothing",
         R"(<ui:value-list-manual obj:name="l"><core:object>x<ui:textview-p content="y"/></core:object></ui:value-list-manual>)",
         {},
         {}},
    };
    for (const Case& c : cases) {
        kep::CValueList* list = load("l", c.element);
        ASSERT_NE(list, nullptr) << c.what;
        EXPECT_EQ(toStrings(list->getValues()), c.values) << c.what;
        EXPECT_EQ(toStrings(list->getFullValues()), c.full) << c.what;
        // The next row loads a list of the same name, and the lookup by name must not find this
        // one.
        list->destroy();
    }
}

TEST_F(ValueListTest, ValuesChangedOnlyOnARealChangeButAlwaysOnSetValues)
{
    // Made before the list, because the first build already raises both events.
    ProbeObject* events = probe("ui.days", {"values-changed", "value-list-ready"});
    kep::CValueList* list =
        load("days", R"(<ui:value-list-manual obj:name="days" separator-char=";"><ui:textview-p content="mon;1"/>
                          </ui:value-list-manual>)");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(eventNames(events), (ValueListTexts{"values-changed", "value-list-ready"}));

    // Rebuilding to the same items and setting the same capacity change nothing.
    ASSERT_EQ(list->runEvent(kep::CString("update-values")), nullptr);
    EXPECT_TRUE(set(list, "max-capacity", "0").empty());
    EXPECT_EQ(events->calls.size(), 2u);

    // setValues stores uncut and raises the event even for the same texts.
    kep::CStringList same;
    same.add(kep::CString("mon;1"));
    // The first pass differs from the shown "mon" and the second repeats the same text, yet each
    // raises one event, which takes the count from 2 to 4.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(list->setValues(same), nullptr);
        EXPECT_EQ(toStrings(list->getValues()), ValueListTexts{"mon;1"});
        EXPECT_EQ(toStrings(list->getFullValues()), ValueListTexts{"mon;1"});
    }
    EXPECT_EQ(events->calls.size(), 4u);

    // The next rebuild cuts again, which is a change.
    ASSERT_EQ(list->runEvent(kep::CString("update-values")), nullptr);
    // The rebuild starts from the XML item again and not from the texts that were set, so "mon;1"
    // is shown as "mon" once more.
    EXPECT_EQ(toStrings(list->getValues()), ValueListTexts{"mon"});
    EXPECT_EQ(events->calls.size(), 5u);
}

// Without a capacity all three generated items are kept. Setting one rebuilds the list at once,
// with no update event.
TEST_F(ValueListTest, ANewCapacityRebuildsAndAFailedGeneratorKeepsTheItems)
{
    auto* list = dynamic_cast<ValueListTestGenerated*>(load("gen", R"(<test:generated-value-list obj:name="gen"/>)"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(toStrings(list->getValues()), (ValueListTexts{"g1", "g2", "g3"}));
    EXPECT_TRUE(set(list, "max-capacity", "2").empty());
    EXPECT_EQ(toStrings(list->getValues()), (ValueListTexts{"g1", "g2"}));

    list->fail = true;
    // The generator's error must come back from the event call, its own message first, followed by
    // a line added by the list.
    const std::vector<std::string> lines = takeLines(list->runEvent(kep::CString("update-values")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "generator failed");
    // The opening bracket is part of the match, so a line from a source whose name merely begins
    // the same way, such as UI/CValueListAudio, does not count.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& line) { return line.rfind("UI/CValueList(", 0) == 0; }),
              lines.end());
    // Both the display items and the full items must still be those of the last successful build,
    // so a failure may not clear or half replace them.
    EXPECT_EQ(toStrings(list->getValues()), (ValueListTexts{"g1", "g2"}));
    EXPECT_EQ(toStrings(list->getFullValues()), (ValueListTexts{"g1", "g2"}));
}

} // namespace
} // namespace glent::test
