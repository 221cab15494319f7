/*
 * Checks how a single preset is saved, copied and loaded, first through byte streams in memory and
 * then through files and embedded resources. The stream tests fix the entry order and what happens
 * to duplicate keys, odd counts and short data. The file tests share a fixture that supplies a
 * temporary folder and unregisters resources afterwards. They give each source a different preset
 * name, so the name found after a load tells where the data came from.
 */
#include "Audio/CAudioPreset.h"

#include "Audio/CAudioPresetBank.h"

#include "Audio/ParamStreamTestSupport.h"
#include "Core/CLeftoverSettler.h"
#include "Core/CResourceReader.h"
#include "Core/CResourceTableEntry.h"
#include "Core/FileWriterTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kep;
using glent::test::Bytes;
using glent::test::compressedBlock;
using glent::test::loadMessage;
using glent::test::lowBytes;
using glent::test::savedBytes;

// Inserts the key or overwrites its value. The buffer is sized before the copy and holds just the
// characters, without a terminating zero; an empty string leaves a zero-length value under an
// existing key.
void setEntry(CAudioPreset& preset, const char* key, const std::string& value)
{
    CBuffer<std::uint8_t>& bytes = preset.params.findOrInsert(CString(key))->value;
    bytes.alloc(static_cast<std::int32_t>(value.size()));
    std::memcpy(bytes.data(), value.data(), value.size());
}

std::string presetEntry(const CAudioPreset& preset, const char* key)
{
    const auto* node = preset.params.find(CString(key));
    return node == nullptr ? "<none>"
                           : std::string(reinterpret_cast<const char*>(node->value.data()),
                                         static_cast<std::size_t>(node->value.size()));
}

// Lists the keys in the order the map iterates, which lets the tests check sorting without saving.
std::vector<std::string> keys(const CAudioPreset& preset)
{
    std::vector<std::string> out;
    for (const auto& node : preset.params) {
        out.push_back(lowBytes(node.key));
    }
    return out;
}

TEST(CAudioPreset, SavesEntriesInCharacterCodeOrder)
{
    CAudioPreset empty;
    EXPECT_EQ(savedBytes(empty), std::string(8, '\0'));

    CAudioPreset preset;
    preset.name = "Glnt:Test";
    // Inserted as b, A, a but saved as A (65), a (97), b (98). Upper and lower case are different
    // keys.
    setEntry(preset, "b", "B");
    setEntry(preset, "A", "");
    setEntry(preset, "a", "xy");
    EXPECT_EQ(savedBytes(preset),
              Bytes().str("Glnt:Test").i32(3).str("A").str("").str("a").str("xy").str("b").str("B").text);

    const CAudioPreset copy(preset);
    // Clearing the original after the copy was made shows that the copy shares no entries with it.
    preset.clear();
    EXPECT_EQ(keys(copy), (std::vector<std::string>{"A", "a", "b"})) << "copies are deep";
    EXPECT_EQ(lowBytes(preset.name), "Glnt:Test") << "clear keeps the name";
}

// An entry needs at least eight bytes, four each for the lengths of key and value. The forged
// count of 1000000 below thus asks for 8000000 bytes, while "x" and "1" at 4 + 1 bytes each leave
// 10.
TEST(CAudioPreset, LoadReplacesEverythingAndALaterDuplicateWins)
{
    CAudioPreset preset;
    preset.name = "old";
    setEntry(preset, "stale", "1");
    // The stream counts three entries but repeats x, so two remain and x holds the later "3". The
    // stale entry must not survive.
    ASSERT_EQ(loadMessage(preset, Bytes().str("P").i32(3).str("x").str("1").str("y").str("2").str("x").str("3").text),
              "");
    EXPECT_EQ(lowBytes(preset.name), "P");
    EXPECT_EQ(keys(preset), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(presetEntry(preset, "x"), "3");

    // A count of zero or less means no entries and is no error here, unlike a bank's negative
    // preset count. The name is still taken and the old entries still go.
    for (const std::int32_t count : {0, -7}) {
        ASSERT_EQ(loadMessage(preset, Bytes().str("N").i32(count).text), "") << count;
        EXPECT_EQ(lowBytes(preset.name), "N");
        EXPECT_TRUE(preset.params.isEmpty());
    }

    // A forged count is refused before any entry is read; a short entry keeps those before it.
    EXPECT_EQ(loadMessage(preset, Bytes().str("F").i32(1000000).str("x").str("1").text),
              "Byte count 8000000 exceeds the 10 bytes left in the stream.");
    // The second entry claims a 5-byte value with nothing left to read. By then x is stored, so
    // this failure leaves a partly loaded preset rather than the former one.
    EXPECT_EQ(loadMessage(preset, Bytes().str("S").i32(2).str("x").str("1").str("y").i32(5).text),
              "Byte count 5 exceeds the 0 bytes left in the stream.");
    EXPECT_EQ(presetEntry(preset, "x"), "1");
}

class PresetFiles : public ::testing::Test {
protected:
    // Resources are registered through a static call, while the table and its bytes are locals of
    // the test. The registration must not carry over into a later test.
    void TearDown() override { CResourceReader::clearResources(); }

    // GoogleTest builds a new fixture for each test, so no test sees files left by another.
    glent::test::TempDir dir;
};

TEST_F(PresetFiles, LoadFileReadsAnAprsBlockAndPrefersTheEmbeddedResource)
{
    const std::string embedded = compressedBlock(Bytes().str("embedded").i32(0).text, kBlockIdPreset);
    const std::string onDisk = compressedBlock(Bytes().str("file").i32(0).text, kBlockIdPreset);
    const std::string bank = compressedBlock(Bytes().str("bank").i32(0).text, kBlockIdBank);
    const std::string path = dir.file("p.cpf");
    const std::string bankPath = dir.file("b.cbf");
    ASSERT_TRUE(glent::test::writeFile(path, onDisk));
    ASSERT_TRUE(glent::test::writeFile(bankPath, bank));

    CAudioPreset preset;
    // Nothing is registered under this path yet, so the file on disk is read.
    ASSERT_EQ(glent::test::takeMessage(preset.loadFile(CString(path.c_str()))), "");
    EXPECT_EQ(lowBytes(preset.name), "file");

    // The same name embedded wins over the file.
    std::string blob = Bytes().i32(static_cast<std::int32_t>(embedded.size())).text + embedded;
    // Each row pairs data with the name it answers to, here the very path given to loadFile. The
    // data starts with the block's size in four bytes, and a row with a null pointer ends the
    // table.
    const CResourceTableEntry table[] = {{reinterpret_cast<const unsigned char*>(blob.data()), path.c_str()},
                                         {nullptr, ""}};
    CResourceReader::registerResources(table);
    ASSERT_EQ(glent::test::takeMessage(preset.loadFile(CString(path.c_str()))), "");
    EXPECT_EQ(lowBytes(preset.name), "embedded");

    // A bank file and a missing file leave the preset as it was.
    setEntry(preset, "kept", "1");
    // The expected and read IDs are the reverse of those in the bank's own test, so each loader
    // refuses the other's files. The check comes before the preset is changed.
    EXPECT_EQ(glent::test::takeMessage(preset.loadFile(CString(bankPath.c_str()))),
              "Invalid ID encountered when reading compressed data (expected 1936879713, read 1802396257).");
    EXPECT_NE(glent::test::takeMessage(preset.loadFile(CString(dir.file("missing.cpf").c_str()))), "");
    EXPECT_EQ(lowBytes(preset.name), "embedded");
    EXPECT_EQ(presetEntry(preset, "kept"), "1");
}

TEST_F(PresetFiles, ATornPresetFileLoadsWholeFromTheCopyOfItsOldContentBesideItWhereverItsFolderWent)
{
    // A colour file of two names that a writer was killed in while rewriting it in place, and the
    // same left as it is and copied elsewhere (a file manager, a backup restore, another disk):
    // there it has one name and a number other than the one its copy names.
    std::filesystem::create_directories(dir.file("home"));
    std::filesystem::create_directories(dir.file("elsewhere"));
    const std::string path = dir.file("home/colors.ccf");
    ASSERT_TRUE(glent::test::writeFile(path, compressedBlock(Bytes().str("Mine").i32(0).text, kBlockIdPreset)));
    // Gives the file a second name, without which a rewrite would not go in place and could not
    // leave it torn.
    ASSERT_EQ(::link(path.c_str(), dir.file("elsewhere/colors.ccf").c_str()), 0);
    Bytes theirs;
    theirs.str("Theirs").i32(200);
    for (int i = 0; i < 200; ++i) {
        // The factors only spread the numbers, so that the 200 keys and values all differ.
        theirs.str("key" + std::to_string(i * 7919)).str(std::to_string(i * 104729));
    }
    ASSERT_TRUE(glent::test::tearInPlace(path, theirs.text, kBlockIdPreset));
    // Copied after the tear and before any load, since a successful load clears away the copy of
    // the old content.
    ASSERT_TRUE(glent::test::copyFolder(dir.file("home"), dir.file("copied")));

    for (const char* folder : {"copied", "home"}) {
        SCOPED_TRACE(folder);
        CAudioPreset preset;
        ASSERT_EQ(
            glent::test::takeMessage(preset.loadFile(CString(dir.file(std::string(folder) + "/colors.ccf").c_str()))),
            "");
        EXPECT_EQ(lowBytes(preset.name), "Mine");
        // One name in the listing means that the recovery left neither the copy nor a temporary
        // file behind.
        EXPECT_EQ(glent::test::sortedNamesIn(dir.file(folder)), (std::vector<std::string>{"colors.ccf"}))
            << "the copy is cleared once it is back";
    }
}

// Only a file whose rewrite may have been cut short is looked beside: one with a second name (a
// rewrite of it goes in place) or one that does not read.
TEST_F(PresetFiles, ALoadLooksBesideTheFileOnlyWhenItHasSeveralNamesOrDoesNotRead)
{
    const std::string preset = dir.file("p.cpf");
    const std::string colours = dir.file("c.ccf");
    const std::string bank = dir.file("b.cbf");
    const std::string damaged = dir.file("d.cpf");
    ASSERT_TRUE(glent::test::writeFile(preset, compressedBlock(Bytes().str("P").i32(0).text, kBlockIdPreset)));
    ASSERT_TRUE(glent::test::writeFile(colours, compressedBlock(Bytes().str("C").i32(0).text, kBlockIdPreset)));
    ASSERT_TRUE(glent::test::writeFile(bank, compressedBlock(Bytes().str("B").i32(0).text, kBlockIdBank)));
    // Keeps only the first 14 bytes of a valid block, so the load has to fail.
    ASSERT_TRUE(
        glent::test::writeFile(damaged, compressedBlock(Bytes().str("D").i32(0).text, kBlockIdPreset).substr(0, 14)));
    // Returns how many folder listings one load caused. The counter keeps running across loads, so
    // only the difference counts, and the load is passed as a callable so that it runs after the
    // first reading. The flag says whether the load should succeed.
    const auto listingsOf = [](const std::function<CError*()>& load, bool loads) {
        const std::uint64_t before = CLeftoverSettler::folderListings();
        EXPECT_EQ(glent::test::takeMessage(load()).empty(), loads);
        return CLeftoverSettler::folderListings() - before;
    };
    CAudioPreset read;
    CAudioPresetBank readBank;
    // Files with one name that read well must cost no listing at all, whatever their kind.
    EXPECT_EQ(listingsOf([&] { return read.loadFile(CString(preset.c_str())); }, true), 0u);
    EXPECT_EQ(listingsOf([&] { return read.loadFile(CString(colours.c_str())); }, true), 0u);
    EXPECT_EQ(listingsOf([&] { return readBank.loadFile(CString(bank.c_str())); }, true), 0u);
    EXPECT_EQ(lowBytes(readBank.name), "B");

    // The failed read triggers one look beside the file. There is no copy to restore from, so the
    // load still fails.
    EXPECT_EQ(listingsOf([&] { return read.loadFile(CString(damaged.c_str())); }, false), 1u);
    // The same undamaged file, which caused no listing above, causes one as soon as it has a
    // second name.
    ASSERT_EQ(::link(preset.c_str(), dir.file("p2.cpf").c_str()), 0);
    EXPECT_EQ(listingsOf([&] { return read.loadFile(CString(preset.c_str())); }, true), 1u);
    EXPECT_EQ(lowBytes(read.name), "P");
}

} // namespace
