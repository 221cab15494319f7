/*
 * Checks how error lists are built, joined, printed and logged. makeError starts a list when given
 * null and otherwise adds to the list it is given, returning the same pointer, so an error gathers
 * trace lines as it passes up through its callers. The tests compare lines as code points, which
 * makes narrow and wide text comparable. A list has one owner: a CErrorPtr, or takeErrorText,
 * which frees it.
 */
#include "Core/CError.h"

#include "Core/LogCapture.h"
#include "Core/TextTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::codes;

// Copies the lines out as code points, so the result stays valid after the list is freed. err must
// not be null.
std::vector<std::u32string> linesOf(const CError* err)
{
    std::vector<std::u32string> out;
    for (const CString* line : err->lines) {
        out.push_back(codes(*line));
    }
    return out;
}

std::vector<std::u32string> lines(std::initializer_list<const char*> texts)
{
    std::vector<std::u32string> out;
    for (const char* t : texts) {
        out.push_back(codes(t));
    }
    return out;
}

TEST(CError, PathAloneMakesAnEmptyMessageLineAndATraceLine)
{
    CErrorPtr err(makeError(nullptr, "Core/CObject", 12));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->flag, 1);
    // The message line is there even when it is empty, so in a new list the trace line is at index
    // 1.
    EXPECT_EQ(linesOf(err.get()), lines({"", "Core/CObject( 12 )"}));
}

TEST(CError, TraceLineFormats)
{
    struct Case {
        const char* path;
        std::int32_t line;
        const char* name;
        const char* expected;
    } cases[] = {
        {"Core/CObject", 263, "", "Core/CObject( 263 )"},
        {"Core/CObject", 263, "ui.knob1", "Core/CObject( 263 ) // ui.knob1"},
        {"Core/CSystem", -1, "", "Core/CSystem( -1 )"},
        {"", 0, "", "( 0 )"},
        {"Audio/CAudioPresetBank", 2147483647, "plugin", "Audio/CAudioPresetBank( 2147483647 ) // plugin"},
    };
    // The line number is printed as a signed value, whatever it is, and " // " appears only when
    // there is a name.
    for (const Case& c : cases) {
        CErrorPtr err(makeError(nullptr, c.path, c.line, c.name));
        ASSERT_EQ(err->lines.count(), 2) << c.expected;
        EXPECT_EQ(codes(*err->lines[1]), codes(c.expected));
    }
}

TEST(CError, CallersAppendOnlyTraceLines)
{
    CError* err = makeError(nullptr, "Core/CMemoryReader", 40, emptyString,
                            "@kepstr_CMemoryReader_read_EOF Premature end of memory resource while reading "
                            "(pos %1, count %2, size %3).",
                            CString::initInt(10), CString::initInt(4), CString::initInt(12));
    // No message is passed here, so only a trace line is added, without an empty message line. The
    // same pointer comes back, which is why err can still be handed to an owner below.
    EXPECT_EQ(makeError(err, "Core/CResourceReader", 7), err);
    EXPECT_EQ(makeError(err, "Core/CObject", 263, "shared.project"), err);
    CErrorPtr owner(err);
    EXPECT_EQ(linesOf(err), lines({"Premature end of memory resource while reading (pos 10, count 4, size 12).",
                                   "Core/CMemoryReader( 40 )", "Core/CResourceReader( 7 )",
                                   "Core/CObject( 263 ) // shared.project"}));
}

TEST(CError, MessageIdentifierRule)
{
    struct Case {
        const char* message;
        const char* expected;
    } cases[] = {
        {"@kepstr_CObject_runEvent_UnknownEvent Unknown event '%1'.", "Unknown event 'go'."},
        {"Plain text with %1", "Plain text with go"},        // no leading "@": used whole
        {"@kepstr_CSystem_NoBlank", "@kepstr_CSystem_NoBlank"}, // "@" without a blank: used whole
        {"@kepstr_X_y_Z ", ""},                              // identifier without text: empty line
        {"@id  two blanks", " two blanks"},                  // only the first blank goes
        {"x@kepstr_A_b_C text", "x@kepstr_A_b_C text"},     // "@" not first: used whole
    };
    for (const Case& c : cases) {
        // Every case gets the argument "go", but it shows only where the text has a %1.
        CErrorPtr err(makeError(nullptr, "P", 1, emptyString, c.message, "go"));
        ASSERT_EQ(err->lines.count(), 2) << c.message;
        EXPECT_EQ(codes(*err->lines[0]), codes(c.expected)) << c.message;
    }
}

TEST(CError, SecondMessageIsAddedAfterTheTrace)
{
    CError* err = makeError(nullptr, "A", 1, emptyString, "@id first");
    // %2 picks the second argument, so "x" does not appear. The result can be dropped because it
    // is the pointer passed in.
    makeError(err, "B", 2, emptyString, "@id second %2", "x", "y");
    CErrorPtr owner(err);
    EXPECT_EQ(linesOf(err), lines({"first", "A( 1 )", "second y", "B( 2 )"}));
}

TEST(CError, WideTextsGiveWideLines)
{
    const CString wideName = CString::initWideText(U"knob\u20AC");
    const CString wideArg = CString::initWideText(U"\u03A9");
    // Neither U+20AC nor U+03A9 fits in one byte. The argument makes the message line wide and the
    // name makes the trace line wide, each on its own.
    CErrorPtr err(makeError(nullptr, "Core/CObject", 5, wideName, "@id value %1", wideArg));
    EXPECT_TRUE(err->lines[0]->isWide());
    EXPECT_EQ(codes(*err->lines[0]), U"value \u03A9");
    EXPECT_TRUE(err->lines[1]->isWide());
    EXPECT_EQ(codes(*err->lines[1]), U"Core/CObject( 5 ) // knob\u20AC");
}

TEST(CError, ErrorToTextJoinsLinesWithLineFeeds)
{
    EXPECT_TRUE(errorToText(nullptr).isEmpty());
    CErrorPtr err(makeError(nullptr, "P", 3, emptyString, "@id bad \xE9"));
    makeError(err.get(), "Q", 4, CString::initWideText(U"\u20AC"));
    // The narrow byte 0xE9 counts as U+00E9. Every line, the last included, ends in a line feed.
    EXPECT_EQ(codes(errorToText(err.get())), U"bad \u00e9\nP( 3 )\nQ( 4 ) // \u20AC\n");
    EXPECT_EQ(err->lines.count(), 3); // left intact
}

TEST(CError, TakeErrorTextFreesTheList)
{
    // Filled beforehand, so the check below shows that a null error empties the text as well as
    // returning false.
    CString out("stale");
    EXPECT_FALSE(takeErrorText(nullptr, out, true));
    EXPECT_TRUE(out.isEmpty());

    CError* err = makeError(makeError(nullptr, "P", 1, emptyString, "@id first"), "Q", 2);
    ASSERT_EQ(err->lines.count(), 3);
    // With false only the message line comes out; with true, as below, the trace lines follow it.
    // Either way err must not be used afterwards.
    EXPECT_TRUE(takeErrorText(err, out, false)); // err is freed: the sanitizer build checks it
    EXPECT_TRUE(out == "first\n");

    err = makeError(nullptr, "P", 1, emptyString, "@id first");
    EXPECT_TRUE(takeErrorText(err, out, true));
    EXPECT_TRUE(out == "first\nP( 1 )\n");
}

TEST(CError, PrintErrorsWritesUtf8LinesToStandardOutput)
{
    CErrorPtr err(makeError(nullptr, "P", 9, CString::initWideText(U"\u20AC"), "@id caf\xE9"));
    testing::internal::CaptureStdout();
    printErrors(err.get());
    // The output opens with a line feed of its own, and 0xE9 becomes the two bytes C3 A9.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\ncaf\xC3\xA9\nP( 9 ) // \xE2\x82\xAC\n");
}

TEST(CError, LogErrorsWritesEveryLineNarrowedAndCut)
{
    glent::test::LogCapture log;
    CString longLine;
    // Well past the cut, and the running alphabet shows exactly where the line ends.
    for (int i = 0; i < 2000; ++i) {
        longLine.appendChar(static_cast<char32_t>('a' + i % 26));
    }
    CError* err = makeError(nullptr, "P", 1, emptyString, longLine);
    makeError(err, "Q", 2, CString::initWideText(U"\u0141x")); // U+0141 narrows to 0x41
    CErrorPtr owner(err);
    logErrors(err);
    logErrors(nullptr);

    // Of the 2000 characters 1023 are kept, and the line feed is still added. Logging null adds
    // nothing.
    const std::string expected = std::string(longLine.data8(), 1023) + "\nP( 1 )\nQ( 2 ) // Ax\n";
    EXPECT_EQ(log.text(), expected);
    EXPECT_EQ(err->lines.count(), 3); // the list stays
}

} // namespace
