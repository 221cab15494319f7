#pragma once
// The preset manager window (tag "ui:preset-manager"): a window drag frame that shows two text
// lists, the banks ("Session Bank" and "Factory ROM" of the listened registry, then the user banks)
// and the presets of the selected bank, each with a row of buttons, and follows the registry of
// the editor's interface client as a registry listener. User banks belong to the window: they are
// kept in the application data store under "store-name" and shared by every window of every
// instance in the process (a save anywhere posts "shared-banks-update" to each of them), and by
// those of other processes (the window follows the stored list, CAppData::follow).
//
// Without a bank list the window manages the presets of user bank 0 alone (single-bank mode).
//
// Stored preset names are the registry id, a colon and the display name; the lists show display
// names and bank names through presetListText, which keeps names from reading as markup.
//
// Settings (plain attributes): "interface-client", "is-check-routing-compatibility",
// "is-mid-side", "is-sidechain", "group-selector", "is-global-data" (read by init);
// "bank-list-path", "preset-list-path", "bank-buttons-path", "preset-buttons-path",
// "param-registry", "store-name" (read by initChilds). The window writes "is-sort-button-hidden"
// (1 or 0) on itself.
//
// Main thread only (the user-bank listener's notify only posts).

#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Core/CBuffer.h"
#include "Core/CMap.h"
#include "Core/CObjArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "UI/CPendingFileSaves.h"
#include "UI/CPresetManagerListListener.h"
#include "UI/CRegistryNames.h"
#include "UI/Controls/CWinDrag.h"

#include <cstdint>

namespace kep {

class CAudioInterfaceClient;
class CParamGroupSelector;
class CTextView;

class CPresetManager : public CWinDrag, public CParamInterfaceRegistryListener {
public:
    using CWinDrag::operator new;
    using CWinDrag::operator delete;

    // What to do with the registry's answer to one request.
    struct CPendingRequest {
        bool savePresetFile = false; // write the answered preset to path
        bool saveBankFile = false;   // write the answered bank to path
        bool addToBank = false;      // store the answered preset in user bank bankIndex
        bool insert = false;         // with addToBank: insert at the selection instead of appending
        bool replace = false;        // with addToBank: replace the selected preset
        bool setDefault = false;     // store the answered preset as the default preset
        CString path;                // full file path of the two file kinds
        std::int32_t bankIndex = 0;
        // With addToBank: the bank's name when asked. The banks may change before the answer
        // (another window stores the shared list), so the answer is filed only while bankIndex
        // still holds a bank of this name.
        CString bankName;
    };

    // The eleven buttons, in the order of their fields.
    enum Button : std::int32_t {
        kBankAdd,
        kBankDelete,
        kBankLoad,
        kBankSave,
        kPresetAdd,
        kPresetDelete,
        kPresetReplace,
        kPresetLoad,
        kPresetSave,
        kPresetActivate,
        kPresetSetDefault,
        kButtonCount
    };

    // Bank list paragraphs before the user banks.
    static constexpr const char* kSessionBankText = "Session Bank";
    static constexpr const char* kFactoryRomText = "Factory ROM";
    // The store key of the selection of windows with two lists (local store).
    static constexpr const char* kSelectionKey = "preset-manager-selection";
    // The most a preset or bank file chosen by the user may unpack to (bytes); a block stating
    // more is refused before inflating.
    static constexpr std::uint32_t kMaxFileUnpackedBytes = CAudioPreset::kMaxUnpackedBytes;
    // The most banks a user-bank list holds, and the most presets all its banks hold together
    // (each bank at most CAudioPresetBank::kMaxPresets). A stored list beyond them is refused
    // whole, and a change that would take the list beyond them is not stored (the save error is
    // shown), so every list the window stores reads back. At about 2.6 KB a sound preset and
    // 4.7 KB a colour preset the largest list stays below 20 MB, far below a store item's limit.
    static constexpr std::int32_t kMaxUserBanks = 1024;
    static constexpr std::int32_t kMaxUserBankPresets = 4096;
    // The most bytes a change kept beside the list holds (writeKeptChange): two lists, each below
    // 20 MiB as above, and their two counts. A kept file that states more is set aside unread.
    static constexpr std::int32_t kMaxKeptChangeBytes = (40 << 20) + 8;
    // How often a change that found the list locked by another process is tried again (ns), and
    // after how many tries in vain the user is told that it waits.
    static constexpr std::uint64_t kStoreRetryNanos = 250'000'000;
    static constexpr std::int32_t kStoreWaitNoticeTries = 8;

    CPresetManager() = default;
    // Drops unanswered requests; the listener stops before the banks go.
    ~CPresetManager() override;

    // The frame's names, then the window's 23 events.
    static void describeClass(CObjectClassInfo& info);

    // The drag frame's init; the flags, the interface client link, the group selector ("group-
    // selector": empty is none, anything else must name a CParamGroupSelector) and the routes of
    // the file dialogs' result events to the perform handlers.
    CError* init() override;
    // Lists (the preset list is required), their events, buttons, registry listening, user-bank
    // listening (following what other processes store, CAppData::follow) and loading, the first
    // fill, and the stored selection (with a bank list). Changes kept beside the list (made while
    // another program held it) are taken in as the list is read. A stored list that cannot be read,
    // what became of kept changes, and where the file saves of windows that went were kept (when
    // no window told it yet, CPendingFileSaves::takeUntold), are told in a message window once the
    // window shows.
    CError* initChilds() override;
    // Stores the selection (both lists), stops following the store and the registry.
    CError* deinit() override;

    // ---- registry listener (called while the interface client dispatches) ----
    void onRegistryListened() override;
    // Keeps the registry id and the names (and the Session Bank's current program), then refills
    // the lists; an error of the refill is logged.
    void onUpdateRegistry(bool factory, const CString& registryId, const CStringList& names,
                          std::int32_t current) override;
    CError* onRegistryPreset(std::int32_t requestId, const CAudioPreset& preset) override;
    CError* onRegistryBank(std::int32_t requestId, const CAudioPresetBank& bank) override;

    // ---- events, in descriptor order ----
    virtual CError* onBankAdd(CAttrMap& args);
    // Opens the selected bank's name for editing, only for a user bank.
    virtual CError* onBankCanRename();
    virtual CError* onBankDelete();
    virtual CError* onBankLoad();
    // Renames the edited user bank: the event's "paragraph-index" when it is a bank paragraph,
    // else the selected one (the selection can move while the edit box is open).
    virtual CError* onBankRename(CAttrMap& args);
    virtual CError* onBankSave();
    virtual CError* onBankSort();
    // An edit box of either list closed: notices held back while a name was typed show now.
    virtual CError* onNameEditEnd();
    virtual CError* onPerformBankLoad(CAttrMap& args);
    virtual CError* onPerformBankSave(CAttrMap& args);
    virtual CError* onPerformPresetLoad(CAttrMap& args);
    virtual CError* onPerformPresetSave(CAttrMap& args);
    virtual CError* onPresetActivate();
    virtual CError* onPresetAdd(CAttrMap& args);
    // Opens the selected preset's name for editing, except in the Factory ROM.
    virtual CError* onPresetCanRename();
    virtual CError* onPresetDelete();
    virtual CError* onPresetLoad();
    virtual CError* onPresetRename(CAttrMap& args);
    virtual CError* onPresetReplace();
    virtual CError* onPresetSave();
    virtual CError* onPresetSetDefault();
    // Rebuilds both lists from the stored names and the user banks, the marked current program,
    // a pending preset selection, the buttons, and starts a pending rename.
    virtual CError* onPresetUpdate();
    // Re-reads the user banks from the store's cache (kept changes taken in, and told of); an error
    // is logged.
    virtual CError* onSharedBanksUpdate();

    // ---- operations ----

    // Enables or disables the buttons for the selected bank and preset and writes
    // "is-sort-button-hidden"; a button's error is logged, the attribute's returned.
    CError* updateButtons();
    // Stores "<bank selection> <preset selection>" under kSelectionKey in the local store.
    void storeSelection();
    // Selects the stored bank (and, at the next refill with presets, the stored preset); a text
    // that is not two numbers, or a bank outside the list, is ignored.
    CError* restoreSelection();
    // Replaces out by the list texts of user bank userBank's presets (nothing for a bank that does
    // not exist); with the routing check on, presets that do not fit show as unavailable.
    void collectBankPresetNames(std::int32_t userBank, CStringList& out);
    // Replaces the user banks by the stored list, with the changes kept beside it taken in
    // (loadStoredBanks), and refills the lists; nothing without a store name or a stored list. A
    // damaged list is refused whole: the banks in memory stay (damage, when given, tells of a
    // stored file that does not read as a list at all; kept, of the kept changes).
    CError* loadUserBanks(bool forceReload, CAppData::CLoadReport* damage = nullptr,
                          CAppData::CModifyReport* kept = nullptr);
    // Writes the user banks to the store (nothing without a store name), merged with what another
    // process stored since this window last read or wrote the list (CUserBankMerge), under the
    // store's lock between processes (CAppData::modify); after a merge the banks are the merged
    // list. The lock is not waited for: while another process holds it the change stays in the
    // banks (shown, and true returned), is kept beside the list at once (CAppData::keep, stamped
    // with the moment it was made, so that changes made elsewhere meanwhile are taken in around it
    // in the order they were made), and the list is stored by a retry every kStoreRetryNanos, by
    // the next change or by the next notice of the list, whichever comes first; when the window
    // closes first, the store takes it in later (handOverPendingStore). A stored list that this
    // build cannot read (damaged, beyond the limits) is set aside by the store under a new name,
    // and the next refill tells of it in a message window (showStoreNotices). Changes kept beside
    // the list are taken in with the change (told the same way). A list left torn through another
    // of its names (another host's store folder) is never set aside from here: the change waits
    // for it as for a locked one, until the reader of that name has put it back. False when nothing could be
    // stored (a store that cannot write, a list beyond the limits, a stored file that cannot be
    // opened): logged, and the banks show what is stored (for a file that cannot be opened: the
    // list this window last read, wrote or kept).
    bool storeUserBanks();
    // True while the banks hold a change that waits for another process's lock.
    bool isStorePending() const noexcept { return m_isStorePending; }
    // Stores data (one preset record) as the default preset: "default-preset" of the store chosen
    // by is-global-data, with the window as the change's source.
    void storeDefaultPreset(const CBuffer<std::uint8_t>& data);
    // Replace the file at path by one "aprs" (preset) or "abnk" (bank) block around data, through
    // a temporary file beside it, so a failure keeps the old file. A failure is not logged: it runs
    // "error-preset-save" or "error-bank-save" with the writer's reason (and the names of any files
    // it kept) as the message, and only the command's own error is returned. Another program's
    // lock of the file is never waited for: the save waits in the window and is written once the
    // lock is free (CPendingFileSaves), a wait of a few tries is told in a message window, and a
    // save still waiting when the window goes is kept beside the file (where is told by the
    // editor's main window, CPluginControl).
    CError* writePresetFile(const CString& path, const CBuffer<std::uint8_t>& data);
    CError* writeBankFile(const CString& path, const CBuffer<std::uint8_t>& data);

    // ---- texts and the stored list format (shared with the other preset lists) ----

    // The text after the first colon of a stored preset name, or the whole name without one.
    static CString presetDisplayName(const CString& storedName);
    // The text a list shows for a stored preset name (its display name) or, with isPreset false,
    // for a bank name (as stored): '[' shows as '(' and ']' as ')', so no name reads as markup.
    static CString presetListText(const CString& name, bool isPreset = true);
    // The user-bank list payload: bank count (int32), then the bank records. Reading fills out
    // (cleared first) and refuses a negative count, one the bytes cannot hold or one above
    // kMaxUserBanks before anything is made, and stops at the bank that takes the presets above
    // kMaxUserBankPresets; after a failure out holds what was read. Writing refuses a list beyond
    // the limits and fails with the first bank that fails.
    static CError* readUserBankList(const CBuffer<std::uint8_t>& bytes, CObjArray<CAudioPresetBank>& out);
    static CError* writeUserBankList(const CObjArray<CAudioPresetBank>& banks, CBuffer<std::uint8_t>& out);
    // Replaces banks by the list stored under key (block "alst"), with the changes kept beside it
    // taken in (CAppData::loadTakingIn with keptListOptions); replaced tells whether it did.
    // Nothing stored, an empty key or no store changes nothing; a damaged list is refused whole.
    // storedBytes, when given, receives the payload as loaded (empty when nothing is stored),
    // damage what the store met (CAppData::CLoadReport), and kept what became of kept changes.
    static CError* loadStoredBanks(CAppData* store, const CString& key, bool forceReload,
                                   CObjArray<CAudioPresetBank>& banks, bool& replaced,
                                   CBuffer<std::uint8_t>* storedBytes = nullptr,
                                   CAppData::CLoadReport* damage = nullptr, CAppData::CModifyReport* kept = nullptr);
    // How the store reads and changes a user-bank list: what readUserBankList refuses is not to be
    // written over, and kept changes (at most kMaxKeptChangeBytes) are taken in by
    // takeInKeptChange. The lock is waited for as CAppData::modify waits.
    static CAppData::CModifyOptions keptListOptions();
    // The list to store when stored (the payload stored now) is not base (the payload this window
    // last read or wrote): merged becomes the merge of base, ours and stored (storedIsNewer: stored
    // holds changes made after ours, CUserBankMerge), and the result is true. False (merged
    // untouched) when ours is the list to store: nothing is stored, stored is base, or stored
    // cannot be read.
    static bool mergeStoredBanks(const CBuffer<std::uint8_t>& base, const CObjArray<CAudioPresetBank>& ours,
                                 const CBuffer<std::uint8_t>& stored, CObjArray<CAudioPresetBank>& merged,
                                 bool storedIsNewer = false);
    // A change of the list as bytes the store keeps beside it (CAppData::keep, modifyLater): the
    // payload the window last read, wrote or kept (base), then its banks (ours); refused above
    // kMaxKeptChangeBytes. Taking it in makes the list to store from the payload stored now, as
    // storeUserBanks merges.
    static CError* writeKeptChange(const CBuffer<std::uint8_t>& base, const CObjArray<CAudioPresetBank>& ours,
                                   CBuffer<std::uint8_t>& out);
    static CError* takeInKeptChange(const CBuffer<std::uint8_t>& kept, const CBuffer<std::uint8_t>& stored,
                                    bool storedIsNewer, CBuffer<std::uint8_t>& out);

    // ---- state ----
    CTextView* getBankList() const noexcept { return m_bankList; }
    CTextView* getPresetList() const noexcept { return m_presetList; }
    CView* getButton(Button button) const noexcept { return m_buttons[button]; }
    std::int32_t getListenId() const noexcept { return m_registry.listenId; }
    std::int32_t getCurrentProgram() const noexcept { return m_registry.currentProgram; }
    const CString& getRegistryId() const noexcept { return m_registry.registryId; }
    std::int32_t getPendingPresetSelection() const noexcept { return m_pendingPresetSelection; }
    CParamGroupSelector* getGroupSelector() const noexcept { return m_groupSelector; }
    CObjArray<CAudioPresetBank>& userBanks() noexcept { return m_userBanks; }
    const CMap<std::int32_t, CPendingRequest>& pendingRequests() const noexcept { return m_pendingRequests; }

private:
    // The bank list's selected paragraph; 0 without a bank list.
    std::int32_t bankSelection() const;
    // The selected user bank: s - 2 with a bank list, else 0.
    std::int32_t selectedUserBank() const;
    // The preset list's selected paragraph while it lists presets, else -1.
    std::int32_t presetSelection() const;
    // The group selector's group, or -1 (every group) without one.
    std::int32_t requestGroup() const;
    // The interface client while the window listens to a registry, else null.
    CAudioInterfaceClient* registryClient();
    // Asks the registry for the current state, to be filed into the selected user bank when it
    // comes (preset "+" and "Update"); nothing when a precondition fails.
    CError* requestPresetForBank(bool insert, bool replace);
    // A new pending request under the next request id (written to requestId).
    CPendingRequest& addPendingRequest(std::int32_t& requestId);
    // storeDefaultPreset of preset's record; a record that cannot be written is logged.
    void storePresetAsDefault(const CAudioPreset& preset);
    // storeUserBanks, then the lists at once (the store's notice refreshes them again later);
    // stored, when given, tells whether the banks were stored. When not: showUnstoredUserBanks.
    CError* storeAndShowUserBanks(bool* stored = nullptr);
    // After a store that failed: the lists show the stored banks (no pending selection or rename)
    // and a message window tells why (the store's reason), with a stored list set aside on the way.
    CError* showUnstoredUserBanks();
    // After a store that failed: the notice of why (the store's reason), unless the set-aside
    // notice tells of it.
    void addStoreFailureNotice();
    // What the stores since the last message told of: a stored list set aside (the reason and the
    // new name), kept changes taken in or left beside the list; shown with showNotices.
    CError* showStoreNotices();
    void collectStoreNotices();
    // Adds the message of notice (consumed) to the next message window; showNotices opens it
    // ("win-error-message-tag", titled as the window, its text copyable) with every message added
    // since, and showNoticesSoon on the main loop's next turn (the window may not show yet, or a
    // change is about to open a name for typing). The message window takes the keyboard, so while
    // a name is typed or about to be, the messages wait until its edit box closes.
    void addNotice(CError* notice);
    void showNotices();
    void showNoticesSoon();
    // An edit box of either list is open or asked for.
    bool isNameEdited() const;
    // The notices of one store's kept changes (CAppData::CModifyReport): those taken in that this
    // window did not keep itself in one, those set aside in another, however many there are.
    void addKeptNotices(const CAppData::CModifyReport& report);
    // While the lock is busy: keeps the banks' change since the list was last read, written or
    // kept beside the list as made at madeAt (nothing when there is none); one that cannot be kept
    // stays in the banks, and its stamp in m_unkeptStamp.
    void keepWaitingChange(CAppData* store, const CString& storeName, std::uint64_t madeAt);
    // The retry of a change that waits for the lock: installs (once) and removes the main-loop
    // timer; removing also ends the wait. A wait of kStoreWaitNoticeTries tries is told once.
    void startStoreRetry();
    void stopStoreRetry();
    // Main thread: stores a waiting change again, then refreshes the lists and tells of the
    // outcome as a change does. When banks stored by others meanwhile came in, the selection
    // follows the selected bank and a name being edited is given up.
    CError* retryStore();
    // When the window closes with a change that waits for the lock: the store takes the kept
    // changes in later, on its own thread (CAppData::takeInLater); a change that could not be kept
    // yet is kept now or left to the store as a whole (CAppData::modifyLater), merged as
    // storeUserBanks merges, and kept beside the list when the plug-in goes first.
    void handOverPendingStore();
    // Files an answered preset into the user bank of request (add, insert or replace).
    CError* addAnsweredPreset(const CPendingRequest& request, const CAudioPreset& preset);
    // Selects paragraph index of list and brings it into view.
    static CError* selectAndShow(CTextView* list, std::int32_t index);
    // The paragraphs a list holds, 0 while it shows its no-items title.
    static std::int32_t itemCount(const CTextView* list);

    // Opens a file panel (open, or save with defaultName) titled title for one kind of file whose
    // result event comes back to this window; the folder is remembered under pathKey.
    CError* openFilePanel(bool save, const CString& defaultName, const char* extension, const char* description,
                          const char* resultEvent, const char* pathKey, const char* title);
    // "filename-prefix" followed by the source text of paragraph index of list (nothing when the
    // list shows no such paragraph).
    CString defaultFileName(const CTextView* list, std::int32_t index) const;
    // Runs a file error's view command on the window; only the command's own error is returned.
    // With why (consumed), the command is given the message "title-message" that says why.
    CError* runFileErrorCommand(const char* command, CError* why = nullptr);
    // Whether a preset read from a file belongs to the listened registry: its id (before the
    // first colon) is the registry id, or "preset-id-compat", in which case the preset is renamed
    // to the registry id. Nothing belongs before the registry has told its id.
    bool acceptRegistryId(CAudioPreset& preset) const;
    CError* writeFile(const CString& path, const CBuffer<std::uint8_t>& data, std::uint32_t blockId,
                      const char* errorCommand);
    // A file save that waited for another program's lock failed at a later try (err taken over):
    // the save error command; or it has waited a few tries: a message window says so.
    void onFileSaveFailed(const CString& path, std::uint32_t blockId, CError* err);
    void onFileSaveWaiting(const CString& path);
    // Serialises record (a preset or a bank) and writes its file; a record that cannot be
    // serialised writes nothing and runs the save error command.
    template <typename Record>
    CError* saveRecordFile(const Record& record, const CString& path);

    CMap<std::int32_t, CPendingRequest> m_pendingRequests;
    CTextView* m_bankList = nullptr;
    CView* m_buttons[kButtonCount] = {};
    CRegistryNames m_registry;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_isCheckRoutingCompatibility = false;
    bool m_isGlobalData = false;
    bool m_isMidSide = false;
    bool m_isSidechain = false;
    std::int32_t m_lastRequestId = -1;
    bool m_isBankRenamePending = false;
    bool m_isPresetRenamePending = false;
    std::int32_t m_pendingPresetSelection = -1;
    // The bank list paragraph of the bank the preset list shows, and whether a change made here put
    // another user bank at it (one inserted in its place, the shown one deleted): a bank shown anew
    // starts at its top. Banks rebuilt from storage (read back or merged) are the same banks.
    std::int32_t m_shownBankParagraph = -1;
    bool m_isShownBankReplaced = false;
    CParamGroupSelector* m_groupSelector = nullptr;
    CTextView* m_presetList = nullptr;
    // The preset and bank files saved here that wait for another program's lock.
    CPendingFileSaves m_fileSaves{[this](const CString& path, std::uint32_t blockId,
                                         CError* err) { onFileSaveFailed(path, blockId, err); },
                                  [this](const CString& path) { onFileSaveWaiting(path); }};
    CObjArray<CAudioPresetBank> m_userBanks;
    // The user-bank list payload as this window last read, wrote or kept it (empty: none): the
    // base against which another process's changes are merged.
    CBuffer<std::uint8_t> m_storedList;
    // The stamp of the change in the banks that waits for the lock and could not be kept beside
    // the list (0: none), and the kept changes this window wrote itself.
    std::uint64_t m_unkeptStamp = 0;
    CStringList m_ownKept;
    // The store whose list the window follows (CAppData::follow) from initChilds to deinit.
    CAppData* m_followedStore = nullptr;
    CPresetManagerListListener m_userBankListener;
    // A change that waits for another process's lock, the timer that tries it again (0: none) and
    // the tries in vain so far; m_isStoreWaitTorn: the last try found the list torn through another
    // of its names (CAppData::CModifyReport::tornElsewhere), not locked.
    bool m_isStorePending = false;
    bool m_isStoreWaitTorn = false;
    std::uint64_t m_storeRetryTimer = 0;
    std::int32_t m_storeWaitTries = 0;
    // The last store took in banks that others stored meanwhile (positions may have moved).
    bool m_lastStoreMerged = false;
    // A stored list set aside by the last store (empty: none), why, and the store's failure when
    // the banks could not be saved after it.
    CString m_setAsidePath;
    CString m_setAsideReason;
    CString m_storeFailure;
    // The messages of the next message window and the timer that shows them soon (0: none).
    CString m_notice;
    std::uint64_t m_noticeTimer = 0;
};

} // namespace kep
