// Application data stores under concurrent use: saves of one key from two threads leave one
// complete file whose content is the last save's, and a reader of the file (as another process
// would be) never sees a partial item while the saves go on; changes of one item made at once
// through two stores over one folder (as two processes make them) all last; a change waiting for
// another process's lock holds up none of the store's other callers, and one left to the store is
// made once the lock is free.

#include "Core/CAppData.h"

#include "Core/AppDataTestSupport.h"
#include "Core/FileTestSupport.h"

#include <gtest/gtest.h>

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
    CAppDataLocal store(kVendor, kGroup, kProduct);
    store.save("list", bytesOf("a"), nullptr, kBlockIdData);
    store.save("other", bytesOf("o"), nullptr, kBlockIdData);
    ChildLockHolder holder(localFolder() + ".list.lock", ChildLockHolder::Kind::Flock);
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
    // Time for the waiter to reach the lock (the wait lasts seconds).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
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
    EXPECT_EQ(readItemFile(localFolder() + "other", kBlockIdData), "p");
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

} // namespace
