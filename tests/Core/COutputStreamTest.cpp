/*
 * Checks the byte format and the call pattern that COutputStream builds on top of a plain write.
 * Strings and buffers go out as a 32-bit byte count followed by their content, while text is
 * encoded as UTF-8 in a 512-byte staging area and has no count. RecordingOutput keeps each write
 * apart, so the tests can see where the staging area was emptied as well as what was sent.
 * CMemoryReader reads the strings back to show that both directions agree.
 */
#include "Core/COutputStream.h"

#include "Core/CMemoryReader.h"
#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::RecordingOutput;

// Copies the value's own bytes, so the count is in the byte order of the machine; on a
// little-endian one, 2 becomes 02 00 00 00.
std::string outLe32(std::int32_t value)
{
    std::string out(4, '\0');
    std::memcpy(out.data(), &value, 4);
    return out;
}

CString outputWide(const char32_t* text)
{
    return CString::initWideText(text);
}

TEST(COutputStream, WriteStringCases)
{
    CString withZero("ab");
    withZero.appendChar(0);
    withZero.appendText("cd");
    // The count is in encoded bytes, not characters: the single character E9 becomes C3 A9 and
    // counts as 2. Dropped code points must be missing from the count too, or a reader would run
    // past the string. The literal with the surrogate is split in two because a hex escape would
    // otherwise take the "b" as another digit.
    struct Case {
        const char* what;
        CString string;
        std::string bytes;
    } cases[] = {
        {"empty", CString(), outLe32(0)},
        {"8-bit above 127", CString("\xE9"), outLe32(2) + "\xC3\xA9"},
        {"four-byte code point", outputWide(U"\U0001F600"), outLe32(4) + "\xF0\x9F\x98\x80"},
        {"surrogate dropped", outputWide(U"a\xD800" U"b"), outLe32(2) + "ab"},
        {"beyond Unicode dropped", outputWide(U"x\x110000"), outLe32(1) + "x"},
        {"three-byte code point", outputWide(U"\u20AC!"), outLe32(4) + "\xE2\x82\xAC!"},
        {"up to the first zero character", withZero, outLe32(2) + "ab"},
    };
    for (const Case& c : cases) {
        RecordingOutput out;
        ASSERT_EQ(out.writeString(c.string), nullptr) << c.what;
        EXPECT_EQ(out.all(), c.bytes) << c.what;
    }
}

TEST(COutputStream, StringsRoundTrip)
{
    // Covers both character widths and a string of 3000 bytes, which is longer than the staging
    // area.
    const CString strings[] = {CString(), CString("plain"), CString("\xFF\x80\x01"),
                               outputWide(U"\u20AC \U0001F600 \u00FF"), CString(std::string(3000, 'w').c_str())};
    RecordingOutput out;
    for (const CString& s : strings) {
        ASSERT_EQ(out.writeString(s), nullptr);
    }
    const std::string bytes = out.all();
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    for (const CString& s : strings) {
        CString back;
        ASSERT_EQ(reader.readString(back), nullptr);
        EXPECT_TRUE(back == s);
        // The UTF-8 bytes do not say which width the string had, so the reader has to choose it
        // from the characters: FF 80 01 must come back as 8-bit although its encoding takes more
        // bytes.
        EXPECT_EQ(back.isWide(), s.isWide());
    }
    // Nothing left over means that each count matched the bytes written after it.
    EXPECT_EQ(reader.bytesLeft(), 0);
}

TEST(COutputStream, TextGoesOutThroughA512ByteStagingArea)
{
    struct Case {
        const char* what;
        std::u32string text;
        bool terminator;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {"600 ASCII", std::u32string(600, U'a'), false, {512, 88}},
        {"600 ASCII and terminator", std::u32string(600, U'a'), true, {512, 89}},
        {"full area and terminator", std::u32string(512, U'a'), true, {512, 1}},
        {"no room for two bytes", std::u32string(511, U'a') + U"\u00E9", false, {511, 2}},
        {"room for two bytes", std::u32string(510, U'a') + U"\u00E9", false, {512}},
        {"empty", U"", false, {}},
        {"only the terminator", U"", true, {1}},
    };
    // A character is never split between two writes. After 511 letters the two bytes of E9 do not
    // fit, so 511 go out first; after 510 they fill the area exactly and one write of 512 is
    // enough. The terminator takes a byte like any other character, so after 512 letters it needs
    // a write of its own.
    for (const Case& c : cases) {
        std::string narrow;
        for (char32_t ch : c.text) {
            narrow.push_back(static_cast<char>(ch));
        }
        RecordingOutput out;
        ASSERT_EQ(out.writeText(narrow.c_str(), c.terminator), nullptr) << c.what;
        EXPECT_EQ(out.sizes(), c.sizes) << c.what;
        if (c.terminator) {
            EXPECT_EQ(out.all().back(), '\0') << c.what;
        }
    }
}

TEST(COutputStream, WideTextKeepsRoomForFourBytes)
{
    struct Case {
        std::u32string text;
        std::vector<std::size_t> sizes;
    } cases[] = {
        {std::u32string(509, U'a') + U"\u20AC", {509, 3}},
        {std::u32string(508, U'a') + U"\U0001F600", {512}},
        {std::u32string(512, U'a') + U"b", {512, 1}},
        {std::u32string(509, U'a') + U"\xD800" + U"b", {510}}, // a surrogate gives nothing
    };
    // The three-byte character would just fit after 509 letters, yet the area is emptied first,
    // because four free bytes are wanted for it. Plain letters may still fill the area to the last
    // byte, as the case with 512 of them shows.
    for (const Case& c : cases) {
        RecordingOutput out;
        ASSERT_EQ(out.writeTextWide(c.text.c_str(), false), nullptr);
        EXPECT_EQ(out.sizes(), c.sizes);
    }
}

TEST(COutputStream, WriteErrorsComeBack)
{
    RecordingOutput first;
    first.failAtCall = 0;
    CErrorPtr staged(first.writeText(std::string(600, 'a').c_str(), false));
    ASSERT_NE(staged, nullptr);
    // The last trace line must come from the stream's own code, added on top of the target's
    // message.
    EXPECT_EQ(glent::test::errorLines(staged.get()).back().rfind("Core/COutputStream( ", 0), 0u);
    EXPECT_TRUE(first.calls.empty());

    RecordingOutput count;
    count.failAtCall = 0;
    EXPECT_EQ(glent::test::takeMessage(count.writeString(CString("abc"))), "write refused");
    RecordingOutput text;
    // Call 0 carries the count and call 1 the characters, so the two refusals cover both halves of
    // writeString.
    text.failAtCall = 1;
    EXPECT_EQ(glent::test::takeMessage(text.writeString(CString("abc"))), "write refused");
}

TEST(COutputStream, BuffersAndNumbers)
{
    RecordingOutput out;
    CBuffer<std::uint8_t> empty;
    ASSERT_EQ(out.writeBuffer(empty), nullptr);
    CBuffer<std::uint8_t> three;
    three.alloc(3);
    std::memcpy(three.data(), "xyz", 3);
    ASSERT_EQ(out.writeBuffer(three), nullptr);
    ASSERT_EQ(out.writeValue(std::int16_t{0x1234}), nullptr);
    ASSERT_EQ(out.writeValue(-1.5f), nullptr);
    // An empty buffer is its zero count alone. 0x1234 is stored as 34 12, and -1.5f, whose bits
    // are BFC00000, as 00 00 C0 BF. The explicit length 6 keeps the zero bytes in the expected
    // string.
    EXPECT_EQ(out.all(), outLe32(0) + outLe32(3) + "xyz" + std::string("\x34\x12\x00\x00\xC0\xBF", 6));
}

} // namespace
