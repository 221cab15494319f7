// The MIDI CC table: filled once from the local store's "ccmap", tolerant of missing, empty, short
// and out-of-range content.

#include "Audio/CAudioCCTable.h"

#include "Core/AppDataTestSupport.h"
#include "Core/ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// An object a controller may reach.
class FakeParam : public CObject, public CAudioParam {
public:
    // Memory taken with poolAllocBytes has to go back through poolFree, so the two operators
    // belong together.
    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }
};

// Little-endian int32 bytes.
std::string int32Bytes(std::int32_t v)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        // The unsigned cast makes the shift fill with zeros for negative numbers too: -3 gives the
        // bytes FD FF FF FF, whatever the byte order of the machine.
        out[static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
    }
    return out;
}

// One entry of "ccmap": controller number and path.
std::string ccMapEntry(std::int32_t cc, const std::string& path)
{
    // The length counts bytes and no terminator follows the path: controller 1 with "plugin.fake"
    // takes 4 + 4 + 11 = 19 bytes.
    return int32Bytes(cc) + int32Bytes(static_cast<std::int32_t>(path.size())) + path;
}

// Builds a small tree: two objects under "plugin" that are parameters, and "plain", which can be
// found by path but is no CAudioParam. A table is added beside them, so paths can start at the
// root or go up from the table.
class AudioCCTable : public ObjectTreeFixture {
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        // The array is passed without a length; the last entry, which has no functions, ends it.
        static const CreatorEntry creators[] = {
            {"audio:cctable", &createObject<CAudioCCTable>, &describeObject},
            {"test:cc-param", &createObject<FakeParam>, &describeObject},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(CObjectClassInfo::registerCreators(creators), nullptr);
        appData = std::make_unique<AppDataEnvironment>();
        CAppData::initStores(AppDataEnvironment::kVendor, AppDataEnvironment::kGroup, AppDataEnvironment::kProduct);
        plugin = add(root, "plugin");
        fake = add(plugin, "fake", "test:cc-param");
        fake2 = add(plugin, "fake2", "test:cc-param");
        add(plugin, "plain");
    }

    void TearDown() override
    {
        // The tree goes first, while the stores its objects may have read from still exist; root
        // is cleared before the base class tears down.
        root->destroy();
        root = nullptr;
        appData.reset();
        ObjectTreeFixture::TearDown();
    }

    // Stores "ccmap" as the local store's item (its cache and its file).
    static void writeCCMap(const std::string& payload)
    {
        CAppData::localStore()->save("ccmap", bytesOf(payload), nullptr, kBlockIdData);
    }

    // Adding the table also loads it, so "ccmap" has to be written before this call.
    CAudioCCTable* makeTable()
    {
        return dynamic_cast<CAudioCCTable*>(add(plugin, "cctable", "audio:cctable"));
    }

    // Controller numbers of the filled slots.
    static std::vector<int> filled(CAudioCCTable* table)
    {
        std::vector<int> out;
        for (int cc = 0; cc < CAudioCCTable::kSlotCount; ++cc) {
            if (table->getSlot(cc) != nullptr) {
                out.push_back(cc);
            }
        }
        return out;
    }

    std::unique_ptr<AppDataEnvironment> appData;
    CObject* plugin = nullptr;
    CObject* fake = nullptr;
    CObject* fake2 = nullptr;
};

TEST_F(AudioCCTable, MissingEmptyOrNegativeContentLeavesEverySlotEmptyWithoutALogLine)
{
    // The missing item has to come first: a written "ccmap" stays in the store for the following
    // rounds, and nothing here removes it.
    for (const std::string& payload : {std::string(), int32Bytes(0), int32Bytes(-3)}) {
        if (!payload.empty()) {
            writeCCMap(payload);
        }
        CAudioCCTable* table = makeTable();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(filled(table), std::vector<int>{}) << payload.size();
        EXPECT_EQ(table->load(), nullptr);
        table->destroy();
    }
    EXPECT_EQ(appData->log.text().find("CCTable"), std::string::npos) << appData->log.text();
}

TEST_F(AudioCCTable, FillsSlotsOfParametersOnlyAndTheLaterEntryWins)
{
    // Entry by entry: 1 is set to fake, 2 leads to an object that is no parameter, 3 leads to
    // nothing, 128 and -1 lie outside the table, 4 goes up from the table to its sibling fake2,
    // and the second 1 replaces fake with fake2. Slots 1 and 4 remain.
    writeCCMap(int32Bytes(7) + ccMapEntry(1, "plugin.fake") + ccMapEntry(2, "plugin.plain") +
               ccMapEntry(3, "plugin.none") + ccMapEntry(128, "plugin.fake") + ccMapEntry(-1, "plugin.fake") +
               ccMapEntry(4, "^fake2") + ccMapEntry(1, "plugin.fake2"));
    CAudioCCTable* table = makeTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(filled(table), (std::vector<int>{1, 4})) << "out-of-range numbers are skipped, reading goes on";
    // CAudioParam is the second base of FakeParam, so its address has to be obtained by a cast
    // from the CObject pointer rather than compared directly.
    EXPECT_EQ(table->getSlot(1), dynamic_cast<CAudioParam*>(fake2));
    EXPECT_EQ(table->getSlot(4), dynamic_cast<CAudioParam*>(fake2)) << "paths resolve from the table";
    EXPECT_EQ(table->getSlot(128), nullptr);
    EXPECT_EQ(table->getSlot(-1), nullptr);

    writeCCMap(int32Bytes(1) + ccMapEntry(7, "plugin.fake"));
    EXPECT_EQ(filled(table), (std::vector<int>{1, 4})) << "a later change of the item is not taken over";
}

TEST_F(AudioCCTable, ShortContentIsLoggedAndKeepsTheSlotsReadBefore)
{
    struct Case {
        std::string payload;
        std::vector<int> slots;
    };
    // The data ends at a different point each time: before the first controller number, before the
    // length that follows controller 6, inside a path said to be 70000 bytes long, and after the
    // one entry of a list that claims 0x7FFFFFFF. An entry counts only once it has been read
    // whole.
    const std::vector<Case> cases = {
        {int32Bytes(1), {}},
        {int32Bytes(3) + ccMapEntry(5, "plugin.fake") + int32Bytes(6), {5}},
        {int32Bytes(2) + ccMapEntry(5, "plugin.fake") + int32Bytes(6) + int32Bytes(70000), {5}}, // oversized string
        {int32Bytes(0x7FFFFFFF) + ccMapEntry(9, "plugin.fake"), {9}}, // a forged count ends at the data's end
    };
    for (const Case& c : cases) {
        writeCCMap(c.payload);
        CAudioCCTable* table = makeTable(); // initChilds succeeds (add checks it)
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(filled(table), c.slots);
        table->destroy();
    }
    // The log gathers the lines of all four rounds, so these two searches show that the error was
    // logged, not that each round logged it.
    const std::string log = appData->log.text();
    EXPECT_NE(log.find("Premature end of memory resource"), std::string::npos) << log;
    EXPECT_NE(log.find("Audio/CAudioCCTable"), std::string::npos) << log;
}

} // namespace
