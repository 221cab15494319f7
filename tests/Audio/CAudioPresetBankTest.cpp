/*
 * Drives preset banks along three routes: streams in memory, compressed files on disk, and copies
 * from one bank to another. Expected bytes are built by hand and either compared with what a bank
 * saves or fed to a load, whose message is empty on success and holds the error text otherwise.
 * Where a load is refused, the tests also check that the presets already in the bank survive. The
 * file tests go on to cover block IDs and the recovery of a file left half rewritten.
 */
#include "Audio/CAudioPresetBank.h"

#include "Audio/ParamStreamTestSupport.h"
#include "Core/FileWriterTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kep;
using glent::test::Bytes;
using glent::test::loadMessage;
using glent::test::lowBytes;
using glent::test::savedBytes;
using glent::test::takeMessage;

// Keeps the bank's own order, so comparing the result with a list checks order and count as well
// as the names.
std::vector<std::string> bankNames(const CAudioPresetBank& bank)
{
    std::vector<std::string> out;
    for (const CAudioPreset* preset : bank.presets) {
        out.push_back(lowBytes(preset->name));
    }
    return out;
}

void addNamed(CAudioPresetBank& bank, const char* name)
{
    bank.addPreset()->name = name;
}

// A bank stream of presets with the given names and no entries.
std::string bankStream(const char* bankName, const std::vector<std::string>& presetNames)
{
    // The zero after each name is that preset's entry count. A preset with an empty name therefore
    // takes eight bytes: four for the name's length and four for the count.
    Bytes bytes;
    bytes.str(bankName).i32(static_cast<std::int32_t>(presetNames.size()));
    for (const std::string& n : presetNames) {
        bytes.str(n).i32(0);
    }
    return bytes.text;
}

TEST(CAudioPresetBank, SavesItsNameCountAndPresetsInOrder)
{
    CAudioPresetBank empty;
    // Four zero bytes are the length of the empty name and four are the preset count.
    EXPECT_EQ(savedBytes(empty), std::string(8, '\0'));

    CAudioPresetBank bank;
    bank.name = "B";
    addNamed(bank, "second");
    addNamed(bank, "first");
    // An entry with a zero-length value is still saved, as its key followed by the length 0. Only
    // the second preset gets one, so its entry count is 1 while the other's is 0.
    bank.presets[1]->params.findOrInsert(CString("k"))->value.alloc(0);
    EXPECT_EQ(savedBytes(bank), Bytes().str("B").i32(2).str("second").i32(0).str("first").i32(1).str("k").i32(0).text);
}

TEST(CAudioPresetBank, LoadReusesPresetsAndResizesToTheStreamsCount)
{
    const std::string three = bankStream("Three", {"a", "b", "c"});
    const struct {
        // Presets in the bank before a stream of three is loaded: 5 must shrink, 1 must grow and 0
        // starts from nothing.
        int before;
    } cases[] = {{5}, {1}, {0}};
    for (const auto& c : cases) {
        CAudioPresetBank bank;
        for (int i = 0; i < c.before; ++i) {
            addNamed(bank, "old");
            // A reused preset must lose this entry in the load, which the isEmpty check at the end
            // of the loop proves.
            bank.presets[i]->params.findOrInsert(CString("stale"));
        }
        // Remembers the object itself, not its name, since reuse shows only in the address staying
        // the same. An empty bank has no preset to remember.
        const CAudioPreset* first = c.before > 0 ? bank.presets[0] : nullptr;
        ASSERT_EQ(loadMessage(bank, three), "") << c.before;
        EXPECT_EQ(lowBytes(bank.name), "Three");
        EXPECT_EQ(bankNames(bank), (std::vector<std::string>{"a", "b", "c"})) << c.before;
        if (first != nullptr) {
            EXPECT_EQ(bank.presets[0], first) << "presets already there are reused";
        }
        for (const CAudioPreset* p : bank.presets) {
            EXPECT_TRUE(p->params.isEmpty());
        }
    }
}

TEST(CAudioPresetBank, ForgedCountsAreRefusedBeforeThePresetsAreTouched)
{
    // The cases pin which check answers. 4000 is within the bank limit, so the byte check refuses
    // it: 4000 * 8 = 32000 bytes wanted, while "x" (4 + 1) and its count (4) leave 9. The 4097
    // presets are all present in their stream, so only the limit can refuse them. 1200000 has no
    // bytes behind it and still gets the limit's message, so the limit is checked before the
    // bytes.
    const struct {
        const char* what;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"negative", Bytes().str("N").i32(-1).text, "Invalid preset count -1."},
        {"beyond the end", Bytes().str("N").i32(4000).str("x").i32(0).text,
         "Byte count 32000 exceeds the 9 bytes left in the stream."},
        // Eight bytes a preset: a small file would otherwise make millions of them.
        {"more than a bank holds", bankStream("N", std::vector<std::string>(CAudioPresetBank::kMaxPresets + 1)),
         "A bank of 4097 presets is refused (at most 4096)."},
        {"far more than a bank holds", Bytes().str("N").i32(1200000).text,
         "A bank of 1200000 presets is refused (at most 4096)."},
    };
    for (const auto& c : cases) {
        CAudioPresetBank bank;
        addNamed(bank, "kept");
        EXPECT_EQ(loadMessage(bank, c.bytes), c.message) << c.what;
        // A refusal has to come before the preset list is resized or any preset is read into, or
        // "kept" would be gone.
        EXPECT_EQ(bankNames(bank), (std::vector<std::string>{"kept"})) << c.what;
    }
}

TEST(CAudioPresetBank, AsManyPresetsAsABankHoldsLoad)
{
    CAudioPresetBank bank;
    // The other side of the limit tested above: exactly kMaxPresets loads, one more is refused.
    ASSERT_EQ(loadMessage(bank, bankStream("Full", std::vector<std::string>(CAudioPresetBank::kMaxPresets, "p"))), "");
    EXPECT_EQ(bank.presets.count(), CAudioPresetBank::kMaxPresets);
}

TEST(CAudioPresetBank, AssignSortedIgnoresAsciiCaseAndLeavesTheSourceAlone)
{
    CAudioPresetBank source;
    source.name = "Src";
    for (const char* n : {"Test:beta", "Test:Alpha", "Test:alpha2"}) {
        addNamed(source, n);
    }
    CAudioPresetBank sorted;
    sorted.name = "Old";
    addNamed(sorted, "dropped");
    // The argument is the destination: sorted takes over source's name and presets, and its own
    // "dropped" goes.
    source.assignSorted(sorted);
    EXPECT_EQ(lowBytes(sorted.name), "Src");
    EXPECT_EQ(bankNames(sorted), (std::vector<std::string>{"Test:Alpha", "Test:alpha2", "Test:beta"}));
    EXPECT_EQ(bankNames(source), (std::vector<std::string>{"Test:beta", "Test:Alpha", "Test:alpha2"}));
    // Both are "Test:Alpha", at index 0 once sorted and at index 1 in the source, so equal
    // addresses would mean a shared preset.
    EXPECT_NE(sorted.presets[0], source.presets[1]) << "the destination holds copies";

    // Source and destination may be the same bank, which is then sorted in place without losing
    // its presets.
    source.assignSorted(source);
    EXPECT_EQ(bankNames(source), (std::vector<std::string>{"Test:Alpha", "Test:alpha2", "Test:beta"}));

    // Names equal but for case keep the order they had, so sorting again moves nothing.
    CAudioPresetBank cased;
    std::vector<std::string> expected;
    // Each of the four low bits of i picks upper or lower case for one letter of "padp": i = 5
    // sets bits 0 and 2 and gives "PaDp". There are 16 spellings, so 16 to 23 repeat 0 to 7
    // exactly. Ignoring case all 24 are equal, and only a stable sort keeps them in this order.
    for (int i = 0; i < 24; ++i) {
        std::string n = "Test:";
        for (int bit = 0; bit < 4; ++bit) {
            n += (i >> bit & 1) != 0 ? "PAD"[bit % 3] : "pad"[bit % 3];
        }
        addNamed(cased, n.c_str());
        expected.push_back(n);
    }
    // Added last but sorted first, so the check also fails if the sort does nothing.
    addNamed(cased, "Test:a");
    expected.insert(expected.begin(), "Test:a");
    cased.assignSorted(cased);
    EXPECT_EQ(bankNames(cased), expected);
    cased.assignSorted(cased);
    EXPECT_EQ(bankNames(cased), expected);

    // assignPresets copies the presets and keeps the bank's own name.
    CAudioPresetBank other;
    other.name = "Mine";
    other.assignPresets(source.presets);
    EXPECT_EQ(lowBytes(other.name), "Mine");
    EXPECT_EQ(bankNames(other), bankNames(source));
    // Shrinking drops presets from the end and keeps the first ones.
    other.setPresetCount(1);
    EXPECT_EQ(bankNames(other), (std::vector<std::string>{"Test:Alpha"}));
}

TEST(CAudioPresetBank, LoadFileRefusesAPresetFileAndKeepsTheBank)
{
    glent::test::TempDir dir;
    // These bytes are valid both as a preset without entries and as a bank without presets, so the
    // block ID alone decides which file is refused.
    const std::string stream = Bytes().str("P").i32(0).text;
    ASSERT_TRUE(glent::test::writeFile(dir.file("p.cpf"), glent::test::compressedBlock(stream, kBlockIdPreset)));
    ASSERT_TRUE(glent::test::writeFile(dir.file("b.cbf"), glent::test::compressedBlock(stream, kBlockIdBank)));

    CAudioPresetBank bank;
    bank.name = "Kept";
    addNamed(bank, "kept");
    EXPECT_EQ(takeMessage(bank.loadFile(CString(dir.file("p.cpf").c_str()))),
              "Invalid ID encountered when reading compressed data (expected 1802396257, read 1936879713).");
    EXPECT_EQ(lowBytes(bank.name), "Kept");
    EXPECT_EQ(bankNames(bank), (std::vector<std::string>{"kept"}));

    // A bank file whose stream is a preset's: "P" with count 0 is a bank of no presets.
    ASSERT_EQ(takeMessage(bank.loadFile(CString(dir.file("b.cbf").c_str()))), "");
    EXPECT_EQ(lowBytes(bank.name), "P");
    EXPECT_TRUE(bank.presets.isEmpty());
}

TEST(CAudioPresetBank, ATornBankFileLoadsWholeFromTheCopyOfItsOldContentBesideItWhereverItsFolderWent)
{
    // A bank file of two names that a writer was killed in while rewriting it in place, and the
    // same copied elsewhere, where it has one name and a number other than the one its copy names.
    glent::test::TempDir dir;
    std::filesystem::create_directories(dir.file("home"));
    std::filesystem::create_directories(dir.file("elsewhere"));
    const std::string path = dir.file("home/b.cbf");
    ASSERT_TRUE(glent::test::writeFile(
        path, glent::test::compressedBlock(bankStream("Mine", {"Test:A", "Test:B"}), kBlockIdBank)));
    // The second hard link makes the rewrite go in place instead of replacing the file.
    ASSERT_EQ(::link(path.c_str(), dir.file("elsewhere/b.cbf").c_str()), 0);
    std::vector<std::string> theirs;
    for (int i = 0; i < 200; ++i) {
        // Distinct names from "Test:0" to "Test:1575881", giving a stream far longer than the one
        // it overwrites.
        theirs.push_back("Test:" + std::to_string(i * 7919));
    }
    ASSERT_TRUE(glent::test::tearInPlace(path, bankStream("Theirs", theirs), kBlockIdBank));
    // Has to follow the tear, so that the new folder receives both the torn file and the copy of
    // its old content.
    ASSERT_TRUE(glent::test::copyFolder(dir.file("home"), dir.file("copied")));

    // Each folder must recover from what lies in it alone. The copied one is loaded first, while
    // the original is still torn.
    for (const char* folder : {"copied", "home"}) {
        SCOPED_TRACE(folder);
        CAudioPresetBank bank;
        ASSERT_EQ(takeMessage(bank.loadFile(CString(dir.file(std::string(folder) + "/b.cbf").c_str()))), "");
        EXPECT_EQ(lowBytes(bank.name), "Mine");
        EXPECT_EQ(bankNames(bank), (std::vector<std::string>{"Test:A", "Test:B"}));
        EXPECT_EQ(glent::test::sortedNamesIn(dir.file(folder)), (std::vector<std::string>{"b.cbf"}))
            << "the copy is cleared once it is back";
    }
}

} // namespace
