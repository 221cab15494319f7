// The value storage's default-value parser (separators by element size, converters for float
// tokens, items for string and raw tokens, the error positions) and its range clamp.

#include "Audio/CAudioParamStorage.h"

#include "Audio/CAudioParamInfo.h"
#include "Audio/ParamDefTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

class ParamStorageDefaults : public ParamDefFixture {
protected:
    // An info of elementSize components of one converter kind on min..max.
    void describe(CAudioParamInfo& info, std::int32_t elementSize, std::int32_t dataType, const char* converter,
                  double min = -1000.0, double max = 1000.0)
    {
        info.format = CAudioParamFormat{elementSize, dataType, false, false};
        // Converter names and limits are per component, so each list gets elementSize entries: for
        // size 2 that is two names, two minima and two maxima.
        for (std::int32_t c = 0; c < elementSize; ++c) {
            addText(info.converterNames, converter);
            info.minValues.add(min);
            info.maxValues.add(max);
        }
        // Has to follow the loop, since it works on the names just added; null means success. An
        // ASSERT in a helper leaves only the helper, so the calling test goes on after a failure
        // here.
        ASSERT_EQ(info.parseConverterNames(), nullptr);
    }

    // Group g's values, or for keyed data the texts its keys name ("<raw>" for a raw item).
    static std::vector<std::string> groupTexts(const CAudioParamStorage& s, std::int32_t g)
    {
        std::vector<std::string> out;
        const std::int32_t n = s.getElementCount(g) * s.getFormat().valuesPerElement();
        for (std::int32_t i = 0; i < n; ++i) {
            const double v = s.getValues(g)[i];
            // For string and raw data the stored double is a key into the storage's items, so it
            // is looked up instead of printed.
            if (s.getFormat().dataType == kParamDataString) {
                out.push_back(lowBytes(s.getData().getString(paramKeyFromValue(v))));
            } else if (s.getFormat().dataType == kParamDataRaw) {
                out.push_back(s.getData().findItem(paramKeyFromValue(v)) != nullptr ? "<raw>" : "<none>");
            } else {
                std::ostringstream text;
                text << v;
                out.push_back(text.str());
            }
        }
        return out;
    }
};

TEST_F(ParamStorageDefaults, ParsesGroupsElementsAndComponents)
{
    struct Case {
        std::int32_t elementSize;
        std::int32_t dataType;
        const char* converter;
        const char* text;
        std::vector<std::vector<std::string>> groups;
    };
    const char* real = "shared::audio.paramcvt.real";
    const char* text = "shared::audio.paramcvt.text";
    // A semicolon starts a group, a comma an element and, when elements have two components, a
    // blank the next component; with size 1 the blank stays in the value, as in 'a b'. An empty
    // token is a valid string, so ';x' gives two groups. For raw data the comma makes two items,
    // of which groupTexts shows only that they exist. 5000 comes out as the upper limit 1000.
    const std::vector<Case> cases = {
        {2, kParamDataFloat, real, "1 2,3 4;5 6", {{"1", "2", "3", "4"}, {"5", "6"}}},
        {1, kParamDataFloat, real, "1.5,-2", {{"1.5", "-2"}}},
        {1, kParamDataString, text, "a b,c", {{"a b", "c"}}},
        {1, kParamDataString, text, ";x", {{""}, {"x"}}},
        {1, kParamDataString, text, "", {{""}}},
        {1, kParamDataRaw, text, "ignored,too", {{"<raw>", "<raw>"}}},
        {1, kParamDataFloat, real, "1e3,5000", {{"1000", "1000"}}}, // parsed inside the range
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        describe(info, c.elementSize, c.dataType, c.converter);
        CAudioParamStorage storage;
        ASSERT_EQ(takeLines(storage.parseDefValues(c.text, info)), std::vector<std::string>{}) << c.text;
        EXPECT_TRUE(storage.isFormatted());
        EXPECT_EQ(storage.getFormat(), info.format);
        ASSERT_EQ(storage.getGroupCount(), static_cast<std::int32_t>(c.groups.size())) << c.text;
        for (std::size_t g = 0; g < c.groups.size(); ++g) {
            EXPECT_EQ(groupTexts(storage, static_cast<std::int32_t>(g)), c.groups[g]) << c.text << " group " << g;
        }
        // The default row is group 0.
        EXPECT_EQ(storage.getDefaultCount(), storage.getElementCount(0) * storage.getFormat().valuesPerElement());
    }
}

TEST_F(ParamStorageDefaults, ErrorsNameTheFailingPosition)
{
    struct Case {
        std::int32_t elementSize;
        std::int32_t dataType;
        const char* text;
        std::string message;
    };
    // Positions are zero-based offsets into the text. In '1,2 3' the comma at 1 stands where the
    // second component was due; in '1 2,3' the text ends at 5, its length, with the second element
    // half read. An empty token, as between the semicolons of '7,8;;9', is no number, although the
    // string rows of the test above accept one.
    const std::vector<Case> cases = {
        {2, kParamDataFloat, "1,2 3", "Not enough default elements at pos 1."},
        {2, kParamDataFloat, "1 2,3", "Not enough default elements at pos 5."},
        {2, kParamDataFloat, "1 2 3", "Default values parsing error."}, // a third component
        {1, kParamDataFloat, "7,8;;9", "Default values parsing error."},
        {1, kParamDataFloat, "1, 2", "Default values parsing error."},  // the blank belongs to the value
        {1, kParamDataFloat, "", "Default values parsing error."},
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        describe(info, c.elementSize, c.dataType, "shared::audio.paramcvt.real");
        CAudioParamStorage storage;
        const std::vector<std::string> lines = takeLines(storage.parseDefValues(c.text, info));
        ASSERT_FALSE(lines.empty()) << c.text;
        EXPECT_EQ(lines[0], c.message) << c.text;
    }
}

TEST_F(ParamStorageDefaults, ClampLimitsFloatValuesOnly)
{
    CAudioParamInfo reversed;
    // With the minimum above the maximum the clamp still has to work on 0..100: 150 becomes 100
    // and -5 becomes 0. NaN compares false with both limits and is left as it is.
    describe(reversed, 1, kParamDataFloat, "shared::audio.paramcvt.real", 100.0, 0.0);
    CAudioParamStorage storage;
    // Parsing gives the storage its format; without one, applyChange below would ignore the
    // change.
    ASSERT_EQ(storage.parseDefValues("1,2", reversed), nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {150.0, -5.0, nan, 42.0};
    CAudioParamChange change;
    // Group 1 is written through applyChange, so the values reach clampToRange without passing the
    // parser, which limits them to the range itself.
    change.group = 1;
    change.elementCount = 4;
    change.format = reversed.format;
    change.values = values;
    storage.applyChange(change);
    storage.clampToRange(reversed);
    const double* clamped = storage.getValues(1);
    EXPECT_EQ(clamped[0], 100.0);
    EXPECT_EQ(clamped[1], 0.0);
    EXPECT_TRUE(std::isnan(clamped[2]));
    EXPECT_EQ(clamped[3], 42.0);

    // String values are item keys: a range never moves them onto other items.
    CAudioParamInfo text;
    // Three strings need three different keys, which cannot all fit in 0..1; clamped like numbers,
    // at least two elements would end up naming the same item.
    describe(text, 1, kParamDataString, "shared::audio.paramcvt.text", 0.0, 1.0);
    CAudioParamStorage strings;
    ASSERT_EQ(strings.parseDefValues("a,b,c", text), nullptr);
    strings.clampToRange(text);
    EXPECT_EQ(groupTexts(strings, 0), (std::vector<std::string>{"a", "b", "c"}));
}

} // namespace
