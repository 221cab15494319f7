// The process side: change records merged while processing is stopped (and only then), merged
// lists that apply like their changes one after another, and the subscriptions that the audio
// thread raises.

#include "Audio/CAudioParamChangeList.h"

#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamSubscription.h"
#include "Audio/ParamCollectorTestSupport.h"
#include "support/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using ParamChangeList = ParamCollectorFixture;

TEST_F(ParamChangeList, WritesMergeWhileProcessingIsStopped)
{
    struct Case {
        bool processing;
        bool reinitBetween;
        int records;
    };
    const Case cases[] = {{false, false, 1}, {false, true, 3}, {true, false, 5}};
    for (const Case& c : cases) {
        CAudioParamEntry* entry = entryWith("p.gain", "gain");
        runSubBlock();
        env->processing = c.processing;
        CAudioParamChangeContext context;
        for (int i = 0; i < 5; ++i) {
            if (c.reinitBetween && i == 2) {
                entry->applyChange(floatChange(entry->getInfo(), kParamGroupReinit, 0, {0.0}, true), nullptr, context);
            } else {
                entry->applyChange(floatChange(entry->getInfo(), 2, 0, {double(i)}), nullptr, context);
            }
        }
        CAudioParamChangeList* list = collector->detachPendingChanges();
        ASSERT_NE(list, nullptr);
        int n = 0;
        for (auto* r = list->head(); r != nullptr; r = r->next) {
            ++n;
        }
        EXPECT_EQ(n, c.records) << "processing " << c.processing << " reinit " << c.reinitBetween;
        collector->applyPendingChanges(list);
        EXPECT_EQ(groupValues(entry->getProcessValues(), 2), std::vector<double>{4.0});
        delete list;
        env->processing = false;
    }
}

TEST_F(ParamChangeList, HandedOverListsMergeOnlyWhileStopped)
{
    CAudioParamEntry* entry = entryWith("p.gain", "gain");
    runSubBlock();
    for (bool processing : {false, true}) {
        env->processing = processing;
        CAudioParamChangeContext context;
        entry->applyChange(floatChange(entry->getInfo(), 1, 0, {1.0}), nullptr, context);
        CAudioParamChangeList* batch = new CAudioParamChangeList();
        context.changeList = batch;
        entry->applyChange(floatChange(entry->getInfo(), 1, 0, {2.0}), nullptr, context);
        entry->applyChange(floatChange(entry->getInfo(), 1, 0, {3.0}), nullptr, context);
        collector->mergeChanges(batch);
        ASSERT_NE(batch, nullptr) << "a list moved into existing pending changes stays the caller's";
        EXPECT_TRUE(batch->isEmpty());
        delete batch;
        EXPECT_EQ(pendingCount(), processing ? 3 : 1) << processing;
        runSubBlock();
        EXPECT_EQ(groupValues(entry->getProcessValues(), 1), std::vector<double>{3.0});

        // Without pending changes the list is taken over whole.
        CAudioParamChangeList* whole = new CAudioParamChangeList();
        context.changeList = whole;
        entry->applyChange(floatChange(entry->getInfo(), 1, 0, {4.0}), nullptr, context);
        collector->mergeChanges(whole);
        EXPECT_EQ(whole, nullptr);
        runSubBlock();
        EXPECT_EQ(groupValues(entry->getProcessValues(), 1), std::vector<double>{4.0});
    }
    env->processing = false;
}

TEST_F(ParamChangeList, SubscriptionsMatchByGroupAndElement)
{
    CAudioParamEntry* pair = entryWith("p.pair", "pair");
    runSubBlock();
    struct Case {
        std::int32_t group;
        std::int32_t offset;
        std::int32_t count;
        bool replacing;
        bool singleGroup;
        std::int32_t subGroup;
        std::int32_t subElement;
        bool match;
        std::uint32_t mask;
    };
    const Case cases[] = {
        {3, 0, 1, false, false, 3, -1, true, 8},
        {3, 0, 1, false, false, -1, -1, true, 8},
        {3, 0, 1, false, false, 2, -1, false, 0},
        {0, 0, 1, false, true, 5, -1, true, 1},  // one group only: group 0 is every group
        {0, 0, 2, true, false, 0, 5, true, 1},   // replacing cuts the group: element 5 changes
        {0, 0, 2, false, false, 0, 5, false, 0},
        {0, 1, 2, false, false, 0, 2, true, 1},
        {0, 1, 2, false, false, 0, 0, false, 0},
        {kParamGroupReinit, 0, 1, true, false, 7, 9, true, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        std::uint8_t flag = 0;
        std::uint32_t mask = 0;
        const CAudioParamStorage* processValues = nullptr;
        CAudioParamSubscription* s = pair->subscribe(c.subGroup, c.subElement, &flag, &mask, processValues);
        mask = 0;
        const std::vector<double> values(static_cast<std::size_t>(c.count) * 2, 0.5);
        CAudioParamChange change = floatChange(pair->getInfo(), c.group, c.offset, values, c.replacing);
        change.format.isSingleGroup = c.singleGroup;
        collector->queueChange(pair, change, true);
        EXPECT_EQ(flag, c.match ? 1 : 0) << "group " << c.group << " sub " << c.subGroup << "/" << c.subElement;
        EXPECT_EQ(mask, c.mask) << "group " << c.group << " sub " << c.subGroup << "/" << c.subElement;
        pair->unsubscribe(s);
    }

    // Two groups in one pass: the word holds the last change's bit.
    std::uint8_t flag = 0;
    std::uint32_t mask = 0;
    const CAudioParamStorage* values = nullptr;
    CAudioParamSubscription* s = pair->subscribe(-1, -1, &flag, &mask, values);
    env->processing = true;
    CAudioParamChangeContext context;
    pair->applyChange(floatChange(pair->getInfo(), 1, 0, {1, 1}), nullptr, context);
    pair->applyChange(floatChange(pair->getInfo(), 2, 0, {2, 2}), nullptr, context);
    runSubBlock();
    EXPECT_EQ(mask, 4u);
    pair->unsubscribe(s);
}

// ---- merging as the audio thread sees it: a merged list applies like its changes ----

struct RandomChange {
    CAudioParamChange change;
    std::vector<double> values;
    CAudioParamData data;
};

// Storage contents as comparable text: per group, its elements (strings for keyed data).
std::vector<std::vector<std::string>> contents(const CAudioParamStorage& s)
{
    std::vector<std::vector<std::string>> out;
    for (std::int32_t g = 0; g < s.getGroupCount(); ++g) {
        std::vector<std::string>& group = out.emplace_back();
        const std::int32_t n = s.getElementCount(g) * s.getFormat().valuesPerElement();
        for (std::int32_t i = 0; i < n; ++i) {
            const double v = s.getValues(g)[i];
            group.push_back(s.getFormat().isKeyed() ? lowBytes(s.getData().getString(paramKeyFromValue(v)))
                                                    : std::to_string(v));
        }
    }
    return out;
}

void fillRandom(std::mt19937& rng, const CAudioParamFormat& format, RandomChange& out, int serial)
{
    std::uniform_int_distribution<int> pick(0, 99);
    const bool reinit = pick(rng) < 5;
    out.change.group = reinit ? kParamGroupReinit : pick(rng) % 3;
    out.change.elementOffset = reinit ? 0 : pick(rng) % 7;
    out.change.elementCount = pick(rng) % 4;
    out.change.isReplacing = reinit || pick(rng) < 30;
    out.change.format = format;
    out.values.clear();
    for (int i = 0; i < out.change.elementCount * format.valuesPerElement(); ++i) {
        if (format.isKeyed()) {
            out.values.push_back(out.data.addString(CString::initInt(serial * 10 + i)));
        } else {
            out.values.push_back(serial * 10 + i);
        }
    }
    out.change.values = out.values.empty() ? nullptr : out.values.data();
    out.change.data = &out.data;
}

TEST(ParamChangeListMerge, AMergedListAppliesLikeItsChangesOneAfterAnother)
{
    const CAudioParamFormat formats[] = {{1, kParamDataFloat, false, false},
                                         {2, kParamDataFloat, false, false},
                                         {1, kParamDataString, false, false}};
    std::mt19937 rng(20261214);
    auto* entry = reinterpret_cast<CAudioParamEntry*>(std::uintptr_t{0x1000});
    auto* other = reinterpret_cast<CAudioParamEntry*>(std::uintptr_t{0x2000});
    int merges = 0;
    for (const CAudioParamFormat& format : formats) {
        for (int round = 0; round < 300; ++round) {
            // Both storages start alike: a default row of two elements and group 0 of three.
            CAudioParamData seedData;
            std::vector<double> seed;
            for (int i = 0; i < 3 * format.valuesPerElement(); ++i) {
                seed.push_back(format.isKeyed() ? seedData.addString(CString::initInt(-1 - i)) : -1.0 - i);
            }
            CAudioParamChange reinit;
            reinit.group = kParamGroupReinit;
            reinit.elementCount = 3;
            reinit.isReplacing = true;
            reinit.format = format;
            reinit.values = seed.data();
            reinit.data = &seedData;
            CAudioParamStorage direct;
            CAudioParamStorage viaTryMerge;
            CAudioParamStorage viaMergeList;
            for (CAudioParamStorage* s : {&direct, &viaTryMerge, &viaMergeList}) {
                s->applyChange(reinit);
            }

            CAudioParamChangeList merged;
            CAudioParamChangeList firstHalf;
            CAudioParamChangeList secondHalf;
            const int count = 2 + static_cast<int>(rng() % 10);
            for (int i = 0; i < count; ++i) {
                RandomChange rc;
                fillRandom(rng, format, rc, i + 1);
                direct.applyChange(rc.change);
                if (merged.tryMerge(entry, rc.change)) {
                    ++merges;
                } else {
                    merged.append(new CAudioParamChangeRecord(entry, rc.change));
                }
                // A record of another entry in between changes nothing about merging.
                if (i % 3 == 0) {
                    merged.append(new CAudioParamChangeRecord(other, rc.change));
                }
                (i < count / 2 ? firstHalf : secondHalf).append(new CAudioParamChangeRecord(entry, rc.change));
            }
            for (auto* r = merged.head(); r != nullptr; r = r->next) {
                if (r->entry == entry) {
                    viaTryMerge.applyChange(r->change);
                }
            }
            firstHalf.mergeList(secondHalf);
            EXPECT_TRUE(secondHalf.isEmpty());
            for (auto* r = firstHalf.head(); r != nullptr; r = r->next) {
                viaMergeList.applyChange(r->change);
            }
            ASSERT_EQ(contents(viaTryMerge), contents(direct)) << "format " << format.elementSize << "/"
                                                               << format.dataType << " round " << round;
            ASSERT_EQ(contents(viaMergeList), contents(direct)) << "round " << round;
        }
    }
    EXPECT_GT(merges, 500) << "the sequences exercise merging";
}

TEST(ParamChangeListMerge, AppendListKeepsEveryRecord)
{
    auto* entry = reinterpret_cast<CAudioParamEntry*>(std::uintptr_t{0x1000});
    const double value = 1.0;
    CAudioParamChange change;
    change.elementCount = 1;
    change.format = CAudioParamFormat{1, kParamDataFloat, false, false};
    change.values = &value;
    CAudioParamChangeList a;
    CAudioParamChangeList b;
    a.append(new CAudioParamChangeRecord(entry, change));
    b.append(new CAudioParamChangeRecord(entry, change));
    b.append(new CAudioParamChangeRecord(entry, change));
    a.appendList(b);
    EXPECT_TRUE(b.isEmpty());
    int n = 0;
    for (auto* r = a.head(); r != nullptr; r = r->next) {
        ++n;
    }
    EXPECT_EQ(n, 3);
}

// String writes reach the process side as the whole state after them, which the audio thread swaps
// in without taking memory: writes past a group's end, a re-initialisation, and (while processing
// is stopped) a merge that moves the latest state ahead of an older record of the same entry.
TEST_F(ParamChangeList, StringWritesReachTheProcessSideWithoutTakingMemory)
{
    for (bool processing : {false, true}) {
        CAudioParamEntry* name = entryWith(processing ? "p.name.processing" : "p.name.stopped", "name");
        runSubBlock();
        std::uint8_t flag = 0;
        std::uint32_t mask = 0;
        const CAudioParamStorage* values = nullptr;
        CAudioParamSubscription* s = name->subscribe(2, -1, &flag, &mask, values);
        env->processing = processing;
        CAudioParamChangeContext context;
        name->setString(0, 0, "Dusk", nullptr, nullptr, context);
        name->setString(2, 1, "Far", nullptr, nullptr, context); // element 0 of group 2 from the defaults
        name->setString(0, 0, "Dawn", nullptr, nullptr, context);
        CAudioParamChangeList* list = collector->detachPendingChanges();
        ASSERT_NE(list, nullptr);
        int records = 0;
        for (auto* r = list->head(); r != nullptr; r = r->next) {
            ++records;
        }
        EXPECT_EQ(records, processing ? 3 : 2);
        {
            AudioThreadWatch watch;
            collector->applyPendingChanges(list);
            EXPECT_EQ(watch.poolAllocations(), 0u) << "processing " << processing;
        }
        delete list;
        EXPECT_EQ(values, &name->getProcessValues());
        EXPECT_EQ(flag, 1);
        EXPECT_EQ(contents(name->getProcessValues()), contents(name->getValues())) << "processing " << processing;
        EXPECT_EQ(contents(name->getProcessValues())[0], (std::vector<std::string>{"Dawn", "Second"}));
        EXPECT_EQ(contents(name->getProcessValues())[2], (std::vector<std::string>{"Init", "Far"}));

        CAudioParamData reinitData;
        std::vector<double> keys{static_cast<double>(reinitData.addString("Again"))};
        CAudioParamChange change;
        change.group = kParamGroupReinit;
        change.elementCount = 1;
        change.isReplacing = true;
        change.format = name->getInfo()->format;
        change.values = keys.data();
        change.data = &reinitData;
        name->applyChange(change, nullptr, context);
        name->setString(1, 0, "Near", nullptr, nullptr, context);
        list = collector->detachPendingChanges();
        {
            AudioThreadWatch watch;
            collector->applyPendingChanges(list);
            EXPECT_EQ(watch.poolAllocations(), 0u) << "processing " << processing;
        }
        delete list;
        EXPECT_EQ(contents(name->getProcessValues()), contents(name->getValues())) << "processing " << processing;
        EXPECT_EQ(contents(name->getProcessValues())[1], std::vector<std::string>{"Near"});
        name->unsubscribe(s);
        env->processing = false;
    }
}

// An applied list retired on the audio thread frees nothing there; the next write on another thread
// frees it (a string item's images above the pool's largest class included).
TEST_F(ParamChangeList, AppliedListsAreFreedOffTheAudioThread)
{
    CAudioParamEntry* name = entryWith("p.name.retired", "name");
    runSubBlock();
    env->processing = true;
    CAudioParamChangeContext context;
    name->setString(0, 0, std::string(5000, 'x').c_str(), nullptr, nullptr, context);
    CAudioParamChangeList* list = collector->detachPendingChanges();
    ASSERT_NE(list, nullptr);
    {
        AudioThreadWatch watch;
        collector->applyPendingChanges(list);
        collector->retireChanges(list);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(watch.poolFrees() + watch.heapFrees(), 0u) << watch.describe();
    }
    EXPECT_TRUE(contents(name->getProcessValues())[0][0] == std::string(5000, 'x'));
    std::thread writer([&] {
        AudioThreadWatch watch;
        name->setString(0, 0, "Short", nullptr, nullptr, context);
        EXPECT_GT(watch.poolFrees(), 0u) << "the writer frees the retired list";
    });
    writer.join();
    runSubBlock();
    EXPECT_EQ(contents(name->getProcessValues())[0][0], "Short");
    env->processing = false;
}

} // namespace
