/*
 * Checks the undo history of parameter changes: filing steps, moving the position, merging, and
 * copying or exchanging whole histories. A write whose change context names a step records the
 * values before and after it in that step, and submitUndoData then files the step. From there
 * setHistoryPos writes the before values when going back and the after values when going forward.
 * Position p means that the first p steps are in effect, so 0 is the start entry. The fixture's
 * gain entry begins at 1.5 and is shared by the histories a test makes, so a step's before value
 * depends on the writes that came earlier.
 */
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/ParamCollectorTestSupport.h"
#include "Audio/ParamUndoTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace glent::test {
namespace {

class ParamUndo : public ParamCollectorFixture {
protected:
    void SetUp() override
    {
        ParamCollectorFixture::SetUp();
        registerParamUndoTestCreator();
        gain = entryWith("gain", "gain");
    }

    // The history's names and position.
    std::pair<std::vector<std::string>, std::int32_t> history(kep::CAudioParamUndo& u)
    {
        kep::CStringList names;
        // Starts at a value no history has, so a position that getHistory left unset would show in
        // the comparison.
        std::int32_t position = -1;
        u.getHistory(names, position);
        std::vector<std::string> out;
        for (const kep::CString* n : names) {
            out.push_back(lowBytes(*n));
        }
        return {out, position};
    }

    // Group g of entry becomes values, recorded into step.
    void write(kep::CAudioParamUndoData* step, kep::CAudioParamEntry* entry, std::int32_t g,
               const std::vector<double>& values)
    {
        kep::CAudioParamChangeContext context;
        // The step in the context is what records: a write whose context has none leaves no trace
        // in the history.
        context.undo = step;
        const kep::CAudioParamChange change = floatChange(entry->getInfo(), g, 0, values, true);
        entry->applyChange(change, nullptr, context);
    }

    // A step that sets gain's group 0 to value, submitted to u.
    void file(kep::CAudioParamUndo& u, const char* name, double value, bool mergeable = false, std::int32_t id = -1)
    {
        // Ownership goes to the history with submitUndoData. The pointer is not used after that,
        // since the step may have been merged into the last one or dropped as empty by then.
        auto* step = new kep::CAudioParamUndoData(name, mergeable, id);
        write(step, gain, 0, {value});
        u.submitUndoData(step);
    }

    // "s" and i.
    static std::string stepName(int i)
    {
        char name[24];
        std::snprintf(name, sizeof name, "s%d", i);
        return name;
    }

    // A fresh owner object under plugin for history number i.
    kep::CObject* owner(int i)
    {
        char name[24];
        std::snprintf(name, sizeof name, "owner%d", i);
        return add(plugin, name);
    }

    std::vector<double> gainValues() { return groupValues(gain->getValues(), 0); }

    kep::CAudioParamEntry* gain = nullptr;
};

TEST_F(ParamUndo, TheLimitKeepsTheNewestStepsAtTheEnd)
{
    struct Case {
        const char* attribute; // null: no attribute
        std::int32_t limit;
    };
    // 4 is the smallest limit: a missing attribute and the numbers below 4 all give 4, while 5 and
    // 32 are taken as they are.
    const Case cases[] = {{nullptr, 4}, {"0", 4}, {"1", 4}, {"3", 4}, {"4", 4}, {"5", 5}, {"32", 32}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute != nullptr ? c.attribute : "missing");
        CountingParamUndo* u = makeParamUndo(owner(n++), collector, c.attribute);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->getUndoCountLimit(), c.limit);
        // Two steps more than fit push out s1 and s2. The start entry takes no room in the limit,
        // so limit + 1 names are listed and the last position equals the limit.
        for (std::int32_t i = 1; i <= c.limit + 2; ++i) {
            file(*u, stepName(i).c_str(), i);
        }
        std::vector<std::string> expected{"Undo history start"};
        for (std::int32_t i = 3; i <= c.limit + 2; ++i) {
            expected.push_back(stepName(i));
        }
        EXPECT_EQ(history(*u), std::make_pair(expected, c.limit));
        EXPECT_EQ(u->historyChangedCalls, c.limit + 2);
        // The oldest step left is s3: undoing everything restores s3's before value, 2.
        u->setHistoryPos(0, false);
        EXPECT_EQ(gainValues(), std::vector<double>{2});
    }
}

TEST_F(ParamUndo, AFreshHistoryAndEmptyStepsShowOnlyTheStart)
{
    CountingParamUndo* u = makeParamUndo(plugin, collector);
    const auto fresh = std::make_pair(std::vector<std::string>{"Undo history start"}, 0);
    EXPECT_EQ(history(*u), fresh);

    u->submitUndoData(new kep::CAudioParamUndoData("nothing", false, -1));
    // Neither storable nor persistent: the write records nothing.
    auto* step = new kep::CAudioParamUndoData("pair only", false, -1);
    write(step, entryWith("pair", "pair"), 0, {9, 9});
    u->submitUndoData(step);

    EXPECT_EQ(history(*u), fresh);
    EXPECT_EQ(u->historyChangedCalls, 0);
    u->setHistoryPos(0, true);
    EXPECT_EQ(u->historyChangedCalls, 0);
}

TEST_F(ParamUndo, FilingAfterAnUndoDropsTheUndoneSteps)
{
    CountingParamUndo* u = makeParamUndo(plugin, collector);
    for (int i = 1; i <= 5; ++i) {
        file(*u, stepName(i).c_str(), i * 10);
    }
    // Undoes s5 and then s4, whose before value is 30. The next step filed takes the place of
    // both.
    u->setHistoryPos(3, true);
    EXPECT_EQ(gainValues(), std::vector<double>{30});
    file(*u, "new", 99);
    EXPECT_EQ(history(*u), std::make_pair(std::vector<std::string>{"Undo history start", "s1", "s2", "s3", "new"}, 4));
    // The new step was recorded after the undo, so its before value is 30 and not the 50 that s5
    // had written.
    u->setHistoryPos(3, false);
    EXPECT_EQ(gainValues(), std::vector<double>{30});
}

TEST_F(ParamUndo, MovingThePositionUndoesAndRedoesStepByStepAsOneBatch)
{
    CountingParamUndo* u = makeParamUndo(plugin, collector);
    for (int i = 1; i <= 4; ++i) {
        file(*u, stepName(i).c_str(), i); // s1: 1.5 -> 1, s2: 1 -> 2, ...
    }
    // Hands the four filed writes to the audio side, so that pendingCount below sees those of the
    // undo alone.
    runSubBlock();
    const int notices = u->historyChangedCalls;

    RecordingListener listener(collector, gain);
    u->setHistoryPos(1, true);
    // Steps 4, 3, 2 write their before values, in that order, each as the step's own write.
    ASSERT_EQ(listener.changes.size(), 3u);
    std::vector<double> written;
    for (const SeenChange& c : listener.changes) {
        written.push_back(c.values.at(0));
        EXPECT_TRUE(c.replacing);
        EXPECT_EQ(c.offset, 0);
    }
    // The values ran 1.5, 1, 2, 3, 4, so undoing s4, s3 and s2 writes 3, 2 and 1. Moving does not
    // jump to the target: listeners see the values in between as well.
    EXPECT_EQ(written, (std::vector<double>{3, 2, 1}));
    EXPECT_EQ(history(*u).second, 1);
    EXPECT_EQ(u->historyChangedCalls, notices + 1);
    // The audio side takes the step's writes from the pending changes.
    EXPECT_EQ(pendingCount(), 1);
    // Three writes to one group share a single pending change, and the audio side ends at the last
    // value.
    runSubBlock();
    EXPECT_EQ(groupValues(gain->getProcessValues(), 0), std::vector<double>{1});

    listener.changes.clear();
    // Going forward writes the after values of s2 to s4. The false suppresses the notice, not the
    // writes.
    u->setHistoryPos(4, false);
    written.clear();
    for (const SeenChange& c : listener.changes) {
        written.push_back(c.values.at(0));
    }
    EXPECT_EQ(written, (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(u->historyChangedCalls, notices + 1);

    // Out of range or the current position: nothing written, nothing sent.
    listener.changes.clear();
    for (std::int32_t target : {-1, 5, 4}) {
        u->setHistoryPos(target, true);
    }
    EXPECT_TRUE(listener.changes.empty());
    EXPECT_EQ(u->historyChangedCalls, notices + 1);
    EXPECT_EQ(history(*u).second, 4);
}

TEST_F(ParamUndo, AContinuousGestureMergesIntoOneStepSilently)
{
    CountingParamUndo* u = makeParamUndo(plugin, collector);
    // Same merge id, same parameter, same element count: the second and third steps are taken into
    // the first, which keeps its before value 1.5 and ends with 30 as its after value. Only the
    // first filing sends a notice.
    file(*u, "drag", 10, true, 7);
    file(*u, "drag", 20, true, 7);
    file(*u, "drag", 30, true, 7);
    EXPECT_EQ(history(*u), std::make_pair(std::vector<std::string>{"Undo history start", "drag"}, 1));
    EXPECT_EQ(u->historyChangedCalls, 1);
    u->setHistoryPos(0, false);
    EXPECT_EQ(gainValues(), std::vector<double>{1.5});
    u->setHistoryPos(1, false);
    EXPECT_EQ(gainValues(), std::vector<double>{30});
}

TEST_F(ParamUndo, StepsThatDoNotMatchAreFiledApart)
{
    struct Case {
        const char* what;
        bool firstMergeable;
        std::int32_t secondId;
        bool touchOther;  // the second step also writes "name"
        bool longerGroup; // the second step leaves gain's group with two elements
    };
    // The second step is mergeable in every row, and each row breaks one condition: otherwise both
    // ids are 7, gain alone is written and its group has one element.
    const Case cases[] = {
        {"earlier not mergeable", false, 7, false, false},
        {"other merge id", true, 8, false, false},
        {"another parameter", true, 7, true, false},
        {"other element count", true, 7, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new owner and history per row keep the names and the count of notices from adding up;
        // gain itself is shared and keeps its value from row to row.
        CountingParamUndo* u = makeParamUndo(owner(n++), collector);
        auto* first = new kep::CAudioParamUndoData("a", c.firstMergeable, 7);
        write(first, gain, 0, {10});
        u->submitUndoData(first);
        auto* second = new kep::CAudioParamUndoData("b", true, c.secondId);
        write(second, gain, 0, c.longerGroup ? std::vector<double>{20, 21} : std::vector<double>{20});
        if (c.touchOther) {
            kep::CAudioParamChangeContext context;
            context.undo = second;
            entryWith("name", "name")->setString(0, 0, "Other", nullptr, nullptr, context);
        }
        u->submitUndoData(second);
        EXPECT_EQ(history(*u), std::make_pair(std::vector<std::string>{"Undo history start", "a", "b"}, 2));
        EXPECT_EQ(u->historyChangedCalls, 2);
    }
}

TEST_F(ParamUndo, UndoingACreatedGroupLeavesItEmpty)
{
    CountingParamUndo* u = makeParamUndo(plugin, collector);
    auto* step = new kep::CAudioParamUndoData("group 2", false, -1);
    // The group had no elements before, and that is what the step records: undo replaces the 5
    // with nothing, redo writes it again.
    write(step, gain, 2, {5});
    u->submitUndoData(step);
    ASSERT_GE(gain->getValues().getGroupCount(), 3);
    u->setHistoryPos(0, false);
    EXPECT_EQ(gain->getValues().getElementCount(2), 0);
    u->setHistoryPos(1, false);
    EXPECT_EQ(groupValues(gain->getValues(), 2), std::vector<double>{5});
}

TEST_F(ParamUndo, AStringChangedTwiceIsRestoredFromBeforeTheFirstChange)
{
    CountingParamUndo* u = makeParamUndo(plugin, collector);
    kep::CAudioParamEntry* name = entryWith("name", "name");
    auto* step = new kep::CAudioParamUndoData("rename", false, -1);
    // One context for both writes puts them into the same step, which keeps the text from before
    // the first and the text after the last.
    kep::CAudioParamChangeContext context;
    context.undo = step;
    name->setString(0, 0, "First", nullptr, nullptr, context);
    name->setString(0, 0, "Second", nullptr, nullptr, context);
    u->submitUndoData(step);
    // A later write outside the step frees the parameter's items of "Second".
    kep::CAudioParamChangeContext plain;
    name->setString(0, 0, "Later", nullptr, nullptr, plain);

    u->setHistoryPos(0, false);
    EXPECT_EQ(lowBytes(name->getString(0, 0)), "Init");
    EXPECT_EQ(lowBytes(name->getString(0, 1)), "Second");
    runSubBlock();
    // Keys belong to one storage, so the process side's key is looked up in the process side's own
    // items.
    const kep::CAudioParamStorage& process = name->getProcessValues();
    EXPECT_EQ(lowBytes(process.getData().getString(kep::paramKeyFromValue(process.getValues(0)[0]))), "Init");
    u->setHistoryPos(1, false);
    EXPECT_EQ(lowBytes(name->getString(0, 0)), "Second");
}

TEST_F(ParamUndo, CopiedAndExchangedHistoriesAreIndependent)
{
    CountingParamUndo* u = makeParamUndo(plugin, collector);
    // Filled beforehand, so the null below shows that copying an empty history resets the pointer.
    std::unique_ptr<kep::CAudioParamUndoHistory> copy = std::make_unique<kep::CAudioParamUndoHistory>();
    u->copyHistory(copy);
    EXPECT_EQ(copy, nullptr);

    file(*u, "a", 10);
    file(*u, "b", 20);
    u->copyHistory(copy);
    ASSERT_NE(copy, nullptr);
    file(*u, "c", 30);
    EXPECT_EQ(copy->steps.count(), 2);
    EXPECT_EQ(copy->position, 2);

    // Park the current history, bring back the copy: its steps still undo on their own.
    std::unique_ptr<kep::CAudioParamUndoHistory> parked;
    const int notices = u->historyChangedCalls;
    // The current history with a, b and c goes out into parked and the copy comes in; copy is left
    // null, its history now held by the undo object.
    u->exchangeHistory(parked, copy);
    EXPECT_EQ(copy, nullptr);
    ASSERT_NE(parked, nullptr);
    EXPECT_EQ(parked->steps.count(), 3);
    EXPECT_EQ(u->historyChangedCalls, notices + 1);
    EXPECT_EQ(history(*u), std::make_pair(std::vector<std::string>{"Undo history start", "a", "b"}, 2));
    // Undoing b writes its recorded 10, although gain stands at 30 from c, which this history does
    // not contain: steps hold values, not differences.
    u->setHistoryPos(1, false);
    EXPECT_EQ(gainValues(), std::vector<double>{10});

    // Exchanging in none leaves a fresh history; the one that went out replaces what parked held.
    std::unique_ptr<kep::CAudioParamUndoHistory> none;
    // parked held three steps until now; the count 2 and position 1 below show that it has the
    // history just used.
    u->exchangeHistory(parked, none);
    EXPECT_EQ(history(*u), std::make_pair(std::vector<std::string>{"Undo history start"}, 0));
    ASSERT_NE(parked, nullptr);
    EXPECT_EQ(parked->steps.count(), 2);
    EXPECT_EQ(parked->position, 1);
}

TEST_F(ParamUndo, TouchedKeysKeepEveryGroupAndElementApart)
{
    struct Case {
        std::int32_t group;
        std::int32_t element;
    };
    // A key packs both numbers into 64 bits and has to give them back, -1 included. 255 and 256
    // would show fields that overlap or are cut at a byte.
    const Case cases[] = {{0, 0}, {1, 0}, {0, 1}, {255, 0}, {256, 0}, {0, 256}, {9999, 0}, {9999, 3}, {-1, -1}, {3, -1}};
    std::vector<std::int64_t> keys;
    for (const Case& c : cases) {
        const std::int64_t key = kep::CAudioParamSnapshot::touchedKey(c.group, c.element);
        EXPECT_EQ(kep::CAudioParamSnapshot::touchedGroup(key), c.group);
        EXPECT_EQ(kep::CAudioParamSnapshot::touchedElement(key), c.element);
        for (std::int64_t other : keys) {
            EXPECT_NE(key, other) << c.group << " " << c.element;
        }
        keys.push_back(key);
    }
}

TEST_F(ParamUndo, StepCopiesKeepTouchedElementsAndItems)
{
    kep::CAudioParamEntry* name = entryWith("name", "name");
    kep::CAudioParamUndoData step("edit", true, 3);
    kep::CAudioParamChangeContext context;
    context.undo = &step;
    name->setString(0, 0, "Edited", nullptr, nullptr, context);
    write(&step, gain, 0, {4});
    // The write above has created the snapshot for gain, so find has one to return. The touched
    // element is added by hand, as a plain write leaves none.
    step.snapshots.find(kep::CString("gain"))->value.touchedElements.findOrInsert(
        kep::CAudioParamSnapshot::touchedKey(9999, 0))->value = gain;

    kep::CAudioParamUndoData copy(step);
    // Anything the copy still shared with the original's snapshots would be gone after this.
    step.snapshots.clear();
    kep::CArray<kep::CAudioParamSnapshot::TouchedMap*> maps;
    kep::CAudioParamUndoData::listTouchedElements(copy, maps);
    ASSERT_EQ(maps.count(), 2); // "gain", then "name"
    ASSERT_EQ(maps[0]->count(), 1);
    EXPECT_EQ(maps[0]->first()->value, gain);
    EXPECT_EQ(kep::CAudioParamSnapshot::touchedGroup(maps[0]->first()->key), 9999);
    EXPECT_TRUE(maps[1]->isEmpty());
    const kep::CAudioParamGroupRecord* record = copy.snapshots.find(kep::CString("name"))->value.findRecord(0);
    ASSERT_NE(record, nullptr);
    // Before and after keys both point into the record's own items, so the texts do not depend on
    // what the parameter holds later.
    EXPECT_EQ(lowBytes(record->data.getString(kep::paramKeyFromValue(record->afterValues[0]))), "Edited");
    EXPECT_EQ(lowBytes(record->data.getString(kep::paramKeyFromValue(record->beforeValues[0]))), "Init");
}

} // namespace
} // namespace glent::test
