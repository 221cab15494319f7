// The parameter collector: entries by name, remaps, registries offered parameters longest
// hierarchy first, binding, the environment look-up, and shared parameters mirrored into
// application data (one trip each way, no echo, changes from elsewhere on the main loop).

#include "Audio/CAudioParamCollector.h"

#include "Audio/CAudioParamInfo.h"
#include "Audio/ParamCollectorTestSupport.h"
#include "Core/CAppDataListener.h"
#include "Core/CAppDataLocal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using ParamCollector = ParamCollectorFixture;

// The first request for a name creates its entry and later ones return the same entry; case
// matters. A new entry has no info until one is set.
TEST_F(ParamCollector, EntriesByExactName)
{
    CAudioParamEntry* a = collector->getParam("plugin.gain");
    EXPECT_EQ(collector->getParam("plugin.gain"), a);
    EXPECT_NE(collector->getParam("plugin.Gain"), a);
    EXPECT_EQ(lowBytes(a->getName()), "plugin.gain");
    EXPECT_EQ(a->getInfo(), nullptr);
    EXPECT_EQ(a->getCollector(), collector);
    EXPECT_EQ(collector->getEnv(), env);
}

TEST_F(ParamCollector, RemapChainsEndEvenWhenTheyLoop)
{
    auto& remaps = collector->remaps();
    remaps.findOrInsert("a")->value.servingName = "b";
    remaps.findOrInsert("b")->value.servingName = "c";
    remaps.findOrInsert("self")->value.servingName = "self";
    remaps.findOrInsert("x")->value.servingName = "y";
    remaps.findOrInsert("y")->value.servingName = "x";
    // The chain runs from a to b to c and ends there, because c has no mapping of its own.
    EXPECT_EQ(collector->resolveParam("a"), collector->getParam("c"));
    EXPECT_TRUE(collector->isRemapped("a"));
    EXPECT_FALSE(collector->isRemapped("c"));
    // A name mapped to itself is still served under its own name, so it does not count as
    // remapped.
    EXPECT_FALSE(collector->isRemapped("self"));
    EXPECT_EQ(collector->resolveParam("self"), collector->getParam("self"));
    // A loop ends after as many steps as the table has entries, on one of its names.
    CAudioParamEntry* looped = collector->resolveParam("x");
    // The table has five entries, and five steps from x go y, x, y, x, y. Either name is accepted,
    // so the check does not depend on exactly how the steps are counted.
    EXPECT_TRUE(looped == collector->getParam("x") || looped == collector->getParam("y"));
}

TEST_F(ParamCollector, RegistriesAreOfferedParametersLongestHierarchyFirst)
{
    std::vector<std::unique_ptr<FakeRegistry>> registries;
    // Creates a registry without a parent and adds it to the collector at once. The vector owns
    // it, so the returned pointer stays usable until the loop at the end of the test.
    const auto make = [&](const char* prefix, bool enumerated) {
        auto* r = new FakeRegistry();
        r->initAsRoot(nullptr);
        r->prefix = prefix;
        r->enumerated = enumerated;
        registries.emplace_back(r);
        collector->addRegistry(r);
        return r;
    };
    // Created before there is a registry, so the registries learn of this entry through
    // bindParams() and not through getParam().
    CAudioParamEntry* early = collector->getParam("plugin.modMain.uicolor-params.hue");
    FakeRegistry* master = make("plugin.modMain.", false);
    FakeRegistry* colours = make("plugin.modMain.uicolor-params.", false);
    FakeRegistry* io = make("plugin.modMain.io-params.", false);
    FakeRegistry* sameLength = make("plugin.modMain.io-paramz.", false);
    EXPECT_TRUE(master->offered.empty()) << "nothing is offered before binding";

    const auto order = collector->getRegistries();
    // The prefixes have 30, 25, 25 and 15 characters. The two of equal length keep the order in
    // which they were added, io before sameLength.
    ASSERT_EQ(order.count(), 4);
    EXPECT_EQ(order[0], colours);
    EXPECT_EQ(order[1], io);
    EXPECT_EQ(order[2], sameLength);
    EXPECT_EQ(order[3], master);

    collector->bindParams();
    // With no enumerated registry among them, the entry goes to all four, even to those whose
    // prefix does not match its name.
    for (FakeRegistry* r : {master, colours, io, sameLength}) {
        EXPECT_EQ(r->offered, std::vector<std::string>{"plugin.modMain.uicolor-params.hue"});
        EXPECT_EQ(r->firstPrograms, 1);
    }
    collector->bindParams();
    EXPECT_EQ(master->firstPrograms, 1) << "a second bind does nothing";
    EXPECT_EQ(master->offered.size(), 1u);
    (void)early;

    // After binding a new entry is offered at once; an enumerated taker keeps it from the others.
    FakeRegistry* enumerated = make("plugin.modMain.io-params.", true);
    collector->getParam("plugin.modMain.io-params.route");
    EXPECT_EQ(enumerated->offered.size(), 1u);
    EXPECT_EQ(master->offered.size(), 1u);
    collector->getParam("plugin.other");
    EXPECT_EQ(master->offered.back(), "plugin.other") << "no enumerated taker: every other registry is asked";
    EXPECT_EQ(io->offered.back(), "plugin.other");

    collector->removeRegistry(io);
    // Five registries were added in total, so removing one leaves four.
    EXPECT_EQ(collector->getRegistries().count(), 4);
    for (auto& r : registries) {
        // destroy() disposes of the object, so release() has to follow, or the unique_ptr would
        // delete it a second time.
        r->destroy();
        r.release();
    }
}

TEST_F(ParamCollector, FindsRegistriesByExactFullName)
{
    FakeRegistry* registry = nullptr;
    CObject* object = nullptr;
    // The entry with the empty name ends the table. Registering it is what lets addChild() below
    // create the type from its tag.
    static const CreatorEntry table[] = {
        {"test:registry", &createObject<FakeRegistry>, &describeObject},
        {"", nullptr, nullptr},
    };
    ASSERT_EQ(CObjectClassInfo::registerCreators(table), nullptr);
    ASSERT_EQ(plugin->addChild(object, "test:registry", "param-registry", false), nullptr);
    registry = dynamic_cast<FakeRegistry*>(object);
    ASSERT_NE(registry, nullptr);
    collector->addRegistry(registry);
    // The full name is compared as a whole and has no trailing dot, unlike the prefixes that
    // registries use for matching parameters.
    EXPECT_EQ(collector->findRegistry("plugin.param-registry"), registry);
    EXPECT_EQ(collector->findRegistry("plugin.param-registry."), nullptr);
    collector->removeRegistry(registry);
}

TEST_F(ParamCollector, InitNeedsItsEnvironment)
{
    CObject* object = nullptr;
    ASSERT_EQ(plugin->addChild(object, "audio:param-collector", "second", false), nullptr);
    // Setting the attribute succeeds although the object it names has the wrong type; the failure
    // shows up in init().
    ASSERT_EQ(object->setAttribute("env", "^param-collector", false), nullptr); // a collector, no environment
    const std::vector<std::string> lines = takeLines(object->init());
    ASSERT_FALSE(lines.empty());
    // The last line of the error names the place that reported it and the full name of the object.
    EXPECT_EQ(lines.back(), "Audio/CAudioParamCollector( 13 ) // plugin.second");
}

// Counts the saves of one item of a store.
class SaveCounter : public CAppDataListener<SaveCounter> {
public:
    // The record is not looked at, so an update counts whatever its text is, including one that
    // the entries cannot parse.
    void notify(const CUpdateRecord*) override { ++saves; }
    int saves = 0;
};

TEST_F(ParamCollector, SharedParametersTravelOnceEachWayWithoutEcho)
{
    CAppData* store = CAppData::localStore();
    // The file has to be there before the parameters are shared, because sharing reads the stored
    // text.
    putFile(appData->localFolder() + "shared-gain", itemFile(stringPayload("12.5"), kBlockIdString));
    SaveCounter counter;
    // Listening starts before the parameters are shared, so a write-back during loading would be
    // counted.
    counter.listenItem(store, "shared-gain");

    // A second instance with its own collector.
    CObject* plugin2 = add(root, "plugin2");
    add(plugin2, "audio-env", "audio:audio-env");
    CAudioParamCollector* collector2 = makeCollector(plugin2);
    CAudioParamEntry* first = entryWith("p.gain", "gain");
    CAudioParamEntry* second = collector2->getParam("p.gain");
    CAudioParamChangeContext context;
    // Both entries have their info before they are shared, as sharing turns the text "12.5" into a
    // value right away.
    second->setInfo(def("gain"), nullptr, context);

    collector->addSharedParam("p.gain", store, "shared-gain");
    collector2->addSharedParam("p.gain", store, "shared-gain");
    EXPECT_EQ(first->getValues().getValues(0)[0], 12.5) << "the stored value is loaded";
    EXPECT_EQ(second->getValues().getValues(0)[0], 12.5);
    EXPECT_EQ(counter.saves, 0) << "loading writes nothing back";

    // A write in the first instance: stored once, loaded by the second on the main loop.
    RecordingListener secondListener(collector2, second);
    // The value is stored as text with two decimals, "-3.00", before setValue() returns. The other
    // instance follows when the main loop is pumped, which is why its value is checked both before
    // and after pump().
    first->setValue(0, nullptr, nullptr, -3.0);
    EXPECT_EQ(counter.saves, 1);
    EXPECT_EQ(lowBytes(CAppData::loadString(store, "shared-gain", "")), "-3.00");
    EXPECT_EQ(second->getValues().getValues(0)[0], 12.5) << "not on the writing thread";
    platform::MainLoop::instance().pump();
    EXPECT_EQ(second->getValues().getValues(0)[0], -3.0);
    EXPECT_EQ(secondListener.changes.size(), 1u);
    EXPECT_EQ(counter.saves, 1) << "the second instance's load does not store again";
    EXPECT_EQ(first->getValues().getValues(0)[0], -3.0);

    // A change of the item made elsewhere reaches both, once; text that does not parse is ignored.
    RecordingListener firstListener(collector, first);
    // Saved directly in the store and not through an entry, so both instances have to load it on
    // the main loop. This is the second save; a third one here would mean that an entry had stored
    // the loaded value again.
    CAppData::saveString(store, "shared-gain", "7", nullptr);
    platform::MainLoop::instance().pump();
    EXPECT_EQ(first->getValues().getValues(0)[0], 7.0);
    EXPECT_EQ(second->getValues().getValues(0)[0], 7.0);
    EXPECT_EQ(firstListener.changes.size(), 1u);
    EXPECT_EQ(counter.saves, 2);
    // The store takes the text as it is, so the save counts as the third, while the entry keeps 7.
    CAppData::saveString(store, "shared-gain", "loud", nullptr);
    platform::MainLoop::instance().pump();
    EXPECT_EQ(first->getValues().getValues(0)[0], 7.0);
    EXPECT_EQ(counter.saves, 3);
    // Ends the listening while the counter still exists.
    counter.listen(nullptr, nullptr);
}

TEST_F(ParamCollector, SharedStringsTakeTheDefaultWithoutStoredData)
{
    CAppData* store = CAppData::groupStore();
    CAudioParamEntry* name = entryWith("p.name", "name");
    collector->addSharedParam("p.name", store, "palette-name");
    // Nothing is stored under this item name, so the entry shows the default of its definition.
    EXPECT_EQ(lowBytes(name->getString(0, 0)), "Init");
    CAudioParamChangeContext context;
    // A string written to the entry reaches both the store and its file without a run of the main
    // loop.
    name->setString(0, 0, "Dusk", nullptr, nullptr, context);
    EXPECT_EQ(lowBytes(CAppData::loadString(store, "palette-name", "")), "Dusk");
    EXPECT_TRUE(std::filesystem::exists(appData->groupFolder() + "palette-name"));
}

} // namespace
