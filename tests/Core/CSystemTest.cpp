#include "Core/CSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;

std::u32string codes(const CString& s)
{
    std::u32string out;
    for (int i = 0; i < s.length(); ++i) {
        out.push_back(s.charAt(i));
    }
    return out;
}

CString format(const CString& text, const std::vector<CString>& args)
{
    std::vector<const CString*> pointers;
    for (const CString& a : args) {
        pointers.push_back(&a);
    }
    return formatMessage(text, pointers.data(), static_cast<int>(pointers.size()));
}

TEST(FormatMessage, Placeholders)
{
    const std::vector<CString> nine = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    struct Case {
        const char* text;
        std::vector<CString> args;
        const char* expected;
    } cases[] = {
        {"a%%b %1 %3 %x %12", {"X", "Y"}, "a%b X   X2"}, // "%12" is "%1" and "2"
        {"ends in %", {}, "ends in "},
        {"%2%1", {"a", "b"}, "ba"},
        {"%1%2%3%4%5%6%7%8%9", nine, "123456789"},
        {"%10", nine, "10"},                    // one digit only
        {"%0 %a %%%", {"X"}, "  %"},            // unknown placeholders leave nothing
        {"%1 and %1", {"100%1"}, "100%1 and 100%1"}, // arguments are not expanded
        {"%5", {"a", "b", "", "d", "e"}, "e"},
        {"%3", {"a", "b", ""}, ""},
        {"no placeholders", {"unused"}, "no placeholders"},
        {"", {"X"}, ""},
    };
    for (const Case& c : cases) {
        const CString result = format(c.text, c.args);
        EXPECT_TRUE(result == c.expected) << c.text << " gave " << result.data8();
        EXPECT_FALSE(result.isWide()) << c.text;
    }
}

TEST(FormatMessage, WidensOnlyWhenAWideCharacterOrArgumentEnters)
{
    const CString wideArg = CString::initWideText(U"\u20AC");
    CString result = format("price %1", {wideArg});
    EXPECT_TRUE(result.isWide());
    EXPECT_EQ(codes(result), U"price \u20AC");

    // A wide argument that the text does not use leaves the result 8-bit.
    EXPECT_FALSE(format("plain", {wideArg}).isWide());

    result = format(CString::initWideText(U"\u03A9 %1%"), {"x"});
    EXPECT_TRUE(result.isWide());
    EXPECT_EQ(codes(result), U"\u03A9 x");

    // A wide text whose characters all fit 8 bits gives an 8-bit result.
    CString narrowable("a%1");
    narrowable.makeWide(narrowable.length());
    result = format(narrowable, {"b"});
    EXPECT_FALSE(result.isWide());
    EXPECT_TRUE(result == "ab");
}

} // namespace
