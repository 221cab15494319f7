// Changes kept beside an item (made while another program held the item): taken in by the item's
// next change in the order they were made, whatever their files are named and whatever the clock
// did, the change itself among them; each once even when its file cannot be removed afterwards;
// one older than a change already stored gives way to it; and one that cannot be taken in is set
// aside once instead of being read again at every change.

#include "Core/CAppData.h"

#include "Core/AppDataTestSupport.h"
#include "Core/FileTestSupport.h"
#include "Core/StreamTestSupport.h"
#include "support/RenameFaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace glent::test;
using kep::CAppData;
using kep::CAppDataLocal;
using kep::CBuffer;
using kep::kBlockIdData;

namespace fs = std::filesystem;

CAppData::CItemChange appendText(const std::string& token)
{
    return [token](const CBuffer<std::uint8_t>& stored, CBuffer<std::uint8_t>& out) -> kep::CError* {
        out = bytesOf(textOf(stored) + token);
        return nullptr;
    };
}

// A kept change holds the text to append; one older than what is stored appends it in brackets,
// and "bad" cannot be taken in.
CAppData::CModifyOptions appendingOptions()
{
    CAppData::CModifyOptions options;
    options.takeIn = [](const CBuffer<std::uint8_t>& kept, const CBuffer<std::uint8_t>& stored, bool storedIsNewer,
                        CBuffer<std::uint8_t>& out) -> kep::CError* {
        if (textOf(kept) == "bad") {
            return kep::makeError(nullptr, kep::CString("Test"), 1, kep::emptyString, kep::CString("Refused here."));
        }
        out = bytesOf(textOf(stored) + (storedIsNewer ? "(" + textOf(kept) + ")" : textOf(kept)));
        return nullptr;
    };
    return options;
}

class AppDataJournalTest : public AppDataFixture {
protected:
    std::string item() const { return localFolder() + "list"; }
    std::string stored() const { return readItemFile(item(), kBlockIdData).value_or("(unreadable)"); }

    // The names in the store's folder that begin with "list.pending-".
    std::vector<std::string> keptNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(localFolder())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("list.pending-", 0) == 0) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(AppDataJournalTest, KeptChangesOfThePreviousVersionAreTakenInInTheOrderTheyWereKept)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    store.save("list", bytesOf("a"), nullptr, kBlockIdData);
    // Ten changes kept within one second: the second one's name ends in "-2", the tenth's in "-10".
    const std::string tokens = "bcdefghijk";
    for (int i = 0; i < 10; ++i) {
        const std::string suffix = i == 0 ? "" : "-" + std::to_string(i + 1);
        putFile(localFolder() + "list.pending-20240102-030405" + suffix,
                itemFile(std::string(1, tokens[static_cast<std::size_t>(i)]), kBlockIdData));
    }
    CAppData::CModifyReport report;
    ASSERT_EQ(store.modify("list", kBlockIdData, nullptr, appendText("."), appendingOptions(), &report), nullptr);
    EXPECT_EQ(stored(), "a" + tokens + ".");
    EXPECT_EQ(report.keptTakenIn.size(), 10u);
    EXPECT_EQ(keptNames(), std::vector<std::string>{});
}

TEST_F(AppDataJournalTest, AKeptChangeWhoseFileCannotBeRemovedIsTakenInOnce)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    store.save("list", bytesOf("a"), nullptr, kBlockIdData);
    const std::string kept = localFolder() + "list.pending-20240102-030405";
    putFile(kept, itemFile("b", kBlockIdData));
    // An immutable file, or another user's in a folder with the sticky bit.
    RemovalRefused refused(kept);
    CAppData::CModifyReport report;
    ASSERT_EQ(store.modify("list", kBlockIdData, nullptr, appendText("c"), appendingOptions(), &report), nullptr);
    EXPECT_EQ(stored(), "abc");
    EXPECT_EQ(report.keptTakenIn.size(), 1u);
    EXPECT_GT(RenameFaults::refusedRemovals(), 0);
    EXPECT_TRUE(fs::exists(kept));

    ASSERT_EQ(store.modify("list", kBlockIdData, nullptr, appendText("d"), appendingOptions(), &report), nullptr);
    EXPECT_EQ(stored(), "abcd") << "taken in once";
    EXPECT_EQ(report.keptTakenIn.size(), 0u);
    // Another process (a store of its own over the same folder) knows it as well.
    CAppDataLocal other(kVendor, kGroup, kProduct);
    ASSERT_EQ(other.modify("list", kBlockIdData, nullptr, appendText("e"), appendingOptions(), &report), nullptr);
    EXPECT_EQ(stored(), "abcde");
    EXPECT_EQ(report.keptTakenIn.size(), 0u);
}

TEST_F(AppDataJournalTest, ChangesAreTakenInInTheOrderTheyWereMadeWhateverTheirFilesAreNamed)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    store.save("list", bytesOf("a"), nullptr, kBlockIdData);
    std::uint64_t between = 0;
    {
        // Ten changes within a second, left to the store while another process holds the item;
        // this process's own change is made between the fifth and the sixth.
        ChildLockHolder holder(localFolder() + ".list.lock", ChildLockHolder::Kind::Flock);
        ASSERT_TRUE(holder.held());
        for (char token = '0'; token <= '9'; ++token) {
            if (token == '5') {
                between = store.takeStamp();
            }
            const std::string text(1, token);
            store.modifyLater("list", kBlockIdData, appendText(text), appendingOptions(), bytesOf(text));
        }
        store.stopLater(std::chrono::steady_clock::now());
    }
    std::vector<std::string> names = keptNames();
    ASSERT_EQ(names.size(), 10u);
    // Their names in the opposite order of their stamps, and one kept by a version before stamps.
    std::vector<std::string> reversed(names.rbegin(), names.rend());
    for (std::size_t i = 0; i < names.size(); ++i) {
        fs::rename(localFolder() + names[i], localFolder() + names[i] + "-renamed");
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        fs::rename(localFolder() + names[i] + "-renamed", localFolder() + reversed[i]);
    }
    putFile(localFolder() + "list.pending-29991231-235959", itemFile("old", kBlockIdData));
    CAppData::CModifyOptions options = appendingOptions();
    options.stamp = between;
    CAppData::CModifyReport report;
    ASSERT_EQ(store.modify("list", kBlockIdData, nullptr, appendText("+"), options, &report), nullptr);
    EXPECT_EQ(stored(), "aold01234+56789");
    EXPECT_EQ(report.keptTakenIn.size(), 11u);
    EXPECT_EQ(keptNames(), std::vector<std::string>{});
}

TEST_F(AppDataJournalTest, StampsGoOnAcrossStoresAndAClockSetBack)
{
    CAppDataLocal one(kVendor, kGroup, kProduct);
    one.save("list", bytesOf("a"), nullptr, kBlockIdData); // the folder exists from now on
    CAppDataLocal two(kVendor, kGroup, kProduct);
    std::uint64_t last = one.takeStamp();
    for (int i = 0; i < 20; ++i) {
        const std::uint64_t next = (i % 2 == 0 ? two : one).takeStamp();
        EXPECT_GT(next, last);
        last = next;
    }
    // The last stamp given out lies an hour ahead of the clock, as after the clock was set back.
    const std::uint64_t ahead = last + std::uint64_t{3600} * 1000000000;
    std::string record(8, '\0');
    for (int i = 0; i < 8; ++i) {
        record[static_cast<std::size_t>(i)] = static_cast<char>(ahead >> (8 * i));
    }
    putFile(localFolder() + ".change-stamp", record);
    EXPECT_GT(two.takeStamp(), ahead);
    EXPECT_GT(one.takeStamp(), ahead);
}

TEST_F(AppDataJournalTest, AKeptChangeOlderThanTheStoredChangeGivesWayToIt)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    store.save("list", bytesOf("a"), nullptr, kBlockIdData);
    const std::uint64_t older = store.takeStamp();
    ASSERT_EQ(store.modify("list", kBlockIdData, nullptr, appendText("b"), appendingOptions()), nullptr);
    // Kept only now, as by a plug-in that could not keep it when it was made.
    ASSERT_EQ(store.keep("list", bytesOf("c"), older), nullptr);
    ASSERT_EQ(store.keep("list", bytesOf("d"), store.takeStamp()), nullptr);
    ASSERT_EQ(store.modify("list", kBlockIdData, nullptr, appendText("e"), appendingOptions()), nullptr);
    EXPECT_EQ(stored(), "ab(c)de");
}

TEST_F(AppDataJournalTest, AKeptChangeThatCannotBeTakenInIsSetAsideOnce)
{
    CAppDataLocal store(kVendor, kGroup, kProduct);
    store.save("list", bytesOf("a"), nullptr, kBlockIdData);
    CAppData::CModifyOptions options = appendingOptions();
    options.keptMaxBytes = 4;
    struct Case {
        const char* what;
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {"damaged", "not a kept change", "Invalid ID encountered when reading compressed data"},
        {"refused by the take-in", itemFile("bad", kBlockIdData), "Refused here"},
        {"larger than a kept change of the item", itemFile("12345", kBlockIdData),
         "Uncompressed length 5 exceeds the limit of 4 bytes"},
    };
    for (const bool removable : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (removable ? "" : ", in a folder that keeps it"));
            const std::string kept = localFolder() + "list.pending-20240102-030405";
            putFile(kept, c.file);
            const std::string before = stored();
            RemovalRefused refused(removable ? std::string() : kept);
            CAppData::CModifyReport report;
            ASSERT_EQ(store.modify("list", kBlockIdData, nullptr, appendText("x"), options, &report), nullptr);
            EXPECT_EQ(stored(), before + "x");
            ASSERT_EQ(report.keptSetAside.size(), 1u);
            EXPECT_EQ(utf8(report.keptSetAside[0].path), kept);
            EXPECT_EQ(utf8(report.keptSetAside[0].reason).rfind(c.reason, 0), 0u)
                << utf8(report.keptSetAside[0].reason);
            if (removable) {
                const std::string aside = utf8(report.keptSetAside[0].asidePath);
                EXPECT_EQ(aside.rfind(kept + ".unreadable-", 0), 0u) << aside;
                EXPECT_EQ(readFile(aside), c.file) << "kept byte for byte";
                fs::remove(aside);
            } else {
                EXPECT_EQ(utf8(report.keptSetAside[0].asidePath), "");
                EXPECT_EQ(readFile(kept), c.file);
            }
            // Not read again, also by another process.
            CAppDataLocal other(kVendor, kGroup, kProduct);
            for (CAppData* next : {static_cast<CAppData*>(&store), static_cast<CAppData*>(&other)}) {
                ASSERT_EQ(next->modify("list", kBlockIdData, nullptr, appendText("y"), options, &report), nullptr);
                EXPECT_EQ(report.keptSetAside.size(), 0u);
            }
            EXPECT_EQ(stored(), before + "xyy");
            RenameFaults::reset();
            fs::remove(kept);
        }
    }
}

} // namespace
