// What writers that are gone left beside a file: the copy of the old content goes back only over the
// file that its writer left torn, a copy that cannot go back is told of once and tried again only
// when the file changes, and the leftovers of long names are found, never those of another file.

#include "Core/CLeftoverSettler.h"

#include "Core/AppDataTestSupport.h"
#include "Core/CFileWriter.h"
#include "Core/FileTestSupport.h"
#include "Core/FileWriterTestSupport.h"
#include "Core/StreamTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace kep;
using glent::test::blockContentOf;
using glent::test::byteBufferOf;
using glent::test::FullDiskForFile;
using glent::test::letterNoise;
using glent::test::sortedNamesIn;
using glent::test::takeMessage;
using glent::test::TempDir;

namespace fs = std::filesystem;

// The bytes of a file that holds one bank block of payload.
std::string settlerBlock(const std::string& payload)
{
    return glent::test::itemFile(payload, kBlockIdBank);
}

struct Repair {
    std::string told; // the error's first line, empty: none
    bool restored = false;
    bool busy = false;
};

Repair repairOf(const std::string& path)
{
    Repair out;
    CString name;
    decodeUtf8(name, path.data(), static_cast<int>(path.size()));
    CLeftoverSettler::CRepair result;
    out.told = takeMessage(CLeftoverSettler::repair(name, result));
    out.restored = result.restored;
    out.busy = result.busy;
    return out;
}

// A bank file of two names in two folders ("a/<name>", and "b/<alias>", as two hosts' store folders
// share one), which a writer rewriting it through its first name was killed in: it is torn, and the
// copy of its old content lies beside it.
struct TornFile {
    explicit TornFile(const std::string& name = "first.cbf", const std::string& alias = "second.cbf")
        : first(dir.file("a/" + name)), second(dir.file("b/" + alias))
    {
        fs::create_directories(dir.file("a"));
        fs::create_directories(dir.file("b"));
        if (glent::test::writeFile(first, settlerBlock(before)) && ::link(first.c_str(), second.c_str()) == 0) {
            torn = glent::test::tearInPlace(first, letterNoise(2, 3000), kBlockIdBank);
        }
    }
    // The copy of the old content beside the file (the writer left its new content beside it too).
    std::string copy() const
    {
        for (const std::string& name : sortedNamesIn(dir.file("a"))) {
            if (name.starts_with(".") && name.ends_with(".old")) {
                return dir.file("a/" + name);
            }
        }
        return std::string();
    }

    TempDir dir;
    const std::string before = letterNoise(1, 3000);
    std::string first;
    std::string second;
    bool torn = false;
};

TEST(CLeftoverSettler, ACopyGoesBackOnlyOverTheFileItsWriterLeftTorn)
{
    struct Case {
        const char* what;
        std::function<void(TornFile&)> after; // what happens to the file after its writer was killed
        std::string content;                  // "" for the content before the rewrite
        bool restored;
        bool copyStays;
    };
    const Case cases[] = {
        {"a save through its other name",
         [](TornFile& f) {
             EXPECT_EQ(CFileWriter::replaceWithCompressedData(f.second.c_str(), byteBufferOf("saved"), kBlockIdBank),
                       nullptr);
         },
         "saved", false, false},
        {"a backup written over it in place",
         [](TornFile& f) { ASSERT_TRUE(glent::test::writeFile(f.first, settlerBlock("backup"))); }, "backup", false,
         false},
        {"a new file that got the number of the old one",
         [](TornFile& f) {
             const std::string copy = f.copy();
             ASSERT_EQ(::unlink(f.first.c_str()), 0);
             ASSERT_EQ(::unlink(f.second.c_str()), 0);
             ASSERT_TRUE(glent::test::writeFile(f.first, settlerBlock("new file")));
             struct stat status {};
             ASSERT_EQ(::stat(f.first.c_str(), &status), 0);
             // ".first.cbf.<writer>.<number>.old", the number the new file's.
             const std::string stem = copy.substr(0, copy.rfind('.', copy.size() - 5) + 1);
             ASSERT_EQ(::rename(copy.c_str(), (stem + std::to_string(status.st_ino) + ".old").c_str()), 0);
         },
         "new file", false, false},
        {"its new content written whole, the old rest not yet cut off",
         [](TornFile& f) {
             std::fstream file(f.first, std::ios::binary | std::ios::in | std::ios::out);
             const std::string saved = settlerBlock("saved");
             file.write(saved.data(), static_cast<std::streamsize>(saved.size()));
         },
         "saved", false, false},
        {"still torn", [](TornFile&) {}, "", true, false},
        {"still torn, and its copy torn as well", [](TornFile& f) { fs::resize_file(f.copy(), 100); }, "<bad block>",
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TornFile file;
        ASSERT_TRUE(file.torn);
        c.after(file);
        const std::string copy = file.copy();
        const Repair repair = repairOf(file.first);
        EXPECT_EQ(repair.restored, c.restored);
        EXPECT_EQ(repair.told.empty(), !c.copyStays) << repair.told;
        const std::string expected = c.content.empty() ? file.before : c.content;
        EXPECT_TRUE(blockContentOf(file.first, kBlockIdBank) == expected)
            << blockContentOf(file.first, kBlockIdBank).substr(0, 20);
        if (fs::exists(file.second)) {
            EXPECT_TRUE(blockContentOf(file.second, kBlockIdBank) == expected) << "under both names";
        }
        EXPECT_EQ(sortedNamesIn(file.dir.file("a")).size(), c.copyStays ? 2u : 1u);
        EXPECT_EQ(fs::exists(copy), c.copyStays);
    }
}

TEST(CLeftoverSettler, InAFolderCopiedElsewhereATornFileTakesItsCopyBackAndAWholeOneDropsIt)
{
    // The copy names the number the file had where it was torn, which the file copied elsewhere
    // no longer has: what decides is whether the file reads whole.
    TornFile file;
    ASSERT_TRUE(file.torn);
    const std::string copied = file.dir.file("c");
    ASSERT_TRUE(glent::test::copyFolder(file.dir.file("a"), copied));
    const std::string torn = copied + "/first.cbf";
    struct stat status {};
    ASSERT_EQ(::stat(torn.c_str(), &status), 0);
    ASSERT_EQ(status.st_nlink, 1u);
    ASSERT_EQ(sortedNamesIn(copied).size(), 3u) << "the file, the writer's new content and its copy";

    const Repair repair = repairOf(torn);
    EXPECT_TRUE(repair.restored);
    EXPECT_EQ(repair.told, "");
    EXPECT_TRUE(blockContentOf(torn, kBlockIdBank) == file.before) << blockContentOf(torn, kBlockIdBank).substr(0, 20);
    EXPECT_EQ(sortedNamesIn(copied), std::vector<std::string>{"first.cbf"}) << "the copy goes once it is back";

    // Saved whole before its folder was copied: the copy beside it is stale there too.
    EXPECT_EQ(CFileWriter::replaceWithCompressedData(file.second.c_str(), byteBufferOf("saved"), kBlockIdBank),
              nullptr);
    const std::string copiedWhole = file.dir.file("d");
    ASSERT_TRUE(glent::test::copyFolder(file.dir.file("a"), copiedWhole));
    const Repair stale = repairOf(copiedWhole + "/first.cbf");
    EXPECT_FALSE(stale.restored);
    EXPECT_EQ(blockContentOf(copiedWhole + "/first.cbf", kBlockIdBank), "saved");
    EXPECT_EQ(sortedNamesIn(copiedWhole), std::vector<std::string>{"first.cbf"});
}

TEST(CLeftoverSettler, ACopyThatCannotGoBackIsToldOnceAndTriedAgainOnlyWhenTheFileChanges)
{
    TornFile file;
    ASSERT_TRUE(file.torn);
    const auto change = [&file] { std::ofstream(file.first, std::ios::binary | std::ios::app) << 'x'; };
    std::optional<FullDiskForFile> fullDisk(std::in_place, file.first);
    const Repair first = repairOf(file.first);
    const int tried = FullDiskForFile::tried();
    const Repair again = repairOf(file.first);
    const int triedAgain = FullDiskForFile::tried();
    change();
    const Repair changed = repairOf(file.first);
    const int triedOnChange = FullDiskForFile::tried();
    fullDisk.reset();

    EXPECT_NE(first.told.find("could not be put back"), std::string::npos) << first.told;
    EXPECT_GT(tried, 0);
    EXPECT_EQ(again.told, "") << "told once";
    EXPECT_EQ(triedAgain, tried) << "not tried again while nothing changed";
    EXPECT_EQ(changed.told, "") << "told once";
    EXPECT_GT(triedOnChange, triedAgain) << "tried again once the file changed";
    EXPECT_FALSE(first.restored || again.restored || changed.restored);
    EXPECT_TRUE(fs::exists(file.copy()));

    // With room on the disk again, the next change of the file gets it put back.
    change();
    EXPECT_TRUE(repairOf(file.first).restored);
    EXPECT_TRUE(blockContentOf(file.first, kBlockIdBank) == file.before);
    EXPECT_EQ(sortedNamesIn(file.dir.file("a")).size(), 1u);
}

TEST(CLeftoverSettler, TheLeftoversOfTheLongestNamesAreFoundAndNeverTakenForAnotherFiles)
{
    // Two names of 255 bytes that differ only at their end, in one folder.
    const std::string stem(250, 'n');
    TornFile file(stem + "1.cbf", "one");
    ASSERT_TRUE(file.torn);
    const std::string other = file.dir.file("a/" + stem + "2.cbf");
    ASSERT_TRUE(glent::test::writeFile(other, settlerBlock("other")));
    ASSERT_EQ(::link(other.c_str(), file.dir.file("b/two").c_str()), 0);

    const std::vector<std::string> leftBehind = sortedNamesIn(file.dir.file("a"));
    ASSERT_EQ(leftBehind.size(), 4u) << "the two files, the killed writer's new content and its copy";
    EXPECT_FALSE(repairOf(other).restored);
    EXPECT_EQ(sortedNamesIn(file.dir.file("a")), leftBehind) << "the other file's copy stays";
    EXPECT_EQ(blockContentOf(other, kBlockIdBank), "other");

    EXPECT_TRUE(repairOf(file.first).restored);
    EXPECT_TRUE(blockContentOf(file.first, kBlockIdBank) == file.before);
    EXPECT_EQ(sortedNamesIn(file.dir.file("a")).size(), 2u);
}

} // namespace
