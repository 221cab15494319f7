// The build-time factory-bank writer: what a small table becomes, and malformed tables and codes.

#include "FactoryBankWriter.h"

#include "Audio/ParamStreamTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using glent::test::Bytes;

const std::string kCommon = "| Key | Type | Group 0 |\n"
                            "|---|---|---|\n"
                            "| names | string | \"A, B\", {display-name} |\n"
                            "| x | float | 0.5 |\n";

TEST(FactoryBankWriter, WritesEachPresetsEntriesAsSavedForms)
{
    const std::string table = kCommon + "\nnotes end a table\n"
                                        "| # | Display name | size | mode |\n"
                                        "|---|---|---|---|\n"
                                        "| 0 | Small | 2 | - |\n";
    std::string stream, error;
    ASSERT_TRUE(factorybank::writeBankStream(table, "Abcd", stream, error)) << error;

    // Entries in character-code order; each value: full name, then a data set of one group.
    // clang-format off
    const std::string names = Bytes()
        .str("audio.modMain.names")
        .i32(1).i32(1).i32(1).i32(1)                                 // version, esize, string, 1 group
        .i32(2).i32(1).i32(1).str("A, B").i32(2).i32(1).str("Small") // the items
        .i32(2).i32(1).i32(2)                                        // 2 elements, their keys
        .text;
    const std::string size = Bytes().str("audio.modMain.modReverb.size").i32(1).i32(1).i32(0).i32(1).i32(1).f64(2).text;
    const std::string x = Bytes().str("audio.modMain.x").i32(1).i32(1).i32(0).i32(1).i32(1).f64(0.5).text;
    const std::string expected = Bytes()
        .str("FactoryROM").i32(1)
        .str("Abcd:Small").i32(3)
        .str("modReverb.size").str(size)
        .str("names").str(names)
        .str("x").str(x)
        .text;
    // clang-format on
    EXPECT_EQ(stream, expected);
}

TEST(FactoryBankWriter, RefusesMalformedTablesAndCodes)
{
    const std::string presets = "\n| # | Display name | size |\n|---|---|---|\n";
    const struct {
        const char* what;
        std::string table;
        std::string code;
        std::string message;
    } cases[] = {
        {"short code", kCommon + presets + "| 0 | P | 1 |\n", "Abc",
         "the plug-in code 'Abc' is not four printable characters without ':'"},
        {"colon in code", kCommon + presets + "| 0 | P | 1 |\n", "Ab:c",
         "the plug-in code 'Ab:c' is not four printable characters without ':'"},
        {"no preset", kCommon, "Abcd", "the table holds no preset"},
        {"unknown header", "| What | Ever |\n", "Abcd",
         "line 1: a table must start with the columns 'Key | Type | Group 0' or '# | Display name | ...'"},
        {"unknown type", "| Key | Type | Group 0 |\n| k | int | 1 |\n", "Abcd", "line 2: unknown type 'int'"},
        {"bad number", "| Key | Type | Group 0 |\n| k | float | 1x |\n", "Abcd", "line 2: '1x' is not a number"},
        {"unquoted string", "| Key | Type | Group 0 |\n| k | string | a |\n", "Abcd",
         "line 2: 'a' is not a quoted string"},
        {"open quote", "| Key | Type | Group 0 |\n| k | string | \"a |\n", "Abcd", "line 2: unterminated string"},
        {"numbering", kCommon + presets + "| 1 | P | 1 |\n", "Abcd", "line 8: presets are numbered from 0 in order"},
        {"cell count", kCommon + presets + "| 0 | P |\n", "Abcd", "line 8: a preset row has 3 cells"},
        {"bad reverb value", kCommon + presets + "| 0 | P | big |\n", "Abcd", "preset P: 'big' is not a number"},
    };
    for (const auto& c : cases) {
        std::string stream, error;
        EXPECT_FALSE(factorybank::writeBankStream(c.table, c.code, stream, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_TRUE(stream.empty()) << c.what;
    }
}

} // namespace

namespace {

const std::string kPaletteHeader = "| Colour | Brightness | Contrast | Opacity | Tone |\n|---|---|---|---|---|\n";

TEST(FactoryBankWriter, WritesThePaletteDataOfAColourTable)
{
    std::string data, error;
    ASSERT_TRUE(factorybank::writePaletteData("notes\n" + kPaletteHeader +
                                                  "| Panel | 0 | 0.5 | 1.0 | 3f3e2b |\n"
                                                  "| FlatPanels | -5 | 0.25 | 0.75 | - |\n",
                                              data, error))
        << error;
    // Version 1, a record per row (two unset gradient tones), the empty name.
    const std::string expected = Bytes()
                                     .i32(1)
                                     .str("Panel")
                                     .f64(0.0)
                                     .f64(0.5)
                                     .f64(1.0)
                                     .i32(0x3f3e2b)
                                     .i32(-1)
                                     .i32(-1)
                                     .str("FlatPanels")
                                     .f64(-5.0)
                                     .f64(0.25)
                                     .f64(0.75)
                                     .i32(-1)
                                     .i32(-1)
                                     .i32(-1)
                                     .str("")
                                     .text;
    EXPECT_EQ(data, expected);
}

TEST(FactoryBankWriter, RefusesMalformedColourTables)
{
    const struct {
        const char* what;
        std::string table;
        const char* message;
    } cases[] = {
        {"no header", "| Panel | 0 | 0.5 | 1 | 454545 |\n",
         "line 1: the palette table begins with | Colour | Brightness | Contrast | Opacity | Tone |"},
        {"no colour", kPaletteHeader, "the palette table holds no colour"},
        {"short row", kPaletteHeader + "| Panel | 0 | 0.5 | 1 |\n", "line 3: a colour row has a name and four values"},
        {"no name", kPaletteHeader + "|  | 0 | 0.5 | 1 | 454545 |\n", "line 3: a colour row has a name and four values"},
        {"bad number", kPaletteHeader + "| Panel | 0 | half | 1 | 454545 |\n", "line 3: 'half' is not a number"},
        {"short tone", kPaletteHeader + "| Panel | 0 | 0.5 | 1 | 45454 |\n",
         "line 3: the tone '45454' is not six hexadecimal digits"},
        {"bad tone", kPaletteHeader + "| Panel | 0 | 0.5 | 1 | 45454g |\n",
         "line 3: the tone '45454g' is not six hexadecimal digits"},
        {"signed tone", kPaletteHeader + "| Panel | 0 | 0.5 | 1 | -45454 |\n",
         "line 3: the tone '-45454' is not six hexadecimal digits"},
    };
    for (const auto& c : cases) {
        std::string data, error;
        EXPECT_FALSE(factorybank::writePaletteData(c.table, data, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        EXPECT_TRUE(data.empty()) << c.what;
    }
}

} // namespace
