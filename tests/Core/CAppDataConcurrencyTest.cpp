// Application data stores under concurrent use: saves of one key from two threads leave one
// complete file whose content is the last save's, and a reader of the file (as another process
// would be) never sees a partial item while the saves go on; changes of one item made at once
// through two stores over one folder (as two processes make them) all last; a change waiting for
// another process's lock (of the item, or of its file with two names rewritten in place) holds up
// none of the store's other callers, and one left to the store is made once the lock is free, or
// kept beside the item when the stores go first and taken in by the item's next change; an item
// followed is read again and its listeners told when another process writes it or keeps a change
// beside it.

#include "Core/CAppData.h"

#include "Core/AppDataTestSupport.h"
#include "Core/FileTestSupport.h"
#include "support/SystemWaitCounter.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace glent::test;
using kep::CAppData;
using kep::CAppDataLocal;
using kep::CBuffer;
using kep::kBlockIdData;

class AppDataConcurrencyTest : public AppDataFixture {};

TEST_F(AppDataConcurrencyTest, ConcurrentSavesLeaveOneCompleteItemAndTheLastOneWins)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    store.save("item", bytesOf(std::string(5000, '0')), nullptr, kBlockIdData); // the folder exists from now on
    constexpr int kSaves = 60;
    std::atomic<bool> writing{true};
    std::atomic<int> partial{0};

    std::thread reader([&] {
        while (writing.load()) {
            // Every payload is 5000 copies of one digit.
            const auto text = readItemFile(localFolder() + "item", kBlockIdData);
            if (!text || text->size() != 5000 || text->find_first_not_of((*text)[0]) != std::string::npos) {
                partial.fetch_add(1);
            }
        }
    });
    std::vector<std::thread> writers;
    for (char digit : {'1', '2'}) {
        writers.emplace_back([&store, digit] {
            for (int i = 0; i < kSaves; ++i) {
                store.save("item", bytesOf(std::string(5000, digit)), nullptr, kBlockIdData);
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    writing.store(false);
    reader.join();

    EXPECT_EQ(partial.load(), 0);
    CBuffer<std::uint8_t> cached;
    store.load("item", cached, kBlockIdData, false);
    const auto onDisk = readItemFile(localFolder() + "item", kBlockIdData);
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ(*onDisk, textOf(cached)) << "the file holds what the last save put into the cache";
    EXPECT_EQ(onDisk->size(), 5000u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(localFolder()), std::filesystem::directory_iterator()), 1)
        << "no temporary file stays";
}

TEST_F(AppDataConcurrencyTest, ChangesMadeAtOnceThroughTwoStoresOverOneFolderAllLast)
{
    // Two store objects, each with its own cache and lock, as two plug-in processes have them.
    CAppDataLocal first(kVendor, kGroup, kProduct);
    CAppDataLocal second(kVendor, kGroup, kProduct);
    constexpr int kChanges = 40;
    std::vector<std::thread> writers;
    for (const auto& side : {std::pair{&first, 'a'}, std::pair{&second, 'b'}}) {
        writers.emplace_back([store = side.first, token = side.second] {
            for (int i = 0; i < kChanges; ++i) {
                kep::CErrorPtr err(store->modify(
                    "list", kBlockIdData, nullptr,
                    [token](const CBuffer<std::uint8_t>& stored, CBuffer<std::uint8_t>& out) -> kep::CError* {
                        out = bytesOf(textOf(stored) + token);
                        return nullptr;
                    }));
                EXPECT_EQ(err, nullptr);
            }
        });
    }
    for (std::thread& w : writers) {
        w.join();
    }
    const auto stored = readItemFile(localFolder() + "list", kBlockIdData);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::count(stored->begin(), stored->end(), 'a'), kChanges);
    EXPECT_EQ(std::count(stored->begin(), stored->end(), 'b'), kChanges);
}


TEST_F(AppDataConcurrencyTest, AChangeWaitingForAnotherProcesssLockHoldsUpNoOtherCallerOfTheStore)
{
    // The item's lock between processes; and the own lock of an item file with a second name, which
    // another program holds while it rewrites the file in place.
    for (const char* held : {".list.lock", "list"}) {
        SCOPED_TRACE(held);
        std::filesystem::remove_all(localFolder());
        CAppDataLocal store(kVendor, kGroup, kProduct);
        store.save("list", bytesOf("a"), nullptr, kBlockIdData);
        store.save("other", bytesOf("o"), nullptr, kBlockIdData);
        const std::string alias = prefs.path() + "/list-alias";
        std::filesystem::remove(alias);
        ASSERT_EQ(::link((localFolder() + "list").c_str(), alias.c_str()), 0);
        ChildLockHolder holder(localFolder() + held, ChildLockHolder::Kind::Flock);
        ASSERT_TRUE(holder.held());
        std::atomic<bool> done{false};
        kep::CError* waitErr = nullptr;
        std::thread waiter([&] {
            waitErr = store.modify("list", kBlockIdData, nullptr,
                                   [](const CBuffer<std::uint8_t>& stored, CBuffer<std::uint8_t>& out) -> kep::CError* {
                                       out = bytesOf(textOf(stored) + "b");
                                       return nullptr;
                                   });
            done.store(true);
        });
        // The waiter has found the lock held and waits for it (the wait lasts seconds).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (store.getLockWaitCount() == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(store.getLockWaitCount(), 1) << "the waiter reached the lock";
        // Another caller on the store's own folder: it is served while the wait goes on.
        CBuffer<std::uint8_t> other;
        store.load("other", other, kBlockIdData, true);
        store.save("other", bytesOf("p"), nullptr, kBlockIdData);
        EXPECT_FALSE(done.load()) << "the store's other callers waited for the other process's lock";
        EXPECT_EQ(textOf(other), "o");
        holder.release();
        waiter.join();
        EXPECT_EQ(waitErr, nullptr);
        kep::freeError(waitErr);
        EXPECT_EQ(readItemFile(localFolder() + "list", kBlockIdData), "ab");
        EXPECT_EQ(readItemFile(alias, kBlockIdData), "ab") << "the item keeps both its names";
        EXPECT_EQ(readItemFile(localFolder() + "other", kBlockIdData), "p");
    }
}

TEST_F(AppDataConcurrencyTest, AChangeLeftToTheStoreIsMadeOnceTheLockIsFreeAndBeforeTheStoreGoes)
{
    {
        CAppDataLocal store(kVendor, kGroup, kProduct);
        store.save("list", bytesOf("a"), nullptr, kBlockIdData);
        ChildLockHolder holder(localFolder() + ".list.lock", ChildLockHolder::Kind::Flock);
        ASSERT_TRUE(holder.held());
        store.modifyLater("list", kBlockIdData,
                          [](const CBuffer<std::uint8_t>& stored, CBuffer<std::uint8_t>& out) -> kep::CError* {
                              out = bytesOf(textOf(stored) + "b");
                              return nullptr;
                          },
                          CAppData::CModifyOptions());
        EXPECT_EQ(readItemFile(localFolder() + "list", kBlockIdData), "a") << "the change waits for the lock";
        holder.release();
    }
    EXPECT_EQ(readItemFile(localFolder() + "list", kBlockIdData), "ab");
}

TEST_F(AppDataConcurrencyTest, AChangeLeftToTheStoresThatGoWhileTheLockIsHeldIsKeptBesideTheItemAndTakenInLater)
{
    const auto append = [](const char* token) {
        return [token](const CBuffer<std::uint8_t>& stored, CBuffer<std::uint8_t>& out) -> kep::CError* {
            out = bytesOf(textOf(stored) + token);
            return nullptr;
        };
    };
    // A kept change holds the letters to append; "bad" cannot be taken in.
    CAppData::CModifyOptions options;
    options.takeIn = [](const CBuffer<std::uint8_t>& kept, const CBuffer<std::uint8_t>& stored, bool,
                        CBuffer<std::uint8_t>& out) -> kep::CError* {
        if (textOf(kept) == "bad") {
            return kep::makeError(nullptr, kep::CString("Test"), 1, kep::emptyString, kep::CString("Refused here."));
        }
        out = bytesOf(textOf(stored) + textOf(kept));
        return nullptr;
    };
    // The item's lock between processes; and the own lock of an item file with a second name, which
    // another program holds while it rewrites the file in place.
    for (const char* held : {".list.lock", "list"}) {
        SCOPED_TRACE(held);
        std::filesystem::remove_all(localFolder());
        CAppData::initStores(kVendor, kGroup, kProduct);
        CAppData* store = CAppData::localStore();
        store->save("list", bytesOf("a"), nullptr, kBlockIdData);
        const std::string alias = prefs.path() + "/list-alias";
        std::filesystem::remove(alias);
        ASSERT_EQ(::link((localFolder() + "list").c_str(), alias.c_str()), 0);
        ChildLockHolder holder(localFolder() + held, ChildLockHolder::Kind::Flock);
        ASSERT_TRUE(holder.held());
        store->modifyLater("list", kBlockIdData, append("b"), options, bytesOf("b"));
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (store->getLockWaitCount() == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(store->getLockWaitCount(), 0) << "the change waits for the lock";

        // The unload while the other process still holds the lock: held up about a second, no more.
        const auto start = std::chrono::steady_clock::now();
        CAppData::finalizeStores();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_EQ(readItemFile(localFolder() + "list", kBlockIdData), "a");
        std::vector<std::string> keptNames;
        for (const auto& entry : std::filesystem::directory_iterator(localFolder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("list.pending-", 0) == 0) {
                keptNames.push_back(name);
            }
        }
        ASSERT_EQ(keptNames.size(), 1u) << "the change is kept beside the item";
        const std::string kept = localFolder() + keptNames[0];
        const auto keptFile = readKeptChangeFile(kept);
        ASSERT_TRUE(keptFile.has_value());
        EXPECT_EQ(keptFile->change, "b");
        EXPECT_NE(log.text().find("was kept as \"" + kept + "\""), std::string::npos) << log.text();

        // The next change of the item takes it in once the lock is free; one that cannot be taken in
        // is set aside beside itself.
        const std::string refused = localFolder() + "list.pending-00000000-000000";
        putFile(refused, itemFile("bad", kBlockIdData));
        holder.release();
        CAppDataLocal next(kVendor, kGroup, kProduct);
        const auto texts = [](const std::vector<kep::CString>& paths) {
            std::vector<std::string> out;
            for (const kep::CString& path : paths) {
                out.push_back(utf8(path));
            }
            return out;
        };
        EXPECT_EQ(texts(next.keptChanges("list")), (std::vector<std::string>{refused, kept}))
            << "one of an earlier version without a stamp first";
        CAppData::CModifyReport report;
        kep::CErrorPtr err(next.modify("list", kBlockIdData, nullptr, append("c"), options, &report));
        ASSERT_EQ(err, nullptr);
        EXPECT_EQ(readItemFile(localFolder() + "list", kBlockIdData), "abc");
        EXPECT_EQ(texts(report.keptTakenIn), std::vector<std::string>{kept});
        ASSERT_EQ(report.keptSetAside.size(), 1u);
        EXPECT_EQ(utf8(report.keptSetAside[0].path), refused);
        EXPECT_EQ(utf8(report.keptSetAside[0].reason), "Refused here");
        EXPECT_EQ(utf8(report.keptSetAside[0].asidePath).rfind(refused + ".unreadable-", 0), 0u);
        EXPECT_EQ(readItemFile(utf8(report.keptSetAside[0].asidePath), kBlockIdData), "bad") << "kept byte for byte";
        EXPECT_FALSE(std::filesystem::exists(kept));
        EXPECT_FALSE(std::filesystem::exists(refused));
        EXPECT_EQ(texts(next.keptChanges("list")), std::vector<std::string>{});
        EXPECT_EQ(readItemFile(alias, kBlockIdData), "abc") << "the item keeps both its names";
    }
}

TEST_F(AppDataConcurrencyTest, ASaveWhileAnotherProgramHoldsTheItemFilesLockWaitsForNothingAndIsStoredOnceItIsFree)
{
    // An item file with a second name is rewritten in place under its own lock; another program
    // holds that lock while it rewrites the file, or only reads it under a shared lock.
    for (const int held : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(held == LOCK_EX ? "a writer holds it" : "a reader holds it");
        std::filesystem::remove_all(localFolder());
        CAppDataLocal store(kVendor, kGroup, kProduct);
        store.save("item", bytesOf("old"), nullptr, kBlockIdData);
        const std::string alias = prefs.path() + "/item-alias";
        std::filesystem::remove(alias);
        ASSERT_EQ(::link((localFolder() + "item").c_str(), alias.c_str()), 0);
        // Another open file description, as another program has: its flock excludes this process's.
        const int other = ::open(alias.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, held | LOCK_NB), 0);

        // A second thread loads the item all along.
        std::atomic<bool> loading{true};
        std::atomic<int> loads{0};
        std::atomic<std::int64_t> longestLoad{0};
        std::thread loader([&] {
            while (loading.load()) {
                const auto start = std::chrono::steady_clock::now();
                CBuffer<std::uint8_t> out;
                store.load("item", out, kBlockIdData, true);
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count();
                longestLoad.store(std::max<std::int64_t>(longestLoad.load(), took));
                loads.fetch_add(1);
            }
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (loads.load() == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::yield();
        }

        const std::uint64_t tries = flockCallsOnThisThread();
        const auto start = std::chrono::steady_clock::now();
        store.save("item", bytesOf("new"), nullptr, kBlockIdData);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(flockCallsOnThisThread() - tries, 1u) << "the lock was tried once, not waited for";
        EXPECT_LT(took, std::chrono::milliseconds(2500)) << "a wait for the lock takes five seconds";
        // Read as saved meanwhile, from the cache and from a reload alike; the file is untouched.
        CBuffer<std::uint8_t> cached;
        store.load("item", cached, kBlockIdData, false);
        EXPECT_EQ(textOf(cached), "new");
        store.load("item", cached, kBlockIdData, true);
        EXPECT_EQ(textOf(cached), "new") << "the change waiting for the lock is not lost to a reload";
        const int loadsBefore = loads.load();
        while (loads.load() < loadsBefore + 3 && std::chrono::steady_clock::now() < end) {
            std::this_thread::yield();
        }
        loading.store(false);
        loader.join();
        EXPECT_LT(longestLoad.load(), 2500) << "the other thread's loads waited behind the save";
        EXPECT_EQ(readItemFile(alias, kBlockIdData), "old");

        // Two more saves while the lock is held: the newest is stored once it is free.
        store.save("item", bytesOf("newer"), nullptr, kBlockIdData);
        store.save("item", bytesOf("newest"), nullptr, kBlockIdData);
        ::close(other);
        const auto stored = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (readItemFile(localFolder() + "item", kBlockIdData) != "newest" && std::chrono::steady_clock::now() < stored) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(readItemFile(localFolder() + "item", kBlockIdData), "newest") << "stored once the lock is free";
        EXPECT_EQ(readItemFile(alias, kBlockIdData), "newest") << "the item keeps both its names";
    }
}

TEST_F(AppDataConcurrencyTest, ASaveWaitingForTheLockNeverReplacesANewerOne)
{
    CAppDataLocal* store = new CAppDataLocal(kVendor, kGroup, kProduct);
    store->save("item", bytesOf("old"), nullptr, kBlockIdData);
    ASSERT_EQ(::link((localFolder() + "item").c_str(), (prefs.path() + "/item-alias").c_str()), 0);
    const int other = ::open((localFolder() + "item").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    store->save("item", bytesOf("waiting"), nullptr, kBlockIdData);
    // The lock is free again: a newer save is stored at once, and the one that waited never
    // comes after it (the store's end makes it try once more).
    ::close(other);
    store->save("item", bytesOf("newer"), nullptr, kBlockIdData);
    EXPECT_EQ(readItemFile(localFolder() + "item", kBlockIdData), "newer");
    delete store;
    EXPECT_EQ(readItemFile(localFolder() + "item", kBlockIdData), "newer");
    CAppDataLocal next(kVendor, kGroup, kProduct);
    CBuffer<std::uint8_t> out;
    next.load("item", out, kBlockIdData, true);
    EXPECT_EQ(textOf(out), "newer");
}

TEST_F(AppDataConcurrencyTest, AFollowedItemIsReadAgainWhenAnotherProcessWritesItOrKeepsAChangeBesideIt)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    CAppDataLocal other(kVendor, kGroup, kProduct); // another process's store over the same folder
    store.save("list", bytesOf("a"), nullptr, kBlockIdData);
    NoticeWaiter listener;
    listener.listenItem(&store, kep::CString("list"));
    store.follow("list", kBlockIdData);

    other.save("list", bytesOf("b"), nullptr, kBlockIdData);
    ASSERT_TRUE(listener.waitBeyond(0)) << "told of the other process's write";
    CBuffer<std::uint8_t> cached;
    store.load("list", cached, kBlockIdData, false);
    EXPECT_EQ(textOf(cached), "b") << "the cache holds what was written";

    std::size_t seen = listener.count();
    ASSERT_EQ(other.keep("list", bytesOf("c"), other.takeStamp()), nullptr);
    EXPECT_TRUE(listener.waitBeyond(seen)) << "told of the change kept beside it";

    // Its own writes, and those of items nobody follows, tell nothing more than a save does.
    seen = listener.count();
    store.save("list", bytesOf("d"), nullptr, kBlockIdData);
    other.save("other", bytesOf("x"), nullptr, kBlockIdData);
    other.save("list", bytesOf("d"), nullptr, kBlockIdData); // the same bytes
    store.unfollow("list");
    other.save("list", bytesOf("e"), nullptr, kBlockIdData);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener.count(), seen + 1) << "the own save's notice alone";
}

} // namespace
