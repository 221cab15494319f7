// Parameter definitions: the description built from a definition's attributes (format, flag rules,
// names, converters, ranges, switch values, default values) and the errors of each building step.

#include "Audio/CAudioParamDef.h"

#include "Audio/CAudioParamConverter.h"
#include "Audio/ParamDefTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;
using ::testing::DoubleEq;
using ::testing::ElementsAre;

class ParamDef : public ParamDefFixture {
protected:
    // A missing or wrongly typed object is recorded as a failure, yet the test goes on with an
    // empty description instead of dereferencing null. The empty one is static so that the
    // returned reference stays valid.
    const CAudioParamInfo& infoAt(const char* path)
    {
        auto* def = dynamic_cast<CAudioParamDef*>(shared->findObject(path));
        EXPECT_NE(def, nullptr) << path;
        static CAudioParamInfo empty;
        return def != nullptr ? def->getInfo() : empty;
    }

    // Values lie flat, element after element, so the length is elements times values per element.
    // Two elements of two values give four doubles.
    static std::vector<double> group(const CAudioParamStorage& s, std::int32_t g)
    {
        const std::int32_t n = s.getElementCount(g) * s.getFormat().valuesPerElement();
        return std::vector<double>(s.getValues(g), s.getValues(g) + n);
    }
};

TEST_F(ParamDef, AFragmentBuildsTheDescriptions)
{
    // In the values, blanks separate the parts of an element, commas the elements and semicolons
    // the groups: "0 -60,0.5 0;1 2" is a group of two elements followed by a group of one. In
    // state-names a semicolon ends a state, and a bar sets the short name apart from the long one.
    loadShared(R"(<root><core:object obj:name="modMain">
        <audio:param obj:name="room-size" element-size="1" converter="shared::audio.paramcvt.percent"
                     min-values="0.0" max-values="100.0" def-values="50" is-storable="true" visual-name="Room size"/>
        <audio:param obj:name="pan" element-size="2" converter="shared::audio.paramcvt.real"
                     converter2="shared::audio.paramcvt.gain" min-values="-1 -60" max-values="1 0"
                     def-values="0 -60,0.5 0;1 2" is-single-group="true" switch-values="0" switch-names="C"/>
        <audio:param obj:name="mode" element-size="1" converter="shared::audio.paramcvt.enum" min-values="0"
                     max-values="2" def-values="1" state-names="Off;Lo-shelf|Lo-shlf;Highshelf" is-global="true"/>
        <audio:param obj:name="preset-name" element-size="1" data-type="string"
                     converter="shared::audio.paramcvt.text" def-values="User" is-persistent="true"
                     is-storable="true"/>
      </core:object></root>)", audio);

    const CAudioParamInfo& room = infoAt("audio.modMain.room-size");
    EXPECT_EQ(lowBytes(room.name), "audio.modMain.room-size");
    EXPECT_EQ(lowBytes(room.visualName), "Room size");
    EXPECT_EQ(room.format, (CAudioParamFormat{1, kParamDataFloat, false, false}));
    // The fragment never sets is-global here; being storable is enough to make a parameter global.
    EXPECT_TRUE(room.isGlobal);
    EXPECT_TRUE(room.isStorable);
    EXPECT_FALSE(room.isPersistent);
    ASSERT_EQ(room.converters.count(), 1);
    EXPECT_EQ(room.converters[0], shared->findObject("audio.paramcvt.percent"));
    // Values are plain values: the percent converter reads "100.0" as 1.
    EXPECT_EQ(room.minValues[0], 0.0);
    EXPECT_EQ(room.maxValues[0], 1.0);
    ASSERT_EQ(room.defValues.getGroupCount(), 1);
    // The default text "50" goes through the percent converter as well, so it is stored as 0.5.
    EXPECT_EQ(group(room.defValues, 0), std::vector<double>{0.5});
    EXPECT_EQ(room.defValues.getDefaultCount(), 1);

    const CAudioParamInfo& pan = infoAt("audio.modMain.pan");
    EXPECT_EQ(pan.format, (CAudioParamFormat{2, kParamDataFloat, true, false}));
    EXPECT_FALSE(pan.isGlobal);
    ASSERT_EQ(pan.converters.count(), 2);
    EXPECT_EQ(pan.converters[1], shared->findObject("audio.paramcvt.gain"));
    // The gain converter turns decibels into a linear factor: 10 to the power of -60/20 is 0.001,
    // and 0 dB is 1.
    EXPECT_DOUBLE_EQ(pan.minValues[1], 0.001); // -60 dB
    EXPECT_DOUBLE_EQ(pan.maxValues[1], 1.0);   // 0 dB
    ASSERT_EQ(pan.defValues.getGroupCount(), 2);
    // The first value of each element uses the real converter and the second the gain converter,
    // so "0 -60,0.5 0" becomes 0, 0.001, 0.5, 1. Only the computed 0.001 needs a tolerant
    // comparison.
    EXPECT_THAT(group(pan.defValues, 0), ElementsAre(0.0, DoubleEq(0.001), 0.5, 1.0));
    EXPECT_EQ(group(pan.defValues, 1), (std::vector<double>{1.0, 1.0})); // 2 dB clamped to 0 dB
    // This counts values and not elements: the default row matches group 0, two elements of two
    // values each.
    EXPECT_EQ(pan.defValues.getDefaultCount(), 4);
    ASSERT_EQ(pan.switchValues.count(), 1);
    EXPECT_EQ(lowBytes(*pan.switchNames[0]), "C");

    const CAudioParamInfo& mode = infoAt("audio.modMain.mode");
    EXPECT_TRUE(mode.isGlobal);
    EXPECT_FALSE(mode.isStorable);
    ASSERT_EQ(mode.stateNames.count(), 3);
    EXPECT_EQ(lowBytes(*mode.stateNames[1]), "Lo-shelf");
    EXPECT_EQ(lowBytes(*mode.stateShortNames[1]), "Lo-shlf");
    // The state gives no short name, so the long one is cut to seven characters: "Highshelf"
    // becomes "Highshe".
    EXPECT_EQ(lowBytes(*mode.stateShortNames[2]), "Highshe");

    const CAudioParamInfo& presetName = infoAt("audio.modMain.preset-name");
    EXPECT_EQ(presetName.format.dataType, kParamDataString);
    EXPECT_TRUE(presetName.isPersistent);
    // The fragment sets both flags, and persistent wins over storable.
    EXPECT_FALSE(presetName.isStorable);
    EXPECT_TRUE(presetName.isGlobal);
    EXPECT_EQ(presetName.minValues[0], 0.0);
    // For a string the number is a key into the storage's item collection. The range therefore
    // covers keys and comes from the data type, as the fragment gives no limits.
    EXPECT_EQ(presetName.maxValues[0], CAudioParamInfo::kMaxItemKey);
    ASSERT_EQ(presetName.defValues.getGroupCount(), 1);
    // The default is stored as a key in a double. It has to be turned back into an integer and
    // looked up in the data of the same storage, since keys belong to one collection.
    EXPECT_EQ(lowBytes(presetName.defValues.getData().getString(
                  paramKeyFromValue(presetName.defValues.getValues(0)[0]))),
              "User");
}

TEST_F(ParamDef, FlagRules)
{
    struct Case {
        const char* persistent;
        const char* storable;
        const char* global;
        bool isPersistent, isStorable, isGlobal;
    };
    // Persistent suppresses storable, and either of the two implies global, while global alone
    // implies neither. An empty attribute counts as false.
    const Case cases[] = {
        {"true", "true", "true", true, false, true},  {"true", "", "", true, false, true},
        {"", "true", "", false, true, true},          {"", "", "true", false, false, true},
        {"", "", "", false, false, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        const CAudioParamDef* def = makeDef<CAudioParamDef>(
            "audio:param", "p", {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"},
                                 {"min-values", "0"}, {"max-values", "1"}, {"def-values", "0"},
                                 {"is-persistent", c.persistent}, {"is-storable", c.storable}, {"is-global", c.global}},
            lines);
        // The streamed lines[0] is evaluated only when the check fails, and then at least one line
        // exists.
        ASSERT_TRUE(lines.empty()) << lines[0];
        const std::string row = std::string(c.persistent) + "/" + c.storable + "/" + c.global;
        EXPECT_EQ(def->getInfo().isPersistent, c.isPersistent) << row;
        EXPECT_EQ(def->getInfo().isStorable, c.isStorable) << row;
        EXPECT_EQ(def->getInfo().isGlobal, c.isGlobal) << row;
    }
}

// Switch values are optional, so text that cannot be parsed drops them without an error: the list
// of error lines has to stay empty in each case. Names are padded up to the number of values but
// not cut down to it.
TEST_F(ParamDef, SwitchValues)
{
    struct Case {
        const char* values;
        const char* names;
        std::vector<double> expectValues;
        std::vector<std::string> expectNames;
    };
    const Case cases[] = {
        {"0", "C", {0.0}, {"C"}},
        {"0,abc", "C", {}, {}},           // one bad value drops them all
        {"0,5", "C", {0.0, 5.0}, {"C", ""}}, // missing names are empty
        {"", "C", {}, {}},                // names without values are not read
        {"1", "A,B", {1.0}, {"A", "B"}},  // surplus names stay
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        const CAudioParamDef* def = makeDef<CAudioParamDef>(
            "audio:param", "p", {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"},
                                 {"min-values", "-10"}, {"max-values", "10"}, {"def-values", "0"},
                                 {"switch-values", c.values}, {"switch-names", c.names}},
            lines);
        ASSERT_TRUE(lines.empty()) << lines[0];
        const CAudioParamInfo& info = def->getInfo();
        EXPECT_EQ(std::vector<double>(info.switchValues.begin(), info.switchValues.end()), c.expectValues) << c.values;
        std::vector<std::string> names;
        for (const CString* name : info.switchNames) {
            names.push_back(lowBytes(*name));
        }
        EXPECT_EQ(names, c.expectNames) << c.values;
    }
}

TEST_F(ParamDef, EachBuildingStepReportsItsError)
{
    const char* real = "shared::audio.paramcvt.real";
    struct Case {
        Attributes attributes;
        std::string message;
    };
    // Each case supplies just enough attributes to pass the earlier steps, so the table also fixes
    // their order: element size, data type, converters, minimum, maximum, defaults. The fourth
    // case, for example, lacks converter2 and the ranges too, but must report the converter.
    // Moving a check changes which message comes first.
    const std::vector<Case> cases = {
        {{}, "Invalid element size  specified."},
        {{{"element-size", "0"}}, "Invalid element size 0 specified."},
        {{{"element-size", "2"}, {"data-type", "string"}}, "Invalid element size 2 for non-float data specified."},
        {{{"element-size", "2"}, {"converter", real}}, "Audio parameter converter '' not found."},
        {{{"element-size", "1"}, {"converter", "shared::audio.paramcvt"}},
         "Audio parameter converter 'shared::audio.paramcvt' not found."},
        {{{"element-size", "1"}, {"converter", real}, {"min-values", "0"}, {"max-values", "0"}},
         "Zero default min-max values difference detected in element 0."},
        {{{"element-size", "2"}, {"converter", real}, {"converter2", real}, {"min-values", "0"}},
         "Not enough minimum values defined 1 (should be 2)."},
        {{{"element-size", "1"}, {"converter", real}, {"min-values", "0"}},
         "Not enough maximum values defined 0 (should be 1)."},
        {{{"element-size", "1"}, {"converter", real}, {"min-values", "0"}, {"max-values", "1"}, {"def-values", "x"}},
         "Default values parsing error."},
        {{{"element-size", "1"}, {"converter", real}, {"min-values", "0"}, {"max-values", "1"}},
         "Default values parsing error."}, // no default text is one empty token
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        makeDef<CAudioParamDef>("audio:param", "bad", c.attributes, lines);
        ASSERT_FALSE(lines.empty()) << c.message;
        // The first line is the cause and the last is the trace added by the definition itself.
        // Only the start of the trace is compared, so its number may change without breaking the
        // test.
        EXPECT_EQ(lines[0], c.message);
        // The definition's own trace line names it.
        EXPECT_NE(lines.back().find("Audio/CAudioParamDef( "), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find("// audio.bad"), std::string::npos) << lines.back();
    }
}

TEST_F(ParamDef, MinAndMaxOfNonFloatDataAreFixedAndSurplusValuesIgnored)
{
    std::vector<std::string> lines;
    // Equal limits of 5 and 5 would fail for float data with a zero difference error. For raw data
    // the attributes are not used, so the definition builds without an error.
    const CAudioParamDef* raw = makeDef<CAudioParamDef>(
        "audio:param", "raw", {{"element-size", "1"}, {"data-type", "raw"}, {"converter", "shared::audio.paramcvt.text"},
                               {"min-values", "5"}, {"max-values", "5"}, {"def-values", "anything"}},
        lines);
    ASSERT_TRUE(lines.empty()) << lines[0];
    EXPECT_EQ(raw->getInfo().minValues[0], 0.0);
    EXPECT_EQ(raw->getInfo().maxValues[0], 8388608.0);

    const CAudioParamDef* real = makeDef<CAudioParamDef>(
        "audio:param", "real", {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"},
                                {"min-values", "-3 99"}, {"max-values", "4 abc"}, {"def-values", "9"}},
        lines);
    ASSERT_TRUE(lines.empty()) << lines[0];
    // With one value per element only the first number of each list is read. The surplus "99" is
    // dropped, and "abc" in the maximum raises no error because it is never parsed.
    EXPECT_EQ(real->getInfo().minValues.count(), 1);
    EXPECT_EQ(real->getInfo().minValues[0], -3.0);
    EXPECT_EQ(real->getInfo().maxValues[0], 4.0);
    // The default 9 lies above the maximum of 4 and is clamped to it, so the limits have to be
    // known before the defaults are parsed.
    EXPECT_EQ(real->getInfo().defValues.getValues(0)[0], 4.0) << "defaults are parsed inside the range";
}

} // namespace
