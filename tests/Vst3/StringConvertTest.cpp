/*
 * Checks conversion between UTF-8 and UTF-16 and the copies into fixed buffers. Malformed input is
 * replaced by U+FFFD instead of failing. The buffer sizes include the terminator, and a character
 * that doesn't fit whole is dropped.
 */
#include "Vst3/StringConvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

namespace {

using Steinberg::StringConvert;

TEST(StringConvert, Utf8RoundTripsThroughUtf16IncludingSurrogatePairs)
{
    const std::string text = "Hall \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5";
    const std::u16string wide = StringConvert::toUtf16(text);
    // Five units for the word and its space, four for the two single-unit characters and their
    // spaces, and two for the pair: 5 + 4 + 2 = 11.
    EXPECT_EQ(wide.size(), 11u); // the last code point takes two units
    EXPECT_EQ(StringConvert::toUtf8(wide.c_str()), text);
}

TEST(StringConvert, MalformedInputBecomesReplacementCharacters)
{
    EXPECT_EQ(StringConvert::toUtf16(std::string("a\xC3")), u"a\uFFFD");
    // The literal is split since a hex escape takes every hex digit that follows, and b is one.
    EXPECT_EQ(StringConvert::toUtf16(std::string("\xFF" "b")), u"\uFFFDb");
    EXPECT_EQ(StringConvert::toUtf16(std::string("\xC0\xAF")), u"\uFFFD"); // overlong
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    EXPECT_EQ(StringConvert::toUtf8(lone), "x\xEF\xBF\xBDy");
}

TEST(StringConvert, FixedBuffersAreCutWithTheirTerminatorAndNeverSplitAPair)
{
    char16_t small[4];
    StringConvert::toUtf16("abcdef", small, 4);
    EXPECT_EQ(std::u16string(small), u"abc");
    const char16_t pair[] = {u'a', u'b', 0xD83C, 0xDFB5, 0};
    // Four units leave three before the terminator. a and b take two, and the third would hold
    // half of the pair, so it is given up.
    StringConvert::copy(pair, small, 4);
    EXPECT_EQ(std::u16string(small), u"ab");

    char field[8];
    // The filler makes the zero padding after the text visible.
    std::memset(field, 'x', sizeof(field));
    StringConvert::copyField("abc", field, sizeof(field));
    EXPECT_EQ(std::string(field, sizeof(field)), std::string("abc\0\0\0\0\0", 8));
    StringConvert::copyField("abcdefghij", field, sizeof(field));
    EXPECT_EQ(std::string(field), "abcdefg");
    // A character that does not fit whole is left out: 2-, 3- and 4-byte sequences cut anywhere.
    const std::pair<const char*, const char*> cuts[] = {
        {"abcdef\xC3\xA9", "abcdef"},
        {"abcde\xE2\x82\xAC", "abcde"},
        {"abcdef\xE2\x82\xAC", "abcdef"},
        {"abcd\xF0\x9F\x8E\xB5", "abcd"},
        {"abc\xF0\x9F\x8E\xB5", "abc\xF0\x9F\x8E\xB5"},
    };
    // Eight bytes leave seven for text: abc and a 4-byte sequence fit exactly, while abcd and the
    // same sequence need eight, so the sequence goes.
    for (const auto& [text, expected] : cuts) {
        StringConvert::copyField(text, field, sizeof(field));
        EXPECT_EQ(std::string(field), expected) << text;
    }
}

} // namespace
