// Switches and selectors: state names of the converter and of the description, short names, the
// boolean words, typed numbers and names, and states without a name.

#include "Audio/Converters/CAudioParamConverterEnum.h"

#include "Audio/ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// Checks how a selector converter turns state numbers into names and texts back into state
// numbers. Each test describes a parameter range, makes a converter by tag and runs tables of
// expected texts and values through it. Names can come from the converter's own attribute or from
// the parameter description, and the tests fix which source wins. Parsing is checked clamped and
// unclamped, because the two differ in range, in fallback value and in where names start counting.
class AudioParamConverterEnum : public ConverterFixture {
protected:
    static std::vector<std::string> texts(const CStringList& list)
    {
        std::vector<std::string> out;
        for (const CString* s : list) {
            out.push_back(lowBytes(*s));
        }
        return out;
    }
};

TEST_F(AudioParamConverterEnum, StateNamesSplitIntoLongAndShortNames)
{
    struct Case {
        const char* attribute;
        std::vector<std::string> longNames;
        std::vector<std::string> shortNames;
    };
    // Semicolons separate states and empty entries are skipped. The first bar splits long from
    // short name, and the short one is cut to seven characters: "Manually-set|x" becomes
    // "Manuall". Without a bar the long name is cut the same way, "Automatic" to "Automat". A bar
    // with nothing after it stays part of the name.
    const Case cases[] = {
        {"Low|Lo;High", {"Low", "High"}, {"Lo", "High"}},
        {"Automatic;Manual|Manually-set|x", {"Automatic", "Manual"}, {"Automat", "Manuall"}},
        {";;Off;;On;", {"Off", "On"}, {"Off", "On"}},
        {"Low|", {"Low|"}, {"Low|"}},
    };
    for (const Case& c : cases) {
        auto* cvt = dynamic_cast<CAudioParamConverterEnum*>(make("audio:cvt-enum", {{"state-names", c.attribute}}));
        ASSERT_NE(cvt, nullptr);
        EXPECT_EQ(texts(cvt->getStateNames()), c.longNames) << c.attribute;
        EXPECT_EQ(texts(cvt->getStateShortNames()), c.shortNames) << c.attribute;
    }
    // A second value replaces the lists.
    auto* cvt = dynamic_cast<CAudioParamConverterEnum*>(make("audio:cvt-enum", {{"state-names", "A;B;C"}}));
    ASSERT_NE(cvt, nullptr);
    // Both lists must lose all three old entries, since leftovers would still name states 1 and 2.
    ASSERT_EQ(cvt->setAttribute("state-names", "X", true), nullptr);
    EXPECT_EQ(texts(cvt->getStateNames()), std::vector<std::string>{"X"});
    EXPECT_EQ(texts(cvt->getStateShortNames()), std::vector<std::string>{"X"});
}

TEST_F(AudioParamConverterEnum, AnOnOffSwitchTakesNamesAndBooleanWords)
{
    CAudioParamInfo info;
    describeComponent(info, 0.0, 1.0);
    const CAudioParamConverter* enable =
        make("audio:cvt-enum", {{"is-boolean", "true"}, {"state-names", "Off;On"}, {"is-discrete", "true"}});
    ASSERT_NE(enable, nullptr);
    EXPECT_TRUE(enable->isDiscrete());
    // A value between states is rounded before the lookup, so 0.6 shows as "On".
    expectFormats(*enable, info, {{0.0, kFull, "Off"}, {1.0, kFull, "On"}, {0.0, kShort, "Off"},
                                  {1.0, kShort, "On"}, {1.0, kNormal, "On"}, {0.6, kPrecise, "On"}});
    // Case and surrounding blanks don't matter for "ON", and hexadecimal numbers are read too. A
    // text that matches nothing gives the minimum with ok false, so "yes" yields 0 just as "off"
    // does; only ok tells them apart.
    expectParses(*enable, info,
                 {{"on", 1.0, true}, {" ON \t", 1.0, true}, {"true", 1.0, true}, {"TRUE", 1.0, true},
                  {"1", 1.0, true}, {"0x1", 1.0, true}, {"false", 0.0, true}, {"0", 0.0, true},
                  {"off", 0.0, true}, {"yes", 0.0, false}, {"", 0.0, false}},
                 true);

    // Without the flag the words mean nothing (numbers still do).
    const CAudioParamConverter* named = make("audio:cvt-enum", {{"state-names", "Off;On"}});
    // A number with blanks around it is refused here, although "1" alone parses.
    expectParses(*named, info, {{"true", 0.0, false}, {" 1 ", 0.0, false}, {"1", 1.0, true}, {"On", 1.0, true}},
                 true);
}

TEST_F(AudioParamConverterEnum, SelectorsUseTheDescriptionsNames)
{
    const CAudioParamConverter* cvt = make("audio:cvt-enum");
    ASSERT_NE(cvt, nullptr);

    CAudioParamInfo damping; // names of the parameter definition
    describeComponent(damping, 0.0, 2.0, {"1X", "2X", "3X"}, {"1X", "2X", "3X"});
    expectFormats(*cvt, damping, {{1.0, kFull, "2X"}, {1.0, kShort, "2X"}, {1.0, kNormal, "2X"}, {1.0, kPrecise, "2X"}});
    // "2" equals no whole name, so it is read as the number 2, while "2X" is the name at index 1.
    expectParses(*cvt, damping, {{"3x", 2.0, true}, {"2", 2.0, true}, {"2X", 1.0, true}, {"4X", 0.0, false}}, true);

    CAudioParamInfo ambience; // more states than names
    describeComponent(ambience, 0.0, 3.0, {"1", "2", "3"}, {"1", "2", "3"});
    // Three names cover states 0 to 2, so 3 has none, and neither does -1 below the range. Both
    // show the placeholder text.
    expectFormats(*cvt, ambience, {{3.0, kFull, "Reserve"}, {3.0, kShort, "Rsv"}, {3.0, kNormal, "Reserve"},
                                   {-1.0, kFull, "Reserve"}, {-1.0, kShort, "Rsv"}, {2.0, kFull, "3"}});
    // The texts of the unnamed states are typed back as the first of them; where every state has a
    // name they name none.
    expectParses(*cvt, ambience, {{"Reserve", 3.0, true}, {" RESERVE ", 3.0, true}, {"rsv", 3.0, true}}, true);
    expectParses(*cvt, ambience, {{"Reserve", 3.0, true}}, false);
    expectParses(*cvt, damping, {{"Reserve", 0.0, false}, {"Rsv", 0.0, false}}, true);

    // States named by numbers: data texts are plain values, typed texts name the state they show
    // as; a typed number that names no state is the plain value.
    CAudioParamInfo complexity;
    // The names are numbers that differ from their indices: typed "12" is the name at index 4, but
    // as a plain value it is 12, clamped to 6. "5" is no name, so both readings give 5.
    describeComponent(complexity, 0.0, 6.0, {"4", "6", "8", "10", "12", "14", "16"},
                      {"4", "6", "8", "10", "12", "14", "16"});
    // This is the same object as cvt, so any difference between the two columns comes from the
    // method called.
    const auto* selector = dynamic_cast<const CAudioParamConverterEnum*>(cvt);
    ASSERT_NE(selector, nullptr);
    const struct {
        const CAudioParamInfo* info;
        const char* text;
        double plain;
        double typed;
        bool ok;
    } numbered[] = {
        {&ambience, "1", 1.0, 0.0, true},    {&ambience, "3", 3.0, 2.0, true}, {&ambience, "4", 3.0, 3.0, true},
        {&ambience, "0", 0.0, 0.0, true},    {&complexity, "4", 4.0, 0.0, true}, {&complexity, "12", 6.0, 4.0, true},
        {&complexity, "16", 6.0, 6.0, true}, {&complexity, "5", 5.0, 5.0, true}, {&complexity, "x", 0.0, 0.0, false},
    };
    for (const auto& n : numbered) {
        // Starting from the opposite of the expected flag makes the check fail if the call never
        // writes ok.
        bool ok = !n.ok;
        EXPECT_EQ(cvt->parseValue(*n.info, 0, n.text, &ok), n.plain) << n.text;
        EXPECT_EQ(ok, n.ok) << n.text;
        ok = !n.ok;
        EXPECT_EQ(selector->parseTypedValue(*n.info, 0, n.text, &ok), n.typed) << n.text;
        EXPECT_EQ(ok, n.ok) << n.text;
    }

    CAudioParamInfo variation; // no names at all
    describeComponent(variation, 1.0, 9.0);
    // Without names the rounded number is shown, with halves going away from zero (-2.5 gives
    // "-3"), and 12 is not clamped to the maximum of 9.
    expectFormats(*cvt, variation, {{5.0, kFull, "5"}, {5.4, kShort, "5"}, {12.0, kFull, "12"}, {-2.5, kFull, "-3"}});
    expectParses(*cvt, variation, {{"5", 5.0, true}, {"12", 9.0, true}, {"x", 1.0, false}}, true);
    // Unclamped parsing keeps 12 and -4, and its fallback is 0 rather than the minimum of 1.
    expectParses(*cvt, variation, {{"12", 12.0, true}, {"-4", -4.0, true}, {"x", 0.0, false}}, false);
}

TEST_F(AudioParamConverterEnum, NamesCountFromTheRoundedMinimum)
{
    CAudioParamInfo info;
    // The first name belongs to state 1, so "two" parses to 1 + 1 = 2 and state 0 has no name. The
    // fallback for "none" is the rounded 1 as well, not 0.6.
    describeComponent(info, 0.6, 3.0); // R(min) = 1
    const CAudioParamConverter* cvt = make("audio:cvt-enum", {{"state-names", "One;Two;Three"}});
    ASSERT_NE(cvt, nullptr);
    expectFormats(*cvt, info, {{1.0, kFull, "One"}, {3.0, kFull, "Three"}, {0.0, kFull, "Reserve"}});
    expectParses(*cvt, info, {{"two", 2.0, true}, {"3", 3.0, true}, {"none", 1.0, false}}, true);
    // The unclamped parse counts names from 0.
    expectParses(*cvt, info, {{"two", 1.0, true}, {"none", 0.0, false}}, false);
}

TEST_F(AudioParamConverterEnum, ShortNamesMatchTheFirstSevenCharacters)
{
    CAudioParamInfo info;
    describeComponent(info, 0.0, 2.0, {"Auto", "Manual"}, {"Auto", "Manual"});
    const CAudioParamConverter* cvt = make("audio:cvt-enum", {{"state-names", "Low|Lo;High;Automatic"}});
    ASSERT_NE(cvt, nullptr);
    // The short format cuts names to three characters here, while the normal format shows the
    // stored short name of up to seven.
    expectFormats(*cvt, info, {{0.0, kShort, "Lo"}, {1.0, kShort, "Hig"}, {0.0, kNormal, "Lo"}, {0.0, kFull, "Low"},
                               {2.0, kShort, "Aut"}, {2.0, kNormal, "Automat"}, {2.0, kFull, "Automatic"}});
    // "Automation" matches because its first seven characters equal the short name "Automat";
    // "autom" is too short to match. "auto" is no converter name either, so it finds the
    // description's "Auto" at state 0, not "Automatic" at state 2.
    expectParses(*cvt, info,
                 {{"lo", 0.0, true}, {"LOW", 0.0, true}, {"high", 1.0, true}, {"automatic", 2.0, true},
                  {"automat", 2.0, true}, {"Automation", 2.0, true}, {"autom", 0.0, false},
                  // The converter's names come first; the description's still match where they differ.
                  {"manual", 1.0, true}, {"auto", 0.0, true}},
                 true);
}

TEST_F(AudioParamConverterEnum, TheConvertersListsComeBeforeTheDescriptions)
{
    CAudioParamInfo info;
    // States 0 and 1 are named in both lists, so showing 1 as "On" rather than "One" proves the
    // order.
    describeComponent(info, 0.0, 3.0, {"Zero", "One", "Two", "Three"}, {"Z", "O", "T", "Th"});
    const CAudioParamConverter* cvt = make("audio:cvt-enum", {{"state-names", "Off;On"}});
    ASSERT_NE(cvt, nullptr);
    // States beyond the converter's own names take the description's names of the same index.
    expectFormats(*cvt, info, {{1.0, kFull, "On"}, {2.0, kFull, "Two"}, {3.0, kNormal, "Th"}, {3.0, kShort, "Th"}});
}

} // namespace
