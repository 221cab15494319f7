// Application data stores shared by several processes: an item file with a second name (a hard link,
// rewritten in place) that another program is rewriting is busy, never damaged, and the later
// change wins; a writer killed half-way through such a rewrite costs nothing that was stored and
// leaves nothing behind, and a save made through the item's other name after it stays; the newer
// of two saves waiting for a lock wins in whatever order the lock lets them through; a followed
// item stays followed when its folder goes and comes back, is renamed or replaced by a link, and
// the copy of its old content beside it wakes its watch only when the item really changes. The
// other processes are copies of this one (fork) that use the store as another plug-in process
// would.

#include "Core/CAppData.h"

#include "Core/AppDataTestSupport.h"
#include "Core/CLeftoverSettler.h"
#include "Core/FileTestSupport.h"
#include "Core/FileWriterTestSupport.h"
#include "Core/StreamTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace glent::test;
using kep::CAppData;
using kep::CAppDataLocal;
using kep::CBuffer;
using kep::kBlockIdData;
using kep::kBlockIdPresetList;
using kep::kBlockIdString;

namespace fs = std::filesystem;

class AppDataProcessesTest : public AppDataFixture {
protected:
    // The file item and the alias beside the store's folder are one file of two names.
    void linkAlias(const std::string& key)
    {
        fs::remove(alias(key));
        ASSERT_EQ(::link((localFolder() + key).c_str(), alias(key).c_str()), 0);
    }
    std::string alias(const std::string& key) const { return prefs.path() + "/" + key + "-alias"; }
    // The list "banks" stored as banks, with its alias, then torn by a writer killed in a rewrite in
    // place through the path through (the item's or its alias's): the copy of its old content lies
    // beside that name.
    void storeTornBanks(const std::string& banks, const std::string& through, std::uint32_t seed)
    {
        {
            CAppDataLocal store(kVendor, kGroup, kProduct);
            store.save("banks", bytesOf(banks), nullptr, kBlockIdPresetList);
        }
        linkAlias("banks");
        ASSERT_TRUE(tearInPlace(through, letterNoise(seed, 2000), kBlockIdPresetList));
    }
    bool stillOneFile(const std::string& key) const
    {
        struct stat a {};
        struct stat b {};
        return ::stat((localFolder() + key).c_str(), &a) == 0 && ::stat(alias(key).c_str(), &b) == 0 &&
               a.st_ino == b.st_ino;
    }
    // The names in the store's folder that start with prefix.
    std::vector<std::string> namesStartingWith(const std::string& prefix) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(localFolder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind(prefix, 0) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }
    // What writers left beside the item file (the store's own lock and journal files aside).
    std::vector<std::string> leftoversOf(const std::string& key) const
    {
        std::vector<std::string> hidden = namesStartingWith("." + key + ".");
        std::erase_if(hidden, [&](const std::string& name) {
            return name == "." + key + ".lock" || name == "." + key + ".journal";
        });
        return hidden;
    }
    // Waits up to a few seconds for the item file to hold payload.
    bool eventuallyHolds(const std::string& key, std::uint32_t typeId, const std::string& payload) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (readItemFile(localFolder() + key, typeId) != payload) {
            if (std::chrono::steady_clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    // The size of the item file as a store writes payload.
    static std::int64_t packedSize(const std::string& payload, std::uint32_t typeId)
    {
        return static_cast<std::int64_t>(itemFile(payload, typeId).size());
    }
};

// True while the process holds a file lock (flock or lockf) of any file, as the system lists them.
bool holdsAFileLock(pid_t pid)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    const std::string field = " " + std::to_string(pid) + " ";
    while (std::getline(locks, line)) {
        if (line.find(field) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Halts the child at a moment at which it holds no file lock (its threads may be taking one at any
// time); false when no such moment came.
bool stopHoldingNoLock(ChildProcess& child)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        child.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!holdsAFileLock(child.pid())) {
            return true;
        }
        child.resume();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return false;
}

TEST_F(AppDataProcessesTest, AnItemFileAnotherProgramRewritesInPlaceIsBusyNotDamagedAndTheLaterChangeWins)
{
    // The later change is a plain save (left to the store while the file is busy), or a change of
    // what is stored (which waits for it).
    for (const bool later : {true, false}) {
        SCOPED_TRACE(later ? "a save" : "a change");
        fs::remove_all(localFolder());
        const std::size_t logStart = log.text().size();
        CAppDataLocal store(kVendor, kGroup, kProduct);
        const std::string first = letterNoise(1, 3000);
        store.save("item", bytesOf(first), nullptr, kBlockIdData);
        linkAlias("item");

        // Another program's save, held half-way through the file.
        const std::string older = letterNoise(2, 3000);
        ChildProcess other([&] {
            CAppDataLocal theirs(kVendor, kGroup, kProduct);
            WriteStop::install("item", 0, packedSize(older, kBlockIdData) / 2, WriteStop::Action::Hold);
            theirs.save("item", bytesOf(older), nullptr, kBlockIdData);
        });
        ASSERT_TRUE(other.waitHeld(std::chrono::seconds(10)));

        CAppData::CLoadReport report;
        CBuffer<std::uint8_t> read;
        store.load("item", read, kBlockIdData, true, &report);
        EXPECT_EQ(utf8(report.damagedPath), "") << "a file being rewritten is no damaged file";
        std::thread changer;
        if (later) {
            store.save("item", bytesOf("newer"), nullptr, kBlockIdData);
        } else {
            changer = std::thread(
                [&] { EXPECT_EQ(store.modify("item", kBlockIdData, nullptr, appendToken("+mine")), nullptr); });
        }
        // The change is tried while the other program still writes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.release();
        ASSERT_TRUE(other.waitForEnd(std::chrono::seconds(10)));
        if (changer.joinable()) {
            changer.join();
        }
        EXPECT_TRUE(eventuallyHolds("item", kBlockIdData, later ? "newer" : older + "+mine"))
            << readItemFile(localFolder() + "item", kBlockIdData).value_or("(unreadable)").substr(0, 20);
        EXPECT_TRUE(stillOneFile("item")) << "the item keeps both its names";
        EXPECT_EQ(namesStartingWith("item."), std::vector<std::string>{}) << "nothing was set aside";
        const std::string logged = log.text().substr(logStart);
        EXPECT_EQ(logged.find("cannot be read"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("is damaged"), std::string::npos) << logged;
    }
}

TEST_F(AppDataProcessesTest, AWriterKilledInAnInPlaceRewriteLosesNothingAndLeavesNothingBehind)
{
    struct Case {
        const char* what;
        const char* key;
        std::uint32_t typeId;
        int hidden;                            // 0: killed in the file itself; 2: in the copy of its old content
        std::function<void(CAppData&)> change; // what the killed writer does
    };
    const std::string banks = letterNoise(3, 2000);
    const std::string older = letterNoise(4, 2000);
    const Case cases[] = {
        {"the bank list, killed in the file", "banks", kBlockIdPresetList, 0,
         [](CAppData& s) { kep::freeError(s.modify("banks", kBlockIdPresetList, nullptr, appendToken(", C"))); }},
        {"the bank list, killed while its old content is copied", "banks", kBlockIdPresetList, 2,
         [](CAppData& s) { kep::freeError(s.modify("banks", kBlockIdPresetList, nullptr, appendToken(", C"))); }},
        {"a setting, killed in the file", "setting", kBlockIdString, 0,
         [](CAppData& s) { CAppData::saveString(&s, "setting", kstr(letterNoise(5, 2000)), nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(localFolder());
        const std::string stored = c.typeId == kBlockIdString ? stringPayload(older) : banks;
        {
            CAppDataLocal store(kVendor, kGroup, kProduct);
            store.save(c.key, bytesOf(stored), nullptr, c.typeId);
        }
        linkAlias(c.key);
        const std::int64_t size = packedSize(stored, c.typeId); // the old content and the new are about as long
        ChildProcess writer([&] {
            CAppDataLocal theirs(kVendor, kGroup, kProduct);
            WriteStop::install(c.key, c.hidden, size / 2, WriteStop::Action::Die);
            c.change(theirs);
        });
        ASSERT_TRUE(writer.waitForEnd(std::chrono::seconds(10)));
        ASSERT_TRUE(WIFSIGNALED(writer.status()) && WTERMSIG(writer.status()) == SIGKILL) << "killed half-way";

        // The next process reads the item as it was stored, and changes it.
        CAppDataLocal next(kVendor, kGroup, kProduct);
        CBuffer<std::uint8_t> read;
        CAppData::CLoadReport report;
        next.load(c.key, read, c.typeId, true, &report);
        EXPECT_TRUE(textOf(read) == stored) << "read as it was stored, " << read.size() << " bytes";
        EXPECT_EQ(utf8(report.damagedPath), "");
        if (c.typeId == kBlockIdString) {
            EXPECT_TRUE(utf8(CAppData::loadString(&next, c.key, kep::CString("default"))) == older);
            CAppData::saveString(&next, c.key, kep::CString("newest"), nullptr);
            EXPECT_EQ(readItemFile(localFolder() + c.key, c.typeId), stringPayload("newest"));
        } else {
            ASSERT_EQ(next.modify(c.key, c.typeId, nullptr, appendToken(", D")), nullptr);
            EXPECT_TRUE(readItemFile(localFolder() + c.key, c.typeId) == banks + ", D") << "changed as it was stored";
        }
        EXPECT_TRUE(stillOneFile(c.key)) << "the item keeps both its names";
        EXPECT_EQ(namesStartingWith(std::string(c.key) + "."), std::vector<std::string>{}) << "nothing set aside";
        EXPECT_EQ(leftoversOf(c.key), std::vector<std::string>{})
            << "the dead writer's copies and temporaries are cleared";
    }
}

TEST_F(AppDataProcessesTest, ASaveThroughTheItemsOtherNameAfterAWriterWasKilledInItsRewriteStays)
{
    const std::string banks = letterNoise(6, 2000);
    ASSERT_NO_FATAL_FAILURE(storeTornBanks(banks, localFolder() + "banks", 7));
    const std::vector<std::string> left = leftoversOf("banks");
    ASSERT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& name) { return name.ends_with(".old"); }))
        << "the copy of the old content lies beside the item";
    // Another host, whose store folder holds the file under its other name, adds two banks.
    ASSERT_EQ(kep::CFileWriter::replaceWithCompressedData(kstr(alias("banks")), bytesOf(banks + ", A, B"),
                                                          kBlockIdPresetList),
              nullptr);

    CAppDataLocal next(kVendor, kGroup, kProduct);
    CBuffer<std::uint8_t> read;
    CAppData::CLoadReport report;
    next.load("banks", read, kBlockIdPresetList, true, &report);
    EXPECT_TRUE(textOf(read) == banks + ", A, B") << textOf(read).substr(0, 20);
    EXPECT_EQ(utf8(report.damagedPath), "");
    EXPECT_TRUE(readItemFile(alias("banks"), kBlockIdPresetList) == banks + ", A, B") << "for both names";
    EXPECT_TRUE(stillOneFile("banks"));
    EXPECT_EQ(leftoversOf("banks"), std::vector<std::string>{}) << "the stale copy is cleared";
}

TEST_F(AppDataProcessesTest, ATornItemInAStoreFolderCopiedElsewhereReadsAsItWasStored)
{
    const std::string banks = letterNoise(12, 2000);
    ASSERT_NO_FATAL_FAILURE(storeTornBanks(banks, localFolder() + "banks", 13));
    // The store's folder copied away and back (a backup restored, a move to another disk): every
    // file in it is a new one, the item of one name.
    const std::string backup = prefs.path() + "/backup";
    ASSERT_TRUE(copyFolder(localFolder(), backup));
    fs::remove_all(localFolder());
    ASSERT_TRUE(copyFolder(backup, localFolder()));

    CAppDataLocal next(kVendor, kGroup, kProduct);
    CBuffer<std::uint8_t> read;
    CAppData::CLoadReport report;
    next.load("banks", read, kBlockIdPresetList, true, &report);
    EXPECT_TRUE(textOf(read) == banks) << textOf(read).substr(0, 20);
    EXPECT_EQ(utf8(report.damagedPath), "");
    EXPECT_TRUE(readItemFile(localFolder() + "banks", kBlockIdPresetList) == banks);
    EXPECT_EQ(leftoversOf("banks"), std::vector<std::string>{}) << "the copy goes once it is back";
}

TEST_F(AppDataProcessesTest, AChangeOfATornItemTriesItsCopyAgainAndOneThatSetsTheItemAsideKeepsTheCopyBesideIt)
{
    const std::string banks = letterNoise(14, 2000);
    for (const bool causeGone : {true, false}) {
        SCOPED_TRACE(causeGone ? "room on the disk again before the change" : "the disk still full at the change");
        fs::remove_all(localFolder());
        ASSERT_NO_FATAL_FAILURE(storeTornBanks(banks, localFolder() + "banks", 15));
        CAppDataLocal next(kVendor, kGroup, kProduct);
        std::optional<FullDiskForFile> fullDisk(std::in_place, localFolder() + "banks");
        CBuffer<std::uint8_t> read;
        next.load("banks", read, kBlockIdPresetList, true);
        ASSERT_GT(FullDiskForFile::tried(), 0) << "the read tried to put the copy back";
        ASSERT_FALSE(leftoversOf("banks").empty());
        if (causeGone) {
            fullDisk.reset();
        }

        CAppData::CModifyReport report;
        kep::CErrorPtr err(
            next.modify("banks", kBlockIdPresetList, nullptr, appendToken(", D"), CAppData::CModifyOptions(), &report));
        EXPECT_EQ(err, nullptr);
        if (causeGone) {
            EXPECT_TRUE(readItemFile(localFolder() + "banks", kBlockIdPresetList) == banks + ", D")
                << "the old content with the change";
            EXPECT_EQ(utf8(report.setAsidePath), "");
            EXPECT_TRUE(stillOneFile("banks"));
            EXPECT_EQ(leftoversOf("banks"), std::vector<std::string>{});
            continue;
        }
        // Set aside with the copy of its old content, which goes back into it once it can.
        ASSERT_NE(utf8(report.setAsidePath), "");
        fullDisk.reset();
        kep::CLeftoverSettler::CRepair repaired;
        EXPECT_EQ(takeMessage(kep::CLeftoverSettler::repair(report.setAsidePath, repaired)), "");
        EXPECT_TRUE(repaired.restored) << "the copy lies beside the file set aside";
        EXPECT_TRUE(readItemFile(utf8(report.setAsidePath), kBlockIdPresetList) == banks);
        EXPECT_EQ(readItemFile(localFolder() + "banks", kBlockIdPresetList), ", D");
    }

    // Made whole through its other name, then set aside for what it holds: the copy is stale.
    fs::remove_all(localFolder());
    ASSERT_NO_FATAL_FAILURE(storeTornBanks(banks, localFolder() + "banks", 19));
    ASSERT_EQ(kep::CFileWriter::replaceWithCompressedData(kstr(alias("banks")), bytesOf("refused"), kBlockIdPresetList),
              nullptr);
    ASSERT_FALSE(leftoversOf("banks").empty());
    CAppDataLocal next(kVendor, kGroup, kProduct);
    CAppData::CModifyOptions refusing;
    refusing.check = [](const CBuffer<std::uint8_t>& stored) -> kep::CError* {
        return textOf(stored) == "refused"
                   ? kep::makeError(nullptr, kep::CString("Test"), 1, kep::emptyString, kep::CString("Refused here."))
                   : nullptr;
    };
    CAppData::CModifyReport report;
    EXPECT_EQ(kep::CErrorPtr(next.modify("banks", kBlockIdPresetList, nullptr, appendToken("F"), refusing, &report)),
              nullptr);
    ASSERT_NE(utf8(report.setAsidePath), "");
    EXPECT_EQ(readItemFile(utf8(report.setAsidePath), kBlockIdPresetList), "refused");
    const std::string aside = fs::path(utf8(report.setAsidePath)).filename().string();
    EXPECT_EQ(namesStartingWith("." + aside + "."), std::vector<std::string>{});
    EXPECT_EQ(leftoversOf("banks"), std::vector<std::string>{});
}

// Two hosts whose store folders share the list through a hard link: a crash in the first host
// tears it, and the copy of its old content lies beside the first host's name only.
TEST_F(AppDataProcessesTest, AListSharedWithAnotherStoreFolderAndTornThroughItWaitsHereUntilThatFolderPutsItBack)
{
    const std::string banks = letterNoise(16, 2000);
    ASSERT_NO_FATAL_FAILURE(storeTornBanks(banks, alias("banks"), 17));
    ASSERT_EQ(leftoversOf("banks"), std::vector<std::string>{}) << "nothing beside this folder's name";

    CAppDataLocal here(kVendor, kGroup, kProduct);
    CBuffer<std::uint8_t> read;
    CAppData::CLoadReport loaded;
    here.load("banks", read, kBlockIdPresetList, true, &loaded);
    EXPECT_EQ(read.size(), 0);
    EXPECT_EQ(utf8(loaded.damagedPath), "") << "not damaged";
    EXPECT_EQ(utf8(loaded.tornElsewherePath), localFolder() + "banks") << "it cannot be read now";

    CAppData::CModifyOptions once;
    once.lockTimeoutMilliseconds = 0;
    CAppData::CModifyReport report;
    kep::CErrorPtr err(here.modify("banks", kBlockIdPresetList, nullptr, appendToken(", D"), once, &report));
    EXPECT_NE(err, nullptr);
    EXPECT_TRUE(report.lockBusy) << "it waits as for a busy file";
    EXPECT_TRUE(report.tornElsewhere);
    EXPECT_EQ(utf8(report.setAsidePath), "");
    EXPECT_EQ(namesStartingWith("banks."), std::vector<std::string>{}) << "nothing set aside";
    EXPECT_TRUE(stillOneFile("banks"));

    // A change whose maker goes before the list reads whole is kept beside it.
    CAppData::CModifyOptions appending;
    appending.takeIn = [](const CBuffer<std::uint8_t>& kept, const CBuffer<std::uint8_t>& stored, bool,
                          CBuffer<std::uint8_t>& out) -> kep::CError* {
        out = bytesOf(textOf(stored) + textOf(kept));
        return nullptr;
    };
    here.modifyLater("banks", kBlockIdPresetList, appendToken(", E"), appending, bytesOf(", E"));
    here.stopLater(std::chrono::steady_clock::now());
    EXPECT_EQ(here.keptChanges("banks").size(), 1u) << "nothing is lost";
    EXPECT_TRUE(stillOneFile("banks"));

    // The first host's reader puts the list back; then the change goes through, with the kept one.
    kep::CLeftoverSettler::CRepair repaired;
    EXPECT_EQ(takeMessage(kep::CLeftoverSettler::repair(kstr(alias("banks")), repaired)), "");
    ASSERT_TRUE(repaired.restored);
    err.reset(here.modify("banks", kBlockIdPresetList, nullptr, appendToken(", D"), appending));
    EXPECT_EQ(err, nullptr);
    EXPECT_TRUE(readItemFile(localFolder() + "banks", kBlockIdPresetList) == banks + ", E, D")
        << readItemFile(localFolder() + "banks", kBlockIdPresetList).value_or("<none>").substr(0, 20);
    EXPECT_TRUE(stillOneFile("banks")) << "the two hosts share the list still";
    EXPECT_EQ(here.keptChanges("banks").size(), 0u) << "the kept change is taken in";
}

TEST_F(AppDataProcessesTest, ACopyBesideAFollowedItemWakesItsWatchOnlyWhenTheItemChanges)
{
    for (const bool writerAtWork : {true, false}) {
        SCOPED_TRACE(writerAtWork ? "its writer at work" : "its writer gone, the disk full");
        fs::remove_all(localFolder());
        const std::size_t logStart = log.text().size();
        CAppDataLocal store(kVendor, kGroup, kProduct);
        store.save("item", bytesOf(letterNoise(8, 3000)), nullptr, kBlockIdData);
        store.save("marker", bytesOf("0"), nullptr, kBlockIdData);
        linkAlias("item");
        std::optional<ChildProcess> writer;
        std::optional<FullDiskForFile> fullDisk;
        if (writerAtWork) {
            // Held writing the item itself, the copy of its old content beside it.
            writer.emplace([&] {
                CAppDataLocal theirs(kVendor, kGroup, kProduct);
                WriteStop::install("item", 0, packedSize(letterNoise(9, 3000), kBlockIdData) / 2,
                                   WriteStop::Action::Hold);
                theirs.save("item", bytesOf(letterNoise(9, 3000)), nullptr, kBlockIdData);
            });
            ASSERT_TRUE(writer->waitHeld(std::chrono::seconds(10)));
        } else {
            ASSERT_TRUE(tearInPlace(localFolder() + "item", letterNoise(9, 3000), kBlockIdData));
            fullDisk.emplace(localFolder() + "item");
        }
        ASSERT_FALSE(leftoversOf("item").empty());

        NoticeWaiter marker;
        marker.listenItem(&store, kstr("marker"));
        store.follow("item", kBlockIdData);
        store.follow("marker", kBlockIdData);
        // Another program writes the marker item and the watch tells of it: it has dealt with
        // every report that came before.
        int token = 0;
        const auto settled = [&] {
            const std::size_t seen = marker.count();
            ASSERT_TRUE(
                replaceFileInChildProcess(localFolder() + "marker", itemFile(std::to_string(++token), kBlockIdData)));
            ASSERT_TRUE(marker.waitBeyond(seen));
        };
        settled();
        const std::uint64_t wakes = store.getWatchWakeCount();
        CBuffer<std::uint8_t> read;
        store.load("item", read, kBlockIdData, true);
        settled();
        settled();
        // Each marker write is reported at most four times (made, written, moved from, moved to),
        // and a try that fails to put the copy back once (written); a repair in a loop wakes the
        // watch without end.
        EXPECT_LE(store.getWatchWakeCount() - wakes, 12u);
        if (fullDisk) {
            EXPECT_EQ(FullDiskForFile::tried(), 1) << "tried once";
            fullDisk.reset();
            const std::string logged = log.text().substr(logStart);
            const std::string notice = "could not be put back";
            const std::size_t told = logged.find(notice);
            EXPECT_NE(told, std::string::npos) << logged;
            EXPECT_EQ(logged.find(notice, told + 1), std::string::npos) << "told once";
        }
        store.unfollow("marker");
        store.unfollow("item");
        if (writer) {
            writer->release();
            ASSERT_TRUE(writer->waitForEnd(std::chrono::seconds(10)));
        }
    }
}

TEST_F(AppDataProcessesTest, BetweenProcessesTheNewerSaveWinsWhateverOrderTheLockLetsThemThrough)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    CAppData::saveString(&store, "setting", kep::CString("initial"), nullptr);
    linkAlias("setting");
    ChildLockHolder holder(localFolder() + "setting", ChildLockHolder::Kind::Flock);
    ASSERT_TRUE(holder.held());

    // Another process saves first; its save waits for the lock. It is halted meanwhile (holding no
    // lock itself), so that it tries again only after the newer save went through.
    ChildProcess other([&] {
        CAppDataLocal theirs(kVendor, kGroup, kProduct);
        CAppData::saveString(&theirs, "setting", kep::CString("older"), nullptr);
        ChildProcess::holdHere();
    });
    ASSERT_TRUE(other.waitHeld(std::chrono::seconds(10)));
    ASSERT_TRUE(stopHoldingNoLock(other));
    CAppData::saveString(&store, "setting", kep::CString("newer"), nullptr);
    holder.release();
    ASSERT_TRUE(eventuallyHolds("setting", kBlockIdString, stringPayload("newer")));

    other.resume();
    other.release();
    ASSERT_TRUE(other.waitForEnd(std::chrono::seconds(10)));
    EXPECT_EQ(readItemFile(localFolder() + "setting", kBlockIdString), stringPayload("newer"));
    EXPECT_TRUE(stillOneFile("setting"));
    CBuffer<std::uint8_t> read;
    store.load("setting", read, kBlockIdString, true);
    EXPECT_EQ(textOf(read), stringPayload("newer"));
}

TEST_F(AppDataProcessesTest, AFollowedItemStaysFollowedWhenItsFolderGoesAndComesBackIsRenamedOrReplacedByALink)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    CAppDataLocal other(kVendor, kGroup, kProduct); // another process's store over the same folder
    store.save("list", bytesOf("a"), nullptr, kBlockIdData);
    NoticeWaiter listener;
    listener.listenItem(&store, kep::CString("list"));
    store.follow("list", kBlockIdData);
    const std::string folder = localFolder().substr(0, localFolder().size() - 1);
    const std::string away = prefs.path() + "/away";
    const std::string elsewhere = prefs.path() + "/elsewhere";
    fs::create_directories(elsewhere);
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"removed and made again",
         [&] {
             fs::remove_all(folder);
             fs::create_directories(folder);
         }},
        {"renamed and made again",
         [&] {
             fs::rename(folder, away);
             fs::create_directories(folder);
         }},
        {"replaced by a link",
         [&] {
             fs::remove_all(folder);
             fs::create_directory_symlink(elsewhere, folder);
         }},
    };
    int token = 0;
    for (const auto& [what, action] : cases) {
        SCOPED_TRACE(what);
        action();
        const std::string payload = "written " + std::to_string(++token);
        const std::size_t seen = listener.count();
        other.save("list", bytesOf(payload), nullptr, kBlockIdData);
        ASSERT_TRUE(eventuallyHolds("list", kBlockIdData, payload));
        EXPECT_TRUE(listener.waitBeyond(seen)) << "told of the other process's write";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        CBuffer<std::uint8_t> cached;
        do {
            store.load("list", cached, kBlockIdData, false);
        } while (textOf(cached) != payload && std::chrono::steady_clock::now() < end &&
                 (std::this_thread::sleep_for(std::chrono::milliseconds(10)), true));
        EXPECT_EQ(textOf(cached), payload) << "the cache holds what was written";
    }
    store.unfollow("list");
}

} // namespace
