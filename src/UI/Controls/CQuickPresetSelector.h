#pragma once
// A button that shows a registry's current preset name and switches presets quickly (tag
// "ui:quick-preset-selector"); in the product the colour-scheme selector.
//
// Its title is the value text of its required UI parameter ".ui-param-title" (the registry's
// preset-name parameter; a missing one is tolerated), or "forced-title" while that text matches the
// wildcard mask "forced-title-filter". Its popup list is the selector itself (a CDynList): list 0
// holds the presets of the first bank stored under "store-name", then, when there are any, the list
// separator and the presets of the first bank stored under "store-name-user" (global store with
// "is-global-data", else local; re-read whenever any editor or another process stores them, with the
// changes kept beside them taken in). The registry's own name
// lists are not used. A choice ("popup-result" with "selected-list" "preset-list" or
// "preset-list-user" and "selected-index") applies that preset through the interface client
// ("interface-client", listening to "param-registry"); the extra mouse buttons and the wheel step
// through both lists without the separator, wrapping around.
//
// "load-preset" and "save-preset" open file panels for preset files ("preset-file-ext",
// "preset-file-descr", folder remembered under "preset-file-defpath", titled
// "preset-file-load-title" and "preset-file-save-title", else "Load preset" and "Save preset"): a
// chosen file is applied to the registry; a save asks the registry for its current state and
// writes it when the answer arrives, through a temporary file beside the target so a failed write
// keeps the old file, and without waiting for another program's lock of it (CPendingFileSaves). A
// save that fails, or waits a few tries for that lock, is told in the message window of the
// selector's window; one still waiting when that window goes is kept beside the file, and where is
// told once: by the editor's main window (CPluginControl), or, when none has yet, by the next
// selector's or preset manager's window that opens.
//
// Main thread only (the listeners' notify only posts).

#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Core/CMap.h"
#include "Core/CObjArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "UI/CDynList.h"
#include "UI/CPendingFileSaves.h"
#include "UI/CRegistryNames.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CQuickPresetSelectorListListener.h"

#include <cstdint>

namespace kep {

class CAudioInterfaceClient;

class CQuickPresetSelector : public CButton, public CDynList, public CParamInterfaceRegistryListener {
public:
    using CButton::operator new;
    using CButton::operator delete;

    // A save waiting for the registry's answer.
    struct CPresetFileRequest {
        CString path;
        bool save = false;
    };

    // The popup-result values of "selected-list".
    static constexpr const char* kPresetList = "preset-list";
    static constexpr const char* kUserPresetList = "preset-list-user";

    CQuickPresetSelector() = default;
    // The listeners stop before the banks go.
    ~CQuickPresetSelector() override;

    // The button's names, then "forced-title", "forced-title-filter", "load-preset",
    // "perform-load-preset", "perform-save-preset", "save-preset", "shared-banks-update".
    static void describeClass(CObjectClassInfo& info);

    // The button's init, the client link, the title slot and the routes of the panels' results.
    CError* init() override;
    // Registry and store listening and the first read of both stored lists (errors logged); on
    // the main loop's next turn, once its window shows, where saves of windows that went were kept
    // is told when no window has told it yet (CPendingFileSaves::takeUntold).
    CError* initChilds() override;
    // Stops following the stores and the registry; saves still waiting are kept beside their files.
    CError* deinit() override;

    // Applies preset "selected-index" of the list "selected-list" through the registry; an error
    // without a title parameter.
    CError* onPopupResult(CAttrMap& args) override;
    // The title follows the title parameter.
    CError* onUIParamChangedById(const UIParamChange& change) override;
    // Steps from the preset the title shows (or from the last step) through both lists.
    CError* selectNextItem(std::int32_t step, bool combineChanges) override;

    // ---- dynamic list ----
    void getItems(std::int32_t listId, CStringList& out) override;
    // "selected-list" and "selected-index" of row item of list 0.
    CError* getItemParams(std::int32_t listId, std::int32_t item, CAttrMap& out) override;

    // ---- registry listener ----
    void onRegistryListened() override;
    // A saved preset's state: written to the request's file.
    CError* onRegistryPreset(std::int32_t requestId, const CAudioPreset& preset) override;

    // ---- attributes and events ----
    virtual CError* attrForcedTitle(const CAttrValue& value);
    virtual CError* attrForcedTitleFilter(const CAttrValue& value);
    virtual CError* onLoadPreset();
    // Applies the chosen file (at most CPresetManager::kMaxFileUnpackedBytes unpacked) to the
    // registry; a file that cannot be read is returned as the error, a refusal is logged.
    virtual CError* onPerformLoadPreset(CAttrMap& args);
    virtual CError* onPerformSavePreset(CAttrMap& args);
    virtual CError* onSavePreset();
    // Re-reads both stored lists from the store's cache; errors are logged. Never fails.
    virtual CError* onSharedBanksUpdate();

    // Replaces banks by the list stored under storeName and the names shown for them (nothing for
    // an empty name or nothing stored). A damaged list is refused whole: banks and names stay.
    CError* loadUserPresets(const CString& storeName, CObjArray<CAudioPresetBank>& banks, bool forceReload);
    // The names of the first bank of banks, when there is one, and "dynamic-list-updated".
    CError* updatePresetNames(CObjArray<CAudioPresetBank>& banks);
    // "title" from the title parameter and the forced title.
    CError* updateTitle();

    std::int32_t getListenId() const noexcept { return m_registry.listenId; }
    const CStringList& getPresetNames() const noexcept { return m_presetNames; }
    const CStringList& getUserPresetNames() const noexcept { return m_userPresetNames; }
    const CMap<std::int32_t, CPresetFileRequest>& pendingRequests() const noexcept { return m_pendingRequests; }

private:
    // The UI parameter in the title slot while the handler is active, or null.
    CUIParam* titleParam() const;
    // Opens a preset file panel whose result event comes back to the selector.
    CError* openPresetPanel(bool save, const CString& defaultName, const char* resultEvent);
    // The title of the save panel, and of the messages about saves.
    CString saveTitle() const;
    // Tells the user of a save (notice consumed) in the message window of the selector's window;
    // tellSaveFailed, that a save failed and why (the first line of err).
    void tellOfSave(CError* notice);
    void tellSaveFailed(const CError* err);
    // Writes preset to the file at path (CPendingFileSaves).
    CError* savePresetFile(const CString& path, const CAudioPreset& preset);
    // A save that waited for another program's lock failed at a later try (err taken over), or
    // has waited a few tries: told.
    void onFileSaveFailed(CError* err);
    void onFileSaveWaiting(const CString& path);
    // The untold teller's turn: tells what takeUntold hands over; true (done).
    bool tellUntold();

    CMap<std::int32_t, CPresetFileRequest> m_pendingRequests;
    // Only the listen id: the selector's lists are the stored ones, not the registry's names.
    CRegistryNames m_registry;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_isGlobalData = false;
    std::int32_t m_nextRequestId = 1;
    CStringList m_presetNames;     // display names
    CStringList m_userPresetNames; // display names
    CObjArray<CAudioPresetBank> m_banks;
    CObjArray<CAudioPresetBank> m_userBanks;
    CQuickPresetSelectorListListener m_bankListener;
    CQuickPresetSelectorListListener m_userBankListener;
    // The store and the names of the lists followed for other processes' changes (CAppData::follow)
    // from initChilds to deinit.
    CAppData* m_followedStore = nullptr;
    CStringList m_followed;
    std::int32_t m_titleSlot = -1;
    std::int32_t m_lastIndex = -1;
    // Preset files saved here that wait for another program's lock.
    CPendingFileSaves m_fileSaves{[this](const CString&, std::uint32_t, CError* err) { onFileSaveFailed(err); },
                                  [this](const CString& path) { onFileSaveWaiting(path); }};
    // Tells of saves kept when their windows went, once this window shows.
    CPendingFileSaves::CTeller m_untoldTeller{[this] { return tellUntold(); }};
};

} // namespace kep
