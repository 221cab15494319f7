// The preset manager window over the registry test instance: its two lists filled from the
// registry's names and the user banks, the stored selection, the buttons per bank kind, the rename
// checks, and the user-bank list shared through the application data store.

#include "UI/CPresetManager.h"

#include "Core/CAppDataLocal.h"
#include "Core/CMemoryReader.h"
#include "Core/LogCapture.h"
#include "Platform/MainLoop.h"
#include "UI/CViewArea.h"
#include "UI/PresetManagerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace glent::test {
namespace {

// Drives preset manager windows through their events and checks lists, buttons, stored bytes and
// the messages sent to the registry. A case first writes user banks with storeBanks, opens a
// window that loads them, then calls tick() so the registry's answers arrive; pumpAll() delivers
// changes of the application data store. In the bank list, paragraphs 0 and 1 are the registry's
// Session Bank and Factory ROM, so user bank i sits at paragraph i + 2. messages() hands out what
// was sent since its last call, so cases call it once before the step they measure. The stores
// outlive a window, so a case that reopens one starts from what the last one left there.
constexpr const char* kPresetManagerDefaultKey = "default-preset";

// Static helpers that take the window or the store as an argument, so that a case can work on
// several windows in turn or on either store.
class PresetManagerTest : public PresetManagerFixture {
protected:
    // Commits text as the list's edit box does for paragraph index: the list tells the window.
    static void editParagraph(kep::CTextView* list, std::int32_t index, const char* text)
    {
        // The event carries its own paragraph index, so the rename is aimed at that paragraph and
        // not at the selection.
        kep::CAttrMap args;
        args.setFromString(kep::CString("text"), kep::CString(text));
        args.setInt(kep::CString("paragraph-index"), index);
        kep::CErrorPtr err(list->runEvent(kep::CString("editbox-text-changed"), args));
        EXPECT_EQ(err, nullptr);
    }
    static void run(kep::CPresetManager* manager, const char* event, bool insert = false)
    {
        // Without insert the argument is left out rather than sent as false, so the append path is
        // tested with is-insert absent.
        kep::CAttrMap args;
        if (insert) {
            args.setBool(kep::CString("is-insert"), true);
        }
        kep::CErrorPtr err(manager->runEvent(kep::CString(event), args));
        EXPECT_EQ(err, nullptr) << event << ": " << kep::errorToText(err.get()).data8();
    }

    // The stored names of user bank index's presets.
    static std::vector<std::string> storedNames(kep::CPresetManager* manager, std::int32_t index)
    {
        // Reads the window's banks in memory, not the data store, and gives raw names with the id
        // before the colon. The index counts user banks from 0: paragraph 2 of the bank list is
        // index 0 here.
        std::vector<std::string> out;
        for (const kep::CAudioPreset* preset : manager->userBanks()[index]->presets) {
            out.emplace_back(preset->name.data8());
        }
        return out;
    }

    // What both stores hold under the user-bank key and the default-preset key.
    static std::string storedItems()
    {
        // Meant as a snapshot to compare before and after a step. Both stores are read, so a write
        // to the wrong one shows as well, and the separators keep bytes that move from one item to
        // the next from giving the same text.
        std::string out;
        for (kep::CAppData* store : {static_cast<kep::CAppData*>(kep::CAppData::localStore()),
                                     static_cast<kep::CAppData*>(kep::CAppData::globalStore())}) {
            kep::CBuffer<std::uint8_t> banks;
            store->load(kep::CString(kPresetManagerStoreName), banks, kep::kBlockIdPresetList, true);
            kep::CBuffer<std::uint8_t> preset;
            store->load(kep::CString(kPresetManagerDefaultKey), preset, kep::kBlockIdPreset, true);
            out += textOf(banks) + "|" + textOf(preset) + "|";
        }
        return out;
    }
    // The stored default preset of a store; false when there is none or it does not load.
    static bool storedDefault(kep::CAppData* store, kep::CAudioPreset& out)
    {
        kep::CBuffer<std::uint8_t> bytes;
        store->load(kep::CString(kPresetManagerDefaultKey), bytes, kep::kBlockIdPreset, true);
        // An empty buffer stands for no stored item; testing it first tells that case apart from
        // bytes that are there but do not load. Both give false.
        if (bytes.size() == 0) {
            return false;
        }
        kep::CMemoryReader reader(bytes.data(), bytes.size());
        kep::CErrorPtr err(out.load(reader));
        return err == nullptr;
    }
};

TEST_F(PresetManagerTest, ListTextsShowDisplayNamesWithBracketsThatCannotReadAsMarkup)
{
    struct Case {
        const char* name;
        bool isPreset;
        const char* text;
    };
    // For a preset, the text up to the first colon is dropped: "TEST:a:b" gives "a:b", and a name
    // without a colon stays whole. A bank name keeps its colon, as "Bank: live" shows. Square
    // brackets become round ones for both kinds, since square ones would be read as markup by the
    // list.
    const Case cases[] = {
        {"TEST:Hall", true, "Hall"},           {"TEST:a:b", true, "a:b"},
        {"No colon", true, "No colon"},        {"TEST:[IMG=is.button#HR:Action]", true, "(IMG=is.button#HR:Action)"},
        {"TEST:[N/A]x", true, "(N/A)x"},       {"Bank: live", false, "Bank: live"},
        {"[B]Bank[/B]", false, "(B)Bank(/B)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(kep::CPresetManager::presetListText(kep::CString(c.name), c.isPreset).data8()), c.text)
            << c.name;
    }
}

TEST_F(PresetManagerTest, RegistryBanksFillOnlyOnceTheRegistryHasReportedTheirNames)
{
    kep::CPresetManager* manager = openManager("pm");
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    // The window holds a listen id as soon as it is open, yet the preset list below is still
    // empty: the names come with the registry's answer in tick().
    EXPECT_NE(manager->getListenId(), -1);
    EXPECT_EQ(texts(manager->getBankList()), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    EXPECT_EQ(selected(manager->getBankList()), 0);
    EXPECT_TRUE(manager->getPresetList()->hasNoItems());

    tick();
    EXPECT_EQ(messages(), std::vector<std::string>{"listen-registry plugin.param-registry"});
    const std::vector<std::string> session = registryNames(false);
    const std::vector<std::string> factory = registryNames(true);
    // Two names per bank are the least the other cases rely on, as they pick preset 1 of a
    // registry bank.
    ASSERT_GE(session.size(), 2u);
    ASSERT_GE(factory.size(), 2u);
    EXPECT_EQ(manager->getRegistryId(), kep::CString(kMasterId.c_str()));
    EXPECT_EQ(texts(manager->getPresetList()), session);
    // The mark shows the registry's current program, which belongs to the Session Bank. It is
    // independent of the selection, which starts at 0, and the Factory ROM has no mark (-1).
    EXPECT_EQ(marked(manager->getPresetList()), registryCurrent());
    EXPECT_EQ(selected(manager->getPresetList()), 0);

    selectBank(manager, 1);
    EXPECT_EQ(texts(manager->getPresetList()), factory);
    EXPECT_EQ(marked(manager->getPresetList()), -1);

    // No selection in either list: the next refresh selects the first paragraphs.
    manager->getBankList()->selectParagraph(-1);
    manager->getPresetList()->selectParagraph(-1);
    // Clearing the bank selection leaves no bank to take presets from, so the refresh has to
    // choose the bank first and then fill the preset list from it. The Session Bank's names in the
    // list, after the Factory ROM was shown, prove that order.
    ASSERT_EQ(manager->runEvent(kep::CString("preset-update")), nullptr);
    EXPECT_EQ(selected(manager->getBankList()), 0);
    EXPECT_EQ(selected(manager->getPresetList()), 0);
    EXPECT_EQ(texts(manager->getPresetList()), session);

    // The listen message was taken out by the earlier messages() call, so what is read after
    // closing can come only from the close.
    close(manager);
    tick();
    EXPECT_EQ(messages(), std::vector<std::string>{"unlisten-registry"});
}

TEST_F(PresetManagerTest, WithoutAListenIdTheRegistryBanksStayEmpty)
{
    // An empty param-registry gives the window no registry to listen to; its listen id stays -1
    // even after tick(). Both registry banks remain in the bank list and can be selected, but they
    // have no presets and no mark.
    kep::CPresetManager* manager = openManager("pm", {{"param-registry", ""}});
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    tick();
    EXPECT_EQ(manager->getListenId(), -1);
    for (std::int32_t bank : {0, 1}) {
        selectBank(manager, bank);
        EXPECT_TRUE(manager->getPresetList()->hasNoItems()) << bank;
        EXPECT_EQ(marked(manager->getPresetList()), -1) << bank;
    }
}

TEST_F(PresetManagerTest, UserBanksListTheirPresetsAndMarkThoseThatDoNotFitTheRouting)
{
    // The second bank's brackets test that names from a stored list go through the same conversion
    // as in presetListText, and its empty preset list that such a bank is still shown.
    storeBanks({{"Mine", {"TEST:Alpha", "TEST:a:b", "Plain"}}, {"[Odd]", {}}});
    kep::CPresetManager* manager = openManager("pm", {{"is-check-routing-compatibility", "true"}});
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    EXPECT_EQ(texts(manager->getBankList()),
              (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine", "(Odd)"}));
    selectBank(manager, 2);
    EXPECT_EQ(texts(manager->getPresetList()), (std::vector<std::string>{"Alpha", "a:b", "Plain"}));

    // A preset asking for mid/side, which this routing lacks, shows as unavailable.
    manager->userBanks()[0]->presets[1]->params.findOrInsert(kep::CString("ms-pairs"))->value = savedFloat({0, 1});
    // The parameter was put into the window's memory without storing it, so no store change will
    // refresh the list; the event makes it rebuild its texts. The note goes before the display
    // name "a:b", not before the raw "TEST:a:b".
    ASSERT_EQ(manager->runEvent(kep::CString("preset-update")), nullptr);
    EXPECT_EQ(texts(manager->getPresetList()), (std::vector<std::string>{"Alpha", "!(n/a) a:b", "Plain"}));
}

TEST_F(PresetManagerTest, AStoredSelectionOfTwoNumbersIsRestoredWhenTheBankExists)
{
    struct Case {
        const char* stored;
        bool globalData;
        std::int32_t bank;   // after opening
        std::int32_t preset; // after the registry's names came
    };
    // The text is "bank preset", counted in list paragraphs. With two user banks the valid banks
    // are 0 to 3, so "3 5" means bank Two and its sixth preset. "3 9" keeps the bank and falls
    // back to preset 0. When the bank is out of range, as in "-1 2", or the count of numbers is
    // not two, both parts become 0.
    const Case cases[] = {
        {"3 5", false, 3, 5},  {"3 5", true, 3, 5}, // the selection lives in the local store whatever the banks' store
        {"3 9", false, 3, 0},                       // no such preset
        {"7 0", false, 0, 0},                       // four bank paragraphs
        {"-1 2", false, 0, 0}, {"3", false, 0, 0},  {"1 2 3", false, 0, 0},
        {"x 1", false, 0, 1}, // not a number reads 0; the Session Bank's preset 1 once it is listed
        {"", false, 0, 0},
    };
    // Six presets make 5 the last valid index and 9 one past the end.
    const std::vector<PresetManagerBankSpec> banks = {{"One", {"TEST:a"}}, {"Two", presetManagerNumbered("p", 6)}};
    // Both stores get the same banks, so that is-global-data changes where the window looks for
    // banks but not how many paragraphs it finds.
    storeBanks(banks, kep::CAppData::localStore());
    storeBanks(banks, kep::CAppData::globalStore());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.stored + "\"" + (c.globalData ? " global" : ""));
        storeSelection(c.stored);
        kep::CPresetManager* manager = openManager("pm", {{"is-global-data", c.globalData ? "true" : "false"}});
        ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
        // The bank can be restored at opening because the user banks are already loaded. The
        // preset is checked after tick(), since a Session Bank preset has no paragraph before the
        // names arrive.
        EXPECT_EQ(selected(manager->getBankList()), c.bank);
        tick();
        EXPECT_EQ(selected(manager->getPresetList()), c.preset);
        // The pending number is used up even when it named no preset, as in "3 9"; if it stayed, a
        // later refresh could move the selection again.
        EXPECT_EQ(manager->getPendingPresetSelection(), -1);
        close(manager);
        // Closing writes back the selection as it was corrected, not the text that was read: "3 9"
        // is stored as "3 0", and "x 1" as "0 1".
        EXPECT_EQ(storedSelection(), std::to_string(c.bank) + " " + std::to_string(c.preset));
    }
}

TEST_F(PresetManagerTest, APendingPresetWaitsForARefreshWithTextsAndARestoredOneScrollsIntoView)
{
    // The only user bank is paragraph 2. The first half of the case restores into the Session
    // Bank, which is still without names, and the second half into this bank, whose presets are
    // there at opening.
    storeBanks({{"Big", presetManagerNumbered("p", 60)}});
    storeSelection("0 40");
    kep::CPresetManager* manager = openManager("pm");
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    // The Session Bank has no names yet: the refreshes so far kept the preset for later.
    ASSERT_EQ(manager->runEvent(kep::CString("preset-update")), nullptr);
    // Had the refresh on an empty list consumed the number, preset 40 would be lost by the time
    // the names arrive.
    EXPECT_EQ(manager->getPendingPresetSelection(), 40);
    // Closing stores the window's own selection, so the next storeSelection has to come after it
    // or its text would be overwritten.
    close(manager);

    storeSelection("2 40");
    manager = openManager("pm");
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    kep::CTextView* list = manager->getPresetList();
    EXPECT_EQ(selected(list), 40);
    // The first layout pass: 60 lines of 8 px in a 100 px high view.
    kep::CTextWrapper* w = list->getWrapper();
    // The layout has to run first: it gives the text height that is passed on as the content
    // height and the paragraph positions compared at the end.
    w->updateLayout();
    const double content = w->textHeight;
    // The content must be far taller than the 100 px view. At 8 px a line, preset 40 starts near
    // 320 px, so it can be visible only if the list has scrolled.
    ASSERT_GT(content, 400.0);
    kep::CErrorPtr err(
        list->handleViewAreaUpdate(kep::CRectD{0.0, 0.0, 200.0, content}, kep::CRectD{0.0, 0.0, 200.0, 100.0}));
    ASSERT_EQ(err, nullptr);
    ASSERT_EQ(list->updateCompactSize(), nullptr);
    // offset-y is a fraction of the content height, so it is multiplied by that height to compare
    // it with paragraph positions in pixels.
    const double offset = list->getAttrDouble("offset-y") * content;
    const kep::CTextParagraph& p = w->paragraph(40);
    // The two checks together say that the paragraph lies wholly inside the view: its top is not
    // above the offset and its bottom is not below the offset plus 100 px.
    EXPECT_LE(offset, p.y);
    EXPECT_GE(offset + 100.0, p.y + p.height);
}

TEST_F(PresetManagerTest, ButtonsFollowTheBankKindAndTheSelectedPreset)
{
    storeBanks({{"Empty", {}}, {"Single", {"TEST:a"}}, {"Three", {"TEST:a", "TEST:b", "TEST:c"}}});
    kep::CPresetManager* manager = openManager("pm");
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    tick();
    const std::int32_t current = registryCurrent();
    ASSERT_GE(current, 0);
    // Picks a Session Bank preset that is not the current program: 1 when the current one is 0,
    // else 0. The two rows for that bank differ only in this choice.
    const std::int32_t other = current == 0 ? 1 : 0;
    // Field order: bank add, delete, load, save; preset add, delete, replace, load, save,
    // activate, set-default.
    struct Case {
        const char* name;
        std::int32_t bank;
        std::int32_t preset;
        const char* states;
    };
    // A 1 marks an action that is not available. "01001110000" reads as 0100 for the bank buttons,
    // where only delete is off, and 1110000 for the preset buttons, where add, delete and replace
    // are off. For another program the preset part is 1111000: loading is off too. An empty user
    // bank leaves just add and load among its preset buttons, and sorting is hidden unless a user
    // bank has more than one preset.
    const Case cases[] = {
        {"session bank, current program", 0, current, "01001110000 sort-hidden=1"},
        {"session bank, another program", 0, other, "01001111000 sort-hidden=1"},
        {"factory rom", 1, 0, "01001111000 sort-hidden=1"},
        {"user bank without presets", 2, 0, "00000110111 sort-hidden=1"},
        {"user bank with one preset", 3, 0, "00000000000 sort-hidden=1"},
        {"user bank with three presets", 4, 1, "00000000000 sort-hidden=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bank comes first because the preset index counts in the list of the bank that is
        // selected.
        selectBank(manager, c.bank);
        selectPreset(manager, c.preset);
        EXPECT_EQ(selected(manager->getPresetList()), c.preset);
        EXPECT_EQ(buttonStates(manager), c.states);
    }

    // Another window removes two presets of the selected bank: the buttons follow the stored list.
    storeBanks({{"Empty", {}}, {"Single", {"TEST:a"}}, {"Three", {"TEST:c"}}});
    // The last row left bank Three with preset 1 selected. After the change it has one preset, so
    // index 1 no longer exists: the selection drops to 0 and the sort button is hidden again.
    pumpAll();
    EXPECT_EQ(texts(manager->getPresetList()), std::vector<std::string>{"c"});
    EXPECT_EQ(selected(manager->getPresetList()), 0);
    EXPECT_EQ(buttonStates(manager), "00000000000 sort-hidden=1");
}

TEST_F(PresetManagerTest, WithoutABankListTheWindowManagesUserBankZero)
{
    storeBanks({{"", {"TEST:a", "TEST:b"}}, {"Other", {"TEST:x"}}});
    // The third argument opens the window without a bank list. It then shows the presets of the
    // first user bank, whose name plays no part and may be empty.
    kep::CPresetManager* manager = openManager("pm", {}, false);
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    tick();
    EXPECT_EQ(manager->getBankList(), nullptr);
    EXPECT_EQ(texts(manager->getPresetList()), (std::vector<std::string>{"a", "b"}));
    // The dashes stand in the places of the four bank buttons, which this window does not have.
    // The seven preset digits follow as in a window with two lists.
    EXPECT_EQ(buttonStates(manager), "----0000000 sort-hidden=0");
    close(manager);
    EXPECT_EQ(storedSelection(), "") << "only windows with two lists store their selection";

    // With no user bank at all the window opens anyway, and its preset buttons match those of an
    // empty user bank: 0110111, with add and load still available.
    storeBanks({});
    manager = openManager("pm", {}, false);
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->getPresetList()->hasNoItems());
    EXPECT_EQ(buttonStates(manager), "----0110111 sort-hidden=1");
}

TEST_F(PresetManagerTest, AWindowWithoutAPresetListOrWithAMissingGroupSelectorFailsToOpen)
{
    // The fourth argument leaves out the preset list. Unlike the bank list, it is required, so no
    // window is returned and the reason is in lastError.
    EXPECT_EQ(openManager("pm", {}, true, false), nullptr);
    std::vector<std::string> lines = errorLines(lastError.get());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "No preset list view found.");
    EXPECT_NE(lines[1].find("UI/CPresetManager"), std::string::npos);

    // An attribute that names an object that does not exist is an error rather than being treated
    // as no selector. The first line of the error names the path, and the last line the window's
    // source.
    EXPECT_EQ(openManager("pm2", {{"group-selector", "ui.nowhere"}}), nullptr);
    lines = errorLines(lastError.get());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("ui.nowhere"), std::string::npos) << lines[0];
    EXPECT_NE(lines.back().find("UI/CPresetManager"), std::string::npos);
}

TEST_F(PresetManagerTest, OnlyUserBanksAndPresetsOutsideTheFactoryRomOpenForRenaming)
{
    storeBanks({{"Mine", {"TEST:a"}}});
    kep::CPresetManager* manager = openManager("pm");
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    tick();
    struct Case {
        std::int32_t bank;
        bool bankEdit;
        bool presetEdit;
    };
    // The Session Bank lets its presets be renamed but not itself, the Factory ROM neither, and a
    // user bank both.
    const Case cases[] = {{0, false, true}, {1, false, false}, {2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bank);
        // A window for each bank, because a request for an edit box stays set once made and would
        // carry over into the next row.
        kep::CPresetManager* fresh = openManager("pm" + std::to_string(c.bank));
        ASSERT_NE(fresh, nullptr);
        tick();
        selectBank(fresh, c.bank);
        // The lists ask the window first, as they do before opening an edit box.
        ASSERT_EQ(fresh->getBankList()->beginParagraphEdit(-1, true), nullptr);
        // A window that declines the edit does not report an error. The refusal shows only in
        // isEditboxRequested staying false.
        ASSERT_EQ(fresh->getPresetList()->beginParagraphEdit(-1, true), nullptr);
        EXPECT_EQ(fresh->getBankList()->isEditboxRequested(), c.bankEdit);
        EXPECT_EQ(fresh->getPresetList()->isEditboxRequested(), c.presetEdit);
    }
    (void)manager;
}

TEST_F(PresetManagerTest, AStoredUserBankListReachesEveryWindowWithOneUpdate)
{
    // The second window lives in an editor of its own (its own thread context, no registry).
    kep::CObject* otherEditor = add(root, "ui2", "ui:ui-event-bridge");
    // The second editor needs a shared-data object of its own for its windows, since it does not
    // use the one of the first editor.
    ASSERT_NE(add(otherEditor, "window-shared-data", "ui:window-shared-data"), nullptr);
    kep::CPresetManager* first = openManager("first");
    kep::CPresetManager* second =
        openManager("second", {{"interface-client", ""}, {"param-registry", ""}}, true, true, otherEditor);
    ASSERT_NE(first, nullptr) << errorToText(lastError.get()).data8();
    ASSERT_NE(second, nullptr) << errorToText(lastError.get()).data8();
    // A fresh key: no user banks.
    EXPECT_EQ(texts(second->getBankList()), (std::vector<std::string>{"Session Bank", "Factory ROM"}));

    // The banks are built directly in the first window's memory. The second window learns of them
    // only through the store, after storeUserBanks.
    kep::CObjArray<kep::CAudioPresetBank>& banks = first->userBanks();
    for (const auto& [name, presets] : std::vector<std::pair<const char*, std::vector<const char*>>>{
             {"Zeta", {"TEST:b", "TEST:a"}}, {"Alpha", {"TEST:c"}}, {"Mid", {}}}) {
        kep::CAudioPresetBank* bank = banks.addNew();
        bank->name = kep::CString(name);
        for (const char* preset : presets) {
            bank->addPreset()->name = kep::CString(preset);
        }
    }
    first->storeUserBanks();
    // One pump() instead of pumpAll(): a single pass of the main loop has to be enough to bring
    // both windows up to date.
    kep::platform::MainLoop::instance().pump();
    for (kep::CPresetManager* manager : {first, second}) {
        // The banks keep the order in which they were stored; neither storing nor loading sorts
        // them. The same holds for the presets "b" and "a" below.
        EXPECT_EQ(texts(manager->getBankList()),
                  (std::vector<std::string>{"Session Bank", "Factory ROM", "Zeta", "Alpha", "Mid"}));
    }
    ASSERT_EQ(second->userBanks().count(), 3);
    EXPECT_EQ(second->userBanks()[0]->presets.count(), 2);
    EXPECT_EQ(std::string(second->userBanks()[0]->presets[1]->name.data8()), "TEST:a");
    selectBank(second, 2);
    EXPECT_EQ(texts(second->getPresetList()), (std::vector<std::string>{"b", "a"}));

    // Storing the same banks again writes the same bytes.
    kep::CBuffer<std::uint8_t> once;
    kep::CAppData::localStore()->load(kep::CString(kPresetManagerStoreName), once, kep::kBlockIdPresetList, true);
    // The second window writes back what it read, so equal bytes mean that reading and writing
    // lose nothing and keep the order.
    second->storeUserBanks();
    kep::CBuffer<std::uint8_t> twice;
    kep::CAppData::localStore()->load(kep::CString(kPresetManagerStoreName), twice, kep::kBlockIdPresetList, true);
    // The list starts with a count of four bytes. More than that must be there, or the comparison
    // could succeed on two empty lists.
    ASSERT_GT(once.size(), 4);
    EXPECT_EQ(textOf(once), textOf(twice));
}

TEST_F(PresetManagerTest, WithoutAStoreNameUserBanksStayInMemory)
{
    kep::CPresetManager* manager = openManager("pm", {{"store-name", ""}});
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    // With an empty store name this bank exists only in the window's memory, so a reload that
    // cleared the list first would lose it.
    manager->userBanks().addNew()->name = kep::CString("Kept");
    manager->storeUserBanks();
    pumpAll();
    // Loading without a store name succeeds and leaves the list alone. The usual key is then read
    // to show that the store call did not fall back to it.
    ASSERT_EQ(manager->loadUserBanks(true), nullptr);
    EXPECT_EQ(manager->userBanks().count(), 1);
    kep::CBuffer<std::uint8_t> stored;
    kep::CAppData::localStore()->load(kep::CString(kPresetManagerStoreName), stored, kep::kBlockIdPresetList, true);
    EXPECT_EQ(stored.size(), 0);
}

TEST_F(PresetManagerTest, ADamagedStoredListLeavesTheBanksInMemory)
{
    storeBanks({{"One", {"TEST:a"}}, {"Two", {}}});
    kep::CPresetManager* manager = openManager("pm");
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    ASSERT_EQ(manager->userBanks().count(), 2);

    // Three banks announced, one present.
    kep::CBuffer<std::uint8_t> bytes = presetManagerListBytes({{"Only", {"TEST:x"}}});
    const std::int32_t three = 3;
    // Overwrites the count at the start of the list, so the reader runs out of data after the
    // first bank.
    std::memcpy(bytes.data(), &three, 4);
    // Set up before the save, because the window reads the list while the store change is
    // delivered; a failure there has no caller to return to and goes to the log.
    LogCapture log;
    kep::CAppData::localStore()->save(kep::CString(kPresetManagerStoreName), bytes, nullptr, kep::kBlockIdPresetList);
    pumpAll();
    // The reader can make banks before it fails, as the next test shows. Two unchanged banks here
    // mean that a failed read does not reach the list the window works with.
    ASSERT_EQ(manager->userBanks().count(), 2);
    EXPECT_EQ(std::string(manager->userBanks()[0]->name.data8()), "One");
    EXPECT_EQ(texts(manager->getBankList()), (std::vector<std::string>{"Session Bank", "Factory ROM", "One", "Two"}));
    EXPECT_NE(log.text().find("Premature end of memory resource"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("UI/CPresetManager"), std::string::npos) << log.text();
}

TEST_F(PresetManagerTest, TheListReaderRefusesCountsTheBytesCannotHold)
{
    const kep::CBuffer<std::uint8_t> good = presetManagerListBytes({{"A", {"TEST:x", "TEST:y"}}, {"B", {}}});
    struct Case {
        const char* name;
        std::int32_t count; // written over the count field
        std::int32_t cut;   // bytes dropped from the end
        bool ok;
        std::int32_t banks; // made by the read, also when it failed
    };
    // Two banks are written. A count of 3 makes a third bank and then finds no data for it, so
    // three exist after the failure. Cutting three bytes stops inside the second bank, which is
    // already made, so two exist. A count of 0 succeeds although bytes are left over, so trailing
    // data is no error.
    const Case cases[] = {
        {"whole", 2, 0, true, 2},
        {"none", 0, 0, true, 0},
        // Refused before a bank is made.
        {"negative", -1, 0, false, 0},
        {"huge", 0x7fffffff, 0, false, 0},
        // Within what the bytes could hold: read until the data ends.
        {"one more than written", 3, 0, false, 3},
        {"truncated", 2, 3, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kep::CBuffer<std::uint8_t> bytes;
        bytes.alloc(good.size() - c.cut);
        std::memcpy(bytes.data(), good.data(), static_cast<std::size_t>(bytes.size()));
        // Done after the copy, which would otherwise put the written count back. The field is four
        // bytes at the very start.
        std::memcpy(bytes.data(), &c.count, 4);
        kep::CObjArray<kep::CAudioPresetBank> banks;
        kep::CErrorPtr err(kep::CPresetManager::readUserBankList(bytes, banks));
        EXPECT_EQ(err == nullptr, c.ok);
        // Checked on failure too: a caller must not take the filled array as a valid list without
        // looking at the error.
        EXPECT_EQ(banks.count(), c.banks);
    }
}

TEST_F(PresetManagerTest, WhatAnotherProcessStoredMeanwhileIsMergedWhenThisWindowStores)
{
    storeBanks({{"A", {"TEST:a"}}});
    kep::CPresetManager* manager = openManager("pm", {{"defbankname", "Bank"}});
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    // Another process: a store of its own over the same folder, which this process never hears of.
    kep::CAppDataLocal otherProcess(AppDataEnvironment::kVendor, AppDataEnvironment::kGroup,
                                    AppDataEnvironment::kProduct);
    const auto otherStores = [&otherProcess](const std::vector<PresetManagerBankSpec>& specs) {
        otherProcess.save(kep::CString(kPresetManagerStoreName), presetManagerListBytes(specs), nullptr,
                          kep::kBlockIdPresetList);
    };
    // Reads back through the second store object, so the result shows what reached the shared
    // folder and not just what this window holds in memory.
    const auto otherReads = [&otherProcess] {
        kep::CBuffer<std::uint8_t> bytes;
        otherProcess.load(kep::CString(kPresetManagerStoreName), bytes, kep::kBlockIdPresetList, true);
        kep::CObjArray<kep::CAudioPresetBank> banks;
        kep::CErrorPtr err(kep::CPresetManager::readUserBankList(bytes, banks));
        EXPECT_EQ(err, nullptr);
        std::vector<std::string> out;
        for (const kep::CAudioPresetBank* bank : banks) {
            out.emplace_back(bank->name.data8());
        }
        return out;
    };

    // It adds a bank and a preset while this window adds a bank: both banks and the preset stay.
    otherStores({{"A", {"TEST:a", "TEST:theirs"}}, {"X", {}}});
    // The window still knows only bank A when it adds its own. Storing has to take in the other
    // list first, or X and "TEST:theirs" would be overwritten.
    run(manager, "bank-add");
    pumpAll();
    EXPECT_EQ(bankNames(manager), (std::vector<std::string>{"A", "X", "Bank"}));
    EXPECT_EQ(storedNames(manager, 0), (std::vector<std::string>{"TEST:a", "TEST:theirs"}));
    // The new bank was added after A, at paragraph 3. The merge puts X before it, so it moves to
    // user index 2, paragraph 4, and the selection has to move with it.
    EXPECT_EQ(selected(manager->getBankList()), 4) << "the added bank";
    EXPECT_EQ(otherReads(), (std::vector<std::string>{"A", "X", "Bank"}));

    // It renames a bank while this window deletes a preset of another: both changes stay.
    otherStores({{"A", {"TEST:a", "TEST:theirs"}}, {"Y", {}}, {"Bank", {}}});
    // The window has not heard of the rename and still shows X. Paragraph 2 is bank A, and its
    // preset 0 is "TEST:a".
    selectBank(manager, 2);
    selectPreset(manager, 0);
    run(manager, "preset-delete");
    pumpAll();
    // This window did not touch X, so the other side's version wins and Y stands in its place.
    // Keeping both X and Y, or bringing "TEST:a" back, would mean that the lists were simply
    // joined.
    EXPECT_EQ(bankNames(manager), (std::vector<std::string>{"A", "Y", "Bank"}));
    EXPECT_EQ(storedNames(manager, 0), std::vector<std::string>{"TEST:theirs"});
    EXPECT_EQ(texts(manager->getPresetList()), std::vector<std::string>{"theirs"});
    EXPECT_EQ(otherReads(), (std::vector<std::string>{"A", "Y", "Bank"}));
}

TEST_F(PresetManagerTest, RefusedOperationsSendNothingAndStoreNothing)
{
    storeBanks({{"Mine", {"TEST:a", "TEST:b"}}, {"Empty", {}}});
    struct Case {
        const char* name;
        Attrs attrs;
        bool withBankList;
        bool listened; // the registry's names came
        std::int32_t bank;
        std::vector<const char*> events;
    };
    // Events that change a user bank and so have no effect while a registry bank is selected. The
    // Factory ROM adds renaming, which the Session Bank does allow.
    const std::vector<const char*> userOnly = {"bank-delete", "bank-sort", "preset-add", "preset-replace",
                                               "preset-delete"};
    std::vector<const char*> factory = userOnly;
    factory.push_back("preset-rename");
    // Bank 2 is Mine and bank 3 is Empty. The rows without a listen id have no registry to ask for
    // a preset or to activate one. In "registry id still empty" the window does listen but has had
    // no answer yet, so a captured preset could not be given its id.
    const Case cases[] = {
        {"session bank", {}, true, true, 0, userOnly},
        {"factory rom", {}, true, true, 1, factory},
        {"no listen id", {{"param-registry", ""}}, true, true, 2,
         {"preset-add", "preset-replace", "preset-activate"}},
        {"no listen id, session bank", {{"param-registry", ""}}, true, true, 0,
         {"preset-activate", "preset-set-default", "preset-rename"}},
        {"registry id still empty", {}, true, false, 2, {"preset-add", "preset-replace"}},
        {"empty user bank", {}, true, true, 3, {"preset-delete", "preset-set-default", "preset-activate"}},
        {"no bank list", {}, false, true, 0, {"bank-add"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kep::CPresetManager* manager = openManager("pm", c.attrs, c.withBankList);
        ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
        // Skipped for the row that needs the registry id to be empty; one tick would bring the
        // names and the id.
        if (c.listened) {
            tick();
        }
        if (c.withBankList) {
            selectBank(manager, c.bank);
        }
        messages();
        // Taken after opening and selecting, so that only the event itself can change the result.
        const std::string before = storedItems();
        for (const char* event : c.events) {
            SCOPED_TRACE(event);
            // Renaming starts from text entered in the list, not from a button, so it goes through
            // the list's own event.
            if (std::strcmp(event, "preset-rename") == 0) {
                editParagraph(manager->getPresetList(), 0, "Renamed");
            } else {
                run(manager, event);
            }
            // Gives a request that was wrongly sent the time to be answered and filed, so that it
            // would show in the stores or the banks. The row without an answer must not tick here
            // either, or its second event would run with the id known.
            if (c.listened) {
                tick();
            }
            EXPECT_EQ(messages(), std::vector<std::string>{});
            EXPECT_EQ(storedItems(), before);
            EXPECT_EQ(bankNames(manager), (std::vector<std::string>{"Mine", "Empty"}));
            EXPECT_EQ(storedNames(manager, 0), (std::vector<std::string>{"TEST:a", "TEST:b"}));
        }
        // A refusal must not leave an entry behind that waits for an answer that will not come.
        EXPECT_TRUE(manager->pendingRequests().isEmpty());
        close(manager);
    }
}

TEST_F(PresetManagerTest, ActivatingFollowsTheBankKindAndTheGroupSelector)
{
    storeBanks({{"Mine", {"TEST:a", "TEST:b"}}});
    // The selector's group index 3 turns up in the last row's message.
    ASSERT_NE(make(ui, "groups", {{"group-index", "3"}}, "ui:param-group-selector"), nullptr);
    struct Case {
        const char* groupSelector;
        std::int32_t bank;
        const char* message;
    };
    // The Session Bank and the Factory ROM send just the preset's index, as the registry holds
    // those presets itself. A user bank's preset is unknown to the registry, so it is sent along,
    // after the group index; that is -1 when there is no group selector.
    const Case cases[] = {
        {"", 0, "set-current-program 1"},
        {"", 1, "activate-factory-preset 1"},
        {"", 2, "activate-preset -1 TEST:b"},
        {"ui.groups", 2, "activate-preset 3 TEST:b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        kep::CPresetManager* manager = openManager("pm", {{"group-selector", c.groupSelector}});
        ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
        tick();
        selectBank(manager, c.bank);
        selectPreset(manager, 1);
        // Drops the messages from opening and selecting, so that the double click has to account
        // for the single message below.
        messages();
        // A double click in the list does what the button does.
        kep::CErrorPtr err(manager->getPresetList()->sendEvent(kep::CString("paragraph-dbl-clicked"), false));
        ASSERT_EQ(err, nullptr);
        EXPECT_EQ(messages(), std::vector<std::string>{c.message});
        close(manager);
    }
}

TEST_F(PresetManagerTest, CapturedPresetsAreFiledWhereTheSelectionIsWhenTheAnswerComes)
{
    storeBanks({{"Mine", {"OLD1:a", "OLD1:b", "OLD1:c"}}, {"Empty", {}}});
    kep::CPresetManager* manager = openManager("pm", {{"defpresetname", "Preset"}});
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    tick();
    // Presets captured from the registry are stored as the registry's id, a colon and the display
    // name.
    const std::string id = kMasterId + ":";
    const std::int32_t current = registryCurrent();
    ASSERT_GE(current, 0);
    messages();

    // The Session Bank's current program is renamed by the registry: the window sends the text.
    editParagraph(manager->getPresetList(), current, "Hall");
    EXPECT_EQ(messages(), std::vector<std::string>{"rename-preset " + std::to_string(current) + " Hall"});
    tick();
    // The registry is the one to rename its program. From here on a captured preset is called
    // "Hall", which the rows below rely on.
    EXPECT_EQ(registryNames(false)[static_cast<std::size_t>(current)], "Hall");

    struct Case {
        const char* name;
        std::int32_t bank;
        std::int32_t selectedBefore;
        std::int32_t selectedAtAnswer;
        const char* event;
        bool insert;
        std::vector<std::string> presets; // of the bank afterwards
        std::int32_t position;
        bool renameOpened;
    };
    // The selection when the answer comes decides, not the one at the request. In "insert" it
    // moves from 1 to 2, and the preset lands before "OLD1:c" at position 2. An update at 1 turns
    // "OLD1:b" into the registry's id plus "b": values and id are new, the display name stays.
    // With nothing selected (-1) an update has no target and appends, so it opens for renaming
    // like an added preset.
    const Case cases[] = {
        {"insert", 2, 1, 2, "preset-add", true, {"OLD1:a", "OLD1:b", id + "Hall", "OLD1:c"}, 2, true},
        {"append", 2, 0, 0, "preset-add", false, {"OLD1:a", "OLD1:b", "OLD1:c", id + "Hall"}, 3, true},
        {"insert into an empty bank", 3, 0, 0, "preset-add", true, {id + "Hall"}, 0, true},
        {"update keeps the display name", 2, 0, 1, "preset-replace", false, {"OLD1:a", id + "b", "OLD1:c"}, 1,
         false},
        {"update without a selection appends", 2, 1, -1, "preset-replace", false,
         {"OLD1:a", "OLD1:b", "OLD1:c", id + "Hall"}, 3, true},
    };
    close(manager);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window each time: an edit box, once asked for, stays asked for until a layout pass.
        storeBanks({{"Mine", {"OLD1:a", "OLD1:b", "OLD1:c"}}, {"Empty", {}}});
        manager = openManager("pm", {{"defpresetname", "Preset"}});
        ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
        tick();
        selectBank(manager, c.bank);
        selectPreset(manager, c.selectedBefore);
        messages();
        run(manager, c.event, c.insert);
        // The key has to be read before tick(), because the answer removes the request.
        const std::int32_t request = manager->pendingRequests().last()->key;
        // The first number is the request's id, which the answer carries back. An index of -1 asks
        // for the current program rather than for a certain preset.
        EXPECT_EQ(messages(), std::vector<std::string>{"request-preset " + std::to_string(request) + " 0 -1 -1"});
        // Moves the selection between the request and its answer, the very gap this case is about.
        manager->getPresetList()->selectParagraph(c.selectedAtAnswer);
        tick();
        EXPECT_TRUE(manager->pendingRequests().isEmpty());
        EXPECT_EQ(storedNames(manager, c.bank - 2), c.presets);
        const kep::CAudioPreset* filed = manager->userBanks()[c.bank - 2]->presets[c.position];
        // A new entry with the right name could still be an empty shell; its parameters show that
        // the captured contents were filed too.
        EXPECT_GT(filed->params.count(), 0) << "the preset holds the registry's values";
        EXPECT_EQ(selected(manager->getPresetList()), c.position);
        EXPECT_EQ(manager->getPresetList()->isEditboxRequested(), c.renameOpened);

        // Another window sees what was stored.
        kep::CObjArray<kep::CAudioPresetBank> stored;
        kep::CBuffer<std::uint8_t> bytes;
        kep::CAppData::localStore()->load(kep::CString(kPresetManagerStoreName), bytes, kep::kBlockIdPresetList,
                                          true);
        // Decodes the stored bytes independently of the window, so a preset that was filed in
        // memory but not stored would be noticed.
        ASSERT_EQ(kep::CErrorPtr(kep::CPresetManager::readUserBankList(bytes, stored)), nullptr);
        EXPECT_EQ(stored[c.bank - 2]->presets.count(), static_cast<std::int32_t>(c.presets.size()));
        close(manager);
    }
    manager = openManager("pm", {{"defpresetname", "Preset"}});
    ASSERT_NE(manager, nullptr);
    tick();

    // An empty captured name takes the window's default name.
    selectBank(manager, 0);
    editParagraph(manager->getPresetList(), current, "");
    // The registry has to take the empty name before the capture is asked for, or the preset would
    // still arrive as "Hall".
    tick();
    selectBank(manager, 3);
    run(manager, "preset-add");
    tick();
    EXPECT_EQ(storedNames(manager, 1).back(), id + "Preset");
}

TEST_F(PresetManagerTest, WithoutBanksTheFirstCapturedPresetMakesAnUnnamedBank)
{
    // No user bank exists and the window has no bank list to add one with, so adding a preset has
    // to create the bank itself.
    storeBanks({});
    kep::CPresetManager* manager = openManager("pm", {}, false);
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    tick();
    messages();
    run(manager, "preset-add");
    // Request ids start at 0 in a new window.
    EXPECT_EQ(messages(), std::vector<std::string>{"request-preset 0 0 -1 -1"});
    tick();
    // The bank is made with an empty name, which this kind of window does not show.
    EXPECT_EQ(bankNames(manager), std::vector<std::string>{""});
    ASSERT_EQ(manager->userBanks()[0]->presets.count(), 1);
    const std::vector<std::string> session = registryNames(false);
    ASSERT_GE(registryCurrent(), 0);
    EXPECT_EQ(texts(manager->getPresetList()),
              std::vector<std::string>{session[static_cast<std::size_t>(registryCurrent())]});
}

TEST_F(PresetManagerTest, UserPresetRenamesKeepTheirIdAndDeletesKeepTheBank)
{
    storeBanks({{"Mine", {"OLD1:Pad", "Plain", "TEST:x"}}});
    kep::CPresetManager* manager = openManager("pm");
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    tick();
    messages();
    selectBank(manager, 2);
    editParagraph(manager->getPresetList(), 0, "Keys");
    editParagraph(manager->getPresetList(), 1, "Lead");
    // "OLD1:Pad" keeps its id and becomes "OLD1:Keys". "Plain" has no id, so it becomes ":Lead"
    // with an empty one; the colon makes sure that a colon in the new name would not be taken for
    // the end of an id.
    EXPECT_EQ(storedNames(manager, 0), (std::vector<std::string>{"OLD1:Keys", ":Lead", "TEST:x"}));
    EXPECT_EQ(messages(), std::vector<std::string>{});

    // Deletes from the end, 2, 1, 0, so that the index is valid at each step.
    for (std::int32_t left = 2; left >= 0; --left) {
        selectPreset(manager, left);
        run(manager, "preset-delete");
    }
    // Removing the last preset leaves the bank in place and selected, so presets can be added to
    // it again.
    EXPECT_EQ(bankNames(manager), std::vector<std::string>{"Mine"});
    EXPECT_EQ(storedNames(manager, 0), std::vector<std::string>{});
    EXPECT_EQ(selected(manager->getBankList()), 2);
    EXPECT_TRUE(manager->getPresetList()->hasNoItems());
    pumpAll();
    EXPECT_EQ(bankNames(manager), std::vector<std::string>{"Mine"}) << "the stored list agrees";
}

TEST_F(PresetManagerTest, BanksAreAddedInsertedRenamedDeletedAndSorted)
{
    storeBanks({{"B0", {}}, {"B1", {}}, {"B2", {}}, {"B3", {}}});
    struct Case {
        std::int32_t selectedBank;
        bool insert;
        std::vector<std::string> banks;
        std::int32_t paragraph;
    };
    // An insert goes before the selected bank: paragraph 5 is B3 at user index 3, so the new bank
    // takes index 3 and paragraph 5. With the Factory ROM selected there is no user bank to go
    // before, and the insert lands at index 0, paragraph 2. Appending to four banks gives index 4,
    // paragraph 6, whatever is selected.
    const Case cases[] = {
        {2, true, {"Bank", "B0", "B1", "B2", "B3"}, 2},
        {5, true, {"B0", "B1", "B2", "Bank", "B3"}, 5},
        {1, true, {"Bank", "B0", "B1", "B2", "B3"}, 2},
        {3, false, {"B0", "B1", "B2", "B3", "Bank"}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.selectedBank) + (c.insert ? " insert" : " append"));
        // The previous row's window stored its added bank, so the list is reset before the next
        // window opens.
        storeBanks({{"B0", {}}, {"B1", {}}, {"B2", {}}, {"B3", {}}});
        kep::CPresetManager* manager = openManager("pm", {{"defbankname", "Bank"}});
        ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
        selectBank(manager, c.selectedBank);
        // Shows that the edit box asked for further down comes from bank-add and not from opening
        // the window.
        EXPECT_FALSE(manager->getBankList()->isEditboxRequested());
        run(manager, "bank-add", c.insert);
        EXPECT_EQ(bankNames(manager), c.banks);
        EXPECT_EQ(selected(manager->getBankList()), c.paragraph);
        EXPECT_TRUE(manager->getBankList()->isEditboxRequested()) << "the new name opens for editing";
        // Checked once more after the store change has come back: the reload must give the same
        // list that the window built in memory.
        pumpAll();
        EXPECT_EQ(bankNames(manager), c.banks) << "as stored";
        close(manager);
    }
    // Opens on what the last row stored: B0 to B3 and then Bank, in paragraphs 2 to 6.
    kep::CPresetManager* manager = openManager("pm");
    ASSERT_NE(manager, nullptr);

    // The edited paragraph is renamed, though the selection moved while the box was open.
    selectBank(manager, 4);
    editParagraph(manager->getBankList(), 3, "Renamed");
    EXPECT_EQ(bankNames(manager), (std::vector<std::string>{"B0", "Renamed", "B2", "B3", "Bank"}));
    // An event without an index renames the selected bank.
    manager->getBankList()->getWrapper()->updateParagraphText(4, kep::CString("Sel"));
    // The event carries neither text nor index. The window takes the selected paragraph 4, whose
    // text was set just before, and so renames user bank 2 from "B2" to "Sel".
    ASSERT_EQ(kep::CErrorPtr(manager->getBankList()->sendEvent(kep::CString("paragraph-text-changed"), false)),
              nullptr);
    EXPECT_EQ(bankNames(manager), (std::vector<std::string>{"B0", "Renamed", "Sel", "B3", "Bank"}));

    selectBank(manager, 6);
    run(manager, "bank-delete");
    EXPECT_EQ(bankNames(manager), (std::vector<std::string>{"B0", "Renamed", "Sel", "B3"}));
    // After the delete the paragraphs end at 5, so the old selection 6 has to move back by one.
    EXPECT_EQ(selected(manager->getBankList()), 5) << "the last bank is selected";
    selectBank(manager, 3);
    run(manager, "bank-delete");
    EXPECT_EQ(bankNames(manager), (std::vector<std::string>{"B0", "Sel", "B3"}));
    // "Sel" moves up into paragraph 3, so the selection keeps its number but now points at another
    // bank.
    EXPECT_EQ(selected(manager->getBankList()), 3) << "the next bank takes the place";

    // Case is ignored and equal names keep their order, however often the bank is sorted.
    storeBanks({{"S", {"TEST:b", "TEST:a", "TEST:A", "TEST:c", "TEST:a"}}});
    pumpAll();
    selectBank(manager, 2);
    // The second round sorts an already sorted bank. "a", "A" and "a" count as equal and keep
    // their first order; an unstable sort could swap them from one round to the next.
    for (int i = 0; i < 2; ++i) {
        run(manager, "bank-sort");
        EXPECT_EQ(storedNames(manager, 0),
                  (std::vector<std::string>{"TEST:a", "TEST:A", "TEST:a", "TEST:b", "TEST:c"}));
    }
    EXPECT_EQ(texts(manager->getPresetList()), (std::vector<std::string>{"a", "A", "a", "b", "c"}));
}

TEST_F(PresetManagerTest, SetAsDefaultStoresAUserPresetAtOnceAndARegistryPresetWhenItComes)
{
    // Both stores hold the same bank, so the two rounds differ only in the store that must receive
    // the default preset.
    storeBanks({{"Mine", {"TEST:a", "TEST:b"}}}, kep::CAppData::localStore());
    storeBanks({{"Mine", {"TEST:a", "TEST:b"}}}, kep::CAppData::globalStore());
    for (bool global : {false, true}) {
        SCOPED_TRACE(global ? "global" : "local");
        kep::CAppData* store = global ? static_cast<kep::CAppData*>(kep::CAppData::globalStore())
                                      : static_cast<kep::CAppData*>(kep::CAppData::localStore());
        kep::CPresetManager* manager = openManager("pm", {{"is-global-data", global ? "true" : "false"}});
        ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
        tick();
        // Set only in the window's memory, without storing the bank. Finding "mix" in the default
        // preset shows that it was written from the preset as it is now, not from the stored list.
        manager->userBanks()[0]->presets[1]->params.findOrInsert(kep::CString("mix"))->value = savedFloat({0, 1});
        selectBank(manager, 2);
        selectPreset(manager, 1);
        messages();
        run(manager, "preset-set-default");
        // The window has a user preset's contents itself, so it need not ask the registry.
        EXPECT_EQ(messages(), std::vector<std::string>{});
        kep::CAudioPreset loaded;
        ASSERT_TRUE(storedDefault(store, loaded));
        EXPECT_EQ(std::string(loaded.name.data8()), "TEST:b");
        ASSERT_NE(loaded.params.find(kep::CString("mix")), nullptr);
        EXPECT_EQ(textOf(loaded.params.find(kep::CString("mix"))->value), textOf(savedFloat({0, 1})));

        selectBank(manager, 1);
        selectPreset(manager, 1);
        run(manager, "preset-set-default");
        const std::int32_t request = manager->pendingRequests().last()->key;
        // After the request's id come 1 for the Factory ROM and 1 for the preset's index. A
        // capture of the current program sends 0 and -1 in these places.
        EXPECT_EQ(messages(), std::vector<std::string>{"request-preset " + std::to_string(request) + " 1 1 -1"});
        ASSERT_TRUE(storedDefault(store, loaded));
        EXPECT_EQ(std::string(loaded.name.data8()), "TEST:b") << "nothing stored before the answer";
        tick();
        ASSERT_TRUE(storedDefault(store, loaded));
        // Compares display names, since the stored name carries an id before the colon and the
        // registry's list does not.
        EXPECT_EQ(std::string(kep::CPresetManager::presetDisplayName(loaded.name).data8()), registryNames(true)[1]);
        EXPECT_GT(loaded.params.count(), 0);
        close(manager);
    }
}

TEST_F(PresetManagerTest, AnswersAreFiledByTheirOwnIdsAndOnlyIntoTheBankTheyWereAskedFor)
{
    storeBanks({{"One", {"TEST:a"}}, {"Two", {"TEST:b"}}});
    kep::CPresetManager* manager = openManager("pm");
    ASSERT_NE(manager, nullptr) << errorToText(lastError.get()).data8();
    tick();
    // Built before the requests go out: the name that the current program will have when it is
    // filed.
    const std::string captured = kMasterId + ":" + registryNames(false)[static_cast<std::size_t>(registryCurrent())];
    messages();

    // Three requests outstanding: one for each bank and a default.
    selectBank(manager, 2);
    run(manager, "preset-add");
    selectBank(manager, 3);
    run(manager, "preset-add");
    selectBank(manager, 1);
    selectPreset(manager, 0);
    run(manager, "preset-set-default");
    // The three requests wait together, so an answer can be matched only by its id. The default
    // request in the middle of the Factory ROM must not end up in a user bank.
    EXPECT_EQ(manager->pendingRequests().count(), 3);
    EXPECT_EQ(messages(), (std::vector<std::string>{"request-preset 0 0 -1 -1", "request-preset 1 0 -1 -1",
                                                    "request-preset 2 1 0 -1"}));
    // The Factory ROM is selected when the answers come. The two captured presets still reach
    // banks One and Two, so the target bank is remembered with the request; the selection decides
    // only the position inside that bank.
    tick();
    EXPECT_TRUE(manager->pendingRequests().isEmpty());
    EXPECT_EQ(storedNames(manager, 0), (std::vector<std::string>{"TEST:a", captured}));
    EXPECT_EQ(storedNames(manager, 1), (std::vector<std::string>{"TEST:b", captured}));
    kep::CAudioPreset loaded;
    EXPECT_TRUE(storedDefault(kep::CAppData::localStore(), loaded));

    // An id that was never asked for writes nothing.
    const std::string before = storedItems();
    kep::CAudioPreset stray;
    stray.name = kep::CString("TEST:stray");
    // Calls the window's handler directly with an id that is not among its requests. It returns no
    // error and changes nothing.
    EXPECT_EQ(kep::CErrorPtr(manager->onRegistryPreset(77, stray)), nullptr);
    EXPECT_EQ(storedItems(), before);

    // Another window deletes or reorders the banks before the answers come.
    struct Case {
        const char* name;
        std::vector<PresetManagerBankSpec> meanwhile;
    };
    // The request is made for "Two" at user index 1. After "deleted" there is no index 1; after
    // "reordered" index 1 is "One". Filing by position alone would put the preset into the wrong
    // bank, so in both rows it is dropped.
    const Case cases[] = {
        {"deleted", {{"One", {"TEST:a"}}}},
        {"reordered", {{"Two", {"TEST:b"}}, {"One", {"TEST:a"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeBanks({{"One", {"TEST:a"}}, {"Two", {"TEST:b"}}});
        // The window has to take in the reset list first, or paragraph 3 might not be "Two" when
        // the request is made.
        pumpAll();
        selectBank(manager, 3);
        run(manager, "preset-add");
        storeBanks(c.meanwhile);
        // Brings the other window's list in while the request is still open; the registry's answer
        // comes with the later tick().
        pumpAll();
        // Taken after the other window's change, so that a difference further down can come only
        // from the answer.
        const std::string stored = storedItems();
        LogCapture log;
        tick();
        EXPECT_TRUE(manager->pendingRequests().isEmpty());
        EXPECT_EQ(storedItems(), stored);
        for (std::int32_t i = 0; i < manager->userBanks().count(); ++i) {
            // Each bank still holds just the one preset it was stored with, so the answer was not
            // filed in memory either.
            EXPECT_EQ(manager->userBanks()[i]->presets.count(), 1) << i;
        }
        const std::string text = log.text();
        EXPECT_NE(text.find("Preset not added"), std::string::npos) << text;
        // Exactly one line: the dropped preset is reported once and nothing else goes wrong on the
        // way.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
}

} // namespace
} // namespace glent::test
