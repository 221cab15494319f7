/*
 * Lets a test drive a real CPresetManager the way a user or a second window would, then read back
 * its lists, buttons and stored state. SetUp registers the window's creator, and openManager
 * builds the view tree along with the value lists that feed its text views. The other helpers act
 * on the window it returns, on the local store or on the registry behind `master`. Window and
 * store helpers meet only through the store name and the selection key.
 */
#pragma once
// The preset manager window over the registry test instance (ParamBindingFixtureOn with text views
// and windows): a window "ui.<name>" with its bank list, preset list and button rows made by
// openManager, user banks stored as another window would, selections made as clicks make them,
// and the registry's own names.

#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "UI/CPresetManager.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/TextViewTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {

using PresetManagerFixtureBase = ParamBindingFixtureOn<TextViewFixtureOn<WindowFixtureOn<AudioInterfaceFixture>>>;

// Used both by storeBanks and as the window's "store-name" attribute. The two must agree, or the
// window would look for its banks where storeBanks did not put them.
inline constexpr const char* kPresetManagerStoreName = "shared-banks";

// A user bank: its name and its presets' stored names.
struct PresetManagerBankSpec {
    std::string name;
    std::vector<std::string> presets;
};

// Banks named "<id>:<name>" preset by preset, as the store keeps them.
inline kep::CBuffer<std::uint8_t> presetManagerListBytes(const std::vector<PresetManagerBankSpec>& specs)
{
    kep::CObjArray<kep::CAudioPresetBank> banks;
    for (const PresetManagerBankSpec& spec : specs) {
        kep::CAudioPresetBank* bank = banks.addNew();
        bank->name = kep::CString(spec.name.c_str());
        for (const std::string& preset : spec.presets) {
            // Only the name is filled in; the rest of the preset stays as addPreset made it, so
            // these banks suit tests of names and order, not of sound.
            bank->addPreset()->name = kep::CString(preset.c_str());
        }
    }
    kep::CBuffer<std::uint8_t> bytes;
    kep::CErrorPtr err(kep::CPresetManager::writeUserBankList(banks, bytes));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a void function. A failed
    // write is reported and the buffer is still returned.
    EXPECT_EQ(err, nullptr);
    return bytes;
}

// Names with a stored-style prefix, counted from 0: stem "Lead" and count 2 give "TEST:Lead 0" and
// "TEST:Lead 1". A count of 0 gives an empty list.
inline std::vector<std::string> presetManagerNumbered(const char* stem, int count)
{
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back("TEST:" + std::string(stem) + " " + std::to_string(i));
    }
    return out;
}

class PresetManagerFixture : public PresetManagerFixtureBase {
protected:
    void SetUp() override
    {
        PresetManagerFixtureBase::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be checked
        // here before going on with a half-built fixture.
        if (HasFatalFailure()) {
            return;
        }
        static const kep::CreatorEntry creators[] = {
            {"ui:preset-manager", &kep::createObject<kep::CPresetManager>, &kep::CPresetManager::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
    }

    // Stores the user-bank list as another window would (every listening window is told).
    static void storeBanks(const std::vector<PresetManagerBankSpec>& specs, kep::CAppData* store = nullptr)
    {
        // Without a store the banks go to the local one; pass another to save the same list there
        // instead.
        store = store != nullptr ? store : kep::CAppData::localStore();
        store->save(kep::CString(kPresetManagerStoreName), presetManagerListBytes(specs), nullptr,
                    kep::kBlockIdPresetList);
    }
    static void storeSelection(const char* text)
    {
        kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString(kep::CPresetManager::kSelectionKey),
                                  kep::CString(text), nullptr);
    }
    static std::string storedSelection()
    {
        // The text is copied into the returned std::string before the temporary that loadString
        // gives back is destroyed. kep::emptyString is the fallback when no selection is stored.
        return kep::CAppData::loadString(kep::CAppData::localStore(), kep::CString(kep::CPresetManager::kSelectionKey),
                                         kep::emptyString)
            .data8();
    }

    // `source` names the value list to show and `window` the manager that receives `renameEvent`.
    // Both are full names: for a window "ui.pm" the bank list gets "ui.pm-banks" and "ui.pm".
    NodeSpec listNode(const std::string& source, const std::string& window, const char* renameEvent)
    {
        return NodeSpec{"ui:textview",
                        "list",
                        {{"font-name", "shared::fonts.main"},
                         {"text-source", source},
                         {"text-source-single-value", "-1"},
                         {"is-paragraph-selectable", "true"},
                         {"is-scrollable", "true"},
                         {"no-items-title", "No presets"},
                         {"editbox-can-rename-event", renameEvent},
                         {"editbox-can-rename-target", window}},
                        {}};
    }
    static NodeSpec buttonRow(std::vector<const char*> names)
    {
        NodeSpec row{"test:view", "buttons", {}, {}};
        for (const char* name : names) {
            row.children.push_back(NodeSpec{"test:view", name, {}, {}});
        }
        return row;
    }

    // A window "ui.<name>" with both lists (or only the preset list) and the buttons, listening to
    // the master registry and keeping its user banks under "shared-banks"; null when it fails.
    kep::CPresetManager* openManager(const std::string& name, Attrs more = {}, bool withBankList = true,
                                     bool withPresetList = true, kep::CObject* editor = nullptr)
    {
        editor = editor != nullptr ? editor : ui;
        // Built from the editor's own full name, so a window opened under another editor gets its
        // own lists and rename target.
        const std::string full = std::string(editor->getFullName().data8()) + "." + name;
        // The value lists are siblings of the window, made before it so that the text views'
        // sources exist when the window is built. Ones already there are kept, which lets a test
        // open a window of the same name again.
        for (const char* suffix : {"-banks", "-presets"}) {
            if (editor->findChild(kep::CString((name + suffix).c_str())) == nullptr) {
                EXPECT_NE(make(editor, (name + suffix).c_str(), {}, "test:value-list"), nullptr);
            }
        }
        NodeSpec banks{"test:view",
                       "banks",
                       {},
                       {NodeSpec{"test:view", "frame", {}, {listNode(full + "-banks", full, "bank-can-rename")}},
                        buttonRow({"add", "delete", "load", "save"})}};
        NodeSpec presets{"test:view",
                         "presets",
                         {},
                         {NodeSpec{"test:view", "frame", {}, {}},
                          buttonRow({"add", "delete", "replace", "load", "save", "activate", "set-default"})}};
        // Leaving out the list keeps its frame and the preset buttons, so only
        // "c.presets.frame.list" leads nowhere. It must be added before `presets` is copied into
        // `content` below.
        if (withPresetList) {
            presets.children[0].children.push_back(listNode(full + "-presets", full, "preset-can-rename"));
        }
        NodeSpec content{"test:view", "c", {}, {}};
        // Here the whole bank side goes, buttons included, unlike the preset case above.
        if (withBankList) {
            content.children.push_back(banks);
        }
        content.children.push_back(presets);
        // The paths are relative to the window and spell out the node names used above, so
        // renaming a node means changing its path too.
        Attrs attrs{{"is-root-view", "true"},
                    {"interface-client", "ui.interface-client"},
                    {"param-registry", "plugin.param-registry"},
                    {"store-name", kPresetManagerStoreName},
                    {"bank-list-path", "c.banks.frame.list"},
                    {"preset-list-path", "c.presets.frame.list"},
                    {"bank-buttons-path", "c.banks.buttons"},
                    {"preset-buttons-path", "c.presets.buttons"}};
        // Entries of `more` override a default of the same name or are added: {"store-name",
        // "other"} replaces the store name, while an unknown name is appended.
        for (auto& attr : more) {
            bool replaced = false;
            for (auto& existing : attrs) {
                if (existing.first == attr.first) {
                    existing.second = attr.second;
                    replaced = true;
                }
            }
            // Appending waits until the loop over `attrs` has ended, since push_back may
            // invalidate its iterators.
            if (!replaced) {
                attrs.push_back(attr);
            }
        }
        // A null from build stays null through the cast, so callers should check the result before
        // using it.
        return static_cast<kep::CPresetManager*>(build(editor, NodeSpec{"ui:preset-manager", name, attrs, {content}}));
    }

    // The pointer must not be used afterwards. The two value lists belong to the editor and stay.
    static void close(kep::CPresetManager* manager) { manager->destroy(); }

    static std::int32_t selected(const kep::CTextView* list) { return list->getWrapper()->selectedParagraph; }
    static std::int32_t marked(const kep::CTextView* list) { return list->getWrapper()->markedParagraph; }

    // Selects bank paragraph index as a click does: the list tells the window.
    static void selectBank(kep::CPresetManager* manager, std::int32_t index)
    {
        // The selection is set before the event goes out, as the event names no index itself. The
        // window must have been opened with its bank list.
        manager->getBankList()->selectParagraph(index);
        kep::CErrorPtr err(manager->getBankList()->sendEvent(kep::CString("selected-paragraph-changed"), false));
        EXPECT_EQ(err, nullptr);
    }
    static void selectPreset(kep::CPresetManager* manager, std::int32_t index)
    {
        // The same two steps for the preset list, so not for a window opened with `withPresetList`
        // false.
        manager->getPresetList()->selectParagraph(index);
        kep::CErrorPtr err(manager->getPresetList()->sendEvent(kep::CString("selected-paragraph-changed"), false));
        EXPECT_EQ(err, nullptr);
    }

    // The eleven buttons' disabled flags in field order as '0'/'1', then " sort-hidden=<0|1>".
    static std::string buttonStates(kep::CPresetManager* manager)
    {
        std::string out;
        for (std::int32_t i = 0; i < kep::CPresetManager::kButtonCount; ++i) {
            const kep::CView* button = manager->getButton(static_cast<kep::CPresetManager::Button>(i));
            // A button the window did not find shows as '-', so a window opened without its bank
            // side has '-' for its four bank buttons.
            out += button == nullptr ? '-' : (button->isDisabled() ? '1' : '0');
        }
        return out + " sort-hidden=" + std::to_string(manager->getAttrInt("is-sort-button-hidden"));
    }

    // The user banks' names.
    static std::vector<std::string> bankNames(kep::CPresetManager* manager)
    {
        std::vector<std::string> out;
        for (const kep::CAudioPresetBank* bank : manager->userBanks()) {
            out.emplace_back(bank->name.data8());
        }
        return out;
    }

    // The registry's Session Bank and Factory ROM display names, as the registry sends them.
    std::vector<std::string> registryNames(bool factory)
    {
        kep::CStringList names;
        std::int32_t current = -1;
        master->getPresetNames(factory, names, current);
        std::vector<std::string> out;
        for (const kep::CString* name : names) {
            // Stored names are turned into display names here, so the result can be compared with
            // what a list shows.
            out.emplace_back(kep::CPresetManager::presetDisplayName(*name).data8());
        }
        return out;
    }
    std::int32_t registryCurrent()
    {
        kep::CStringList names;
        // Stays -1 unless getPresetNames sets it. The names are fetched only because the call
        // delivers both.
        std::int32_t current = -1;
        master->getPresetNames(false, names, current);
        return current;
    }
};

} // namespace glent::test
