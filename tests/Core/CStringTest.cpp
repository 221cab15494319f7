/*
 * Exercises CString, a string that holds 8-bit or 32-bit characters inline or in a heap block,
 * along with the number parsers, UTF-8 conversions, string lists and string-keyed maps built on
 * it. Small helpers build strings of a chosen width, and codes() turns results into 32-bit text,
 * so strings of both widths are compared by character code. Many tests loop over a local table of
 * inputs and expected results, and width and storage are often checked as well as characters.
 * Block sizes are written out as numbers, so a change to the inline room or the growth formulas
 * must be matched here. Tests share no changing state and can run in any order.
 */
#include "Core/CString.h"

#include "Core/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kep;
using glent::test::codes;

CString wide(std::u32string_view text)
{
    // A string_view need not end in a zero, while initWideText receives a bare pointer, so the
    // text first goes into a std::u32string, whose c_str() is terminated.
    std::u32string copy(text);
    return CString::initWideText(copy.c_str());
}

// A 32-bit string of any codes, surrogates included.
CString wideCodes(std::initializer_list<char32_t> list)
{
    CString s;
    // Widening while still empty makes even a string of small codes 32-bit. Appending alone would
    // leave {'a', 'b'} in 8 bits, as appendChar widens only for codes above 255.
    s.makeWide(0);
    for (const char32_t c : list) {
        s.appendChar(c);
    }
    return s;
}

// A 32-bit string holding only characters below 256.
CString widened(const char* text)
{
    CString s(text);
    // Passing the string's own length asks for no spare room, so the capacity checks can count on
    // exact blocks: 15 characters give 16 x 4 = 64 bytes.
    s.makeWide(s.length());
    return s;
}

// The terminator after the last character, in the string's own width.
bool terminated(const CString& s)
{
    // The buffer has to be read through the accessor of its current width. The index is length()
    // itself, one past the last character, so this relies on the terminator lying inside the
    // buffer.
    return s.isWide() ? s.data32()[s.length()] == 0 : s.data8()[s.length()] == 0;
}

// Characters, width and terminator of a string.
void expectChars(const CString& s, std::u32string_view expected, bool isWide)
{
    // Characters are compared as codes, which hides the width, so the width needs a check of its
    // own. A wrongly widened "abc" would pass the first line and fail the second.
    EXPECT_EQ(codes(s), expected);
    EXPECT_EQ(s.isWide(), isWide) << (isWide ? "should be 32-bit" : "should be 8-bit");
    EXPECT_TRUE(terminated(s));
}

TEST(CString, DefaultAndEmptyStringAreEmptyNarrowAndInline)
{
    const CString s;
    // The loop goes over pointers so that emptyString itself is examined. A list of values would
    // examine copies.
    for (const CString* e : {&s, &emptyString}) {
        EXPECT_EQ(e->length(), 0);
        EXPECT_FALSE(e->isWide());
        EXPECT_TRUE(e->isInline());
        EXPECT_EQ(e->data8()[0], 0);
    }
}

TEST(CString, InlineBufferHolds26NarrowOr5WideCharacters)
{
    struct Case {
        int length;
        bool wide;
        bool isInline;
        int capacity; // of the heap block, when there is one
    };
    // The limit is in bytes, terminator included. 26 narrow characters need 27 bytes and stay
    // inline, 27 need 28 and move out. Wide characters take four bytes each, so 5 need 24 and fit,
    // while 6 need 28 and do not.
    const Case cases[] = {{26, false, true, 0}, {27, false, false, 28}, {5, true, true, 0}, {6, true, false, 28}};
    for (const Case& c : cases) {
        const std::string text(static_cast<std::size_t>(c.length), 'x');
        const CString s = c.wide ? widened(text.c_str()) : CString(text.c_str());
        EXPECT_EQ(s.isWide(), c.wide);
        EXPECT_EQ(s.isInline(), c.isInline) << c.length << " wide " << c.wide;
        // Capacity describes the heap block, so it is left unchecked for inline strings, whose
        // rows carry a dummy 0.
        if (!c.isInline) {
            EXPECT_EQ(s.capacity(), c.capacity) << c.length << " wide " << c.wide;
        }
        EXPECT_EQ(codes(s), std::u32string(static_cast<std::size_t>(c.length), U'x'));
        EXPECT_TRUE(terminated(s));
    }
}

TEST(CString, HeapBlocksGrowByAQuarterPlusMargin)
{
    // 8-bit: need + capacity / 4 + 8.
    CString narrow(std::string(39, 'a').c_str());
    // A block made by construction is exact: 39 characters and the terminator. The later growth
    // starts from this 40, hence the ASSERT.
    ASSERT_EQ(narrow.capacity(), 40);
    narrow.setLength(50, true);
    // Length 50 needs 51 bytes, which exceeds 40, so the new block has 51 + 40 / 4 + 8 = 69 bytes.
    EXPECT_EQ(narrow.capacity(), 51 + 10 + 8);
    // The first 39 characters must survive the move to the larger block. The 11 that setLength
    // added are not compared.
    EXPECT_EQ(codes(CString::initSubstring(narrow, 0, 39)), std::u32string(39, U'a'));
    EXPECT_TRUE(terminated(narrow));

    // 32-bit: need + 4 x (capacity / 16) + 32.
    CString w = widened(std::string(15, 'b').c_str());
    ASSERT_EQ(w.capacity(), 64);
    w.setLength(20, true);
    // Sizes stay in bytes for wide strings too: 21 x 4 = 84 needed, 4 x (64 / 16) = 16 from the
    // old capacity, and a margin of 32, together 132.
    EXPECT_EQ(w.capacity(), 84 + 16 + 32);
    EXPECT_EQ(codes(CString::initSubstring(w, 0, 15)), std::u32string(15, U'b'));
    EXPECT_TRUE(terminated(w));

    // Within the capacity nothing moves; a heap string never goes back inline.
    const char* before = narrow.data8();
    // Three characters would fit inline again, yet the same pointer and the same 69 bytes must
    // remain.
    narrow.setLength(3, true);
    EXPECT_EQ(narrow.data8(), before);
    EXPECT_EQ(narrow.capacity(), 69);
    EXPECT_FALSE(narrow.isInline());
}

TEST(CString, GrowingAppendsKeepTheFormula)
{
    CString s;
    std::string expected;
    int capacity = 0;
    for (int i = 0; i < 200; ++i) {
        s.appendChar(static_cast<char32_t>('a' + i % 26));
        expected.push_back(static_cast<char>('a' + i % 26));
        const int need = static_cast<int>(expected.size()) + 1;
        if (need > CString::kInlineBytes) {
            // A model of the capacity, kept beside the string. The first block is exact: 28 bytes
            // when the 27th character arrives. The next character needs 29, giving 29 + 28 / 4 + 8
            // = 44, which then lasts until 45 bytes are needed and the block becomes 45 + 11 + 8 =
            // 64.
            capacity = capacity == 0 ? need : capacity < need ? need + capacity / 4 + 8 : capacity;
            // ASSERT ends the test at the first mismatch. The model builds each capacity on the
            // one before, so later differences would tell nothing new.
            ASSERT_EQ(s.capacity(), capacity) << i;
        }
    }
    EXPECT_EQ(std::string(s.data8()), expected);
}

TEST(CString, CopiesAreExactAndKeepTheWidth)
{
    CString source(std::string(30, 'q').c_str());
    // The block grows from 31 bytes to 41 + 31 / 4 + 8 = 56, so a copy that took over the capacity
    // instead of the need could be told from an exact one.
    source.setLength(40, true); // grows with a margin
    ASSERT_GT(source.capacity(), 41);
    const CString copy(source);
    EXPECT_EQ(copy.capacity(), 41);
    EXPECT_EQ(CString::compare(copy, source), 0);

    const CString w = wide(U"\u20ACuro");
    const CString wideCopy = CString::initCopy(w);
    EXPECT_TRUE(wideCopy.isWide());
    EXPECT_TRUE(wideCopy.isInline());
    EXPECT_EQ(codes(wideCopy), U"\u20ACuro");
}

TEST(CString, MovesTakeOverBlocksAndLeaveTheSourceEmpty)
{
    CString heap(std::string(40, 'h').c_str());
    const char* block = heap.data8();
    CString taken(std::move(heap));
    // An equal pointer proves that the block changed hands without its characters being copied.
    // The moved-from string is read on purpose below: it has to be a usable empty string, no
    // longer tied to the block.
    EXPECT_EQ(taken.data8(), block);
    EXPECT_EQ(heap.length(), 0);
    EXPECT_TRUE(heap.isInline());

    CString small = wide(U"\u0100b");
    // Inline characters live inside the object and cannot be handed over by pointer, so this move
    // has to carry over both the characters and the 32-bit width.
    CString moved(std::move(small));
    EXPECT_TRUE(moved.isInline());
    EXPECT_EQ(codes(moved), U"\u0100b");

    CString target("x");
    // Move assignment onto a string that already has content. The block first made for heap now
    // reaches its third holder, still at the same address.
    target = std::move(taken);
    EXPECT_EQ(target.data8(), block);
    EXPECT_EQ(target.length(), 40);
}

TEST(CString, WidthsChangeOnlyWhenAskedOrWhenWideCharactersEnter)
{
    // Appending a 32-bit string to an 8-bit one widens; the reverse keeps 32 bits and widens the
    // added characters.
    CString s("caf");
    s.append(wide(U"\u20AC"));
    expectChars(s, U"caf\u20AC", true);
    s.append(CString("\xE9"));
    expectChars(s, U"caf\u20AC\u00E9", true);
    s.appendText("!");
    expectChars(s, U"caf\u20AC\u00E9!", true);

    // Narrowing keeps the low 8 bits; a heap block stays.
    CString big = wide(U"\u0141abcdefgh");
    ASSERT_FALSE(big.isInline());
    big.makeNarrow();
    EXPECT_FALSE(big.isInline());
    // U+0141 loses its high byte and becomes 0x41, the letter A. The other characters are below
    // 256 and keep their codes.
    expectChars(big, U"\u0041abcdefgh", false);

    // assign takes the other's width either way; assignText narrows.
    CString t("narrow");
    t.assign(wide(U"\u0100"));
    expectChars(t, U"\u0100", true);
    t.assign(CString("back"));
    expectChars(t, U"back", false);
    t = wide(U"\u0100\u0101");
    // The C text replaces a wide value, and the width must go back to 8 bits with it instead of
    // lingering from the old content.
    t = "text";
    expectChars(t, U"text", false);

    expectChars(CString::initNarrowCopy(wide(U"\u0142x")), U"\u0042x", false);

    // Widening an inline 8-bit string of 6 characters moves it to a block of exactly 28 bytes.
    CString six("abcdef");
    // Six characters and a terminator take 7 x 4 = 28 bytes, one character more than the inline
    // room allows, and no growth margin is added.
    six.makeWide(six.length());
    EXPECT_FALSE(six.isInline());
    EXPECT_EQ(six.capacity(), 28);
    expectChars(six, U"abcdef", true);
}

TEST(CString, AppendCharWidensForCodesAbove255)
{
    CString s("a");
    // 0xE9 is 233 and still fits in 8 bits. 0x20AC does not, so the next append must widen the two
    // characters already there before adding its own.
    s.appendChar(0xE9);
    EXPECT_FALSE(s.isWide());
    s.appendChar(0x20AC);
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(codes(s), U"a\u00E9\u20AC");
}

TEST(CString, AppendingToItself)
{
    CString s(std::string(20, 'z').c_str());
    // The 20 characters sit inline and the result needs 41 bytes, so the string moves to the heap
    // while it is also the source. Append must therefore take exactly the old 20 characters and
    // find them after the move.
    s.append(s);
    EXPECT_EQ(std::string(s.data8()), std::string(40, 'z'));
}

// C texts that point into the string's own buffer, which the operation itself cuts, moves or
// frees: inline and heap strings, at the start and in the middle. The result is as if the text
// had been copied first.
TEST(CString, CTextsFromTheStringItself)
{
    const std::string shortText = "abcdef";
    const std::string longText = "abcdefghijklmnopqrstuvwxyz0123456789"; // beyond the inline buffer
    for (const std::string& text : {shortText, longText}) {
        // Offset 0 points at the whole text and 4 into its middle. For the short text the latter
        // is "ef", for the long one everything from "e" on.
        for (const int from : {0, 4}) {
            SCOPED_TRACE(text + " from " + std::to_string(from));
            // An independent copy made before the string changes. The expected results are built
            // from it with std::string.
            const std::string with = text.substr(static_cast<std::size_t>(from));
            CString s(text.c_str()); // a heap string's block is exact: appending must move it
            s.appendText(s.data8() + from);
            EXPECT_EQ(std::string(s.data8()), text + with);

            const struct {
                int start;
                int count;
            } inserts[] = {{0, 0}, {2, 2}, {0, 6}, {6, 0}};
            for (const auto& c : inserts) {
                CString t(text.c_str());
                // With "abcdef", offset 4 and the pair 2,2, "cd" is cut and "ef" put in its place,
                // giving "abefef". The source text lies behind the cut and may shift during the
                // call, so it must be secured first.
                t.insertText(c.start, c.count, t.data8() + from);
                std::string expected = text;
                expected.replace(static_cast<std::size_t>(c.start), static_cast<std::size_t>(c.count), with);
                EXPECT_EQ(std::string(t.data8()), expected) << c.start << "," << c.count;
            }

            // Every "c" replaced, with the replacement taken from the string as it was.
            CString u(text.c_str());
            u.replaceAll("c", u.data8() + from);
            std::string expected = text;
            // Both texts have a single "c", at index 2. With offset 0 the replacement itself
            // contains a "c", which must stay: "abcdef" becomes "ababcdefdef".
            expected.replace(2, 1, with);
            EXPECT_EQ(std::string(u.data8()), expected);
            EXPECT_EQ(u.length(), static_cast<int>(expected.size()));
        }
    }
    // The pattern from the string itself.
    CString t("abab");
    // The pattern is the second "ab" of the string. Replacing the first match shifts those
    // characters, yet the second match must still be found with the original pattern.
    t.replaceAll(t.data8() + 2, "x");
    EXPECT_EQ(std::string(t.data8()), "xx");
}

TEST(CString, ConstructionTable)
{
    struct Case {
        CString made;
        std::u32string expected;
        bool wide;
    };
    // A count of -1 means up to the end, and a count that is too large is cut to what is left.
    // Parts of a wide string stay wide, but an empty substring or trimmed result is narrow.
    // Trimming removes spaces, tabs, carriage returns and line feeds, not form feeds or vertical
    // tabs. Lower case changes A to Z and leaves codes such as 0xC0 and U+0130 alone. The text
    // after a colon starts at the first one, and is the whole text when there is none.
    const Case cases[] = {
        {CString::initSubstring(CString("abcdef"), 2, 3), U"cde", false},
        {CString::initSubstring(CString("abcdef"), 2, -1), U"cdef", false},
        {CString::initSubstring(CString("abcdef"), 4, 10), U"ef", false},
        {CString::initSubstring(wide(U"\u0100bcd"), 1, 2), U"bc", true},
        {CString::initSubstring(wide(U"\u0100bcd"), 4, -1), U"", false},
        {CString::initConcat(CString("ab"), "cd"), U"abcd", false},
        {CString::initConcat(wide(U"\u0100"), "\xE9"), U"\u0100\u00E9", true},
        {CString::concat(CString("ab"), wide(U"\u0100")), U"ab\u0100", true},
        {concatString("x=", CString("1")), U"x=1", false},
        {concatString("x=", wide(U"\u0100")), U"x=\u0100", true},
        {CString::initTrimmed(CString(" \t\r\nab c\n ")), U"ab c", false},
        {CString::initTrimmed(CString("\f a \v")), U"\f a \v", false},
        {CString::initTrimmed(CString(" \t ")), U"", false},
        {CString::initTrimmed(wide(U" \u0100 ")), U"\u0100", true},
        {CString::initTrimmed(wide(U"   ")), U"", false},
        {CString::initLowerCase(CString("AbZ@[`\xC0\xC9z")), U"abz@[`\u00C0\u00C9z", false},
        {CString::initLowerCase(wide(U"\u0100A\u0130")), U"\u0100a\u0130", true},
        {CString::initAfterColon(CString("ns:name")), U"name", false},
        {CString::initAfterColon(CString("a:b:c")), U"b:c", false},
        {CString::initAfterColon(CString("plain")), U"plain", false},
    };
    for (const Case& c : cases) {
        expectChars(c.made, c.expected, c.wide);
    }
}

TEST(CString, CompareAcrossWidths)
{
    struct Case {
        CString a;
        CString b;
        int sign;
    };
    // By character code, so capitals come first.
    const Case cases[] = {
        {CString("abc"), widened("abc"), 0},   {widened("abc"), CString("abc"), 0},
        {widened("abc"), widened("abc"), 0},   {CString("abc"), CString("abc"), 0},
        {CString("ab"), CString("abc"), -1},   {CString("ab"), widened("abc"), -1},
        {widened("ab"), CString("abc"), -1},   {widened("ab"), widened("abc"), -1},
        {CString("abd"), CString("abc"), 1},   {CString("\xE9"), wide(U"\u0100"), -1},
        {wide(U"\u0100"), CString("\xFF"), 1}, {CString("B"), CString("a"), -1},
        {CString(""), CString(""), 0},         {CString(""), widened("a"), -1},
    };
    for (const Case& c : cases) {
        const int r = CString::compare(c.a, c.b);
        // The result is reduced to -1, 0 or 1, since compare promises a sign here and not a
        // particular size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << std::string(c.a.isWide() ? "w" : "n") + (c.b.isWide() ? "w" : "n");
        const int back = CString::compare(c.b, c.a);
        // Swapping the operands must flip the sign. A map keyed by strings needs this for a
        // consistent order.
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
    // Against a C text: the same order as against the string made from it.
    for (const Case& c : cases) {
        // A wide string has no 8-bit buffer to pass as a C text, so these rows are left out.
        if (c.b.isWide()) {
            continue;
        }
        const int r = CString::compare(c.a, c.b.data8());
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.b.data8();
    }
    EXPECT_TRUE(CString("abc") == widened("abc"));
    EXPECT_FALSE(CString("abc") == CString("abcd"));
}

TEST(CString, CompareCountsEmbeddedZeroCharacters)
{
    CString a("a");
    // The zero has to come in through appendChar, because a C text would end there. The string
    // then counts three characters.
    a.appendChar(0);
    a.appendChar('b');
    // "a\0b" is longer than "a" and after it: the order stays consistent for map keys.
    EXPECT_GT(CString::compare(a, CString("a")), 0);
    EXPECT_LT(CString::compare(CString("a"), a), 0);
    // The C text ends where the string still has two characters, so reaching the terminator is not
    // enough for equality.
    EXPECT_FALSE(a.equals("a"));
    EXPECT_GT(CString::compare(a, "a"), 0);
}

TEST(CString, EqualsAndStartsWith)
{
    EXPECT_TRUE(CString("abc").equals("abc"));
    EXPECT_TRUE(widened("abc").equals("abc"));
    EXPECT_TRUE(wide(U"\u00E9").equals("\xE9"));
    // The C text is empty, and the low byte of U+0100 is zero too. A comparison cut to 8 bits
    // would take the character for the terminator and report a match.
    EXPECT_FALSE(wide(U"\u0100").equals("\x00"));
    EXPECT_TRUE(CString("abc").differs("ab"));
    EXPECT_TRUE(CString("ab").differs("abc"));
    EXPECT_TRUE(CString("").equals(""));

    // An empty prefix matches any string, the empty one included. The searches treat an empty
    // pattern the other way and find nothing.
    EXPECT_TRUE(CString("abc").startsWith(CString("")));
    EXPECT_TRUE(CString("").startsWith(CString("")));
    EXPECT_TRUE(CString("abc").startsWith(widened("ab")));
    EXPECT_TRUE(widened("abc").startsWith(CString("abc")));
    EXPECT_FALSE(CString("ab").startsWith(CString("abc")));
    EXPECT_FALSE(CString("abc").startsWith(CString("b")));
}

TEST(CString, FindAndFindLast)
{
    struct Case {
        CString text;
        CString pattern;
        int start;
        int first;
    };
    // The start index is the first place where a match may begin: in "abab" a search for "ab" from
    // 1 gives 2, and from 3 too few characters remain. A start equal to the length is allowed and
    // finds nothing.
    const Case finds[] = {
        {CString("abab"), CString("ab"), 0, 0},      {CString("abab"), CString("ab"), 1, 2},
        {CString("abab"), CString("ab"), 3, -1},     {CString("abab"), CString(""), 0, -1},
        {CString("abab"), CString("b"), 4, -1},      {CString(""), CString("a"), 0, -1},
        {widened("abab"), CString("ba"), 0, 1},      {CString("abab"), widened("ba"), 0, 1},
        {wide(U"x\u0100y"), wide(U"\u0100y"), 0, 1}, {CString("abc"), wide(U"\u0100"), 0, -1},
        {CString("abc"), CString("abcd"), 0, -1},
    };
    for (const Case& c : finds) {
        EXPECT_EQ(c.text.find(c.pattern, c.start), c.first) << c.start;
    }
    // Here the start is the last place where a match may begin, and -1 means no limit. For "ab" in
    // "abab", 1 gives 0 and 2 gives 2. The field named first holds the last match in this table.
    const Case lasts[] = {
        {CString("abab"), CString("ab"), -1, 2}, {CString("abab"), CString("ab"), 1, 0},
        {CString("abab"), CString("ab"), 2, 2},  {CString("abab"), CString(""), -1, -1},
        {widened("abab"), CString("ab"), -1, 2}, {CString("abab"), widened("ab"), 0, 0},
        {CString("a"), CString("ab"), -1, -1},   {CString("abab"), CString("x"), -1, -1},
    };
    for (const Case& c : lasts) {
        EXPECT_EQ(c.text.findLast(c.pattern, c.start), c.first) << c.start;
    }
}

TEST(CString, ReplaceAndInsert)
{
    struct Case {
        const char* text;
        int start;
        int count;
        const char* with;
        const char* expected;
    };
    // Positions and counts outside the text are clipped: start 5 in "abc" appends at the end, and
    // a count of 10 from index 1 removes just the two characters that remain.
    const Case cases[] = {
        {"hello world", 6, 5, "there", "hello there"},
        {"abc", 1, 1, "XYZ", "aXYZc"},
        {"abc", 0, 0, ">", ">abc"},
        {"abc", 3, 0, "!", "abc!"},
        {"abc", 5, 2, "!", "abc!"},
        {"abc", 1, 10, "", "a"},
    };
    for (const Case& c : cases) {
        CString s(c.text);
        // Each row goes through replace with a string and insertText with a C text, which must
        // agree.
        s.replace(c.start, c.count, CString(c.with));
        EXPECT_TRUE(s.equals(c.expected)) << c.text << " -> " << s.data8();
        CString t(c.text);
        t.insertText(c.start, c.count, c.with);
        EXPECT_TRUE(t.equals(c.expected)) << c.text << " -> " << t.data8();
    }
    CString w = wide(U"\u0100bc");
    // The 8-bit text must be widened on its way into the 32-bit string, and the target keeps its
    // width.
    w.insertText(1, 1, "\xE9");
    EXPECT_EQ(codes(w), U"\u0100\u00E9c");
    CString self("ab");
    // The string is inserted into itself after its first character. The "ab" that goes in must be
    // the value before the change: a + ab + b.
    self.replace(1, 0, self);
    EXPECT_TRUE(self.equals("aabb"));
}

TEST(CString, ReplaceAllNeverSearchesInsertedText)
{
    struct Case {
        const char* text;
        const char* what;
        const char* with;
        const char* expected;
    };
    // Searching goes on behind each replacement, so "aaa" with "a" to "aa" ends at six characters
    // instead of growing without end. In "abab" the result "baba" contains a new "ab" across the
    // two replacements, which stays. An empty pattern changes nothing.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},        {"a/b\\c", "/", " ", "a b\\c"},
        {"abcabc", "bc", "", "aa"},          {"xyz", "", "q", "xyz"},
        {"abab", "ab", "ba", "baba"},        {"", "a", "b", ""},
        {"no match", "zz", "y", "no match"},
    };
    for (const Case& c : cases) {
        CString s(c.text);
        s.replaceAll(c.what, c.with);
        EXPECT_TRUE(s.equals(c.expected)) << c.text << " -> " << s.data8();
    }
    CString w = wide(U"\u0100a\u0100a");
    w.replaceAll("a", "\xE9\xE9");
    EXPECT_EQ(codes(w), U"\u0100\u00E9\u00E9\u0100\u00E9\u00E9");
}

TEST(CString, SplitAtColon)
{
    CString before("old");
    CString after("old");
    CString("key:value:more").splitAtColon(before, after);
    EXPECT_TRUE(before.equals("key"));
    EXPECT_TRUE(after.equals("value:more"));
    // The outputs still hold "key" and "value:more" from the call above, so this also shows that
    // both are overwritten. Without a colon the whole text goes to the second output and the first
    // becomes empty.
    CString("nocolon").splitAtColon(before, after);
    EXPECT_TRUE(before.equals(""));
    EXPECT_TRUE(after.equals("nocolon"));
    wide(U"\u0100:x").splitAtColon(before, after);
    // equals takes an 8-bit text and cannot express U+0100, so the codes are compared.
    EXPECT_EQ(codes(before), U"\u0100");
    EXPECT_TRUE(after.equals("x"));
}

TEST(CString, IntegerTexts)
{
    struct Case {
        std::int64_t value;
        int minDigits;
        int radix;
        const char* expected;
    };
    // The minimum width includes the minus sign, so -5 with 3 gives "-05", not "-005". A width of
    // 0 still writes one digit for zero. Digits above 9 are capitals, up to Z for 35 in radix 36.
    // The row for INT64_MIN needs an unsigned magnitude, since its positive counterpart does not
    // fit in 64 signed bits.
    const Case cases[] = {
        {5, 3, 10, "005"},
        {-5, 3, 10, "-05"},
        {255, 0, 16, "FF"},
        {0, 3, 10, "000"},
        {-7, 0, 2, "-111"},
        {0, 0, 10, "0"},
        {255, 4, 16, "00FF"},
        {-5, 1, 10, "-5"},
        {35, 0, 36, "Z"},
        {-2147483648LL, 0, 10, "-2147483648"},
        {INT64_MIN, 0, 10, "-9223372036854775808"},
        {INT64_MAX, 0, 16, "7FFFFFFFFFFFFFFF"},
    };
    for (const Case& c : cases) {
        const CString s = CString::initInt64(c.value, c.minDigits, c.radix);
        EXPECT_TRUE(s.equals(c.expected)) << s.data8();
        EXPECT_FALSE(s.isWide());
        // Values that fit in 32 bits must give the same text through the 32-bit function.
        if (c.value >= INT32_MIN && c.value <= INT32_MAX) {
            EXPECT_TRUE(CString::initInt(static_cast<std::int32_t>(c.value), c.minDigits, c.radix).equals(c.expected));
        }
    }
    // At most 129 digits, sign included; 27 characters and more need an exact heap block.
    const CString padded = CString::initInt(-1, 500, 10);
    // The requested 500 is cut to 129 characters, and the block holds those and the terminator.
    EXPECT_EQ(padded.length(), 129);
    EXPECT_EQ(padded.capacity(), 130);
    EXPECT_TRUE(CString::initInt(1, 26, 10).isInline());
    EXPECT_EQ(CString::initInt(1, 27, 10).capacity(), 28);
    EXPECT_EQ(CString::initInt64(-1, 0, 2).length(), 2);
    // The magnitude is 2 to the power 63, a one followed by 63 zeros, so 64 digits and the sign.
    EXPECT_EQ(CString::initInt64(INT64_MIN, 0, 2).length(), 65);
}

TEST(CString, FixedPointTexts)
{
    struct Case {
        std::int64_t value;
        int decimals;
        const char* expected;
    };
    // The value counts units of the last decimal place: 123 with 2 decimals is 1.23. Zeros are
    // filled in so that a digit always stands before the point. The sign cannot come from the
    // whole part, as -5 / 100 is 0 while the text must be "-0.05". With 20 decimals the power of
    // ten no longer fits in 64 bits, so the point has to be placed by digits.
    const Case cases[] = {
        {5, 2, "0.05"},
        {123, 2, "1.23"},
        {12, 2, "0.12"},
        {0, 2, "0.00"},
        {-5, 2, "-0.05"},
        {1234, 1, "123.4"},
        {-1, 3, "-0.001"},
        {-25, 1, "-2.5"},
        {INT64_MIN, 3, "-9223372036854775.808"},
        {1, 20, "0.00000000000000000001"},
    };
    for (const Case& c : cases) {
        const CString s = CString::initFixed(c.value, c.decimals);
        EXPECT_TRUE(s.equals(c.expected)) << s.data8();
    }
}

// A text, whether it parses, and its value when it does.
template <typename T> struct ParseCase {
    const char* text;
    bool ok;
    // Ignored when ok is false, because the caller's fallback is then expected.
    T value;
};

TEST(CString, ToInt)
{
    using Case = ParseCase<std::int32_t>;
    // The prefixes 0x, 0X, # and $ select hexadecimal, and a minus may stand before them. A
    // leading zero alone does not mean octal, so "012" is 12. The whole text must be used up:
    // spaces, a plus sign or trailing letters make it fail.
    const Case cases[] = {
        {"42", true, 42},
        {"-42", true, -42},
        {"0", true, 0},
        {"-0", true, 0},
        {"012", true, 12},
        {"00", true, 0},
        {"0x1F", true, 31},
        {"0X1f", true, 31},
        {"#1f", true, 31},
        {"$1F", true, 31},
        {"-0x10", true, -16},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"0000000000000000000000042", true, 42},
        // Hexadecimal texts may use all 32 bits (masks and colours).
        {"0x80000000", true, INT32_MIN},
        {"0xFFFFFFFF", true, -1},
        {"#FF00FF00", true, static_cast<std::int32_t>(0xFF00FF00u)},
        // Out of range fails instead of wrapping.
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999", false, 0},
        {"0x100000000", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"0x", false, 0},
        {"#", false, 0},
        {"+1", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1.5", false, 0},
        {"0a", false, 0},
        {"12a", false, 0},
        {"0x1G", false, 0},
        {"--1", false, 0},
    };
    for (const Case& c : cases) {
        for (const CString& s : {CString(c.text), widened(c.text)}) {
            // The flag starts as the opposite of the expected value, so a call that forgets to
            // write it fails the check.
            bool ok = !c.ok;
            const std::int32_t v = s.toInt(-777, &ok);
            EXPECT_EQ(ok, c.ok) << c.text;
            // No row has -777 as its value, so a fallback cannot be mistaken for a parsed number.
            EXPECT_EQ(v, c.ok ? c.value : -777) << c.text;
            EXPECT_EQ(s.toInt(-777), v) << c.text; // the ok flag is optional
        }
    }
    // The low byte of U+0131 is 0x31, the digit 1. A parser that cut characters to 8 bits would
    // read 11 here instead of returning the fallback.
    EXPECT_EQ(wide(U"1\u0131").toInt(5), 5);
}

TEST(CString, ToBool)
{
    using Case = ParseCase<bool>;
    // Numbers count as true from 0.5 on, while 0.4 is false, and -0.5 is true as well, so the sign
    // does not matter there. The words are case-sensitive: "True" is not accepted.
    const Case cases[] = {
        {"0", true, false},   {"1", true, true},    {"false", true, false}, {"true", true, true},
        {"0.4", true, false}, {"-0.5", true, true}, {"0.5", true, true},    {"2", true, true},
        {"00", true, false},  {"1e0", true, true},  {"yes", false, false},  {"True", false, false},
        {"", false, false},   {" 1", false, false},
    };
    for (const Case& c : cases) {
        // Both fallbacks are tried, because with one alone a parsed result equal to it could not
        // be told from a failure.
        for (const bool fallback : {false, true}) {
            bool ok = !c.ok;
            const bool v = widened(c.text).toBool(fallback, &ok);
            EXPECT_EQ(ok, c.ok) << c.text;
            EXPECT_EQ(v, c.ok ? c.value : fallback) << c.text;
            EXPECT_EQ(CString(c.text).toBool(fallback), v) << c.text;
        }
    }
}

TEST(CString, ParseDouble)
{
    using Case = ParseCase<double>;
    // A comma works as the decimal point. Digits may be missing before the point but not after it,
    // so ".5" parses and "5." fails. An exponent that is too large gives infinity and still counts
    // as parsed, while a zero mantissa stays zero whatever the exponent. Hexadecimal, which strtod
    // would accept, is refused.
    const Case cases[] = {
        {"1.5", true, 1.5},
        {"1,5", true, 1.5},
        {".5", true, 0.5},
        {",5", true, 0.5},
        {"-1.25", true, -1.25},
        {"2e+2", true, 200.0},
        {"1.5e-2", true, 0.015},
        {"+12", true, 12.0},
        {"007", true, 7.0},
        {"1E3", true, 1000.0},
        {"-0", true, -0.0},
        {"0e999999999999", true, 0.0},
        {"1e999999", true, HUGE_VAL},
        {"", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {".", false, 0},
        {"5.", false, 0},
        {"e3", false, 0},
        {"1.e3", false, 0},
        {"1e", false, 0},
        {"1e-", false, 0},
        {"1e2.5", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1.5x", false, 0},
        {"1..5", false, 0},
        {"0x10", false, 0},
        {"--1", false, 0},
    };
    // Short decimal fractions, as attribute values are written, read back as the nearest double.
    for (const char* text : {"0.49", "0.4900", "0.51", "0.1", "0.3", "0.0001", "0.9999"}) {
        // This comparison is exact, whereas EXPECT_DOUBLE_EQ below tolerates a few units in the
        // last place. "0.49" and "0.4900" must therefore give the very same double.
        EXPECT_EQ(parseDouble(text), std::strtod(text, nullptr)) << text;
    }
    for (const Case& c : cases) {
        bool ok = !c.ok;
        const double v = parseDouble(c.text, &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
        // The same characters as 32-bit text, to run the wide overload on each row and hold it to
        // the same result.
        const std::u32string w = codes(c.text);
        bool wideOk = !c.ok;
        const double wv = parseDouble(w.c_str(), &wideOk);
        EXPECT_EQ(wideOk, c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
            EXPECT_DOUBLE_EQ(wv, c.value) << c.text;
        }
    }
}

TEST(CString, DecodeUtf8)
{
    struct Case {
        // A std::string rather than a C text, so that a row can carry a zero byte in its middle
        // with its full size.
        std::string bytes;
        std::u32string expected;
        bool wide;
    };
    // Some literals are split because a hexadecimal escape takes in all hex digits that follow:
    // "\x80b" would be one escape, not a byte and a letter. The last rows sit at the edges: U+D7FF
    // and U+E000 enclose the surrogates, and F4 8F BF BF is U+10FFFF, the highest code point, with
    // F4 90 80 80 just beyond it.
    const Case cases[] = {
        {"plain", U"plain", false},
        {"\xC3\xA9", U"\u00E9", false},
        {"\xE2\x82\xAC", U"\u20AC", true},
        {"a\xF0\x9F\x8E\xB9z", U"a\U0001F3B9z", true},
        // Characters before the first wide one are widened; later small ones stay 32-bit.
        {"\xC3\xA9\xE2\x82\xAC"
         "a",
         U"\u00E9\u20ACa", true},
        // Cut short by the end: the text ends.
        {"a\xC3", U"a", false},
        {"ab\xE2\x82", U"ab", false},
        {"\xF0\x9F\x8E", U"", false},
        // Stray bytes are skipped.
        {"a\x80"
         "b\xBF"
         "c\xF8\xFF"
         "d",
         U"abcd", false},
        // A zero code point ends the text.
        {std::string("ab\0cd", 5), U"ab", false},
        // Overlong forms and encoded surrogates are skipped as whole sequences.
        {"a\xC0\xAF"
         "b",
         U"ab", false},
        {"a\xC1\xBF"
         "b",
         U"ab", false},
        {"a\xE0\x80\xAF"
         "b",
         U"ab", false},
        {"a\xF0\x80\x80\xAF"
         "b",
         U"ab", false},
        {"a\xC0\x80"
         "b",
         U"ab", false},
        {"a\xED\xA0\x80"
         "b\xED\xBF\xBF"
         "c",
         U"abc", false},
        {"a\xF4\x90\x80\x80"
         "b\xF7\xBF\xBF\xBF"
         "c",
         U"abc", false},
        {"\xF4\x8F\xBF\xBF", U"\U0010FFFF", true},
        {"\xED\x9F\xBF", U"\uD7FF", true},
        {"\xEE\x80\x80", U"\uE000", true},
        {"", U"", false},
    };
    for (const Case& c : cases) {
        // Each input is decoded over an inline narrow string and a wide heap string. Neither the
        // old characters nor the old width may show in the result. The loop variable is a copy,
        // since decodeUtf8 changes it.
        for (CString s : {CString("previous"), wide(U"\u0100previous wide content")}) {
            decodeUtf8(s, c.bytes.data(), static_cast<int>(c.bytes.size()));
            expectChars(s, c.expected, c.wide);
        }
    }
}

} // namespace

namespace {

std::vector<std::u32string> parts(const CStringList& list)
{
    std::vector<std::u32string> out;
    for (const CString* s : list) {
        // The list yields pointers to its strings. Copying the codes out lets whole lists be
        // compared with ==, but drops the width.
        out.push_back(codes(*s));
    }
    return out;
}

TEST(CString, Split)
{
    using Parts = std::vector<std::u32string>;
    struct Case {
        CString text;
        char32_t separator;
        bool skipEmpty;
        Parts expected;
    };
    // An empty text has no parts at all, even when empty parts are kept, while ";" has two and
    // "a;" ends with an empty one. The separator 0x1C4 has the low byte 0xC4, so cutting it to 8
    // bits would wrongly split the string that contains that byte.
    const Case cases[] = {
        {CString("a;;b"), ';', false, {U"a", U"", U"b"}},
        {CString("a;;b"), ';', true, {U"a", U"b"}},
        {CString(""), ';', false, {}},
        {CString(""), ';', true, {}},
        {CString("a;"), ';', false, {U"a", U""}},
        {CString("a;"), ';', true, {U"a"}},
        {CString(";"), ';', false, {U"", U""}},
        {CString(";"), ';', true, {}},
        {CString("a"), ';', false, {U"a"}},
        {CString(";a"), ';', false, {U"", U"a"}},
        {CString("1 2  3"), ' ', true, {U"1", U"2", U"3"}},
        {wide(U"x\u0100y\u0100"), 0x100, false, {U"x", U"y", U""}},
        {wide(U"\u0100,b"), ',', false, {U"\u0100", U"b"}},
        {CString("a\xC4"
                 "b"),
         0x1C4,
         false,
         {U"a\u00C4b"}}, // an 8-bit string has no separator above 255
    };
    for (const Case& c : cases) {
        CStringList list;
        addText(list, "kept");
        // With false as the last argument the parts are added behind what the list already holds,
        // so "kept" must stay in front.
        c.text.split(list, c.separator, c.skipEmpty, false);
        Parts expected = c.expected;
        expected.insert(expected.begin(), U"kept");
        EXPECT_EQ(parts(list), expected);
        // The list still holds "kept" and the parts of the first call. With true, both must be
        // gone before the new parts go in.
        c.text.split(list, c.separator, c.skipEmpty, true);
        EXPECT_EQ(parts(list), c.expected);
    }
    // Parts keep the source's width, even when their characters would fit in 8 bits.
    CStringList list;
    wide(U"\u0100;ab").split(list, ';', false, false);
    ASSERT_EQ(list.count(), 2);
    EXPECT_TRUE(list[1]->isWide());
}

TEST(CString, AddTextAppendsNarrowCopies)
{
    CStringList list;
    for (int i = 0; i < 9; ++i) {
        // Lengths run from 0 to 40 in steps of five, so texts up to 25 characters stay inline and
        // the longer ones have heap blocks of their own.
        addText(list, std::string(static_cast<std::size_t>(i * 5), 'k').c_str());
    }
    ASSERT_EQ(list.count(), 9);
    EXPECT_EQ(list.capacity(), 12);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(list[i]->length(), i * 5);
        EXPECT_FALSE(list[i]->isWide());
    }
}

std::vector<unsigned char> encoded(const CString& s)
{
    CBuffer<char> out;
    encodeUtf8(out, s);
    // Converting to unsigned char lets the expected bytes be written as 0xC3 and so on, which may
    // not fit in a plain char. The size includes the terminator.
    std::vector<unsigned char> bytes(out.data(), out.data() + out.size());
    return bytes;
}

TEST(CString, EncodeUtf8)
{
    using Bytes = std::vector<unsigned char>;
    struct Case {
        CString text;
        Bytes expected; // terminator included
    };
    // The wide rows stand on both sides of each change in length: U+007F and U+0080 for one and
    // two bytes, U+07FF and U+0800 for two and three, U+FFFF and U+10000 for three and four.
    // Surrogates standing alone are left out without a replacement character.
    const Case cases[] = {
        {CString("\xE9"), {0xC3, 0xA9, 0}},
        {wideCodes({0xD800}), {0}},
        {wideCodes({'a', 0xDFFF, 'b'}), {'a', 'b', 0}},
        {CString(""), {0}},
        {CString("az"), {'a', 'z', 0}},
        {wide(U"\u007F\u0080\u07FF\u0800"), {0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0}},
        {wide(U"\uD7FF\uE000\uFFFF"), {0xED, 0x9F, 0xBF, 0xEE, 0x80, 0x80, 0xEF, 0xBF, 0xBF, 0}},
        {wide(U"\U00010000\U0010FFFF"), {0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encoded(c.text), c.expected);
    }
    // Beyond U+10FFFF is left out; the first zero character ends the output.
    EXPECT_EQ(encoded(wideCodes({'x', 0x110000, 0, 'y'})), (Bytes{'x', 0}));
}

TEST(CString, EncodeUtf8GrowsTheBufferByTheArrayRule)
{
    // 40 characters of two bytes each: room for 40, then 40 -> 66 -> 108, then exactly 81.
    const CString s(std::string(40, '\xE9').c_str());
    CBuffer<char> out;
    encodeUtf8(out, s);
    EXPECT_EQ(out.size(), 81);
    EXPECT_FALSE(out.isInline());
    // Short texts stay in the buffer's inline room.
    encodeUtf8(out, CString("short"));
    EXPECT_EQ(out.size(), 6);
    EXPECT_TRUE(out.isInline());
}

TEST(CString, Utf8RoundTrips)
{
    // Both wide texts contain characters above 255. Without one, decoding would give an 8-bit
    // string and the width check below would fail.
    const CString texts[] = {
        CString(""),
        CString("plain ASCII text"),
        CString("Latin-1 \xE9\xE8\xFF\x80 stays 8-bit"),
        CString(std::string(300, '\xE9').c_str()),
        wide(U"\u20AC 12,50 \u2014 \U0001F3B9 \u00E9"),
        wide(std::u32string(100, U'\u4E2D')),
    };
    for (const CString& text : texts) {
        CBuffer<char> bytes;
        encodeUtf8(bytes, text);
        CString back("previous content");
        // The size counts the terminator, so one is taken off to pass just the text. For the empty
        // string this leaves a length of 0.
        decodeUtf8(back, bytes.data(), bytes.size() - 1);
        EXPECT_EQ(codes(back), codes(text));
        EXPECT_EQ(back.isWide(), text.isWide());
        // The terminator, when passed along, ends the text as well.
        decodeUtf8(back, bytes.data(), bytes.size());
        EXPECT_EQ(codes(back), codes(text));
    }
}

} // namespace

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries entries(const CMap<CString, CString>& map)
{
    Entries out;
    for (const auto& node : map) {
        // The pairs keep the map's own order, so comparing the vectors also checks that order.
        // Reading through data8 relies on keys and values being 8-bit.
        out.emplace_back(node.key.data8(), node.value.data8());
    }
    return out;
}

TEST(CString, BuildPropertyText)
{
    struct Case {
        const char* text;
        Entries expected; // in key order
    };
    // Empty segments are skipped, but an empty key is kept when there is an equals sign. A second
    // equals sign ends the value, so "a=1=2" gives 1. A repeated key takes its last value, even an
    // empty one, and spaces are not trimmed.
    const Case cases[] = {
        {"a=1;b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1;;b=2;", {{"a", "1"}, {"b", "2"}}},
        {"a", {{"a", ""}}},
        {"=x", {{"", "x"}}},
        {"a=1=2", {{"a", "1"}}},
        {"a=1;a=3", {{"a", "3"}}},
        {"a=1;a", {{"a", ""}}},
        {" k = v ", {{" k ", " v "}}},
        {"_bundle-id=com.example.glent;_is-release-version=1",
         {{"_bundle-id", "com.example.glent"}, {"_is-release-version", "1"}}},
        {"", {}},
        {";;", {}},
    };
    CMap<CString, CString> map;
    for (const Case& c : cases) {
        // An extra entry is put in before each parse, so a parser that failed to clear the map
        // would leave it in the result, also for the empty text.
        map.findOrInsert(CString("stale"));
        parsePropertyString(map, c.text);
        EXPECT_EQ(entries(map), c.expected) << c.text;
    }
    map.findOrInsert(CString("stale"));
    // A null text counts as empty: the map is cleared and nothing is added.
    parsePropertyString(map, nullptr);
    EXPECT_EQ(map.count(), 0);
}

TEST(CString, MapKeysFollowCompareAcrossWidths)
{
    CMap<CString, int> map;
    for (const char* key : {"b", "B", "ab", "a", "", "\xE9"}) {
        map.findOrInsert(CString(key))->value = 1;
    }
    map.findOrInsert(wide(U"\u0100"))->value = 2;
    // An 8-bit and a 32-bit key with the same characters are the same key.
    map.findOrInsert(widened("ab"))->value = 3;
    // Six keys come from the loop and one is U+0100. The wide "ab" finds the existing narrow key
    // and just changes its value from 1 to 3.
    EXPECT_EQ(map.count(), 7);

    std::vector<std::u32string> order;
    for (const auto& node : map) {
        order.push_back(codes(node.key));
    }
    EXPECT_EQ(order, (std::vector<std::u32string>{U"", U"B", U"a", U"ab", U"b", U"\u00E9", U"\u0100"}));
    EXPECT_EQ(map.find(CString("ab"))->value, 3);

    // Lookup by C text, and insertion of a new key made from the text.
    ASSERT_NE(map.find("B"), nullptr);
    EXPECT_EQ(map.find("\xE9")->value, 1);
    EXPECT_EQ(map.find("c"), nullptr);
    // The new key is built from the C text and must then be found through a 32-bit string as well.
    map.findOrInsert("c")->value = 4;
    EXPECT_EQ(map.find(widened("c"))->value, 4);
    map.erase("B");
    EXPECT_EQ(map.find(CString("B")), nullptr);
    // Adding "c" made eight entries and erasing "B" brings the count back to seven.
    EXPECT_EQ(map.count(), 7);
}

} // namespace
