/*
 * Checks a command-line parser through a small invented tool, and its value conversion and text
 * wrapping through direct calls. Most tests build a Tool from a list of words, run its check() and
 * compare the error text, then read values and positions from the options. An empty message
 * normally means that the line was accepted. The usage cases also return an empty message, so
 * there the printed text is what counts.
 */
#include "Core/CArguments.h"

#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::lowBytes;
using glent::test::takeMessage;

// A tool with one required input file, an integer option c/count (default 1), a switch q/quiet
// and a folder option o/out; "--name" is refused for the text option n/name.
struct Tool {
    // Takes the words by value, because the program's path has to be put in front of them.
    explicit Tool(std::vector<const char*> argv)
    {
        // The path takes index 0, so a test's own words are counted from 1 in positions and
        // messages. Its last part, "tool", is the name that the usage text prints.
        argv.insert(argv.begin(), "/usr/local/bin/tool");
        args.setCommandLine(static_cast<int>(argv.size()), argv.data());
        args.setVersion("1.2");
        args.setDescription("Converts things. It reads one file.");
        args.addRequired("input", CArguments::kTypeFile, "input: the file to read.");
        // The default is given as text and read like a typed value: "1" becomes the integer 1 when
        // the option is absent.
        count = args.addOptional("c", "count", CArguments::kTypeInt, "-c, --count: how many.", "1");
        quiet = args.addOptional("q", "quiet", CArguments::kTypeSwitch, "-q, --quiet: says nothing.", "false");
        out = args.addOptional("o", "out", CArguments::kTypeFolder, "-o, --out: where to write.", "");
        args.addOptional("n", "name", CArguments::kTypeText, "-n: a name.", "");
        args.refuseAfterDoubleDash("name");
    }

    // check() with its standard output.
    std::string check(std::string& printed)
    {
        // The capture covers only the call to check(), and it is ended before returning because
        // gtest allows just one capture of standard output at a time.
        testing::internal::CaptureStdout();
        const std::string message = takeMessage(args.check());
        printed = testing::internal::GetCapturedStdout();
        return message;
    }
    // For lines that should print nothing. Tests of the usage text need the other overload, since
    // any output is a failure here.
    std::string check()
    {
        std::string printed;
        const std::string message = check(printed);
        EXPECT_EQ(printed, "");
        return message;
    }

    CArguments args;
    COptionalArgument* count;
    COptionalArgument* quiet;
    COptionalArgument* out;
};

TEST(CArguments, IntegerOptionForms)
{
    // Five spellings of the same value. Blanks around the name, the equals sign and the value are
    // dropped, so "--count = 3 " also gives 3.
    const std::vector<std::vector<const char*>> forms = {
        {"-c", "3", "in.txt"}, {"-c3", "in.txt"}, {"--count=3", "in.txt"}, {" -c ", " 3 ", "in.txt"},
        {"--count = 3 ", "in.txt"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form[0]);
        Tool t(form);
        ASSERT_EQ(t.check(), "");
        EXPECT_EQ(t.count->value.asInt(), 3);
        EXPECT_EQ(t.count->position, 1);
        // The option and its value count as one position; only the positional item is left.
        EXPECT_EQ(t.args.required(0)->position, 2);
        ASSERT_EQ(t.args.items().count(), 1);
        EXPECT_EQ(lowBytes(t.args.requiredText(0)), "in.txt");
    }

    Tool defaults({"in.txt"});
    ASSERT_EQ(defaults.check(), "");
    EXPECT_EQ(defaults.count->value.asInt(), 1);
    // A position of -1 marks an option that was not given, which tells a default of 1 from a typed
    // 1.
    EXPECT_EQ(defaults.count->position, -1);
    EXPECT_FALSE(defaults.quiet->value.asBool());
}

TEST(CArguments, Switches)
{
    struct Case {
        std::vector<const char*> argv;
        std::string message;
        // Compared only when the message is empty; for a refused line the switch's value is not
        // checked.
        bool quiet;
    };
    // A switch needs no value, but its long form accepts one in either letter case. The short form
    // takes nothing attached, so "-qx" is refused although "-c3" is fine for the integer option.
    const Case cases[] = {
        {{"-q", "x"}, "", true},
        {{"x", "--quiet"}, "", true},
        {{"--quiet=false", "x"}, "", false},
        {{"--quiet=TRUE", "x"}, "", true},
        {{"--quiet=maybe", "x"},
         "Invalid argument \"quiet\"'s boolean value \"maybe\" specified at the command line position 1.", false},
        {{"-qx", "x"}, "Unexpected argument value specified in \"-qx\" at command line position 1.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[0]);
        Tool t(c.argv);
        EXPECT_EQ(t.check(), c.message);
        if (c.message.empty()) {
            EXPECT_EQ(t.quiet->value.asBool(), c.quiet);
        }
    }
}

TEST(CArguments, RefusedCommandLines)
{
    struct Case {
        std::vector<const char*> argv;
        std::string message;
    };
    // The names are tied to their dashes, so "--c=3" is refused although "c" exists. Both forms
    // mean one option: "--count=4" after "-c3" is a second definition and is reported under the
    // short name. A long option takes its value only after "=", so "--count" alone lacks one.
    const Case cases[] = {
        {{"--c=3", "x"}, "Invalid argument name in \"--c=3\" specified at command line position 1."},
        {{"x", "-z"}, "Invalid argument name in \"-z\" specified at command line position 2."},
        {{"x", "--name=a"}, "Invalid argument name in \"--name=a\" specified at command line position 2."},
        {{"x", "--"}, "Invalid argument name in \"--\" specified at command line position 2."},
        {{"x", "-"}, "Invalid argument \"-\" specified at command line position 2."},
        {{"x", "--count"}, "No argument value specified in \"--count\" at command line position 2."},
        {{"x", "--count=1=2"}, "No argument value specified in \"--count=1=2\" at command line position 2."},
        {{"x", "-c"}, "No argument value specified in \"-c\" at command line position 2."},
        {{"-c3", "--count=4", "x"}, "Redefining argument \"c\"'s value at command line position 2 is not allowed."},
        {{"x", "y"}, "Too many arguments specified in the command line at position 2."},
        {{"-q"}, "Not enough required arguments specified in the command line."},
        {{"x", "--count=many"},
         "Invalid argument \"count\"'s integer value \"many\" specified at the command line position 2."},
        {{"dir/"}, "File name argument \"input\" specified at the command line position 1 cannot end with a slash."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Tool t(c.argv);
        EXPECT_EQ(t.check(), c.message);
    }

    // The short name works in its own form.
    Tool t({"-n", "x y", "in"});
    ASSERT_EQ(t.check(), "");
    EXPECT_EQ(lowBytes(t.args.findOption("name")->valueText), "x y");
}

// Backslashes become slashes in both types, but only a folder gets a closing slash: "a\b" turns
// into "a/b/", while the file stays "c:/in.txt".
TEST(CArguments, FolderAndFileValuesTakeSlashes)
{
    Tool t({"-o", "a\\b", "c:\\in.txt"});
    ASSERT_EQ(t.check(), "");
    EXPECT_EQ(lowBytes(t.out->valueText), "a/b/");
    EXPECT_EQ(lowBytes(t.args.requiredText(0)), "c:/in.txt");
}

TEST(CArguments, ValueTypes)
{
    struct Case {
        std::int32_t type;
        const char* text;
        std::string message; // empty: accepted
        std::string parsed;  // the text afterwards
    };
    // An empty folder stays empty and gains no slash, which would otherwise turn it into the root
    // folder. The file name "a\" is refused for ending with a slash, so a backslash counts as one.
    const Case cases[] = {
        {CArguments::kTypeText, "any \\ text/", "", "any \\ text/"},
        {CArguments::kTypeFile, "", "File name argument \"v\" specified at the command line position 4 cannot be empty.",
         ""},
        {CArguments::kTypeFile, "a\x01", "Argument \"v\" specified at the command line position 4 contains unallowed characters.",
         ""},
        {CArguments::kTypeFileOrEmpty, "", "", ""},
        {CArguments::kTypeFileOrEmpty, "a\\", "File name argument \"v\" specified at the command line position 4 cannot end with a slash.", ""},
        {CArguments::kTypeFolder, "", "", ""},
        {CArguments::kTypeFolder, "a/", "", "a/"},
        {CArguments::kTypeCIdent, "_ok9", "", "_ok9"},
        {CArguments::kTypeCIdent, "", "Argument \"v\" specified at the command line position 4 contains an empty C identifier.", ""},
        {CArguments::kTypeCIdent, "9a",
         "C identifier \"9a\" specified in the \"v\" argument at the command line position 4 cannot begin with a non-alpha character.", ""},
        {CArguments::kTypeCIdent, "a-b",
         "C identifier \"a-b\" specified in the \"v\" argument at the command line position 4 contains unallowed character(s).", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CArgValue value;
        // Passed as a variable, since parseArgValue may rewrite the text. The result is compared
        // only for accepted values.
        CString text(c.text);
        EXPECT_EQ(takeMessage(CArguments::parseArgValue(value, text, c.type, "v", 4)), c.message);
        if (c.message.empty()) {
            EXPECT_EQ(lowBytes(text), c.parsed);
        }
    }

    // Numbers and switches write only their part of the value.
    CArgValue value;
    // The upper half holds a known pattern, so a write that is wider than the type needs can be
    // seen.
    value.raw = 0x1234567800000000;
    CString text("-5");
    ASSERT_EQ(CArguments::parseArgValue(value, text, CArguments::kTypeInt, "v", 1), nullptr);
    EXPECT_EQ(value.asInt(), -5);
    EXPECT_EQ(value.raw >> 32, 0x12345678);
    text = "0.7";
    ASSERT_EQ(CArguments::parseArgValue(value, text, CArguments::kTypeSwitch, "v", 1), nullptr);
    EXPECT_TRUE(value.asBool());
    // The -5 left 0xFFFFFFFB in the lower half. The switch may change only the lowest byte, so the
    // rest must still read 0x12345678FFFFFF00.
    EXPECT_EQ(value.raw & ~std::int64_t{0xFF}, static_cast<std::int64_t>(0x12345678FFFFFF00));
    // A comma is accepted as the decimal sign, so "2,5" gives 2.5.
    text = "2,5";
    ASSERT_EQ(CArguments::parseArgValue(value, text, CArguments::kTypeDouble, "v", 1), nullptr);
    EXPECT_EQ(value.asDouble(), 2.5);
    text = "x";
    EXPECT_EQ(takeMessage(CArguments::parseArgValue(value, text, CArguments::kTypeDouble, "v", 1)),
              "Invalid argument \"v\"'s floating point value \"x\" specified at the command line position 1.");
    // A refused number sets the value to 0.0 instead of keeping the earlier 2.5.
    EXPECT_EQ(value.asDouble(), 0.0);
}

TEST(CArguments, UsageText)
{
    // With no words at all the tool prints its short usage and no complaint about the missing
    // input.
    Tool empty({});
    std::string printed;
    EXPECT_EQ(empty.check(printed), ""); // an error without message
    EXPECT_EQ(printed, "tool (1.2) Copyright (c) Drovask\n\n"
                       "Usage: tool <input> [options]\n\n"
                       "Converts things.  It reads one file.\n\n"
                       "Please specify --help or -h to get the command line information.\n");

    for (const char* help : {"-h", "--help"}) {
        // The required file is present, so the usage text is caused by the help option alone.
        Tool t({"in", help});
        EXPECT_EQ(t.check(printed), "");
        EXPECT_NE(printed.find("Usage: tool <input> [options]\n\nConverts things.  It reads one file.\n\n"
                               "* Required argument:\ninput: the file to read.\n\n"
                               "* Optional arguments (can be defined anywhere in the command line):\n"
                               "-h, --help: Prints this information.\n-c, --count: how many.\n"),
                  std::string::npos)
            << printed;
    }
}

TEST(CArguments, ParagraphsWrapAtEightyColumns)
{
    std::string words;
    for (int i = 0; i < 30; ++i) {
        // Every seventh word ends a sentence: word6, word13, word20 and word27.
        words += "word" + std::to_string(i) + (i % 7 == 6 ? ". " : " ");
    }
    for (const bool indent : {false, true}) {
        testing::internal::CaptureStdout();
        CArguments::printParagraph(CString(words.c_str()), indent, true);
        const std::string printed = testing::internal::GetCapturedStdout();
        std::istringstream lines(printed);
        std::string line;
        std::string joined;
        int count = 0;
        while (std::getline(lines, line)) {
            EXPECT_LT(line.size(), 80u) << line;
            // The first line is left out because the indent is checked only on the lines that
            // follow a wrap.
            if (count > 0 && !line.empty()) {
                EXPECT_EQ(line.rfind(indent ? "  word" : "word", 0), 0u) << line;
            }
            joined += (line.empty() || joined.empty() ? "" : " ") + line;
            ++count;
        }
        EXPECT_EQ(printed.substr(printed.size() - 2), "\n\n");
        EXPECT_GT(count, 3);
        // The input has one space after "word6." and two are expected in the output. These words
        // end near column 55, well before a wrap could separate them.
        EXPECT_NE(joined.find("word6.  word7 word8"), std::string::npos) << joined;
    }

    // A word that reaches column 80 starts the next line; an empty word prints nothing.
    testing::internal::CaptureStdout();
    // With a space in front, the word would end at 75 + 1 + 4 = 80, so it moves to a new line
    // without that space and the column becomes 4. The empty word must leave it there.
    int column = 75;
    CArguments::printWord("abcd", column, false);
    CArguments::printWord("", column, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nabcd");
    EXPECT_EQ(column, 4);
}

} // namespace
