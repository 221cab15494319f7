// The build-time factory-bank writer: what a small table becomes (the bank stream, the palette data,
// the colour presets' stored list), and malformed tables and codes.

#include "FactoryBankWriter.h"

#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/ParamStreamTestSupport.h"
#include "Core/CMemoryReader.h"
#include "UI/CPresetManager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using glent::test::Bytes;

// Four lines long, and the line numbers in the messages expected further down count on that. The
// {display-name} item stands for the name of the preset being written, so one common row gives a
// different list for each preset.
const std::string kCommon = "| Key | Type | Group 0 |\n"
                            "|---|---|---|\n"
                            "| names | string | \"A, B\", {display-name} |\n"
                            "| x | float | 0.5 |\n";

TEST(FactoryBankWriter, WritesEachPresetsEntriesAsSavedForms)
{
    // The line of notes closes the first table, so that the second header is read as a header and
    // not as another row of keys. The "-" in the mode column means that this preset stores nothing
    // for mode.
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
    // A column of the preset table gets "modReverb." in front of its key, while a row of the
    // common table keeps its key as it is. The integers follow the layout of names above, with 0
    // where a string has 1 as its type; then come one group, one element and the value itself as a
    // double.
    const std::string size = Bytes().str("audio.modMain.modReverb.size").i32(1).i32(1).i32(0).i32(1).i32(1).f64(2).text;
    const std::string x = Bytes().str("audio.modMain.x").i32(1).i32(1).i32(0).i32(1).i32(1).f64(0.5).text;
    // The 3 counts the entries: size, names and x, with none for mode. The order is by key and not
    // by table, so modReverb.size from the second table precedes names from the first. Each key
    // stands twice, short in front of the entry and in full within its saved form.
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
    // Each case breaks one rule, so that one message can be expected word for word. Faults in a
    // row are reported with its line, counted from 1; a bad code or a table without presets has no
    // line to name, and a bad reverb value is reported under its preset's name instead.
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
        // The output string went in empty and has to come out empty, so a refused table leaves no
        // partial stream behind. For the bad reverb value this matters most, as its common rows
        // are well formed.
        EXPECT_TRUE(stream.empty()) << c.what;
    }
}

} // namespace

namespace {

const std::string kPaletteHeader = "| Colour | Brightness | Contrast | Opacity | Tone |\n|---|---|---|---|---|\n";

TEST(FactoryBankWriter, WritesThePaletteDataOfAColourTable)
{
    std::string data, error;
    // The line of notes in front of the header is passed over. The second row gives "-" as its
    // tone to cover a colour without one, and a negative brightness to show that the sign is kept.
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
    // A tone is stored as the number its six digits spell, so 3f3e2b becomes 4144683, and "-"
    // becomes -1. The record of FlatPanels therefore ends in three times -1: its own tone and the
    // two gradient tones. The empty name stands where the next record would begin and closes the
    // list.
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
        {"no name", kPaletteHeader + "|  | 0 | 0.5 | 1 | 454545 |\n",
         "line 3: a colour row has a name and four values"},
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
        // As with the bank stream, a refusal must not leave the records written so far in the
        // output.
        EXPECT_TRUE(data.empty()) << c.what;
    }
}

} // namespace

namespace {

// The full set of colours a preset starts from. Its row order, Panel, Text, FlatPanels, is also
// the order of the records in the palette data expected below.
const std::string kColourPresetsPalette = "| Colour | Brightness | Contrast | Opacity | Tone |\n"
                                          "|---|---|---|---|---|\n"
                                          "| Panel | 0 | 0.5 | 1.0 | 454545 |\n"
                                          "| Text | 0 | 0.5 | 1.0 | d0d0d0 |\n"
                                          "| FlatPanels | 60 | 0.5 | 1.0 | 808080 |\n";
const std::string kColourPresetsHeader = "| # | Display name | Palette |\n|---|---|---|\n";

// One entry of a stored preset as the registry reads it: its full name, then a one-element storage
// of dataType whose string or raw item is returned.
std::string colourPresetsEntry(const kep::CAudioPreset& preset, const char* key, std::int32_t dataType,
                               std::string& fullName)
{
    const auto* node = preset.params.find(kep::CString(key));
    // ASSERT macros return without a value and cannot be used in a function that returns a string,
    // so the failure is recorded by hand and an empty string goes back to the caller, whose
    // comparison then fails too.
    if (node == nullptr) {
        ADD_FAILURE() << "no entry " << key;
        return std::string();
    }
    kep::CMemoryReader reader(node->value.data(), node->value.size());
    kep::CString name;
    kep::CAudioParamStorage storage;
    storage.format(kep::CAudioParamFormat{1, dataType, false, false});
    // The full name comes first in the entry and the storage directly after it, so the two reads
    // must keep this order.
    EXPECT_EQ(reader.readString(name), nullptr);
    EXPECT_EQ(storage.load(reader), nullptr);
    // Bytes left over would mean that the writer and the registry's format disagree, even when the
    // value itself reads correctly.
    EXPECT_EQ(reader.position(), node->value.size()) << "the entry is read to its end";
    fullName = name.data8();
    // Guards the access to the first value of the first group just below.
    if (storage.getGroupCount() != 1 || storage.getElementCount(0) != 1) {
        ADD_FAILURE() << key << " is not one value";
        return std::string();
    }
    // The value of a string or raw element is not the content but the key of an item in the
    // storage's data, as with the keys 1 and 2 of the names entry in the bank stream test. It has
    // to be turned back into an integer before the item can be looked up.
    const std::int32_t item = kep::paramKeyFromValue(storage.getValues(0)[0]);
    if (dataType == kep::kParamDataString) {
        return storage.getData().getString(item).data8();
    }
    const kep::CBuffer<std::uint8_t>& raw = storage.getData().getRaw(item);
    // Built with an explicit length, because palette data contains zero bytes at which a plain C
    // string would stop.
    return std::string(reinterpret_cast<const char*>(raw.data()), static_cast<std::size_t>(raw.size()));
}

// The list is read back by the preset windows' own reader: one unnamed bank whose presets carry the
// registry id, the display name as "mode-name", and the palette table's data with the row's records
// in place of those they name (a continued cell included).
TEST(FactoryBankWriter, WritesTheColourPresetListOverThePaletteTable)
{
    // Gray has an empty palette cell and so takes the palette table as it stands. Dusk replaces
    // Text in its own row and Panel in a second row whose number and name are empty, which
    // continues the preset above. The semicolon at the end of that row adds no further record.
    const std::string presets = "notes\n" + kColourPresetsHeader +
                                "| 0 | Gray |  |\n"
                                "| 1 | Dusk | Text 0 0.5 1.0 e0d8f0 |\n"
                                "|  |  | Panel 2 0.25 0.75 3a3448; |\n";
    std::string list, error;
    ASSERT_TRUE(factorybank::writeColourPresetList(presets, kColourPresetsPalette, "DKUS", list, error)) << error;

    kep::CBuffer<std::uint8_t> bytes;
    bytes.resize(static_cast<std::int32_t>(list.size()));
    std::copy(list.begin(), list.end(), bytes.data());
    kep::CObjArray<kep::CAudioPresetBank> banks;
    // The pointer owns the error that the reader returns, so the assertion below can still print
    // its text when the list is refused.
    kep::CErrorPtr err(kep::CPresetManager::readUserBankList(bytes, banks));
    ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
    ASSERT_EQ(banks.count(), 1);
    EXPECT_TRUE(banks[0]->name.isEmpty());
    // Fatal, like the bank count above, because the loop below indexes both presets.
    ASSERT_EQ(banks[0]->presets.count(), 2);

    // The expected palettes come from writePaletteData, whose bytes have a test of their own. What
    // is checked here is which values end up in them.
    std::string gray;
    ASSERT_TRUE(factorybank::writePaletteData(kColourPresetsPalette, gray, error)) << error;
    std::string dusk;
    // Dusk's palette written out by hand: Panel and Text carry the values of the preset's records,
    // FlatPanels those of the palette table. The row names Text before Panel, yet the order stays
    // that of the palette table, since a record replaces the colour in its place.
    ASSERT_TRUE(factorybank::writePaletteData("| Colour | Brightness | Contrast | Opacity | Tone |\n"
                                              "| Panel | 2 | 0.25 | 0.75 | 3a3448 |\n"
                                              "| Text | 0 | 0.5 | 1.0 | e0d8f0 |\n"
                                              "| FlatPanels | 60 | 0.5 | 1.0 | 808080 |\n",
                                              dusk, error))
        << error;
    // The stored name is the registry id, a colon and the display name. The palette member is a
    // reference, so gray and dusk must outlive this array.
    const struct {
        const char* stored;
        const char* display;
        const std::string& palette;
    } expected[] = {{"DKUS:Gray", "Gray", gray}, {"DKUS:Dusk", "Dusk", dusk}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].display);
        const kep::CAudioPreset& preset = *banks[0]->presets[i];
        EXPECT_EQ(std::string(preset.name.data8()), expected[i].stored);
        // Exactly mode-name and palette; an extra entry would go unnoticed by the lookups below,
        // which ask for one key at a time.
        EXPECT_EQ(preset.params.count(), 2);
        std::string fullName;
        // Each call overwrites fullName, so the name has to be compared before the next entry is
        // read.
        EXPECT_EQ(colourPresetsEntry(preset, "mode-name", kep::kParamDataString, fullName), expected[i].display);
        EXPECT_EQ(fullName, "audio.modMain.uicolor-params.mode-name");
        EXPECT_EQ(colourPresetsEntry(preset, "palette", kep::kParamDataRaw, fullName), expected[i].palette);
        EXPECT_EQ(fullName, "audio.modMain.uicolor-params.palette");
    }
}

TEST(FactoryBankWriter, RefusesMalformedColourPresetTables)
{
    const struct {
        const char* what;
        std::string presets;
        std::string palette;
        const char* id;
        const char* message;
    } cases[] = {
        {"bad id", kColourPresetsHeader + "| 0 | Gray |  |\n", kColourPresetsPalette, "DK:S",
         "the registry id 'DK:S' is not four printable characters without ':'"},
        {"bad palette table", kColourPresetsHeader + "| 0 | Gray |  |\n", kPaletteHeader, "DKUS",
         "the palette table: the palette table holds no colour"},
        {"no header", "| 0 | Gray |  |\n", kColourPresetsPalette, "DKUS",
         "line 1: the colour preset table begins with | # | Display name | Palette |"},
        {"no preset", kColourPresetsHeader, kColourPresetsPalette, "DKUS", "the colour preset table holds no preset"},
        {"cells", kColourPresetsHeader + "| 0 | Gray |\n", kColourPresetsPalette, "DKUS",
         "line 3: a colour preset row has three cells"},
        {"numbering", kColourPresetsHeader + "| 1 | Gray |  |\n", kColourPresetsPalette, "DKUS",
         "line 3: presets are numbered from 0 in order"},
        {"no name", kColourPresetsHeader + "| 0 |  |  |\n", kColourPresetsPalette, "DKUS",
         "line 3: a preset needs a display name"},
        {"name twice", kColourPresetsHeader + "| 0 | Gray |  |\n| 1 | Gray |  |\n", kColourPresetsPalette, "DKUS",
         "line 4: the preset name 'Gray' is used twice"},
        {"continuation first", kColourPresetsHeader + "|  |  | Text 0 0.5 1 ffffff |\n", kColourPresetsPalette, "DKUS",
         "line 3: a continued palette follows no preset"},
        {"unknown colour", kColourPresetsHeader + "| 0 | Gray | Txet 0 0.5 1 ffffff |\n", kColourPresetsPalette, "DKUS",
         "line 3: preset Gray: the colour 'Txet' is not in the palette table"},
        {"colour twice", kColourPresetsHeader + "| 0 | Gray | Text 0 0.5 1 ffffff; Text 0 0.5 1 eeeeee |\n",
         kColourPresetsPalette, "DKUS", "line 3: preset Gray: the colour 'Text' is given twice"},
        {"short record", kColourPresetsHeader + "| 0 | Gray | Text ffffff |\n", kColourPresetsPalette, "DKUS",
         "line 3: preset Gray: a colour record has a name and four values"},
        {"bad tone", kColourPresetsHeader + "| 0 | Gray | Text 0 0.5 1 fffff |\n", kColourPresetsPalette, "DKUS",
         "line 3: preset Gray: the tone 'fffff' is not six hexadecimal digits"},
    };
    for (const auto& c : cases) {
        std::string list, error;
        EXPECT_FALSE(factorybank::writeColourPresetList(c.presets, c.palette, c.id, list, error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
        // The list has to stay empty even when an earlier row was valid, as in the case where Gray
        // is used twice.
        EXPECT_TRUE(list.empty()) << c.what;
    }
}

} // namespace
