/*
 * Tests the character reader on short texts in memory and on one file. Text opens a reader over a
 * byte string; allChars drains it through nextChar with positions, while readAll uses readChar,
 * which also handles comments, directives, escapes and continued lines. The parse calls are judged
 * by their result and by what they leave unread, so several tests end with readAll on the same
 * reader. Errors are mostly compared as whole messages, which pins the line and position they
 * name.
 */
#include "Core/CTextReader.h"

#include "Core/CFileReader.h"
#include "Core/CMemoryReader.h"
#include "Core/StreamTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::errorLines;
using glent::test::takeMessage;

// A reader over bytes in memory, named "t.txt" in messages.
struct Text {
    explicit Text(std::string bytes, int encoding = CTextReader::kEncodingUtf8, bool noComments = false)
        : data(std::move(bytes)), stream(data.data(), static_cast<std::int32_t>(data.size()))
    {
        // GoogleTest's ASSERT macros return from the function, which does not compile in a
        // constructor, so a failed open is only recorded and the test goes on.
        CErrorPtr err(reader.open(stream, "t.txt", noComments, encoding));
        EXPECT_EQ(err, nullptr);
    }
    // Line feeds reach the caller.
    Text& keepLineFeeds()
    {
        reader.setSkipLineFeeds(false, false);
        return *this;
    }

    // Members are initialised in declaration order, and stream is built from data's buffer and
    // size, so data must stay first.
    std::string data;
    CMemoryReader stream;
    CTextReader reader;
};

// A character with the position nextChar or readChar left.
struct Char {
    char32_t code;
    int line;
    int column;
    // Lets EXPECT_EQ compare whole vectors; a right character at a wrong position counts as a
    // mismatch.
    bool operator==(const Char&) const = default;
};

void PrintTo(const Char& c, std::ostream* os)
{
    *os << "{" << static_cast<std::uint32_t>(c.code) << " @" << c.line << ":" << c.column << "}";
}

// Every character up to the end.
std::vector<Char> allChars(CTextReader& reader)
{
    std::vector<Char> out;
    // Code 0 means the end, so a zero character inside the text stops the loop too.
    for (char32_t c = reader.nextChar(); c != 0; c = reader.nextChar()) {
        out.push_back({c, reader.line(), reader.column()});
    }
    return out;
}

// Every character from readChar up to the end or an error, which is appended as its message.
std::vector<std::string> readAll(CTextReader& reader)
{
    std::vector<std::string> out;
    for (;;) {
        char32_t c = 0;
        if (CError* err = reader.readChar(c)) {
            out.push_back("error: " + takeMessage(err));
            return out;
        }
        if (c == 0) {
            return out;
        }
        // Codes from 128 up are written in decimal, not hex: 0xE9 gives U+233.
        std::string item = c < 128 ? std::string(1, static_cast<char>(c)) : "U+" + std::to_string(c);
        if (reader.escaped()) {
            item += " (escaped)";
        }
        out.push_back(item);
    }
}

std::string narrow(const CString& s)
{
    std::string out;
    for (int i = 0; i < s.length(); ++i) {
        out += s.charAt(i) < 128 ? std::string(1, static_cast<char>(s.charAt(i))) : "U+" + std::to_string(s.charAt(i));
    }
    return out;
}

TEST(CTextReader, EmptyTextEndsAtOnce)
{
    Text t("");
    EXPECT_EQ(t.reader.nextChar(), U'\0');
    EXPECT_EQ(t.reader.line(), 1);
    EXPECT_EQ(t.reader.column(), 0);
}

TEST(CTextReader, LineEndsAndIndentation)
{
    Text dropped("ab\r\ncd");
    EXPECT_EQ(allChars(dropped.reader), (std::vector<Char>{{'a', 1, 1}, {'b', 1, 2}, {'c', 2, 1}, {'d', 2, 2}}));

    Text kept("ab\r\ncd");
    kept.keepLineFeeds();
    // The carriage return is dropped but counted: the line feed stands in column 4.
    EXPECT_EQ(allChars(kept.reader),
              (std::vector<Char>{{'a', 1, 1}, {'b', 1, 2}, {'\n', 1, 4}, {'c', 2, 1}, {'d', 2, 2}}));

    // A tab moves the column to the next multiple of 4. Two blanks reach 2, the tab 4, so x is at
    // 5; on the next line the tab reaches 4, the blank 5 and y is at 6.
    Text indented("  \tx\n\t y");
    EXPECT_EQ(allChars(indented.reader), (std::vector<Char>{{'x', 1, 5}, {'y', 2, 6}}));

    // Only indentation is dropped. Later tabs are returned with the column they end in: 4 after a
    // at 1, 8 after b at 5, then 12.
    Text innerTab("a\tb\t\tc");
    EXPECT_EQ(allChars(innerTab.reader), (std::vector<Char>{{'a', 1, 1},
                                                           {'\t', 1, 4},
                                                           {'b', 1, 5},
                                                           {'\t', 1, 8},
                                                           {'\t', 1, 12},
                                                           {'c', 1, 13}}));
}

TEST(CTextReader, FourEncodingsWithLineAndColumn)
{
    using namespace std::string_literals;
    struct Case {
        const char* what;
        // Filled from literals with the s suffix, which keeps embedded zero bytes; a plain C
        // string would end at the first one.
        std::string bytes;
        int encoding;
        std::vector<Char> chars;
    };
    // Wider units are low byte first: 00 D8 is 0xD800, or 55296, and E9 00 01 00 is 0x100E9. An
    // incomplete unit at the end is dropped, and stray UTF-8 bytes take up no column, so b follows
    // a at 2. Some literals are split because a hex escape would otherwise take in a following a
    // or b as one more digit.
    const Case cases[] = {
        {"utf-8 two bytes", "\xC3\xA9\n\xE2\x82\xAC"s, CTextReader::kEncodingUtf8, {{233, 1, 1}, {0x20AC, 2, 1}}},
        {"utf-8 four bytes", "a\xF0\x9F\x98\x80z"s, CTextReader::kEncodingUtf8,
         {{'a', 1, 1}, {0x1F600, 1, 2}, {'z', 1, 3}}},
        {"utf-8 byte-order mark is a character", "\xEF\xBB\xBFx"s, CTextReader::kEncodingUtf8,
         {{65279, 1, 1}, {'x', 1, 2}}},
        {"utf-8 cut short at the end", "a\xC3"s, CTextReader::kEncodingUtf8, {{'a', 1, 1}}},
        {"utf-8 stray bytes skipped", "\x80" "a\xFF" "b"s, CTextReader::kEncodingUtf8, {{'a', 1, 1}, {'b', 1, 2}}},
        {"utf-8 zero ends the text", "a\0b"s, CTextReader::kEncodingUtf8, {{'a', 1, 1}}},
        {"16-bit units", "a\0\n\0\xE9\0"s, CTextReader::kEncodingUnit16, {{'a', 1, 1}, {233, 2, 1}}},
        {"16-bit unpaired surrogate", "\x00\xD8"s, CTextReader::kEncodingUnit16, {{55296, 1, 1}}},
        {"16-bit odd byte at the end", "a\0b"s, CTextReader::kEncodingUnit16, {{'a', 1, 1}}},
        {"16-bit from any other number", "a\0"s, 7, {{'a', 1, 1}}},
        {"32-bit units", "A\0\0\0\n\0\0\0\xE9\0\x01\0"s, CTextReader::kEncodingUnit32, {{'A', 1, 1}, {0x100E9, 2, 1}}},
        {"32-bit short tail", "A\0\0\0B\0\0"s, CTextReader::kEncodingUnit32, {{'A', 1, 1}}},
        {"single bytes", "\xE9\n\xC3\xA9"s, CTextReader::kEncodingUnit8, {{233, 1, 1}, {0xC3, 2, 1}, {0xA9, 2, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Text t(c.bytes, c.encoding);
        EXPECT_EQ(allChars(t.reader), c.chars);
        // The end stays the end.
        EXPECT_EQ(t.reader.nextChar(), U'\0');
    }
}

TEST(CTextReader, UnreadCharRestoresThePosition)
{
    Text t("ab\ncd");
    EXPECT_EQ(t.reader.nextChar(), U'a');
    EXPECT_EQ(t.reader.nextChar(), U'b');
    t.reader.unreadChar('b');
    EXPECT_EQ(t.reader.nextChar(), U'b');
    EXPECT_EQ(t.reader.line(), 1);
    EXPECT_EQ(t.reader.column(), 2);
    EXPECT_EQ(t.reader.nextChar(), U'c');
    EXPECT_EQ(t.reader.line(), 2);
    // Characters given back need not be the ones read, and the last one in comes out first. Once
    // both are read again the position is that of c, 2:1, and d follows from the text.
    t.reader.unreadChar('X');
    t.reader.unreadChar('Y');
    EXPECT_EQ(t.reader.nextChar(), U'Y');
    EXPECT_EQ(t.reader.nextChar(), U'X');
    EXPECT_EQ(t.reader.line(), 2);
    EXPECT_EQ(t.reader.column(), 1);
    EXPECT_EQ(t.reader.nextChar(), U'd');
}

TEST(CTextReader, Comments)
{
    struct Case {
        const char* text;
        bool noComments;
        std::vector<std::string> chars;
    };
    const Case cases[] = {
        {"/x", false, {"/", "x"}},
        {"//c\nd", false, {"d"}},
        {"//\nd", false, {"d"}},
        {"a// to the end", false, {"a"}},
        {"/* a */ b", false, {"b"}},
        {"/* a **/b", false, {"b"}},
        {"/*/ x */y", false, {"y"}},
        {"/* a", false, {"error: Unfinished comment (file 't.txt', line 1, pos 1)."}},
        {"x\n  /* a\n", false, {"x", "error: Unfinished comment (file 't.txt', line 2, pos 3)."}},
        {"//x", true, {"/", "/", "x"}},
        {"a/", false, {"a", "/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Text t(c.text, CTextReader::kEncodingUtf8, c.noComments);
        EXPECT_EQ(readAll(t.reader), c.chars);
    }

    // A slash that opens no comment keeps its own position, and so does the character after it.
    Text t("a /x");
    // The three reads fetch a, the blank and the slash. Telling a lone slash from a comment
    // depends on the character after it, so x must still come out next, at column 4.
    char32_t c = 0;
    ASSERT_EQ(t.reader.readChar(c), nullptr);
    ASSERT_EQ(t.reader.readChar(c), nullptr);
    ASSERT_EQ(t.reader.readChar(c), nullptr);
    EXPECT_EQ(c, U'/');
    EXPECT_EQ(t.reader.column(), 3);
    ASSERT_EQ(t.reader.readChar(c), nullptr);
    EXPECT_EQ(c, U'x');
    EXPECT_EQ(t.reader.column(), 4);
}

// Records the directive lines it is given; a '/' inside them is an ordinary character.
class DirectiveReader : public CTextReader {
public:
    std::string directives;

protected:
    // Runs when readChar has met //$ and calls readChar in turn for the rest of the line. The
    // first character it gets is the one right after the $, so that blank is recorded too.
    CError* readDirective() override
    {
        char32_t c = 0;
        for (;;) {
            if (CError* err = readChar(c)) {
                return err;
            }
            // The line feed arrives here although the default mode drops it elsewhere; without
            // this stop the b of the next line would be taken into the directive. The test for 0
            // covers a directive that ends with the text.
            if (c == 0 || c == '\n') {
                break;
            }
            directives += static_cast<char>(c);
        }
        directives += "|";
        return nullptr;
    }
};

TEST(CTextReader, DirectiveLines)
{
    const std::string text = "a//$ include x/y\nb\n//$ z\n";
    CMemoryReader stream(text.data(), static_cast<std::int32_t>(text.size()));
    DirectiveReader reader;
    ASSERT_EQ(reader.open(stream, "d.txt", false, CTextReader::kEncodingUtf8), nullptr);
    EXPECT_EQ(readAll(reader), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(reader.directives, " include x/y| z|");

    // The base reads the directive line and drops it.
    Text t("a//$ directive\nb");
    EXPECT_EQ(readAll(t.reader), (std::vector<std::string>{"a", "b"}));
}

TEST(CTextReader, Escapes)
{
    struct Case {
        const char* text;
        std::vector<std::string> chars;
    };
    const Case cases[] = {
        {R"(\u00e9)", {"U+233 (escaped)"}},
        {R"(\U0001F600!)", {"U+128512 (escaped)", "!"}},
        {R"(\x41;)", {"A (escaped)", ";"}},
        {R"(\x123456789)", {"U+591751049 (escaped)"}}, // older digits shift out of 32 bits
        {R"(\:\\\")", {": (escaped)", "\\ (escaped)", "\" (escaped)"}},
        {R"(\n\t\r\b)", {"\n (escaped)", "\t (escaped)", "\r (escaped)", "\b (escaped)"}},
        {R"(ab\u00g0)", {"a", "b", "error: Invalid hexadecimal value (file 't.txt', line 1, pos 3)."}},
        {R"(\u12)", {"error: Invalid hexadecimal value (file 't.txt', line 1, pos 1)."}},
        {R"(\x;)", {"error: Empty hexadecimal value (file 't.txt', line 1, pos 1)."}},
        {"a\\", {"a", "error: Premature end of file (file 't.txt', line 1, pos 2)."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Text t(c.text);
        EXPECT_EQ(readAll(t.reader), c.chars);
    }
}

TEST(CTextReader, BackslashContinuesTheLine)
{
    // Backslash and blank: the line end of that line is dropped, the next one stays.
    Text blank("a\\ \n  b\nc");
    // The blanks before b go as indentation of the new line, so only the line feed after b is
    // returned.
    blank.keepLineFeeds();
    EXPECT_EQ(readAll(blank.reader), (std::vector<std::string>{"a", "b", "\n", "c"}));

    // Backslash at the line end: only that line end goes.
    Text lineEnd("a\\\n  b\nc");
    lineEnd.keepLineFeeds();
    EXPECT_EQ(readAll(lineEnd.reader), (std::vector<std::string>{"a", "b", "\n", "c"}));

    Text crlf("a\\\r\nb\r\nc");
    crlf.keepLineFeeds();
    EXPECT_EQ(readAll(crlf.reader), (std::vector<std::string>{"a", "b", "\n", "c"}));
}

TEST(CTextReader, Identifiers)
{
    Text t("  abc1- next\n_x2 9");
    CString id;
    CTextPos where;
    ASSERT_EQ(t.reader.parseId(id, &where, '-'), nullptr);
    EXPECT_EQ(narrow(id), "abc1-");
    EXPECT_EQ(where.line, 1);
    EXPECT_EQ(where.column, 3);
    // The position points at the reader's own name string and holds no copy, so it is good only as
    // long as that name exists.
    EXPECT_EQ(where.file, &t.reader.name());
    ASSERT_EQ(t.reader.parseId(id, &where), nullptr);
    EXPECT_EQ(narrow(id), "next");
    // The line feed after an identifier is dropped in the default mode.
    ASSERT_EQ(t.reader.parseId(id, &where), nullptr);
    EXPECT_EQ(narrow(id), "_x2");
    EXPECT_EQ(where.line, 2);
    // 57 is the code of the digit 9, which cannot start an identifier. _x2 and the blank take
    // columns 1 to 4, so it stands at 5.
    EXPECT_EQ(takeMessage(t.reader.parseId(id, nullptr)),
              "Invalid character '57' encountered (file 't.txt', line 2, pos 5).");

    Text digit("1abc");
    EXPECT_EQ(takeMessage(digit.reader.parseId(id, nullptr)),
              "Invalid character '49' encountered (file 't.txt', line 1, pos 1).");
    Text end("  ");
    EXPECT_EQ(takeMessage(end.reader.parseId(id, nullptr)), "Premature end of file (file 't.txt', line 1, pos 2).");
    Text other("+a");
    EXPECT_EQ(takeMessage(other.reader.parseId(id, nullptr)),
              "Premature end of file (file 't.txt', line 1, pos 1).");

    // The character after the identifier is left to read; a kept line feed too.
    Text rest("ab=c\nd");
    rest.keepLineFeeds();
    ASSERT_EQ(rest.reader.parseId(id, nullptr), nullptr);
    EXPECT_EQ(readAll(rest.reader), (std::vector<std::string>{"=", "c", "\n", "d"}));
}

TEST(CTextReader, QuotedStrings)
{
    struct Case {
        const char* text;
        bool allowUnquoted;
        std::string result; // or "error: ..."
        std::vector<std::string> rest;
    };
    // Pieces join only if they use the same kind of quote: after "a'b" the piece 'c' is left, with
    // the blank before it already used up. Comments are skipped between pieces but are plain text
    // inside quotes. An unquoted word may contain '-', leaves the blank after it unread, and is
    // empty without an error when none starts, as for +. A bare line feed inside quotes is an
    // error, but a backslash before it joins the lines and drops the indentation.
    const Case cases[] = {
        {"'a' 'b'x", false, "ab", {"x"}},
        {R"('a\'b')", false, "a'b", {}},
        {R"("a'b" 'c')", false, "a'b", {"'", "c", "'"}},
        {"\"a\"\n  \"b\";", false, "ab", {";"}},
        {"'a' /* between */ 'b' // end\nc", false, "ab", {"c"}},
        {"'a//b /*c*/'", false, "a//b /*c*/", {}},
        {"'ab\\\n    cd'", false, "abcd", {}},
        {"'ab\\ \n    cd'", false, "abcd", {}},
        {"'ab\\  cd'", false, "ab cd", {}},
        {R"('\x41\u00e9')", false, "AU+233", {}},
        {"abc-1 +", true, "abc-1", {" ", "+"}},
        {"abc", true, "abc", {}},
        {"+", true, "", {"+"}},
        {"\"a\nb\"", false, "error: Unfinished line when reading string (file 't.txt', line 1, pos 3).", {}},
        {"'abc", false, "error: Premature end of file when reading string (file 't.txt', line 1, pos 4).", {}},
        {"  x", false, "error: String's starting quote expected (file 't.txt', line 1, pos 3).", {}},
        {"'a\\", false, "error: Premature end of file (file 't.txt', line 1, pos 3).", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Text t(c.text);
        CString out;
        // A case that fails ends here, so its rest is not compared and stays empty in the table.
        if (CError* err = t.reader.parseStr(out, nullptr, c.allowUnquoted)) {
            EXPECT_EQ("error: " + takeMessage(err), c.result);
            continue;
        }
        EXPECT_EQ(narrow(out), c.result);
        EXPECT_EQ(readAll(t.reader), c.rest);
    }

    // where is the first quote; a string with a code above 255 is 32-bit.
    Text t("   '\\u0100' 'x'");
    CString out;
    CTextPos where;
    ASSERT_EQ(t.reader.parseStr(out, &where, false), nullptr);
    EXPECT_EQ(where.line, 1);
    EXPECT_EQ(where.column, 4);
    EXPECT_TRUE(out.isWide());
    EXPECT_EQ(narrow(out), "U+256x");

    // With line feeds kept, a line feed after a piece ends the string and stays.
    Text kept("'a'\n'b'");
    kept.keepLineFeeds();
    // out still holds the string from above, so getting just a shows that parseStr replaces the
    // old content.
    ASSERT_EQ(kept.reader.parseStr(out, nullptr, false), nullptr);
    EXPECT_EQ(narrow(out), "a");
    EXPECT_EQ(readAll(kept.reader), (std::vector<std::string>{"\n", "'", "b", "'"}));
}

TEST(CTextReader, BareWords)
{
    Text t("  ab_1-x.y\nz");
    CString word;
    CTextPos where;
    // nextChar skips the two blanks and returns a from column 3; giving it back lets parseWord
    // start on the word itself.
    t.reader.nextChar();
    t.reader.unreadChar('a');
    ASSERT_EQ(t.reader.parseWord(word, &where), nullptr);
    EXPECT_EQ(narrow(word), "ab_1-x");
    EXPECT_EQ(where.column, 3);
    EXPECT_EQ(readAll(t.reader), (std::vector<std::string>{".", "y", "z"}));
}

TEST(CTextReader, OpensAFileByItsName)
{
    glent::test::TempDir dir;
    const std::string path = dir.file("long.txt");
    // More than the 64 bytes a reader holds inside itself.
    std::string text(100, 'x');
    text += "\n/* open";
    ASSERT_TRUE(glent::test::writeFile(path, text));
    CFileReader file;
    ASSERT_EQ(file.open(path.c_str()), nullptr);
    CTextReader reader;
    ASSERT_EQ(reader.open(file, false, CTextReader::kEncodingUtf8), nullptr);
    ASSERT_EQ(file.close(), nullptr); // the whole text is in memory
    const std::vector<std::string> chars = readAll(reader);
    ASSERT_EQ(chars.size(), 101u);
    EXPECT_EQ(chars.back(), "error: Unfinished comment (file '" + path + "', line 2, pos 1).");

    // A stream that cannot be read passes its error on with a trace line.
    CFileReader closed;
    // The reader is opened again over a file that was never opened, hence the empty name in the
    // message.
    const CErrorPtr err(reader.open(closed, false, CTextReader::kEncodingUtf8));
    const std::vector<std::string> lines = errorLines(err.get());
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "Unable to get file's '' size (error 9).");
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the line begins with the text.
    EXPECT_EQ(lines.back().rfind("Core/CTextReader( ", 0), 0u);
    // A failed open leaves a reader at its end.
    EXPECT_EQ(reader.nextChar(), U'\0');
}

} // namespace
