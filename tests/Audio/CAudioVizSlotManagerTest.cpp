// The export slot table: claims, shared records with expected readers, expiry by stream time,
// pending listen deltas, display names with their generation, and the process-wide manager.

#include "Audio/CAudioVizSlotManager.h"

#include "Audio/CAudioVizDataMeter.h"
#include "Audio/ParamStreamTestSupport.h"
#include "Audio/VizSlotTestSupport.h"
#include "Core/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::Bytes;

// Returns a bare pointer that the test owns until tryPostData accepts it.
CAudioVizData* meter(double level)
{
    auto* record = new CAudioVizDataMeter();
    record->level = level;
    return record;
}

// The levels reader takes from name in slot, each record released again.
std::vector<double> take(CAudioVizSlotManager& manager, CAudioVizSlotManager::CSlot* slot, const char* name,
                         std::int32_t reader)
{
    // takeUnread gives the reader a reference to each record, which must be returned through
    // releaseRecord.
    CArray<CAudioVizData*> records;
    manager.takeUnread(slot, name, reader, records);
    std::vector<double> levels;
    for (CAudioVizData* record : records) {
        // The level is read before the release, which may delete the record. The cast holds
        // because these tests post only meters.
        levels.push_back(static_cast<CAudioVizDataMeter*>(record)->level);
        manager.releaseRecord(slot, record);
    }
    return levels;
}

// The written form is a count, then the slot number and display text of each named slot.
std::string slotNames(CAudioVizSlotManager& manager)
{
    CWriteSeqBuffer out;
    CErrorPtr err(manager.writeSlotNames(out));
    EXPECT_EQ(err, nullptr);
    std::string bytes(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(bytes.data());
    return bytes;
}

// A claim returns the slot itself, or null when another instance owns it or the number is out of
// range. Slots run from 0 to 47, so 48 and -1 are the nearest numbers refused.
TEST(CAudioVizSlotManager, AnOwnedSlotCannotBeClaimedUntilItsOwnerReleasesIt)
{
    CAudioVizSlotManager manager;
    EXPECT_EQ(manager.claimSlot(7, 1), manager.getSlot(7));
    EXPECT_EQ(manager.claimSlot(7, 2), nullptr);
    manager.releaseSlot(7, 2); // not the owner: nothing at all
    EXPECT_EQ(manager.getSlot(7)->owner, 1);
    manager.releaseSlot(7, 1);
    EXPECT_EQ(manager.claimSlot(7, 2), manager.getSlot(7));
    EXPECT_EQ(manager.claimSlot(48, 1), nullptr);
    EXPECT_EQ(manager.claimSlot(-1, 1), nullptr);
}

// The fourth argument of tryPostData is how many readers are expected to take the record. Reader 5
// takes records 2 and 1, then 3 by itself; reader 6 then takes all three, which completes the
// count of two for each.
TEST(CAudioVizSlotManager, RecordsAreSharedByTheirExpectedReadersAndFreedByTheLast)
{
    CAudioVizSlotManager manager;
    CAudioVizSlotManager::CSlot* slot = manager.claimSlot(0, 1);
    ASSERT_TRUE(manager.tryPostData(slot, "m", meter(1.0), 2, 0.0));
    ASSERT_TRUE(manager.tryPostData(slot, "m", meter(2.0), 2, 0.1));

    EXPECT_EQ(take(manager, slot, "m", 5), (std::vector<double>{2.0, 1.0})) << "newest first";
    EXPECT_EQ(take(manager, slot, "m", 5), std::vector<double>{}) << "taken already";
    // A third record after reader 5's take: reader 5 gets only it.
    ASSERT_TRUE(manager.tryPostData(slot, "m", meter(3.0), 2, 0.2));
    EXPECT_EQ(take(manager, slot, "m", 5), std::vector<double>{3.0});
    EXPECT_EQ(take(manager, slot, "m", 6), (std::vector<double>{3.0, 2.0, 1.0}));
    // The entry for the name stays in the map with an empty list, which is why the result of find
    // can be used here.
    EXPECT_EQ(slot->data->find(CString("m"))->value.first, nullptr) << "the last expected reader frees the items";
    EXPECT_EQ(take(manager, slot, "m", 6), std::vector<double>{});
    EXPECT_EQ(take(manager, slot, "other", 6), std::vector<double>{});
}

TEST(CAudioVizSlotManager, UnreadRecordsExpireThreeQuartersOfASecondAfterTheirPost)
{
    CAudioVizSlotManager manager;
    CAudioVizSlotManager::CSlot* slot = manager.claimSlot(3, 1);
    ASSERT_TRUE(manager.tryPostData(slot, "m", meter(1.0), 1, 10.0));
    ASSERT_TRUE(manager.tryPostData(slot, "m", meter(2.0), 1, 10.5));
    EXPECT_TRUE(manager.expireData(slot, 10.75)); // 10.0 is not below 10.0
    EXPECT_TRUE(manager.expireData(slot, 10.7501));
    EXPECT_EQ(take(manager, slot, "m", 2), std::vector<double>{2.0});
}

TEST(CAudioVizSlotManager, TheOwnerNeverWaitsForAReaderHoldingTheSlot)
{
    CAudioVizSlotManager manager;
    CAudioVizSlotManager::CSlot* slot = manager.claimSlot(1, 1);
    CAudioVizData* record = meter(1.0);
    {
        // The inner scope ends the hold before the last post, which can then succeed.
        const glent::test::HeldSlotLock editor(slot);
        EXPECT_FALSE(manager.tryPostData(slot, "m", record, 1, 0.0)) << "the caller keeps the record";
        EXPECT_FALSE(manager.expireData(slot, 5.0));
    }
    // The same record can be offered again because the refused post neither took nor deleted it.
    EXPECT_TRUE(manager.tryPostData(slot, "m", record, 1, 0.0));
}

// Listens add up per slot and name. For "a", +1 and -1 make 0 and the entry disappears; "b" ends
// at 2. A removal without an earlier listen is kept as -1, because the listen it cancels may
// already have been taken up.
TEST(CAudioVizSlotManager, ListenDeltasThatCancelLeaveNothingPending)
{
    CAudioVizSlotManager manager;
    manager.addListen(4, "a");
    manager.removeListen(4, "a");
    manager.addListen(4, "b");
    manager.addListen(4, "b");
    manager.removeListen(4, "c");
    // Slot 99 does not exist, so the call has no effect.
    manager.addListen(99, "ignored");
    // Taking hands the whole map to the caller, who must free it with freeListenMap, and leaves
    // nothing pending. The second take therefore returns null.
    CAudioVizSlotManager::CPendingListenMap* pending = manager.takePendingListens(manager.getSlot(4));
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->count(), 2);
    EXPECT_EQ(pending->find(CString("a")), nullptr);
    EXPECT_EQ(pending->find(CString("b"))->value, 2);
    EXPECT_EQ(pending->find(CString("c"))->value, -1);
    CAudioVizSlotManager::freeListenMap(pending);
    EXPECT_EQ(manager.takePendingListens(manager.getSlot(4)), nullptr);
}

TEST(CAudioVizSlotManager, DisplayNamesFollowTheFirstRecordOfEachSlot)
{
    CAudioVizSlotManager manager;
    EXPECT_EQ(slotNames(manager), Bytes().i32(0).text);
    // The later checks count from this value, so they do not depend on where the generation
    // starts.
    const std::int32_t g0 = manager.getNamesGeneration();
    CMap<std::int32_t, CString> one;
    one.findOrInsert(3)->value = "first";
    manager.setInstanceSlotNames(one, 1);
    EXPECT_EQ(manager.getNamesGeneration(), g0 + 1);

    CMap<std::int32_t, CString> two;
    two.findOrInsert(3)->value = "second";
    manager.setInstanceSlotNames(two, 2);
    EXPECT_EQ(manager.getNamesGeneration(), g0 + 1) << "appended second: nothing visible changed";
    // The new text is stored although it stays hidden behind the first record. It becomes visible
    // further down, once instance 1 withdraws its name.
    two.findOrInsert(3)->value = "second, renamed";
    manager.setInstanceSlotNames(two, 2);
    EXPECT_EQ(manager.getNamesGeneration(), g0 + 1);
    manager.setInstanceSlotNames(one, 1);
    EXPECT_EQ(manager.getNamesGeneration(), g0 + 1) << "same text again";
    EXPECT_EQ(slotNames(manager), Bytes().i32(1).i32(3).str("first").text);

    // An empty map withdraws the names of instance 1. The next record for slot 3 moves up, so the
    // displayed text changes and the generation rises.
    manager.setInstanceSlotNames(CMap<std::int32_t, CString>(), 1);
    EXPECT_EQ(manager.getNamesGeneration(), g0 + 2);
    EXPECT_EQ(slotNames(manager), Bytes().i32(1).i32(3).str("second, renamed").text);

    // A release removes the owner's name record too.
    ASSERT_NE(manager.claimSlot(3, 2), nullptr);
    // The claim just before is needed, because a release by an instance that does not own the slot
    // does nothing and would leave the name in place.
    manager.releaseSlot(3, 2);
    EXPECT_EQ(manager.getNamesGeneration(), g0 + 3);
    EXPECT_EQ(slotNames(manager), Bytes().i32(0).text);
}

// Clearing drops the slot's own reference but not those that readers have taken. Three readers
// were expected and one has come, so the record outlives the clearing with a count of 1 until that
// reader releases it.
TEST(CAudioVizSlotManager, ReleasingOrClearingASlotFreesItsRecordsAtOnce)
{
    CAudioVizSlotManager manager;
    CAudioVizSlotManager::CSlot* slot = manager.claimSlot(2, 1);
    ASSERT_TRUE(manager.tryPostData(slot, "m", meter(1.0), 3, 0.0));
    // A reader still holds its reference while the slot's data goes.
    CArray<CAudioVizData*> held;
    manager.takeUnread(slot, "m", 9, held);
    ASSERT_EQ(held.count(), 1);
    manager.clearSlotData(slot);
    EXPECT_EQ(slot->data, nullptr);
    EXPECT_EQ(held[0]->refCount, 1);
    manager.releaseRecord(slot, held[0]); // deletes: the leak checker sees it otherwise

    // Posting works again after a clear, although the slot's data was null.
    ASSERT_TRUE(manager.tryPostData(slot, "m", meter(2.0), 1, 0.0));
    ASSERT_TRUE(manager.tryPostData(slot, "n", meter(3.0), 1, 0.0));
    // Removes the records of one name only; those of "n" stay until releaseSlot empties the slot.
    manager.dropName(slot, "m");
    EXPECT_EQ(take(manager, slot, "m", 4), std::vector<double>{});
    manager.releaseSlot(2, 1);
    EXPECT_EQ(slot->data, nullptr);
}

// Numbers start at 1 for each manager, and acquire creates the manager when there is none. The
// pointer must not be used after finalizeStatics, which destroys the manager together with any
// records still posted.
TEST(CAudioVizSlotManager, TheProcessWideManagerNumbersInstancesUntilTeardown)
{
    CAudioVizSlotManager::initStatics();
    EXPECT_EQ(CAudioVizSlotManager::current(), nullptr);
    std::int32_t first = 0;
    std::int32_t second = 0;
    CAudioVizSlotManager* manager = CAudioVizSlotManager::acquire(first);
    EXPECT_EQ(CAudioVizSlotManager::acquire(second), manager);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    ASSERT_TRUE(manager->tryPostData(manager->claimSlot(0, 1), "m", meter(1.0), 1, 0.0)); // freed by teardown
    CAudioVizSlotManager::finalizeStatics();
    EXPECT_EQ(CAudioVizSlotManager::current(), nullptr);
    CAudioVizSlotManager::acquire(first);
    EXPECT_EQ(first, 1) << "a new manager after a stop and start";
    // Ends the second manager too, so that no process-wide state reaches the tests that run later.
    CAudioVizSlotManager::finalizeStatics();
}

} // namespace
