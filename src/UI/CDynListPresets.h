#pragma once
// The presets of a parameter registry as a hierarchical dynamic list (tag "ui:dynlist-presets"),
// for popup lists that let the user pick a preset; invisible.
//
// Bank mode ("is-show-banks"): list 0 holds "Session Bank", "Factory ROM" and every bank of the
// list stored under "store-name"; item i opens list i + 1: list 1 the Session Bank's presets (its
// current program active), list 2 the Factory ROM's, list 3 + j stored bank j's. Flat mode: list 0
// holds the presets of the first bank stored under "store-name", then the list separator and the
// presets of the first bank stored under "store-name-user" (only when that bank has presets).
//
// The registry's names come from the editor's interface client ("interface-client", listening to
// "param-registry"); the stored lists (global store with "is-global-data", else local) are re-read
// whenever any editor or another process stores them, with the changes kept beside them taken in.
// Every row text is a list text of the preset manager (CPresetManager::presetListText), so no
// stored name reads as markup. With
// "is-check-routing-compatibility", stored presets that do not fit the routing ("is-mid-side",
// "is-sidechain") show as "(n/a) " and the name, and are disabled.
//
// "activate-preset" ("list-id", "index": a popup's choice) switches the Session Bank's program,
// activates a Factory ROM preset or applies a stored preset to every group.
//
// Main thread only (the listeners' notify only posts).

#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Core/CObjArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "UI/CDynListObject.h"
#include "UI/CDynListPresetsListListener.h"
#include "UI/CRegistryNames.h"

#include <cstdint>

namespace kep {

class CAudioInterfaceClient;

class CDynListPresets : public CDynListObject, public CParamInterfaceRegistryListener {
public:
    using CDynListObject::operator new;
    using CDynListObject::operator delete;

    // The text of the one (disabled) item of a bank-mode list id that names no list.
    static constexpr const char* kInvalidListText = "Invalid list identifier ";
    // The prefix of a stored preset that does not fit the routing.
    static constexpr const char* kUnfitText = "(n/a) ";

    CDynListPresets() = default;
    // The listeners stop before the banks go.
    ~CDynListPresets() override;

    // CObject's names, then "activate-preset" and "shared-banks-update".
    static void describeClass(CObjectClassInfo& info);

    // The interface client link and the five switches.
    CError* init() override;
    // Registry listening, store listening and the first read of the stored lists.
    CError* initChilds() override;
    // Stops following the stores and the registry.
    CError* deinit() override;

    // ---- registry listener ----
    void onRegistryListened() override;
    // Keeps the names (and the Session Bank's current program); the list is told to refresh.
    void onUpdateRegistry(bool factory, const CString& registryId, const CStringList& names,
                          std::int32_t current) override;

    // ---- dynamic list ----
    // Bank mode: the current program for list 1; else -1.
    std::int32_t getActiveItem(std::int32_t listId) override;
    // The root opens list 0; in bank mode item i of list 0 opens list i + 1 unless its bank has no
    // presets; nothing else.
    std::int32_t getChildListId(std::int32_t listId, std::int32_t item) override;
    void getItems(std::int32_t listId, CStringList& out) override;

    // ---- events ----
    // Activates item "index" of list "list-id" through the registry; out-of-range choices of
    // stored banks do nothing. Never fails.
    virtual CError* onActivatePreset(CAttrMap& args);
    // Re-reads both stored lists from the store's cache; errors are logged. Never fails.
    virtual CError* onSharedBanksUpdate();

    // Replaces banks by the list stored under storeName (nothing for an empty name or nothing
    // stored) and tells the list's viewers. A damaged list is refused whole: the banks stay.
    CError* loadUserBanks(const CString& storeName, CObjArray<CAudioPresetBank>& banks, bool forceReload);
    // Appends the row texts of bank's presets to out, flagging the unfit ones disabled in listId.
    void addBankItems(const CAudioPresetBank& bank, std::int32_t listId, CStringList& out);

    std::int32_t getListenId() const noexcept { return m_registry.listenId; }
    const CObjArray<CAudioPresetBank>& sharedBanks() const noexcept { return m_sharedBanks; }
    const CObjArray<CAudioPresetBank>& userBanks() const noexcept { return m_userBanks; }

private:
    // Sends "activate-preset" for preset index of the first bank of banks, when there is one.
    void activateStored(const CObjArray<CAudioPresetBank>& banks, std::int64_t bank, std::int32_t index);

    CRegistryNames m_registry;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_isCheckRoutingCompatibility = false;
    bool m_isGlobalData = false;
    bool m_isMidSide = false;
    bool m_isSidechain = false;
    bool m_isShowBanks = false;
    CObjArray<CAudioPresetBank> m_sharedBanks;
    CObjArray<CAudioPresetBank> m_userBanks;
    CDynListPresetsListListener m_sharedBankListener;
    CDynListPresetsListListener m_userBankListener;
    CString m_storeName;
    CString m_userStoreName;
    // The store and the names of the lists followed for other processes' changes (CAppData::follow)
    // from initChilds to deinit.
    CAppData* m_followedStore = nullptr;
    CStringList m_followed;
};

} // namespace kep
