// String-valued parameters: the text is the string item that the plain value names by key.

#include "Audio/Converters/CAudioParamConverterText.h"

#include "Audio/CAudioParamData.h"
#include "Audio/ConverterTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace kep;
using namespace glent::test;

// Checks the converter for string parameters, whose plain value is the key of a string item in the
// parameter's data. Formatting rounds the value to a key and looks it up in the data passed along;
// parsing has no such data and so cannot find a key.
class AudioParamConverterText : public ConverterFixture {};

TEST_F(AudioParamConverterText, ShowsTheStringItemTheValueNames)
{
    CAudioParamInfo info;
    describeComponent(info, 0.0, CAudioParamInfo::kMaxItemKey);
    const CAudioParamConverter* text = make("audio:cvt-text");
    ASSERT_NE(text, nullptr);

    CAudioParamData data;
    ASSERT_EQ(data.addString("first"), 1);
    ASSERT_EQ(data.addEmptyRaw(), 2);
    ASSERT_EQ(data.addString("third"), 3);
    struct Case {
        double value;
        const char* text;
    };
    // 2.5 rounds up to key 3 and 0.6 to key 1. Keys start at 1, so 0 names nothing. NaN and 1e12
    // fit no 32-bit integer and must give an empty text as well.
    const Case cases[] = {{3.4, "third"}, {2.5, "third"}, {0.6, "first"}, {2.0, ""} /* raw item */,
                          {4.0, ""},      {0.0, ""},      {-1.0, ""},     {std::numeric_limits<double>::quiet_NaN(), ""},
                          {1e12, ""}};
    for (const Case& c : cases) {
        for (std::int32_t kind : {kFull, kShort, kNormal, kPrecise}) {
            EXPECT_EQ(lowBytes(text->formatValue(info, 0, &data, kind, c.value)), c.text) << c.value;
        }
    }
    EXPECT_EQ(format(*text, info, kFull, 1.0), "") << "without data";
}

TEST_F(AudioParamConverterText, EveryTextParsesToZero)
{
    CAudioParamInfo info;
    describeComponent(info, 0.0, CAudioParamInfo::kMaxItemKey);
    const CAudioParamConverter* text = make("audio:cvt-text");
    ASSERT_NE(text, nullptr);
    // Even "42" is not taken as a key. Each text is accepted with the value 0, which names no
    // item.
    expectParses(*text, info, {{"Room A", 0.0, true}, {"", 0.0, true}, {"42", 0.0, true}}, true);
    expectParses(*text, info, {{"Room A", 0.0, true}, {"42", 0.0, true}}, false);
}

} // namespace
