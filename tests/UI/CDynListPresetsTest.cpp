// The preset dynamic list over the registry test instance: its bank-mode and flat-mode lists from
// the registry's names and the stored bank lists, the disabled items, the activation requests of a
// popup's choice, and stored lists changed by another editor.

#include "UI/CDynListPresets.h"

#include "Audio/VST/ModuleDescription.h"
#include "Core/LogCapture.h"
#include "UI/PresetManagerTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace glent::test {
namespace {

// Writes preset banks into the local store, opens a dynamic list on them and compares its rows,
// disabled rows, child list ids and sent requests with hand-written expectations. The fixture's
// helpers split the work: openList builds the list and drops the traffic of its opening, items and
// disabled read it, and activate fires a choice and returns what was sent. A store write made
// while a list is open reaches it only after the main loop has run, so the tests pump between such
// a write and the next read.
constexpr const char* kDynListPresetsUserStore = "user-banks";

class DynListPresetsTest : public PresetManagerFixture {
protected:
    void SetUp() override
    {
        PresetManagerFixture::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so the failure has to be
        // asked for here before going on with a half-built fixture.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(registerMissingCreators(kep::glentUICreators), nullptr);
    }

    // "ui.<name>" listening to the master registry, its banks under "shared-banks" (and, in flat
    // mode, "user-banks") in the local store; the registry's names have arrived.
    kep::CDynListPresets* openList(const char* name, bool showBanks, Attrs more = {})
    {
        Attrs attrs{{"interface-client", "ui.interface-client"},
                    {"param-registry", "plugin.param-registry"},
                    {"store-name", kPresetManagerStoreName},
                    {"store-name-user", kDynListPresetsUserStore},
                    {"is-show-banks", showBanks ? "true" : "false"}};
        // Extra attributes go after the defaults. The test without a registry passes
        // param-registry a second time and counts on the later entry taking effect.
        attrs.insert(attrs.end(), more.begin(), more.end());
        auto* list = dynamic_cast<kep::CDynListPresets*>(make(ui, name, attrs, "ui:dynlist-presets"));
        // ASSERT_NE needs a void function, so this only records the failure; callers assert on the
        // returned pointer before using it.
        EXPECT_NE(list, nullptr);
        tick();
        // The result is dropped on purpose: what the opening sent must not show up in the first
        // activate.
        messages();
        return list;
    }

    static std::vector<std::string> items(kep::CDynListPresets* list, std::int32_t listId)
    {
        kep::CStringList out;
        list->getItems(listId, out);
        std::vector<std::string> texts;
        for (const kep::CString* text : out) {
            texts.emplace_back(text->data8());
        }
        return texts;
    }
    // The items of a list whose cached state is disabled, by index.
    static std::vector<std::int32_t> disabled(kep::CDynListPresets* list, std::int32_t listId)
    {
        std::vector<std::int32_t> out;
        const std::int32_t n = static_cast<std::int32_t>(items(list, listId).size());
        // isItemDisabled answers from a cache, so it is emptied first; otherwise a state from
        // before a store change could be reported for the new rows.
        list->clearItemStates();
        for (std::int32_t i = 0; i < n; ++i) {
            if (list->isItemDisabled(listId, i)) {
                out.push_back(i);
            }
        }
        return out;
    }

    // Sends the choice as an event with the list id as text, which lets the tests pass ids that
    // are not numbers, and returns the requests that resulted.
    std::vector<std::string> activate(kep::CDynListPresets* list, const char* listId, std::int32_t index)
    {
        kep::CAttrMap args;
        args.setFromString("list-id", kep::CString(listId));
        args.setInt("index", index);
        EXPECT_EQ(list->runEvent(kep::CString("activate-preset"), args), nullptr);
        return messages();
    }

    static void storeUserBanks(const std::vector<PresetManagerBankSpec>& specs)
    {
        kep::CAppData::localStore()->save(kep::CString(kDynListPresetsUserStore), presetManagerListBytes(specs),
                                          nullptr, kep::kBlockIdPresetList);
    }

    // Stored preset names carry the master id and a colon in front; the lists show only the part
    // after it, so id("Pad") appears as "Pad".
    std::string id(const char* display) const { return kMasterId + ":" + display; }
};

TEST_F(DynListPresetsTest, BankModeListsTheRegistryBanksThenTheStoredBanks)
{
    kep::CDynListPresets* list = openList("presets", true);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(items(list, 0), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    EXPECT_EQ(items(list, 1), registryNames(false));
    EXPECT_EQ(items(list, 2), registryNames(true));
    EXPECT_EQ(list->getActiveItem(1), registryCurrent());
    EXPECT_EQ(list->getActiveItem(2), -1);
    // Parent -1 leads to list 0, the bank rows. A row r there opens list r + 1: 1 and 2 are the
    // registry's banks, and stored bank b is list b + 3.
    EXPECT_EQ(list->getChildListId(-1, 0), 0);
    EXPECT_EQ(list->getChildListId(0, 1), 2);
    // No bank is stored yet, so row 3 lies past the two rows shown and still maps to 4. Once an
    // empty bank stands there, the same call gives -1.
    EXPECT_EQ(list->getChildListId(0, 3), 4);
    EXPECT_EQ(list->getChildListId(1, 0), -1);

    storeBanks({{"Mine", {id("Pad"), id("[N/A]Lead")}}, {"[B]old", {}}});
    pumpAll();
    // Square brackets in stored names are shown as round ones. This changes the text only:
    // "(N/A)Lead" stays enabled, unlike a row marked by the routing check.
    EXPECT_EQ(items(list, 0), (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine", "(B)old"}));
    EXPECT_EQ(items(list, 3), (std::vector<std::string>{"Pad", "(N/A)Lead"}));
    EXPECT_EQ(disabled(list, 3), std::vector<std::int32_t>{});
    EXPECT_EQ(items(list, 4), std::vector<std::string>{});
    // An empty bank has nothing to open.
    EXPECT_EQ(list->getChildListId(0, 2), 3);
    EXPECT_EQ(list->getChildListId(0, 3), -1);
    // Id 7 would be stored bank 4 of two. The answer is one disabled row with a message, not an
    // empty list.
    EXPECT_EQ(items(list, 7), std::vector<std::string>{"Invalid list identifier 7"});
    EXPECT_EQ(disabled(list, 7), std::vector<std::int32_t>{0});

    // Without a registry the registry's lists stay empty and nothing is sent.
    kep::CDynListPresets* alone = openList("alone", true, {{"param-registry", ""}});
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(items(alone, 1), std::vector<std::string>{});
    EXPECT_EQ(alone->getChildListId(0, 0), -1);
    EXPECT_EQ(alone->getChildListId(0, 1), -1);
    EXPECT_EQ(activate(alone, "1", 0), std::vector<std::string>{});
}

TEST_F(DynListPresetsTest, OnlyStoredPresetsAreCheckedAgainstTheRouting)
{
    kep::CObjArray<kep::CAudioPresetBank> banks;
    kep::CAudioPresetBank* bank = banks.addNew();
    bank->addPreset()->name = kep::CString(id("Fits").c_str());
    kep::CAudioPreset* midSide = bank->addPreset();
    midSide->name = kep::CString(id("Wide").c_str());
    // Apart from the names, this parameter is the only difference between the two presets, so it
    // alone decides which one is marked. The bank is built by hand because the name-only specs
    // cannot carry parameters.
    midSide->params.findOrInsert(kep::CString("ms-pairs"))->value = savedFloat({0, 1});
    kep::CBuffer<std::uint8_t> bytes;
    ASSERT_EQ(kep::CPresetManager::writeUserBankList(banks, bytes), nullptr);
    kep::CAppData::localStore()->save(kep::CString(kPresetManagerStoreName), bytes, nullptr, kep::kBlockIdPresetList);

    for (const bool showBanks : {true, false}) {
        SCOPED_TRACE(showBanks ? "bank mode" : "flat mode");
        kep::CDynListPresets* list =
            openList(showBanks ? "banks" : "flat", showBanks, {{"is-check-routing-compatibility", "true"}});
        ASSERT_NE(list, nullptr);
        // The same stored bank is list 3 in bank mode, after the bank rows and the two registry
        // lists, and list 0 in flat mode.
        const std::int32_t listId = showBanks ? 3 : 0;
        EXPECT_EQ(items(list, listId), (std::vector<std::string>{"Fits", "(n/a) Wide"}));
        EXPECT_EQ(disabled(list, listId), std::vector<std::int32_t>{1});
        if (showBanks) {
            // With the check switched on, the registry's own lists still have no disabled row.
            EXPECT_EQ(disabled(list, 1), std::vector<std::int32_t>{});
            EXPECT_EQ(disabled(list, 2), std::vector<std::int32_t>{});
        }
    }
}

TEST_F(DynListPresetsTest, FlatModeShowsTheFirstStoredBanksAroundASeparator)
{
    struct Case {
        const char* what;
        std::vector<PresetManagerBankSpec> shared;
        std::vector<PresetManagerBankSpec> user;
        std::vector<std::string> items;
        // index -> the preset it activates ("" for none)
        std::vector<std::pair<std::int32_t, std::string>> activations;
    };
    const std::string separator = kep::CTextWrapper::kSeparatorText;
    const Case cases[] = {
        {"three and two",
         {{"S", {id("a"), id("b"), id("c")}}, {"S2", {id("x")}}},
         {{"U", {id("u1"), id("u2")}}},
         {"a", "b", "c", separator, "u1", "u2"},
         {{0, id("a")}, {2, id("c")}, {3, ""}, {4, id("u1")}, {5, id("u2")}, {6, ""}, {-1, ""}}},
        {"an empty first user bank", {{"S", {id("a")}}}, {{"U", {}}, {"U2", {id("v")}}}, {"a"}, {{1, ""}}},
        {"no shared bank", {}, {{"U", {id("u1")}}}, {}, {{0, ""}, {1, ""}}},
    };
    // Rows count through the shared bank, then the separator, then the user bank. With three
    // shared presets the separator is row 3, and row 5 is user preset 5 - 3 - 1 = 1, "u2". Only
    // the first bank of each store counts: "x" and "v" never appear. An empty user bank brings no
    // separator, and without a shared bank the user bank is not shown either.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeBanks(c.shared);
        storeUserBanks(c.user);
        kep::CDynListPresets* list = openList("flat", false);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(items(list, 0), c.items);
        EXPECT_EQ(items(list, 1), std::vector<std::string>{});
        EXPECT_EQ(list->getChildListId(0, 0), -1);
        EXPECT_EQ(list->getActiveItem(0), -1);
        for (const auto& [index, preset] : c.activations) {
            SCOPED_TRACE(index);
            // List 1 has no rows in flat mode, yet a choice sent under that id is resolved by its
            // index among the rows of list 0.
            const std::vector<std::string> sent = activate(list, "1", index);
            EXPECT_EQ(sent, preset.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{"activate-preset -1 " + preset});
        }
        // The next case reuses the name and rewrites both stores, so this list must be gone, and
        // its leftover messages dropped, before then.
        list->destroy();
        pumpAll();
        messages();
    }
}

TEST_F(DynListPresetsTest, AChoiceInBankModeSwitchesOrActivatesThroughTheRegistry)
{
    storeBanks({{"Mine", {id("Pad"), id("Keys")}}});
    kep::CDynListPresets* list = openList("presets", true);
    ASSERT_NE(list, nullptr);
    struct Case {
        const char* listId;
        std::int32_t index;
        std::vector<std::string> sent;
    };
    // Only list 3 has stored presets here: index 1 is "Keys", index 2 is past the end, and id 4
    // names a bank that does not exist. List 0 holds banks, not presets, so choosing there sends
    // nothing. For -2147483647, subtracting the offset 3 would leave the 32-bit range, so the id
    // must be checked before it is turned into a bank index.
    const Case cases[] = {
        {"1", 1, {"set-current-program 1"}},
        {"2", 5, {"activate-factory-preset 5"}}, // the registry checks the index
        {"3", 1, {"activate-preset -1 " + id("Keys")}},
        {"3", 2, {}},
        {"3", -1, {}},
        {"4", 0, {}},
        {"0", 0, {}},
        {"bank", 0, {}},
        {"-2147483647", 0, {}}, // the lowest id a text can name: no arithmetic overflows
        {"2147483647", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.listId) + " " + std::to_string(c.index));
        EXPECT_EQ(activate(list, c.listId, c.index), c.sent);
    }
}

TEST_F(DynListPresetsTest, AStoreChangeOfAnotherEditorReachesTheListAndItsTextView)
{
    storeBanks({{"One", {id("a")}}});
    kep::CDynListPresets* list = openList("presets", true);
    ASSERT_NE(list, nullptr);
    // Parent -1 makes the view show list 0, so its texts are the bank names.
    kep::CTextView* view = textView({{"text-source", "ui.presets"}, {"dynamic-list-parent-id", "-1"}});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(texts(view), (std::vector<std::string>{"Session Bank", "Factory ROM", "One"}));

    // Another editor's preset manager stores the list: one posted update later, the view follows.
    kep::CObjArray<kep::CAudioPresetBank> banks;
    banks.addNew()->name = kep::CString("One");
    banks.addNew()->name = kep::CString("Two");
    kep::CBuffer<std::uint8_t> bytes;
    ASSERT_EQ(kep::CPresetManager::writeUserBankList(banks, bytes), nullptr);
    kep::CAppData::localStore()->save(kep::CString(kPresetManagerStoreName), bytes, nullptr, kep::kBlockIdPresetList);
    EXPECT_EQ(list->sharedBanks().count(), 1) << "the store's notice only posts";
    // A single pump, not pumpAll, shows that one round of the main loop is enough for both the
    // list and the view.
    kep::platform::MainLoop::instance().pump();
    EXPECT_EQ(texts(view), (std::vector<std::string>{"Session Bank", "Factory ROM", "One", "Two"}));

    // A damaged list is refused whole: the list keeps what it showed.
    const std::int32_t three = 3;
    // The buffer still holds the valid two-bank list, so overwriting its first four bytes is the
    // only damage.
    std::memcpy(bytes.data(), &three, 4);
    // Must exist before the save, so that the refusal logged during pumpAll is captured.
    LogCapture log;
    kep::CAppData::localStore()->save(kep::CString(kPresetManagerStoreName), bytes, nullptr, kep::kBlockIdPresetList);
    pumpAll();
    EXPECT_EQ(list->sharedBanks().count(), 2);
    EXPECT_EQ(texts(view), (std::vector<std::string>{"Session Bank", "Factory ROM", "One", "Two"}));
    EXPECT_NE(log.text().find("UI/CDynListPresets"), std::string::npos) << log.text();

    // A stored list with no bank empties it.
    storeBanks({});
    pumpAll();
    EXPECT_EQ(texts(view), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
}

} // namespace
} // namespace glent::test
