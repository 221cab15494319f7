// Parameter entries: the write pipeline (gap fill, undo images, the copy for the audio thread,
// registry hook, listeners, filters), the typed setters, descriptions, the user preset name and
// subscriptions.

#include "Audio/CAudioParamEntry.h"

#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamSubscription.h"
#include "Audio/ParamCollectorTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using ParamEntry = ParamCollectorFixture;

// Drives single parameter entries through writes and compares the state readers see with the state
// of the process side. An entry gets its description first, then a change passes through gap
// filling, undo recording, listeners and filters, and a copy waits until runSubBlock brings it to
// the process values. Recording listeners, filters and undo sinks note what reached them, so the
// tests can check order and counts as well as final values. GoogleTest builds a new fixture for
// each test, so parameter names may repeat between tests.
TEST_F(ParamEntry, AGapIsFilledFromTheDefaultRowInOneWrite)
{
    struct Case {
        std::int32_t group;
        std::int32_t offset;
        std::vector<double> expected; // the group after the write of {9, 9}
        // First element and element count of the change as the listener gets it. They cover the
        // filled gap too: group 1 holds one element, so a write at offset 4 is seen as offset 1,
        // count 4 (three filled, one written).
        std::int32_t seenOffset;
        std::int32_t seenCount;
    };
    // "pair" has the default row (1 2)(3 4) and groups 0: (1 2)(3 4), 1: (5 6), 2: (7 8).
    const Case cases[] = {
        {1, 4, {5, 6, 3, 4, 1, 2, 1, 2, 9, 9}, 1, 4}, // three default-row elements, the last past the row
        {5, 2, {1, 2, 3, 4, 9, 9}, 0, 3},             // a new group: two elements of the row first
        {0, 2, {1, 2, 3, 4, 9, 9}, 2, 1},             // no gap
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new entry per case keeps the groups at the description's values; a write from an
        // earlier case would change the size of the gap.
        const std::string name = "p.pair" + std::to_string(n++);
        CAudioParamEntry* entry = entryWith(name.c_str(), "pair");
        // Registered after entryWith, so the re-initialisation by the description is not among the
        // recorded changes.
        RecordingListener listener(collector, entry);
        CAudioParamChangeContext context;
        const std::vector<double> nine = {9, 9};
        entry->applyChange(floatChange(entry->getInfo(), c.group, c.offset, nine), nullptr, context);
        EXPECT_EQ(groupValues(entry->getValues(), c.group), c.expected) << c.group;
        ASSERT_EQ(listener.changes.size(), 1u) << "one notification for a gap fill";
        EXPECT_EQ(listener.changes[0].offset, c.seenOffset);
        EXPECT_EQ(listener.changes[0].count, c.seenCount);
        // An element of "pair" has two values, so the first case expects 4 * 2 = 8 values: the
        // change carries the filled elements themselves, not just their range.
        EXPECT_EQ(listener.changes[0].values.size(), static_cast<std::size_t>(c.seenCount * 2));
        // The process side gets the same extended change.
        runSubBlock();
        EXPECT_EQ(groupValues(entry->getProcessValues(), c.group), c.expected);
    }
}

TEST_F(ParamEntry, GapFillOfStringsCopiesTheDefaultItems)
{
    CAudioParamEntry* entry = entryWith("p.name", "name");
    CAudioParamChangeContext context;
    // The default row is "Init", "Second". Elements 2 and 3 lie past its end and take its first
    // item, not its last, which is why "Init" comes back after "Second".
    entry->setString(0, 4, "Last", nullptr, nullptr, context);
    std::vector<std::string> texts;
    for (std::int32_t e = 0; e < entry->getValues().getElementCount(0); ++e) {
        texts.push_back(lowBytes(entry->getString(0, e)));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Init", "Second", "Init", "Init", "Last"}));
}

TEST_F(ParamEntry, TheWriteRunsItsStepsInOrder)
{
    std::vector<std::string> log;
    CAudioParamEntry* entry = entryWith("p.gain", "gain");
    RecordingListener listener(collector, entry, &log);
    RecordingFilter filter(&log);
    {
        // addFilter takes the entry's lock as proof that it is held. The block releases it before
        // the writes below.
        CAudioParamLock lock(entry, nullptr);
        entry->addFilter(&filter, lock);
    }
    // Attaching runs the filter for the defaults and for every group, process side at once.
    ASSERT_EQ(filter.changes.size(), 2u);
    EXPECT_EQ(filter.changes[0].group, kParamGroupReinit);
    EXPECT_EQ(filter.changes[0].values, std::vector<double>{1.5});
    EXPECT_EQ(filter.changes[1].group, 0);
    EXPECT_EQ(filter.immediate, (std::vector<bool>{true, true}));
    // The attach runs above went into the same log and change list; without clearing both, the
    // order check below would see them as well.
    log.clear();
    filter.changes.clear();

    RecordingUndo undo;
    CAudioParamChangeList list;
    CAudioParamChangeContext context;
    context.undo = &undo;
    context.changeList = &list;
    // Runs inside applyChange, so it proves that the value is stored before listeners are told,
    // and that the caller's own context object reaches them.
    listener.onChange = [&](const CAudioParamUpdate& update) {
        // Listeners read the new state.
        EXPECT_EQ(update.entry->getValues().getValues(0)[0], 42.0);
        EXPECT_EQ(update.context, &context);
    };
    int sentinel = 0;
    const std::vector<double> value = {42.0};
    CAudioParamChange change = floatChange(entry->getInfo(), 0, 0, value, true);
    // The address of a local is a value no other change can carry, so finding it in the listener
    // shows that the source was passed through.
    change.source = &sentinel;
    entry->applyChange(change, nullptr, context);
    EXPECT_EQ(log, (std::vector<std::string>{"listener", "filter"}));
    EXPECT_EQ(undo.calls, (std::vector<std::string>{"before p.gain 0", "after p.gain 0"}));
    EXPECT_EQ(listener.changes.back().source, &sentinel);
    // With a change list the copy goes there, not to the pending changes.
    ASSERT_NE(list.head(), nullptr);
    EXPECT_EQ(list.head()->entry, entry);
    EXPECT_EQ(list.head()->change.values[0], 42.0);
    // Has to be checked before p.global gets its description below, since that queues a
    // re-initialisation of its own.
    EXPECT_EQ(pendingCount(), 1) << "only setInfo's re-initialisation is pending";

    // A parameter that is neither storable nor persistent records no undo.
    CAudioParamEntry* global = entryWith("p.global", "global");
    undo.calls.clear();
    // The context still holds the undo sink, so an empty call list comes from the parameter's
    // description and not from a write without undo.
    global->applyChange(floatChange(global->getInfo(), 0, 0, {3.0}, true), nullptr, context);
    EXPECT_TRUE(undo.calls.empty());
}

TEST_F(ParamEntry, TypedSettersWriteOnlyTheirKind)
{
    CAudioParamEntry* gain = entryWith("p.gain", "gain");
    CAudioParamEntry* name = entryWith("p.name", "name");
    CAudioParamEntry* blob = entryWith("p.blob", "blob");
    CAudioParamEntry* bare = collector->getParam("p.bare");
    CAudioParamChangeContext context;

    // setValue leaves the group with exactly one element.
    gain->applyChange(floatChange(gain->getInfo(), 0, 0, {1, 2, 3, 4}, true), nullptr, context);
    // Starting from four elements shows that setValue replaces the group; overwriting element 0
    // alone would leave {7, 2, 3, 4}.
    gain->setValue(0, nullptr, nullptr, 7.0);
    EXPECT_EQ(groupValues(gain->getValues(), 0), std::vector<double>{7.0});
    // A number written to a string parameter is dropped without an error; the check further down
    // that element 0 still reads "Init" covers this call.
    name->setValue(0, nullptr, nullptr, 7.0);
    bare->setValue(0, nullptr, nullptr, 7.0);
    EXPECT_FALSE(bare->getValues().isFormatted());

    gain->setString(0, 0, "text", nullptr, nullptr, context);
    EXPECT_EQ(groupValues(gain->getValues(), 0), std::vector<double>{7.0});
    name->setString(0, 1, "Renamed", nullptr, nullptr, context);
    EXPECT_EQ(lowBytes(name->getString(0, 1)), "Renamed");
    EXPECT_EQ(lowBytes(name->getString(0, 0)), "Init");
    // Past the end of the group, and in a group that does not exist: the default row's element.
    EXPECT_EQ(lowBytes(name->getString(0, 5)), "Init");
    // The row is indexed by the element asked for: element 1 gives "Second", while element 5 above
    // lies past the two-item row and falls back to its first item.
    EXPECT_EQ(lowBytes(name->getString(3, 1)), "Second");
    EXPECT_TRUE(gain->getString(0, 0).isEmpty());
    EXPECT_TRUE(bare->getString(0, 0).isEmpty());

    CBuffer<std::uint8_t> bytes;
    bytes.alloc(3);
    bytes[0] = 1;
    bytes[1] = 2;
    bytes[2] = 3;
    blob->setRaw(0, 0, bytes, nullptr, nullptr, context);
    EXPECT_EQ(bytes.size(), 0) << "the item takes the bytes over";
    const CAudioParamStorage& raw = blob->getValues();
    // A raw item is not stored in the value itself: the group's number converts to a key, and the
    // storage's data looks the bytes up by it.
    EXPECT_EQ(raw.getData().getRaw(paramKeyFromValue(raw.getValues(0)[0])).size(), 3);
}

TEST_F(ParamEntry, SetInfoCopiesTheDefaultsOnceAndPassesThemOn)
{
    CAudioParamEntry* entry = collector->getParam("p.pair");
    // Listening before the entry has a description makes the changes sent by setInfo visible.
    RecordingListener listener(collector, entry);
    CAudioParamChangeContext context;
    entry->setInfo(def("pair"), nullptr, context);
    // Three changes for three groups: the re-initialisation also stands for group 0, then groups 1
    // and 2 follow one by one.
    ASSERT_EQ(listener.changes.size(), 3u);
    EXPECT_EQ(listener.changes[0].group, kParamGroupReinit);
    EXPECT_EQ(listener.changes[2].group, 2);
    for (const CAudioParamStorage* s : {&entry->getValues(), &entry->getDefaults()}) {
        EXPECT_EQ(s->getGroupCount(), 3);
        EXPECT_EQ(groupValues(*s, 0), (std::vector<double>{1, 2, 3, 4}));
        EXPECT_EQ(groupValues(*s, 2), (std::vector<double>{7, 8}));
    }
    entry->setInfo(def("pair"), nullptr, context);
    EXPECT_EQ(listener.changes.size(), 3u) << "the same description again writes nothing";
    runSubBlock();
    EXPECT_EQ(groupValues(entry->getProcessValues(), 1), (std::vector<double>{5, 6}));

    // Another description re-initialises.
    entry->setInfo(def("gain"), nullptr, context);
    // One more change, not two: "gain" has group 0 alone, which the re-initialisation covers.
    // Groups 1 and 2 of "pair" must be gone afterwards.
    EXPECT_EQ(listener.changes.size(), 4u);
    EXPECT_EQ(groupValues(entry->getValues(), 0), std::vector<double>{1.5});
    EXPECT_EQ(entry->getValues().getGroupCount(), 1);
}

TEST_F(ParamEntry, UserEditsRenameThePresetOnlyWhenNeeded)
{
    auto* registry = new FakeRegistry();
    registry->initAsRoot(nullptr);
    registry->prefix = "p.";
    registry->presetName = entryWith("p.preset-name", "name");
    CAudioParamEntry* gain = entryWith("p.gain", "gain");
    CAudioParamEntry* global = entryWith("p.global", "global");
    gain->addRegistry(registry);
    // Adding the same registry again must be harmless; the cases below expect the results of a
    // single registration.
    gain->addRegistry(registry);
    global->addRegistry(registry);

    struct Case {
        const char* before;
        CAudioParamEntry* edited;
        bool globalStorable;
        std::string after;
        std::size_t undoCalls;
    };
    // The comparison with "User" is exact, so "user" is rewritten. A rename is one recorded write,
    // giving two undo calls (before and after); a name that already fits is not written and gives
    // none.
    const Case cases[] = {
        {"Factory", gain, false, "User", 2},
        {"User", gain, false, "User", 0},
        {"user", gain, false, "User", 2},
        {"Factory", global, false, "Factory", 0}, // not storable
        {"Factory", global, true, "User", 2},     // global parameters belong to this registry's presets
    };
    for (const Case& c : cases) {
        // Carries no undo sink, so putting the starting name in place does not count towards the
        // undo calls of the case.
        CAudioParamChangeContext plain;
        registry->presetName->setString(0, 0, c.before, nullptr, nullptr, plain);
        registry->globalStorable = c.globalStorable;
        RecordingUndo undo;
        // Lives until the end of the iteration; setUserPresetName gets it as the lock of the
        // edited entry, not of the preset name's entry.
        CAudioParamLock lock(c.edited, nullptr);
        c.edited->setUserPresetName(lock, 0, &undo);
        EXPECT_EQ(lowBytes(registry->presetName->getString(0, 0)), c.after) << c.before;
        EXPECT_EQ(undo.calls.size(), c.undoCalls) << c.before;
    }
    registry->destroy();
}

TEST_F(ParamEntry, SubscriptionsStartWithThePresentGroupsAndMatchChanges)
{
    CAudioParamEntry* pair = entryWith("p.pair", "pair");
    CAudioParamEntry* bare = collector->getParam("p.bare");
    std::uint8_t flag = 7;
    // Starts at a value no group bit pattern here produces, so reading 0 afterwards proves that
    // subscribe wrote the word. The flag, in contrast, must keep its 7.
    std::uint32_t mask = 99;
    const CAudioParamStorage* values = nullptr;
    CAudioParamSubscription* early = pair->subscribe(-1, -1, &flag, &mask, values);
    EXPECT_EQ(mask, 0u) << "nothing on the process side yet";
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(values, &pair->getProcessValues());
    runSubBlock();
    EXPECT_EQ(flag, 1);
    // setInfo queued the re-initialisation and groups 1 and 2: the word holds the last one's bit.
    EXPECT_EQ(mask, 4u);
    // The subscriptions below reuse the same flag and mask, so this one must not go on writing to
    // them.
    pair->unsubscribe(early);

    // Bit g stands for group g: all groups give 1 + 2 + 4 = 7, group 1 alone gives 2, and group 3
    // does not exist and gives 0.
    const std::pair<std::int32_t, std::uint32_t> starts[] = {{-1, 7u}, {1, 2u}, {3, 0u}};
    for (const auto& [group, expected] : starts) {
        CAudioParamSubscription* s = pair->subscribe(group, -1, &flag, &mask, values);
        EXPECT_EQ(mask, expected) << group;
        pair->unsubscribe(s);
    }
    CAudioParamSubscription* s = bare->subscribe(-1, -1, &flag, &mask, values);
    EXPECT_EQ(mask, 0u);
    bare->unsubscribe(s);

    // More subscriptions than one pool chunk holds.
    std::vector<CAudioParamSubscription*> many;
    // Sized up front and never grown, because the subscriptions keep the addresses of these
    // elements.
    std::vector<std::uint8_t> flags(600, 0);
    std::vector<std::uint32_t> masks(600, 0);
    for (int i = 0; i < 600; ++i) {
        many.push_back(pair->subscribe(i % 3, -1, &flags[i], &masks[i], values));
    }
    CAudioParamChangeContext context;
    // The earlier changes were already delivered, so the next sub-block brings this one alone and
    // sets the 200 flags with i % 3 == 1.
    pair->applyChange(floatChange(pair->getInfo(), 1, 0, {0, 0}), nullptr, context);
    runSubBlock();
    for (int i = 0; i < 600; ++i) {
        EXPECT_EQ(flags[i], i % 3 == 1 ? 1 : 0) << i;
    }
    // Must happen before flags and masks go out of scope, as the nodes still point into them.
    for (CAudioParamSubscription* node : many) {
        pair->unsubscribe(node);
    }
}

} // namespace
