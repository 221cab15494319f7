/*
 * Runs the window that lists banks and presets: it edits the user banks, stores them as one list
 * that other windows and processes also change, and reads and writes bank and preset files. A
 * change is made in m_userBanks, storeUserBanks merges it with what is stored, and onPresetUpdate
 * refills the lists from memory. Presets of the registry's own banks are asked for by request id
 * and dealt with when the answer comes. m_storedList holds the list bytes this window last knew
 * and is the base of its merges. Messages gather in m_notice and wait while a name is being typed.
 */
#include "UI/CPresetManager.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CFileDialog.h"
#include "UI/CFileDialogRequest.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUserBankMerge.h"
#include "UI/CValueList.h"
#include "Platform/MainLoop.h"

#include <algorithm>
#include <type_traits>

namespace kep {

namespace {

constexpr const char* kCPresetManagerSourcePath = "UI/CPresetManager";

// What a bank record takes at least: its name's byte count and its preset count.
constexpr std::int64_t kMinBankRecordBytes = 8;

CError* tooManyBanks(std::int32_t count)
{
    return makeError(nullptr, kCPresetManagerSourcePath, __LINE__, emptyString,
                     "@kepstr_CPresetManager_bankList_TooManyBanks A user-bank list of %1 banks is refused (at most "
                     "%2).",
                     CString::initInt(count), CString::initInt(CPresetManager::kMaxUserBanks));
}

CError* tooManyPresets()
{
    return makeError(nullptr, kCPresetManagerSourcePath, __LINE__, emptyString,
                     "@kepstr_CPresetManager_bankList_TooManyPresets A user-bank list of more than %1 presets is "
                     "refused.",
                     CString::initInt(CPresetManager::kMaxUserBankPresets));
}

// The key of the default preset in the application data store.
constexpr const char* kManagerDefaultPresetKey = "default-preset";

// The prefix of a preset that does not fit the routing: unavailable in the list, shown as "(n/a) ".
constexpr const char* kUnfitPrefix = "[N/A](n/a) ";

// The view commands that tell the user of a failed file operation. Their message windows are the
// only notice of a failed load; a failed save's window says why in words, and the writer's
// details (the system's messages with their error numbers) go to the log.
constexpr const char* kErrorBankLoad = "error-bank-load";
constexpr const char* kErrorBankSave = "error-bank-save";
constexpr const char* kErrorPresetLoad = "error-preset-load";
constexpr const char* kErrorPresetSave = "error-preset-save";
constexpr const char* kErrorPresetType = "error-preset-type";

// The two kinds of file, as their panels offer them.
struct CFileKind {
    const char* extension;
    const char* description;
    const char* pathKey; // the remembered folder, local store
    const char* loadTitle; // the panels' titles
    const char* saveTitle;
};
constexpr CFileKind kBankFiles{"cbf", "Compressed bank files", "defpath-bank", "Load bank", "Save bank"};
constexpr CFileKind kPresetFiles{"cpf", "Compressed preset files", "defpath-preset", "Load preset", "Save preset"};

// The chosen file of a panel's result: its folder (ending with '/') and its name.
CString chosenPath(const CAttrMap& args)
{
    return CString::concat(args.getString("path"), args.getString("filename"));
}

// A bank's record, to tell banks apart by their whole content (empty when it cannot be written).
CBuffer<std::uint8_t> presetManagerBankContent(const CAudioPresetBank& bank)
{
    CWriteSeqBuffer buffer;
    CBuffer<std::uint8_t> bytes;
    if (CError* err = bank.save(buffer)) {
        freeError(err);
        return bytes;
    }
    buffer.moveTo(bytes);
    return bytes;
}

bool presetManagerSameBytes(const CBuffer<std::uint8_t>& a, const CBuffer<std::uint8_t>& b)
{
    // The sizes are compared first, because std::equal reads as many bytes of b as a has.
    return a.size() == b.size() && std::equal(a.data(), a.data() + a.size(), b.data());
}

// Why a stored user-bank list that holds no readable list block cannot be read, in words.
constexpr const char* kDamagedListWords = "the file is damaged or is not a bank list";

// A stored user-bank list as CAppData::modify checks it: what readUserBankList refuses (damaged,
// beyond the limits) is not to be written over; an empty item holds no list, as nothing stored.
CError* presetManagerCheckStoredList(const CBuffer<std::uint8_t>& stored)
{
    if (stored.size() == 0) {
        return nullptr;
    }
    // The banks read here are thrown away; only whether the reading succeeds matters to the check.
    CObjArray<CAudioPresetBank> banks;
    return CPresetManager::readUserBankList(stored, banks);
}

// Whether two texts are equal character by character.
bool sameText(const CString& a, const CString& b)
{
    return a.length() == b.length() && CString::compare(a, b) == 0;
}

// The source text of a list's paragraph, empty when the list shows no such paragraph.
CString paragraphText(const CTextView* list, std::int32_t index)
{
    // An index outside the paragraphs, such as the -1 of no selection, gives an empty text.
    if (list == nullptr || list->hasNoItems() || index < 0 || index >= list->getWrapper()->paragraphCount()) {
        return CString();
    }
    return list->getWrapper()->paragraph(index).rawText;
}

} // namespace

CPresetManager::~CPresetManager()
{
    // The callbacks of both timers hold this pointer, so the timers have to be removed before the
    // object goes.
    stopStoreRetry();
    if (m_noticeTimer != 0) {
        platform::MainLoop::instance().removeTimer(m_noticeTimer);
    }
    // Listening ends before the owner is cleared and the members are destroyed, so notices stop
    // while the object is still whole.
    m_userBankListener.listen(nullptr, nullptr);
    m_userBankListener.setOwner(nullptr);
    m_interfaceClient.reset();
}

// init and initChilds name several of these events as the targets of listenObject, so an event
// renamed here must be renamed there too.
void CPresetManager::describeClass(CObjectClassInfo& info)
{
    CFrame::describeClass(info);
    info.addEvent<&CPresetManager::onBankAdd>("bank-add");
    info.addEvent<&CPresetManager::onBankCanRename>("bank-can-rename");
    info.addEvent<&CPresetManager::onBankDelete>("bank-delete");
    info.addEvent<&CPresetManager::onBankLoad>("bank-load");
    info.addEvent<&CPresetManager::onBankRename>("bank-rename");
    info.addEvent<&CPresetManager::onBankSave>("bank-save");
    info.addEvent<&CPresetManager::onBankSort>("bank-sort");
    info.addEvent<&CPresetManager::onNameEditEnd>("name-edit-end");
    info.addEvent<&CPresetManager::onPerformBankLoad>("perform-bank-load");
    info.addEvent<&CPresetManager::onPerformBankSave>("perform-bank-save");
    info.addEvent<&CPresetManager::onPerformPresetLoad>("perform-preset-load");
    info.addEvent<&CPresetManager::onPerformPresetSave>("perform-preset-save");
    info.addEvent<&CPresetManager::onPresetActivate>("preset-activate");
    info.addEvent<&CPresetManager::onPresetAdd>("preset-add");
    info.addEvent<&CPresetManager::onPresetCanRename>("preset-can-rename");
    info.addEvent<&CPresetManager::onPresetDelete>("preset-delete");
    info.addEvent<&CPresetManager::onPresetLoad>("preset-load");
    info.addEvent<&CPresetManager::onPresetRename>("preset-rename");
    info.addEvent<&CPresetManager::onPresetReplace>("preset-replace");
    info.addEvent<&CPresetManager::onPresetSave>("preset-save");
    info.addEvent<&CPresetManager::onPresetSetDefault>("preset-set-default");
    info.addEvent<&CPresetManager::onPresetUpdate>("preset-update");
    info.addEvent<&CPresetManager::onSharedBanksUpdate>("shared-banks-update");
}

// ---- set-up ----

CError* CPresetManager::init()
{
    if (CError* err = CWinDrag::init()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    m_isCheckRoutingCompatibility = getAttrBool("is-check-routing-compatibility");
    m_isMidSide = getAttrBool("is-mid-side");
    m_isSidechain = getAttrBool("is-sidechain");
    m_interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
    m_interfaceClient.setLogMissing(true);
    if (CError* err = findObjectByAttr(m_groupSelector, CString("group-selector"), false)) {
        m_groupSelector = nullptr;
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    m_isGlobalData = getAttrBool("is-global-data");
    const CString& self = getFullName();
    // A file panel answers with an event of this object itself, and these four links pass it on to
    // the method that does the file work. For example, onBankLoad opens a panel whose result is
    // "on-bank-load", which runs "perform-bank-load" and so onPerformBankLoad.
    listenObject(self, CString("on-bank-load"), CString("perform-bank-load"));
    listenObject(self, CString("on-bank-save"), CString("perform-bank-save"));
    listenObject(self, CString("on-preset-load"), CString("perform-preset-load"));
    listenObject(self, CString("on-preset-save"), CString("perform-preset-save"));
    return nullptr;
}

CError* CPresetManager::initChilds()
{
    if (CError* err = CWinDrag::initChilds()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    // The bank list may be missing: the window then works on a single user bank, number 0. Of the
    // two lists only the preset list is required, as the test below shows.
    m_bankList = dynamic_cast<CTextView*>(findObject(CString::concat(CString("."), getAttrString("bank-list-path"))));
    m_presetList =
        dynamic_cast<CTextView*>(findObject(CString::concat(CString("."), getAttrString("preset-list-path"))));
    if (m_presetList == nullptr) {
        return makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                         "@kepstr_CPresetManager_initChilds_NoPresetList No preset list view found.");
    }

    const CString& presets = m_presetList->getFullName();
    // A new selection in either list runs onPresetUpdate, so the shown presets follow the selected
    // bank, and the buttons follow both selections.
    listenObject(presets, CString("selected-paragraph-changed"), CString("preset-update"));
    if (m_bankList != nullptr) {
        const CString& banks = m_bankList->getFullName();
        listenObject(banks, CString("selected-paragraph-changed"), CString("preset-update"));
        listenObject(banks, CString("paragraph-text-changed"), CString("bank-rename"));
        listenObject(banks, CString("editbox-hidden"), CString("name-edit-end"));
    }
    // The end of typing matters for the messages: showNotices holds them back while a name is
    // edited, and onNameEditEnd brings them up again.
    listenObject(presets, CString("editbox-hidden"), CString("name-edit-end"));
    listenObject(presets, CString("paragraph-dbl-clicked"), CString("preset-activate"));
    listenObject(presets, CString("paragraph-text-changed"), CString("preset-rename"));

    struct ButtonPath {
        Button button;
        const char* row; // attribute naming the button row
        const char* name;
    };
    static constexpr ButtonPath kButtonPaths[kButtonCount] = {
        {kBankAdd, "bank-buttons-path", "add"},
        {kBankDelete, "bank-buttons-path", "delete"},
        {kBankLoad, "bank-buttons-path", "load"},
        {kBankSave, "bank-buttons-path", "save"},
        {kPresetAdd, "preset-buttons-path", "add"},
        {kPresetDelete, "preset-buttons-path", "delete"},
        {kPresetReplace, "preset-buttons-path", "replace"},
        {kPresetLoad, "preset-buttons-path", "load"},
        {kPresetSave, "preset-buttons-path", "save"},
        {kPresetActivate, "preset-buttons-path", "activate"},
        {kPresetSetDefault, "preset-buttons-path", "set-default"},
    };
    // A button's path is a dot, the row's attribute, a dot and the name: with "bank-buttons-path"
    // set to "row", the add button is looked for at ".row.add". One that is not found stays null,
    // and updateButtons passes over it.
    for (const ButtonPath& entry : kButtonPaths) {
        CString path(".");
        path.append(getAttrString(entry.row));
        path.appendText(".");
        path.appendText(entry.name);
        m_buttons[entry.button] = dynamic_cast<CView*>(findObject(path));
    }

    // Listening begins once the lists and buttons are known, because an update from the registry
    // runs onPresetUpdate, which fills them.
    m_registry.listen(m_interfaceClient, getAttrString("param-registry"), this);

    const CString& storeName = getAttrString("store-name");
    CAppData* store = CAppData::globalOrLocalStore(m_isGlobalData);
    if (!storeName.isEmpty()) {
        // The listener is set up before the first read further down, so a list stored by another
        // window in between is still noticed.
        m_userBankListener.setOwner(this);
        m_userBankListener.listenItem(store, storeName);
        if (store != nullptr) {
            store->follow(storeName, kBlockIdPresetList);
            // Remembered so that deinit ends the following at this very store, and only while it
            // is still the one in use.
            m_followedStore = store;
        }
    }
    // A stored list that cannot be read is told of now, not only at the first change; so is what
    // became of the changes kept beside it, which are taken in as it is read.
    CAppData::CLoadReport damage;
    CAppData::CModifyReport kept;
    if (CError* err = loadUserBanks(true, &damage, &kept)) {
        logErrors(err);
        // A list refused by readUserBankList comes back as an error, not in the report, so path
        // and reason are filled in here. The window opens all the same, and the user gets the
        // message below.
        damage.damagedPath = CString::concat(store != nullptr ? store->getPrimaryFolder() : CString(), storeName);
        damage.damageReason = errorReason(err);
        freeError(err);
    } else if (!damage.damagedPath.isEmpty()) {
        // The store logged the block's own error; the window says it in words.
        damage.damageReason = CString(kDamagedListWords);
    }
    if (!damage.damagedPath.isEmpty()) {
        addNotice(makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                            "@kepstr_CPresetManager_initChilds_Damaged The stored user banks \"%1\" cannot be read "
                            "(%2). They are left as they are; the next change of the banks keeps them under a new "
                            "name beside them.",
                            damage.damagedPath, damage.damageReason));
    } else if (!damage.tornElsewherePath.isEmpty()) {
        addNotice(makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                            "@kepstr_CPresetManager_initChilds_TornElsewhere The stored user banks \"%1\" cannot be "
                            "read now: a program that ended left them part-way rewritten through another of their "
                            "names, beside which their old content waits to be put back by the next program that "
                            "reads them there. They are left as they are, and changes of the banks wait until "
                            "then.",
                            damage.tornElsewherePath));
    }
    addKeptNotices(kept);
    // So is where the file saves of windows that closed meanwhile were kept.
    addNotice(CPendingFileSaves::takeUntold());
    collectStoreNotices();
    if (!m_notice.isEmpty()) {
        showNoticesSoon();
    }
    // Needed even after loadUserBanks, which refills the lists only when it replaced the banks.
    // With nothing stored, this call is what shows the registry's banks and sets the buttons.
    if (CError* err = onPresetUpdate()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    // Comes last, because restoreSelection checks the remembered bank against the filled bank
    // list.
    if (m_bankList != nullptr) {
        if (CError* err = restoreSelection()) {
            return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CPresetManager::deinit()
{
    // storeSelection uses both lists without a test of its own, so both must be there.
    if (m_bankList != nullptr && m_presetList != nullptr) {
        storeSelection();
    }
    // The window stops following the list before a change is left to the store's thread, whose
    // notice must not reach a window that goes.
    m_userBankListener.listen(nullptr, nullptr);
    // The store is fetched again and compared, so that the remembered pointer is used only while
    // it still names the current store.
    if (m_followedStore != nullptr && m_followedStore == CAppData::globalOrLocalStore(m_isGlobalData)) {
        m_followedStore->unfollow(getAttrString("store-name"));
    }
    m_followedStore = nullptr;
    // Has to come before stopStoreRetry, which clears m_isStorePending and so would lose the
    // waiting change.
    if (m_isStorePending) {
        handOverPendingStore();
    }
    stopStoreRetry();
    m_fileSaves.keepWaiting();
    if (m_noticeTimer != 0) {
        platform::MainLoop::instance().removeTimer(m_noticeTimer);
        m_noticeTimer = 0;
    }
    m_registry.unlisten(m_interfaceClient);
    return CWinDrag::deinit();
}

// Leaves a change that still waits for the list's lock to the store when the window closes. If the
// change is already kept beside the list, the store only has to take it in. If not, keeping is
// tried once more, and should that fail too, the change is packed with its base and handed over as
// a job that merges it.
void CPresetManager::handOverPendingStore()
{
    CAppData* store = CAppData::globalOrLocalStore(m_isGlobalData);
    const CString& storeName = getAttrString("store-name");
    if (store == nullptr || storeName.isEmpty()) {
        return;
    }
    // The closing window does not wait: the store takes the kept changes in once the lock is
    // free, and they stay beside the list should the plug-in go first.
    if (m_unkeptStamp != 0) {
        // When this succeeds it sets m_unkeptStamp to 0, so the test that follows tells which of
        // the two ways to take.
        keepWaitingChange(store, storeName, m_unkeptStamp);
    }
    if (m_unkeptStamp == 0) {
        store->takeInLater(storeName, kBlockIdPresetList, keptListOptions());
        return;
    }
    // A change that could not be kept beside the list: the store makes it later as a whole.
    CBuffer<std::uint8_t> kept;
    if (CError* err = writeKeptChange(m_storedList, m_userBanks, kept)) {
        CError* traced = makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
        logErrors(traced);
        freeError(traced);
        return;
    }
    CAppData::CModifyOptions options = keptListOptions();
    // The change goes in with the time it was made, not the time at which the store gets round to
    // it, so it keeps its place among the changes of others.
    options.stamp = m_unkeptStamp;
    // The job may run after this window is gone, so it captures the packed bytes by value and uses
    // no member of the window.
    store->modifyLater(
        storeName, kBlockIdPresetList,
        [kept](const CBuffer<std::uint8_t>& stored, CBuffer<std::uint8_t>& out) -> CError* {
            return takeInKeptChange(kept, stored, false, out);
        },
        std::move(options), kept);
}

// ---- registry listener ----

void CPresetManager::onRegistryListened() {}

void CPresetManager::onUpdateRegistry(bool factory, const CString& registryId, const CStringList& names,
                                      std::int32_t current)
{
    m_registry.update(factory, registryId, names, current);
    if (CError* err = onPresetUpdate()) {
        // This callback returns nothing, so an error ends here: it is logged and freed.
        logErrors(err);
        freeError(err);
    }
}

// Serialises a bank or a preset into memory first and then writes the bytes as a file of its kind;
// the record type picks the block id and the error command at compile time. A null return does not
// prove that the file exists: the save may be waiting for a lock, or the user may already have
// been shown why it failed.
template <typename Record>
CError* CPresetManager::saveRecordFile(const Record& record, const CString& path)
{
    constexpr bool isPreset = std::is_same_v<Record, CAudioPreset>;
    CWriteSeqBuffer buffer;
    if (CError* err = record.save(buffer)) {
        // A partly serialised record must not pass for a whole file.
        freeError(err);
        return runFileErrorCommand(isPreset ? kErrorPresetSave : kErrorBankSave);
    }
    CBuffer<std::uint8_t> bytes;
    buffer.moveTo(bytes);
    CError* err = isPreset ? writePresetFile(path, bytes) : writeBankFile(path, bytes);
    return err != nullptr ? makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName()) : nullptr;
}

// Takes the answer to an earlier requestPreset. The entry is erased with the first answer, so an
// unknown id or a second answer is ignored. The flag set when the request was made decides whether
// the preset goes into a bank, into a file or into the store as the default.
CError* CPresetManager::onRegistryPreset(std::int32_t requestId, const CAudioPreset& preset)
{
    auto* found = m_pendingRequests.find(requestId);
    if (found == nullptr) {
        return nullptr;
    }
    // Taken out first: filing the answer refreshes the lists and may run view commands, which may
    // run other handlers.
    const CPendingRequest request = found->value;
    m_pendingRequests.erase(requestId);
    if (request.addToBank) {
        if (CError* err = addAnsweredPreset(request, preset)) {
            return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
        }
    } else if (request.savePresetFile) {
        return saveRecordFile(preset, request.path);
    } else if (request.setDefault) {
        storePresetAsDefault(preset);
    }
    return nullptr;
}

CError* CPresetManager::onRegistryBank(std::int32_t requestId, const CAudioPresetBank& bank)
{
    auto* node = m_pendingRequests.find(requestId);
    if (node == nullptr) {
        return nullptr;
    }
    // A copy and not a reference, because the next line destroys the entry while the path is still
    // needed.
    const CPendingRequest request = node->value;
    m_pendingRequests.erase(requestId);
    if (request.saveBankFile) {
        return saveRecordFile(bank, request.path);
    }
    return nullptr;
}

// ---- events of the bank and preset operations and of the files ----

CError* CPresetManager::onBankAdd(CAttrMap& args)
{
    if (m_bankList == nullptr) {
        return nullptr;
    }
    const std::int32_t count = m_userBanks.count();
    CAudioPresetBank* bank = nullptr;
    // Paragraphs 0 and 1 of the bank list are the registry's session and factory banks, so user
    // bank n stands at paragraph n + 2. With three user banks, an appended one becomes number 3
    // and paragraph 5.
    std::int32_t paragraph = count + 2;
    // With paragraph 4 selected the new bank gets index 2 and paragraph 4, and the bank that was
    // there moves to 5. With paragraph 0 or 1 selected it gets index 0 and paragraph 2.
    if (args.getBool("is-insert")) {
        // In the selected bank's place; at the top of the user banks for the two registry banks.
        const std::int32_t at = std::min(std::max(bankSelection(), 2) - 2, count);
        bank = m_userBanks.insertNew(at);
        paragraph = at + 2;
        // The selected paragraph keeps its number but now stands for another bank, which
        // onPresetUpdate cannot see from the number. The flag makes it start the preset list
        // afresh.
        m_isShownBankReplaced = paragraph == bankSelection();
    } else {
        bank = m_userBanks.addNew();
    }
    bank->name = getAttrString("defbankname");
    // The new paragraph exists only once the lists are refilled.
    bool stored = false;
    if (CError* err = storeAndShowUserBanks(&stored)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    // The banks have been put back to what is stored, so the new bank is gone and there is nothing
    // to select or rename.
    if (!stored) {
        return nullptr;
    }
    // Banks another process added meanwhile come before an appended one.
    if (!args.getBool("is-insert")) {
        // The last bank has index count - 1 and so paragraph count + 1: with five banks after the
        // merge that is paragraph 6.
        paragraph = m_userBanks.count() + 1;
    }
    if (CError* err = selectAndShow(m_bankList, paragraph)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    // Set only after the new bank is selected. Set earlier, the refill inside
    // storeAndShowUserBanks would have used the flag up and opened the edit box too soon.
    m_isBankRenamePending = true;
    if (CError* err = onPresetUpdate()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::onBankDelete()
{
    const std::int32_t u = selectedUserBank();
    // The registry's two banks give -2 and -1 here and so cannot be deleted, nor can the only bank
    // of a window without a bank list.
    if (m_bankList == nullptr || u < 0 || u >= m_userBanks.count()) {
        return nullptr;
    }
    m_userBanks.removeAt(u);
    m_isShownBankReplaced = true;
    // The bank list keeps its index: the next bank, or the last one when it was the last.
    if (CError* err = storeAndShowUserBanks()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::onBankRename(CAttrMap& args)
{
    if (m_bankList == nullptr) {
        return nullptr;
    }
    const CTextWrapper* wrapper = m_bankList->getWrapper();
    // The event may name no paragraph, or one that is no longer there; the selected one is taken
    // instead and then checked like any other.
    std::int32_t paragraph = args.getInt("paragraph-index", -1);
    if (paragraph < 0 || paragraph >= wrapper->paragraphCount()) {
        paragraph = bankSelection();
    }
    const std::int32_t u = paragraph - 2;
    if (u < 0 || u >= m_userBanks.count() || paragraph >= wrapper->paragraphCount()) {
        return nullptr;
    }
    m_userBanks[u]->name = wrapper->paragraph(paragraph).rawText;
    if (CError* err = storeAndShowUserBanks()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::onBankSort()
{
    // Without a bank list this gives 0, so sorting also works in a window that has just one bank.
    const std::int32_t u = selectedUserBank();
    if (u < 0 || u >= m_userBanks.count()) {
        return nullptr;
    }
    CAudioPresetBank* bank = m_userBanks[u];
    bank->assignSorted(*bank);
    if (CError* err = storeAndShowUserBanks()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::onPresetActivate()
{
    CAudioInterfaceClient* client = registryClient();
    const std::int32_t p = presetSelection();
    if (client == nullptr || p < 0) {
        return nullptr;
    }
    const std::int32_t s = bankSelection();
    // bankSelection also gives 0 when there is no bank list, so m_bankList is tested too. Without
    // that test the window's only user bank would be taken for the session bank. Presets of the
    // registry's banks are named by index, while a user preset is sent whole, because only this
    // side has it.
    if (m_bankList != nullptr && s == 1) {
        client->activateFactoryPreset(m_registry.listenId, p);
    } else if (m_bankList != nullptr && s == 0) {
        client->setCurrentProgram(m_registry.listenId, p);
    } else {
        const std::int32_t u = selectedUserBank();
        if (u >= 0 && u < m_userBanks.count() && p < m_userBanks[u]->presets.count()) {
            // A refusal shows as the registry's state staying as it was; nothing to report here.
            (void)client->activatePreset(m_registry.listenId, *m_userBanks[u]->presets[p], requestGroup());
        }
    }
    return nullptr;
}

CError* CPresetManager::onPresetAdd(CAttrMap& args)
{
    if (CError* err = requestPresetForBank(args.getBool("is-insert"), false)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::onPresetDelete()
{
    const std::int32_t u = selectedUserBank();
    const std::int32_t p = presetSelection();
    if (u < 0 || u >= m_userBanks.count() || p < 0 || p >= m_userBanks[u]->presets.count()) {
        return nullptr;
    }
    m_userBanks[u]->presets.removeAt(p);
    if (CError* err = storeAndShowUserBanks()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    if (m_bankList != nullptr) {
        if (CError* err = m_bankList->validateSelection(true)) {
            return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CPresetManager::onPresetRename(CAttrMap& args)
{
    const std::int32_t c = args.getInt("paragraph-index", -1);
    if (c < 0) {
        return nullptr;
    }
    const CTextWrapper* wrapper = m_presetList->getWrapper();
    const CString text = c < wrapper->paragraphCount() ? wrapper->paragraph(c).rawText : CString();
    const std::int32_t u = selectedUserBank();
    // -2 is paragraph 0, the session bank. Its presets belong to the registry, so the new name is
    // sent there and nothing is stored here. The factory bank gives -1 and is turned away by the
    // range test below.
    if (u == -2) {
        if (CAudioInterfaceClient* client = registryClient()) {
            client->renamePreset(m_registry.listenId, c, text);
        }
        return nullptr;
    }
    if (u < 0 || u >= m_userBanks.count() || c >= m_userBanks[u]->presets.count()) {
        return nullptr;
    }
    // The id part stays, also one that is not the registry's (a preset of an older version).
    CAudioPreset* preset = m_userBanks[u]->presets[c];
    CString id;
    CString display;
    // A stored name is an id, a colon and the shown text. When "abc:Warm" is renamed to "Soft",
    // the parts are put together again as "abc:Soft".
    preset->name.splitAtColon(id, display);
    id.appendText(":");
    id.append(text);
    preset->name = id;
    if (CError* err = storeAndShowUserBanks()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::onPresetReplace()
{
    if (CError* err = requestPresetForBank(false, true)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::onPresetSetDefault()
{
    const std::int32_t p = presetSelection();
    if (p < 0) {
        return nullptr;
    }
    const std::int32_t s = bankSelection();
    if (m_bankList != nullptr && s < 2) {
        // The registry's banks live on the audio side: the answer is stored when it comes.
        if (CAudioInterfaceClient* client = registryClient()) {
            std::int32_t requestId = 0;
            // The request is entered before the client is asked, so that even an answer given
            // during the call finds its entry.
            addPendingRequest(requestId).setDefault = true;
            client->requestPreset(m_registry.listenId, requestId, s == 1, p, -1);
        }
        return nullptr;
    }
    const std::int32_t u = selectedUserBank();
    if (u < 0 || u >= m_userBanks.count() || p >= m_userBanks[u]->presets.count()) {
        return nullptr;
    }
    storePresetAsDefault(*m_userBanks[u]->presets[p]);
    return nullptr;
}

// ---- files ----

CError* CPresetManager::openFilePanel(bool save, const CString& defaultName, const char* extension,
                                      const char* description, const char* resultEvent, const char* pathKey,
                                      const char* title)
{
    // The choice does not come back as a return value: folder and file name arrive as arguments of
    // resultEvent. The perform methods treat an empty file name there as no choice and do nothing.
    CFileDialogRequest request;
    request.mode = save ? CFileDialogRequest::kSave : CFileDialogRequest::kOpen;
    request.title = CString(title);
    request.defaultFileName = defaultName;
    request.filters.findOrInsert(CString(extension))->value = CString(description);
    request.resultEvent = CString(resultEvent);
    request.defaultPathKey = CString(pathKey);
    if (CError* err = CFileDialog::instance().open(*this, request)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CString CPresetManager::defaultFileName(const CTextView* list, std::int32_t index) const
{
    // With nothing selected the paragraph's text is empty, and the proposed name is the prefix
    // alone.
    return CString::concat(getAttrString("filename-prefix"), paragraphText(list, index));
}

CError* CPresetManager::onBankLoad()
{
    return openFilePanel(false, CString(), kBankFiles.extension, kBankFiles.description, "on-bank-load",
                         kBankFiles.pathKey, kBankFiles.loadTitle);
}

CError* CPresetManager::onBankSave()
{
    const CString name = defaultFileName(m_bankList, m_bankList != nullptr ? bankSelection() : -1);
    return openFilePanel(true, name, kBankFiles.extension, kBankFiles.description, "on-bank-save", kBankFiles.pathKey,
                         kBankFiles.saveTitle);
}

CError* CPresetManager::onPresetLoad()
{
    return openFilePanel(false, CString(), kPresetFiles.extension, kPresetFiles.description, "on-preset-load",
                         kPresetFiles.pathKey, kPresetFiles.loadTitle);
}

CError* CPresetManager::onPresetSave()
{
    const CString name = defaultFileName(m_presetList, presetSelection());
    return openFilePanel(true, name, kPresetFiles.extension, kPresetFiles.description, "on-preset-save",
                         kPresetFiles.pathKey, kPresetFiles.saveTitle);
}

// Runs the view command that shows a failed file operation. Without why it runs with no arguments;
// with why, the reason in words is passed as the message's title, while the complete error goes to
// the log. why is used up here, so a caller must not touch it afterwards.
CError* CPresetManager::runFileErrorCommand(const char* command, CError* why)
{
    CAttrMap args;
    if (why != nullptr) {
        CString message;
        takeErrorText(makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                                "@kepstr_CPresetManager_writeFile_Failed File write error: %1.", errorReason(why)),
                      message, false);
        // This frees the error, so the words for the user had to be taken from it before.
        logAndFree(makeError(why, kCPresetManagerSourcePath, __LINE__, getFullName()));
        args.setLiteral(CString("title-message"), CString::initTrimmed(message));
    }
    if (CError* err = runCommand(CString(command), why != nullptr ? &args : nullptr)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// Tells whether a loaded preset belongs to this registry, going by the id before the colon in its
// name. The id given by "preset-id-compat" is accepted as well, and the preset is then renamed in
// place: with "old" as that id and "new" as the registry's, "old:Pad" becomes "new:Pad".
bool CPresetManager::acceptRegistryId(CAudioPreset& preset) const
{
    // Before the registry has told its id nothing is known to belong to it.
    if (m_registry.registryId.isEmpty()) {
        return false;
    }
    CString id;
    CString rest;
    preset.name.splitAtColon(id, rest);
    const CString& compat = getAttrString("preset-id-compat");
    if (!compat.isEmpty() && sameText(id, compat)) {
        CString renamed(m_registry.registryId);
        renamed.appendText(":");
        renamed.append(rest);
        preset.name = renamed;
        return true;
    }
    return sameText(id, m_registry.registryId);
}

CError* CPresetManager::onPerformBankLoad(CAttrMap& args)
{
    if (args.getString("filename").isEmpty()) {
        return nullptr;
    }
    // Read into a bank of its own and checked as a whole, so a file that is refused leaves
    // m_userBanks as they were.
    CAudioPresetBank loaded;
    if (CError* err = loaded.loadFile(chosenPath(args), kMaxFileUnpackedBytes)) {
        freeError(err);
        return runFileErrorCommand(kErrorBankLoad);
    }
    // One preset of another registry refuses the whole bank.
    for (CAudioPreset* preset : loaded.presets) {
        if (!acceptRegistryId(*preset)) {
            return runFileErrorCommand(kErrorBankLoad);
        }
    }
    const std::int32_t count = m_userBanks.count();
    // k is the user bank after which the loaded one goes, or -1 for the top. On paragraph 4 it is
    // 2, so the new bank gets index 3 and paragraph k + 3 = 5. On either of the registry's banks
    // it is -1, which gives index 0 and paragraph 2.
    const std::int32_t k = std::min(std::max(selectedUserBank(), -1), count - 1);
    CAudioPresetBank* added = m_userBanks.insertNew(k + 1);
    // In the shown bank's place only in a window without a bank list that had no bank.
    m_isShownBankReplaced = k + 1 == selectedUserBank();
    added->name = loaded.name;
    added->assignPresets(loaded.presets);
    // The store's notice refills the lists later; the new paragraph must exist to be selected.
    bool stored = false;
    if (CError* err = storeAndShowUserBanks(&stored)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    if (!stored || m_bankList == nullptr) {
        return nullptr;
    }
    if (CError* err = selectAndShow(m_bankList, k + 3)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    if (CError* err = onPresetUpdate()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::onPerformBankSave(CAttrMap& args)
{
    if (args.getString("filename").isEmpty()) {
        return nullptr;
    }
    // Without a bank list the window's one bank is user bank 0; the registry's banks are not shown.
    const std::int32_t s = m_bankList != nullptr ? bankSelection() : 2;
    const std::int32_t u = s - 2;
    if (s >= 2 && u < m_userBanks.count()) {
        return saveRecordFile(*m_userBanks[u], chosenPath(args));
    }
    // The content of the registry's banks is not held here, so only a request is made now.
    // onRegistryBank writes the file when the answer comes, to the path kept with the request.
    if ((s == 0 || s == 1) && m_registry.listenId != -1) {
        CAudioInterfaceClient* client = m_interfaceClient.get();
        if (client == nullptr) {
            return nullptr;
        }
        std::int32_t requestId = 0;
        CPendingRequest& request = addPendingRequest(requestId);
        request.saveBankFile = true;
        request.path = chosenPath(args);
        client->requestBank(m_registry.listenId, requestId, s == 1);
    }
    return nullptr;
}

CError* CPresetManager::onPerformPresetLoad(CAttrMap& args)
{
    if (args.getString("filename").isEmpty()) {
        return nullptr;
    }
    CAudioPreset loaded;
    if (CError* err = loaded.loadFile(chosenPath(args), kMaxFileUnpackedBytes)) {
        freeError(err);
        return runFileErrorCommand(kErrorPresetLoad);
    }
    if (!acceptRegistryId(loaded)) {
        return runFileErrorCommand(kErrorPresetLoad);
    }
    // t is the preset after which the loaded one goes: with preset 3 selected it lands at index 4,
    // and in an empty list t is -1 and it lands at 0.
    std::int32_t t = std::max(presetSelection(), -1);
    if (itemCount(m_presetList) == 0) {
        t = -1;
    }
    const std::int32_t u = selectedUserBank();
    // In the session bank the file is not added to a list but sent to the registry to be
    // activated. updateButtons allows that button only while the registry's current program is the
    // selected one.
    if (u == -2) {
        if (m_registry.listenId == -1) {
            return nullptr;
        }
        CAudioInterfaceClient* client = m_interfaceClient.get();
        // A client that is gone and a preset that is refused run the same command, so the user
        // hears of both. The -1 is the group value that requestGroup gives when there is no group
        // selector.
        if (client == nullptr || !client->activatePreset(m_registry.listenId, loaded, -1)) {
            return runFileErrorCommand(kErrorPresetType);
        }
        return nullptr;
    }
    // insertNew(t + 1) may at most append, so t has to be -1 or the index of a preset that exists.
    // The factory bank, which gives -1 for u, ends here too.
    if (u < 0 || u >= m_userBanks.count() || t >= m_userBanks[u]->presets.count()) {
        return nullptr;
    }
    *m_userBanks[u]->presets.insertNew(t + 1) = loaded;
    // Selected (and scrolled to) by the refill, which must know the new preset first.
    m_pendingPresetSelection = t + 1;
    if (CError* err = storeAndShowUserBanks()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::onPerformPresetSave(CAttrMap& args)
{
    const std::int32_t p = presetSelection();
    if (args.getString("filename").isEmpty() || p < 0) {
        return nullptr;
    }
    const std::int32_t s = bankSelection();
    const std::int32_t u = selectedUserBank();
    // u is -2 or -1 for the registry's banks, whose presets live on the audio side. Only the
    // request is made here; onRegistryPreset writes the file when the preset arrives.
    if (u < 0) {
        if (m_registry.listenId == -1) {
            return nullptr;
        }
        CAudioInterfaceClient* client = m_interfaceClient.get();
        if (client == nullptr) {
            return nullptr;
        }
        std::int32_t requestId = 0;
        CPendingRequest& request = addPendingRequest(requestId);
        request.savePresetFile = true;
        request.path = chosenPath(args);
        client->requestPreset(m_registry.listenId, requestId, s == 1, p, -1);
        return nullptr;
    }
    if (u < m_userBanks.count() && p < m_userBanks[u]->presets.count()) {
        return saveRecordFile(*m_userBanks[u]->presets[p], chosenPath(args));
    }
    return nullptr;
}

CError* CPresetManager::writePresetFile(const CString& path, const CBuffer<std::uint8_t>& data)
{
    return writeFile(path, data, kBlockIdPreset, kErrorPresetSave);
}

CError* CPresetManager::writeBankFile(const CString& path, const CBuffer<std::uint8_t>& data)
{
    return writeFile(path, data, kBlockIdBank, kErrorBankSave);
}

// Null means that the file was written, that the save waits in m_fileSaves for another program's
// lock, or that the error command has run. An error comes back only when that command itself
// fails.
CError* CPresetManager::writeFile(const CString& path, const CBuffer<std::uint8_t>& data, std::uint32_t blockId,
                                  const char* errorCommand)
{
    // Written beside the file first: a failed write leaves the user's file intact (one with several
    // names gets its old content back), and the message says why.
    if (CError* err = m_fileSaves.save(path, data, blockId)) {
        return runFileErrorCommand(errorCommand, err);
    }
    return nullptr;
}

// A later try has no caller to return an error to, so a failure of the command itself is logged
// and freed here. Banks and presets share this method, and the block id tells which of the two
// commands fits.
void CPresetManager::onFileSaveFailed(const CString&, std::uint32_t blockId, CError* err)
{
    if (CError* commandErr = runFileErrorCommand(blockId == kBlockIdPreset ? kErrorPresetSave : kErrorBankSave, err)) {
        logAndFree(commandErr);
    }
}

void CPresetManager::onFileSaveWaiting(const CString& path)
{
    addNotice(makeError(CPendingFileSaves::waitingNotice(path), kCPresetManagerSourcePath, __LINE__, getFullName()));
    // Shown directly and not on a later turn. While a name is being typed showNotices leaves the
    // text in m_notice, and onNameEditEnd comes back for it.
    showNotices();
}

// ---- renaming ----

CError* CPresetManager::onBankCanRename()
{
    // Paragraphs 0 and 1 are the registry's banks, whose names are fixed texts; only user banks
    // can be renamed.
    if (m_bankList == nullptr || bankSelection() <= 1) {
        return nullptr;
    }
    if (CError* err = m_bankList->beginParagraphEdit(-1, false)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::onPresetCanRename()
{
    // Presets of the factory bank cannot be renamed. Those of the session bank can: onPresetRename
    // then passes the new name to the registry.
    if (m_presetList == nullptr || (m_bankList != nullptr && bankSelection() == 1)) {
        return nullptr;
    }
    if (CError* err = m_presetList->beginParagraphEdit(-1, false)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- what the operations share ----

CError* CPresetManager::requestPresetForBank(bool insert, bool replace)
{
    // Asks the registry for its current state, which addAnsweredPreset files in the selected user
    // bank when it arrives. The registry's id must be known by now, because the new preset's name
    // will begin with it.
    CAudioInterfaceClient* client = registryClient();
    if (client == nullptr || (m_bankList != nullptr && bankSelection() < 2) || m_registry.registryId.isEmpty()) {
        return nullptr;
    }
    // The single bank of a window without a bank list is made by its first preset.
    if (m_userBanks.isEmpty()) {
        m_userBanks.addNew();
        bool stored = false;
        if (CError* err = storeAndShowUserBanks(&stored)) {
            return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
        }
        if (!stored) {
            return nullptr;
        }
    }
    const std::int32_t u = selectedUserBank();
    if (u < 0 || u >= m_userBanks.count()) {
        return nullptr;
    }
    std::int32_t requestId = 0;
    CPendingRequest& request = addPendingRequest(requestId);
    request.addToBank = true;
    // Index and name are both noted, so that the answer can tell whether the bank is still in its
    // place.
    request.bankIndex = u;
    request.bankName = m_userBanks[u]->name;
    request.insert = insert;
    request.replace = replace;
    // The current state: the answer holds the parameter values of this moment.
    client->requestPreset(m_registry.listenId, requestId, false, -1, requestGroup());
    return nullptr;
}

CError* CPresetManager::addAnsweredPreset(const CPendingRequest& request, const CAudioPreset& preset)
{
    const std::int32_t u = request.bankIndex;
    // The index alone is not enough: once bank 1 of three is deleted, the former bank 2 has index
    // 1, and the preset would land in the wrong bank. The name test catches that whenever the two
    // names differ.
    if (u < 0 || u >= m_userBanks.count() || m_userBanks[u]->name != request.bankName) {
        CString line("Preset not added: its user bank was deleted or moved before the registry answered (");
        line.append(getFullName());
        line.appendText(")");
        consolePrint(CString::initNarrowCopy(line).data8(), true);
        return nullptr;
    }
    CObjArray<CAudioPreset>& presets = m_userBanks[u]->presets;
    const std::int32_t count = presets.count();
    // The selection when the answer comes decides, not the one when it was asked for.
    const std::int32_t f = presetSelection();
    const bool selectionValid = f >= 0 && f < count;
    // An insert takes the selected preset's place and moves that one down, a replace overwrites
    // it, and everything else appends. A replace without a valid selection is turned into an
    // append. With four presets and number 1 selected, insert and replace give position 1, and a
    // plain add gives 4.
    bool replace = request.replace;
    std::int32_t position = count;
    if (request.insert && selectionValid) {
        presets.insertNew(f);
        position = f;
    } else if (!replace || !selectionValid) {
        replace = false;
        presets.addNew();
    } else {
        position = f;
    }
    CAudioPreset* target = presets[position];
    // Has to be read before the assignment below overwrites the target: a replaced preset keeps
    // the name it was shown under. A new one takes the name in the answer or, when that is empty,
    // the default name.
    CString display = presetDisplayName(replace ? target->name : preset.name);
    if (!replace && display.isEmpty()) {
        display = getAttrString("defpresetname");
    }
    CString name(m_registry.registryId);
    name.appendText(":");
    name.append(display);
    *target = preset;
    // The assignment above has copied the answer's own name as well, so the name built here is set
    // after it.
    target->name = name;

    // Not left to storeAndShowUserBanks, because the pending selection and rename have to be set
    // between the storing and the refill, and only when the storing went well.
    if (!storeUserBanks()) {
        return showUnstoredUserBanks();
    }
    if (replace) {
        if (CError* err = onPresetUpdate()) {
            return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
        }
        if (m_presetList != nullptr) {
            m_presetList->selectParagraph(position);
        }
        return showStoreNotices();
    }
    // The refill selects the new preset, brings it into view and opens its name for editing.
    m_pendingPresetSelection = position;
    m_isPresetRenamePending = true;
    if (CError* err = onPresetUpdate()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return showStoreNotices();
}

void CPresetManager::storeDefaultPreset(const CBuffer<std::uint8_t>& data)
{
    if (CAppData* store = CAppData::globalOrLocalStore(m_isGlobalData)) {
        // In the local store this is the item that CPluginControl follows, so the new default
        // reaches the registry from there and nothing is sent from here.
        store->save(CString(kManagerDefaultPresetKey), data, this, kBlockIdPreset);
    }
}

void CPresetManager::storePresetAsDefault(const CAudioPreset& preset)
{
    CWriteSeqBuffer buffer;
    if (CError* err = preset.save(buffer)) {
        CError* traced = makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
        logErrors(traced);
        freeError(traced);
        return;
    }
    CBuffer<std::uint8_t> bytes;
    buffer.moveTo(bytes);
    storeDefaultPreset(bytes);
}

CAudioInterfaceClient* CPresetManager::registryClient()
{
    return m_registry.listenId != -1 ? m_interfaceClient.get() : nullptr;
}

CPresetManager::CPendingRequest& CPresetManager::addPendingRequest(std::int32_t& requestId)
{
    // Each request gets a new number, so a late answer is not taken for that of a newer request.
    // The caller fills in the returned entry before it asks the client.
    requestId = ++m_lastRequestId;
    return m_pendingRequests.findOrInsert(requestId)->value;
}

std::int32_t CPresetManager::requestGroup() const
{
    // -1 stands for a window without a group selector.
    return m_groupSelector != nullptr ? m_groupSelector->getGroup() : -1;
}

// The common end of a change to the user banks: store, refill the lists, then arrange the
// messages. stored is also true when the list is locked and the change only waits, because the
// banks then still hold it. When it is false the banks were put back to what is stored, and
// indexes worked out before the call no longer hold.
CError* CPresetManager::storeAndShowUserBanks(bool* stored)
{
    const bool done = storeUserBanks();
    if (stored != nullptr) {
        *stored = done;
    }
    if (!done) {
        return showUnstoredUserBanks();
    }
    if (CError* err = onPresetUpdate()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return showStoreNotices();
}

CError* CPresetManager::showUnstoredUserBanks()
{
    // The lists show what is stored: nothing of the change is selected or opened for renaming.
    m_pendingPresetSelection = -1;
    m_isBankRenamePending = false;
    m_isPresetRenamePending = false;
    m_isShownBankReplaced = false;
    if (CError* err = onPresetUpdate()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    // Called before showStoreNotices on purpose: when a list was set aside it leaves
    // m_storeFailure in place, and collectStoreNotices then puts both events into one message.
    addStoreFailureNotice();
    return showStoreNotices();
}

void CPresetManager::addStoreFailureNotice()
{
    // A list set aside on the way is told of with the failure (one message window at a time).
    if (!m_setAsidePath.isEmpty()) {
        return;
    }
    addNotice(makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                        "@kepstr_CPresetManager_storeUserBanks_Failed The user banks could not be saved (%1).",
                        m_storeFailure));
    // Cleared once told, because collectStoreNotices takes a reason still present as the sign that
    // saving failed as well.
    m_storeFailure = CString();
}

// ---- the lists ----

std::int32_t CPresetManager::selectedUserBank() const
{
    // The session bank gives -2, the factory bank -1 and user bank n gives n. Without a bank list
    // the result is 0, the window's only bank.
    return m_bankList != nullptr ? bankSelection() - 2 : 0;
}

std::int32_t CPresetManager::presetSelection() const
{
    // An empty list gives -1 whatever paragraph its wrapper has selected, so callers can test for
    // a preset with p < 0.
    if (m_presetList == nullptr || itemCount(m_presetList) == 0) {
        return -1;
    }
    return m_presetList->getWrapper()->selectedParagraph;
}

std::int32_t CPresetManager::bankSelection() const
{
    // The 0 given without a bank list is also the session bank's paragraph, so callers that must
    // tell the two apart test m_bankList as well.
    return m_bankList != nullptr ? m_bankList->getWrapper()->selectedParagraph : 0;
}

std::int32_t CPresetManager::itemCount(const CTextView* list)
{
    // A list without items counts as 0 whatever its wrapper reports, so paragraphCount must not be
    // used alone to count presets or banks.
    return list->hasNoItems() ? 0 : list->getWrapper()->paragraphCount();
}

CError* CPresetManager::selectAndShow(CTextView* list, std::int32_t index)
{
    list->selectParagraph(index);
    // scrollToSelection centres the scroll target, which selecting does not move.
    list->setScrollTarget(list->getWrapper()->selectedParagraph);
    return list->scrollToSelection(false);
}

CString CPresetManager::presetDisplayName(const CString& storedName)
{
    CString before;
    CString after;
    storedName.splitAtColon(before, after);
    return after;
}

CString CPresetManager::presetListText(const CString& name, bool isPreset)
{
    // Presets lose the id before the colon in the list. A bank's name has no id and is taken
    // whole, so a colon in it stays.
    CString text = isPreset ? presetDisplayName(name) : name;
    // List texts are markup, which has no escape: a bracket in a name would start a tag.
    text.replaceAll("[", "(");
    // "Lead [dry]" is thus listed as "Lead (dry)". Only this copy is changed; the preset or bank
    // keeps the name it has.
    text.replaceAll("]", ")");
    return text;
}

void CPresetManager::collectBankPresetNames(std::int32_t userBank, CStringList& out)
{
    out.clear();
    // The output was cleared before this test, so a bank that does not exist shows as an empty
    // preset list and not as the previous one.
    if (userBank < 0 || userBank >= m_userBanks.count()) {
        return;
    }
    for (const CAudioPreset* preset : m_userBanks[userBank]->presets) {
        CString text = presetListText(preset->name);
        if (m_isCheckRoutingCompatibility &&
            !CAudioPreset::isRoutingCompatible(preset->params, m_isMidSide, m_isSidechain)) {
            // The prefix is itself markup with square brackets, so it is added after
            // presetListText has replaced those in the name; the other way round it would show as
            // plain text.
            CString marked(kUnfitPrefix);
            marked.append(text);
            text = marked;
        }
        out.add(text);
    }
}

// Refills both lists from m_userBanks and the registry's names. The order matters: the banks come
// first, since the selected one decides which presets are listed, then the presets, their
// selection, the buttons and at last a pending rename. The pending fields are used up on the way,
// so a caller sets them just before the refill that is to act on them.
CError* CPresetManager::onPresetUpdate()
{
    CValueList* presetValues = m_presetList != nullptr ? m_presetList->getTextSourceList() : nullptr;
    if (presetValues == nullptr) {
        return nullptr;
    }
    // The mark is taken away for every bank and set again further down only for the session bank,
    // the one that has a current program.
    m_presetList->getWrapper()->setMarkedParagraph(-1);

    CStringList texts;
    bool showsSessionBank = false;
    // 2 is the paragraph of the first user bank, which is what a window without a bank list shows
    // all the time.
    std::int32_t shownParagraph = 2;
    CValueList* bankValues = m_bankList != nullptr ? m_bankList->getTextSourceList() : nullptr;
    if (bankValues != nullptr) {
        CStringList banks;
        banks.add(CString(kSessionBankText));
        banks.add(CString(kFactoryRomText));
        for (const CAudioPresetBank* bank : m_userBanks) {
            banks.add(presetListText(bank->name, false));
        }
        if (CError* err = bankValues->setValues(banks)) {
            return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
        }
        // After a deletion or a merge the selected paragraph may no longer exist, so the selection
        // is put right before it is read to choose the presets.
        if (CError* err = m_bankList->validateSelection(false)) {
            return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
        }
        const std::int32_t s = bankSelection();
        shownParagraph = s;
        if (s >= 2) {
            // An s of 2 is user bank 0; the two paragraphs before it are the registry's banks.
            collectBankPresetNames(s - 2, texts);
        } else if (m_registry.listenId == -1) {
            // Not listening: the registry's banks have nothing to show.
        } else if (s == 1) {
            for (const CString* name : m_registry.factoryPresetNames) {
                texts.add(presetListText(*name));
            }
        } else {
            for (const CString* name : m_registry.sessionPresetNames) {
                texts.add(presetListText(*name));
            }
            showsSessionBank = true;
        }
    } else {
        collectBankPresetNames(0, texts);
    }

    if (CError* err = presetValues->setValues(texts)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    // Another bank than before: the previous one's selection and scroll position mean nothing in
    // it, so it starts at its first preset (or at a pending selection, below). Banks rebuilt from
    // storage are the same banks, though new objects: only the paragraph and a change made here
    // tell.
    const bool isBankNew = shownParagraph != m_shownBankParagraph || m_isShownBankReplaced;
    // Kept for the comparison at the next refill. The flag is used up at the same time, so one
    // replacement resets the preset list once.
    m_shownBankParagraph = shownParagraph;
    m_isShownBankReplaced = false;
    if (isBankNew) {
        // Drops the old index, so that the validation below does not carry it over into a bank
        // where it means another preset.
        m_presetList->selectParagraph(-1);
    }
    if (CError* err = m_presetList->validateSelection(false)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    // With a selection pending, the scrolling is left to the code below, which brings that preset
    // into view instead.
    if (isBankNew && m_pendingPresetSelection < 0) {
        if (CError* err = selectAndShow(m_presetList, m_presetList->getWrapper()->selectedParagraph)) {
            return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
        }
    }
    // Set before updateButtons, which reads the mark to decide whether a preset may be loaded into
    // the session bank.
    if (showsSessionBank) {
        m_presetList->getWrapper()->setMarkedParagraph(m_registry.currentProgram);
    }
    // An empty list leaves the pending index for a later refill, while a filled one uses it up
    // even when it lies beyond the end: with three presets, a pending 5 selects nothing and is
    // dropped.
    if (m_pendingPresetSelection >= 0 && !texts.isEmpty()) {
        if (m_pendingPresetSelection < texts.count()) {
            if (CError* err = selectAndShow(m_presetList, m_pendingPresetSelection)) {
                return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
            }
        }
        m_pendingPresetSelection = -1;
    }
    if (CError* err = updateButtons()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    // The flag is cleared before the edit box opens, so a refill caused by the opening does not
    // open it again, and a failure does not leave it set.
    if (m_isBankRenamePending) {
        m_isBankRenamePending = false;
        if (m_bankList != nullptr) {
            if (CError* err = m_bankList->beginParagraphEdit(-1, true)) {
                return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
            }
        }
    }
    if (m_isPresetRenamePending) {
        m_isPresetRenamePending = false;
        if (CError* err = m_presetList->beginParagraphEdit(-1, true)) {
            return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CPresetManager::updateButtons()
{
    if (m_presetList == nullptr) {
        return nullptr;
    }
    const bool hasBankList = m_bankList != nullptr;
    const std::int32_t s = bankSelection();
    const bool userBank = !hasBankList || s > 1;
    const bool factory = hasBankList && s == 1;
    const CTextWrapper* presets = m_presetList->getWrapper();
    const std::int32_t presetCount = itemCount(m_presetList);
    const std::int32_t selected = presets->selectedParagraph;
    // Both parts are needed: a selection may be remembered while the list has no items, and a list
    // with items may have none selected.
    const bool hasPreset = selected != -1 && presetCount >= 1;
    // Loading into the Session Bank replaces the current program, so only that one may be loaded.
    const bool sessionBankNotCurrent =
        hasBankList && s == 0 && (presets->markedParagraph == -1 || presets->markedParagraph != selected);

    bool disabled[kButtonCount] = {};
    disabled[kBankAdd] = false;
    disabled[kBankDelete] = !userBank;
    disabled[kBankLoad] = false;
    disabled[kBankSave] = false;
    disabled[kPresetAdd] = !userBank;
    disabled[kPresetDelete] = !(userBank && hasPreset);
    disabled[kPresetReplace] = !(userBank && hasPreset);
    // Loading is off in the factory bank, in a session bank without a selected preset, and in the
    // session bank when the selected preset is not the marked one. A user bank takes a file even
    // when it is empty.
    disabled[kPresetLoad] = ((factory || !hasPreset) && !userBank) || sessionBankNotCurrent;
    disabled[kPresetSave] = !hasPreset;
    disabled[kPresetActivate] = !hasPreset;
    disabled[kPresetSetDefault] = !hasPreset;
    for (std::int32_t i = 0; i < kButtonCount; ++i) {
        if (m_buttons[i] == nullptr) {
            continue;
        }
        // A button that cannot be changed is logged and passed over, so the remaining buttons
        // still get their state.
        if (CError* err = m_buttons[i]->setDisabled(disabled[i])) {
            logErrors(err);
            freeError(err);
        }
    }

    // Sorting is offered only for a user bank with at least two presets, or for the single bank of
    // a window without a bank list.
    const bool sortHidden = m_presetList->hasNoItems() || (hasBankList && s < 2) || presetCount < 2;
    if (CError* err = setAttrInt(CString("is-sort-button-hidden"), sortHidden ? 1 : 0, true)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- the stored selection ----

void CPresetManager::storeSelection()
{
    // The text is the bank's paragraph, a space and the preset's paragraph, such as "3 7";
    // restoreSelection splits it at the space.
    CString text = CString::initInt(m_bankList->getWrapper()->selectedParagraph);
    text.appendText(" ");
    text.append(CString::initInt(m_presetList->getWrapper()->selectedParagraph));
    CAppData::saveString(CAppData::localStore(), CString(kSelectionKey), text, this);
}

CError* CPresetManager::restoreSelection()
{
    if (m_bankList == nullptr) {
        return nullptr;
    }
    const CString text = CAppData::loadString(CAppData::localStore(), CString(kSelectionKey), emptyString);
    if (text.isEmpty()) {
        return nullptr;
    }
    CStringList parts;
    text.split(parts, U' ', true, true);
    // A text that does not have exactly two parts is ignored, and the window keeps the selection
    // it opened with.
    if (parts.count() != 2) {
        return nullptr;
    }
    const std::int32_t bank = parts[0]->toInt(0);
    const std::int32_t preset = parts[1]->toInt(0);
    // The bank is checked against the filled list, but the preset only for not being negative,
    // since the presets of that bank are not listed yet. onPresetUpdate drops an index beyond
    // their end.
    if (bank < 0 || bank >= itemCount(m_bankList) || preset < 0) {
        return nullptr;
    }
    if (CError* err = selectAndShow(m_bankList, bank)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    // Left to the refill, which has to list the restored bank's presets before one of them can be
    // selected.
    m_pendingPresetSelection = preset;
    if (CError* err = onPresetUpdate()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- user banks ----

CError* CPresetManager::readUserBankList(const CBuffer<std::uint8_t>& bytes, CObjArray<CAudioPresetBank>& out)
{
    // After an error out may hold the banks read up to that point, so callers read into a list of
    // their own or clear it themselves.
    out.clear();
    CMemoryReader reader(bytes.data(), bytes.size());
    std::int32_t count = 0;
    if (CError* err = reader.readValue(count)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__);
    }
    // Two tests come before a bank is made: the count must be within the limit, and the bytes that
    // are left must be able to hold it. Ten banks, for example, need at least 10 * 8 = 80 bytes.
    if (count > kMaxUserBanks) {
        return tooManyBanks(count);
    }
    // A forged count must not make banks the bytes cannot hold.
    if (CError* err = reader.checkCount(static_cast<std::int64_t>(count) * kMinBankRecordBytes)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__);
    }
    std::int32_t presets = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        CAudioPresetBank* bank = out.addNew();
        if (CError* err = bank->load(reader)) {
            return makeError(err, kCPresetManagerSourcePath, __LINE__);
        }
        // Added up while reading, so a list that is too large is refused at the bank that passes
        // the limit and not after all of them are in memory.
        presets += bank->presets.count();
        if (presets > kMaxUserBankPresets) {
            return tooManyPresets();
        }
    }
    return nullptr;
}

CAppData::CModifyOptions CPresetManager::keptListOptions()
{
    // Reading, storing and the handing over at closing use the same settings, so a kept change is
    // checked, limited in size and merged in the same way whoever takes it in.
    CAppData::CModifyOptions options;
    options.check = presetManagerCheckStoredList;
    options.takeIn = &CPresetManager::takeInKeptChange;
    options.keptMaxBytes = kMaxKeptChangeBytes;
    return options;
}

// Reads the stored list and has the changes kept beside it taken in on the way. banks changes only
// when a whole list was read; null with replaced false means that there were no bytes to read.
// storedBytes gets the bytes as soon as they are loaded, even if they then turn out unreadable, so
// a caller uses them only when replaced is true.
CError* CPresetManager::loadStoredBanks(CAppData* store, const CString& key, bool forceReload,
                                        CObjArray<CAudioPresetBank>& banks, bool& replaced,
                                        CBuffer<std::uint8_t>* storedBytes, CAppData::CLoadReport* damage,
                                        CAppData::CModifyReport* kept)
{
    replaced = false;
    if (damage != nullptr) {
        *damage = CAppData::CLoadReport();
    }
    if (kept != nullptr) {
        *kept = CAppData::CModifyReport();
    }
    if (store == nullptr || key.isEmpty()) {
        return nullptr;
    }
    CBuffer<std::uint8_t> bytes;
    store->loadTakingIn(key, bytes, kBlockIdPresetList, forceReload, keptListOptions(), damage, kept);
    if (storedBytes != nullptr) {
        *storedBytes = bytes;
    }
    if (bytes.size() == 0) {
        return nullptr;
    }
    // Read whole before anything changes: a damaged list keeps the banks in memory, so what is
    // shown, what is activated and what is stored next stay one.
    CObjArray<CAudioPresetBank> read;
    if (CError* err = readUserBankList(bytes, read)) {
        return err;
    }
    banks.clear();
    for (const CAudioPresetBank* bank : read) {
        CAudioPresetBank* kept = banks.addNew();
        kept->name = bank->name;
        kept->assignPresets(bank->presets);
    }
    replaced = true;
    return nullptr;
}

CError* CPresetManager::writeUserBankList(const CObjArray<CAudioPresetBank>& banks, CBuffer<std::uint8_t>& out)
{
    // What is written must read back.
    const std::int32_t count = banks.count();
    if (count > kMaxUserBanks) {
        return tooManyBanks(count);
    }
    std::int32_t presets = 0;
    for (const CAudioPresetBank* bank : banks) {
        // One bank adds at most the limit plus one, and the sum is tested after each bank, so it
        // stays at or below twice the limit plus one however many presets a bank has.
        presets += std::min(bank->presets.count(), kMaxUserBankPresets + 1);
        if (presets > kMaxUserBankPresets) {
            return tooManyPresets();
        }
    }
    CWriteSeqBuffer buffer;
    if (CError* err = buffer.writeValue(count)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__);
    }
    for (const CAudioPresetBank* bank : banks) {
        if (CError* err = bank->save(buffer)) {
            return makeError(err, kCPresetManagerSourcePath, __LINE__);
        }
    }
    // out is set only here, so after an error it still holds what the caller put in.
    buffer.moveTo(out);
    return nullptr;
}

CError* CPresetManager::loadUserBanks(bool forceReload, CAppData::CLoadReport* damage, CAppData::CModifyReport* kept)
{
    bool replaced = false;
    CBuffer<std::uint8_t> bytes;
    if (CError* err = loadStoredBanks(CAppData::globalOrLocalStore(m_isGlobalData), getAttrString("store-name"),
                                      forceReload, m_userBanks, replaced, &bytes, damage, kept)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    if (!replaced) {
        return nullptr;
    }
    // The bytes and the banks change together: the next merge compares the banks with this base,
    // and one that did not match them would make changes of others look like changes made here.
    m_storedList = std::move(bytes);
    if (CError* err = onPresetUpdate()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// Stores m_userBanks, merged with what others stored, and tells whether they still hold the
// change. True means that it was stored, that there is no store, or that the list is locked and
// the change waits (m_isStorePending). False means that it was refused: the banks are back at the
// stored or last known list, and m_storeFailure has the reason. Nothing is shown from here;
// callers refill the lists and show the messages.
bool CPresetManager::storeUserBanks()
{
    const CString& storeName = getAttrString("store-name");
    CAppData* store = CAppData::globalOrLocalStore(m_isGlobalData);
    if (storeName.isEmpty() || store == nullptr) {
        return true;
    }
    // When the change was made: the changes kept beside the list are taken in around it by this.
    const std::uint64_t madeAt = store->takeStamp();
    CObjArray<CAudioPresetBank> merged;
    CAppData::CModifyOptions options = keptListOptions();
    // A list this build cannot read is set aside by the store, never written over. What the check
    // refuses is told by its own reason; a file without a list block, in words.
    bool checkRefused = false;
    options.check = [&checkRefused](const CBuffer<std::uint8_t>& stored) {
        CError* err = presetManagerCheckStoredList(stored);
        checkRefused = checkRefused || err != nullptr;
        return err;
    };
    // Drawing goes on meanwhile: a list that another process is writing is stored at the next try.
    options.lockTimeoutMilliseconds = 0;
    // A change that could not be kept earlier goes in with its first stamp, so trying again does
    // not make it look newer than it is.
    options.stamp = m_unkeptStamp != 0 ? m_unkeptStamp : madeAt;
    CAppData::CModifyReport report;
    // The callback gets the list as it is stored at this moment, not as this window last read it,
    // and merges the window's banks into it with m_storedList as the common base.
    CError* err = store->modify(
        storeName, kBlockIdPresetList, this,
        [&](const CBuffer<std::uint8_t>& stored, CBuffer<std::uint8_t>& out) -> CError* {
            // After a list was set aside, nothing this window read before is stored any more.
            const CBuffer<std::uint8_t> none{};
            const bool othersChanged = mergeStoredBanks(report.setAsidePath.isEmpty() ? m_storedList : none,
                                                        m_userBanks, stored, merged, report.storedIsNewer);
            return writeUserBankList(othersChanged ? merged : m_userBanks, out);
        },
        options, &report);
    // Noted before the result is looked at, so these messages are not lost whichever way the
    // storing ended.
    addKeptNotices(report);
    if (!report.setAsidePath.isEmpty()) {
        m_setAsidePath = report.setAsidePath;
        m_setAsideReason = checkRefused ? report.setAsideReason : CString(kDamagedListWords);
        // The base goes as well: it described the list that was set aside, and a later merge must
        // not take its banks for stored ones.
        m_storedList.alloc(0);
    }
    m_lastStoreMerged = false;
    if (err == nullptr) {
        stopStoreRetry();
        m_unkeptStamp = 0;
        // What was stored: this window's banks, with what others stored or kept taken in.
        CBuffer<std::uint8_t> ours;
        if (CError* writeErr = writeUserBankList(m_userBanks, ours)) {
            freeError(writeErr);
        }
        // The bytes differ when changes of others came in. Only then are the banks rebuilt from
        // what was written, as new objects whose positions may have moved, and m_lastStoreMerged
        // tells retryStore so.
        if (!presetManagerSameBytes(ours, report.written)) {
            CObjArray<CAudioPresetBank> stored;
            if (CError* readErr = readUserBankList(report.written, stored)) {
                freeError(readErr); // written by this window's own writer: never the case
            } else {
                m_lastStoreMerged = true;
                m_userBanks.clear();
                for (std::int32_t i = 0; i < stored.count(); ++i) {
                    m_userBanks.addOwned(stored.releaseAt(i));
                }
            }
        }
        // Moved only now, because the comparison and the reading above still needed the written
        // bytes.
        m_storedList = std::move(report.written);
        return true;
    }
    if (report.lockBusy) {
        // Remembered for retryStore, which picks the words of its waiting message by it.
        m_isStoreWaitTorn = report.tornElsewhere;
        // The banks keep the change and show it; it is kept beside the list at once, and the list
        // is stored once the lock is free (the retry timer, the next change or the next notice of
        // the list, whichever comes first).
        freeError(err);
        keepWaitingChange(store, storeName, madeAt);
        m_isStorePending = true;
        startStoreRetry();
        return true;
    }
    // The change is given up from here on, so its retries and its stamp go too; otherwise the
    // timer would go on trying to store banks that no longer contain it.
    stopStoreRetry();
    m_unkeptStamp = 0;
    // Nothing was stored (a list beyond the limits, a store that cannot write): the banks become
    // what is stored, so nothing shows that a reopened window would not.
    m_storeFailure = errorReason(err);
    logErrors(makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName()));
    freeError(err);
    if (report.unreadable) {
        // The stored list is there but cannot be read now: the last one this window knew.
        if (CError* lastErr = readUserBankList(m_storedList, m_userBanks)) {
            freeError(lastErr);
            // When not even the last known list can be read, the banks are emptied and not left
            // showing a change that was never stored.
            m_userBanks.clear();
        }
        return false;
    }
    // Puts the banks back to what the store holds now. An unreadable list falls back to the last
    // one known, a readable one becomes the new base, and when nothing is stored both banks and
    // base are emptied.
    bool replaced = false;
    CBuffer<std::uint8_t> bytes;
    if (CError* readErr = loadStoredBanks(store, storeName, true, m_userBanks, replaced, &bytes)) {
        // A list that cannot be read: the last one this window knew stored.
        logErrors(makeError(readErr, kCPresetManagerSourcePath, __LINE__, getFullName()));
        freeError(readErr);
        if (CError* lastErr = readUserBankList(m_storedList, m_userBanks)) {
            freeError(lastErr);
            m_userBanks.clear();
        }
    } else if (replaced) {
        m_storedList = std::move(bytes);
    } else {
        m_userBanks.clear(); // nothing is stored
        m_storedList.alloc(0);
    }
    return false;
}

// Puts the change down beside the list while another program holds the lock. Base and own banks
// are kept together, so the change can be merged later without this window. If that fails, the
// change stays in m_userBanks and m_unkeptStamp records since when.
void CPresetManager::keepWaitingChange(CAppData* store, const CString& storeName, std::uint64_t madeAt)
{
    CBuffer<std::uint8_t> ours;
    CBuffer<std::uint8_t> kept;
    CError* err = writeUserBankList(m_userBanks, ours);
    if (err == nullptr && presetManagerSameBytes(ours, m_storedList)) {
        return; // nothing changed since the list was last read, written or kept
    }
    if (err == nullptr) {
        err = writeKeptChange(m_storedList, m_userBanks, kept);
    }
    CString path;
    if (err == nullptr) {
        err = store->keep(storeName, kept, madeAt, &path);
    }
    if (err != nullptr) {
        // It stays in the banks and is stored with the list.
        if (m_unkeptStamp == 0) {
            // Only the first failure sets the stamp. Later changes join the same unkept state and
            // are stored with it, counted from the oldest.
            m_unkeptStamp = madeAt;
        }
        CError* traced = makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
        logErrors(traced);
        freeError(traced);
        return;
    }
    // An earlier change that could not be kept is in this one as well, because the base did not
    // move on when keeping failed.
    m_unkeptStamp = 0;
    // The kept list is the base of the next change: if the first change was kept as the pair A and
    // B, the next is kept as B and C, and B is not counted twice.
    m_storedList = std::move(ours);
    *m_ownKept.addNew() = path;
}

void CPresetManager::startStoreRetry()
{
    // A further change made during the wait joins the timer that is already running, so the count
    // of tries goes on and the user is told in time.
    if (m_storeRetryTimer != 0) {
        return;
    }
    m_storeRetryTimer = platform::MainLoop::instance().addTimer(kStoreRetryNanos, [this] {
        if (CError* err = retryStore()) {
            logErrors(err);
            freeError(err);
        }
    });
}

void CPresetManager::stopStoreRetry()
{
    // The flag goes together with the timer and the count, so a caller that still needs it, as
    // deinit does, has to read it before this call.
    m_isStorePending = false;
    m_storeWaitTries = 0;
    if (m_storeRetryTimer != 0) {
        platform::MainLoop::instance().removeTimer(m_storeRetryTimer);
        m_storeRetryTimer = 0;
    }
}

// Tries a waiting change once more, from the timer or because the stored list changed. If the lock
// is still held, the try is counted and the user is told at a set count. If the change is refused,
// the lists show what is stored. If it was stored, the lists are refilled and the selection
// follows its bank when others' changes came in.
CError* CPresetManager::retryStore()
{
    if (!m_isStorePending) {
        stopStoreRetry();
        return nullptr;
    }
    // The selected user bank by its content, and which of the banks of that content it is.
    const std::int32_t selected = m_bankList != nullptr ? selectedUserBank() : -1;
    CBuffer<std::uint8_t> selectedContent;
    std::int32_t selectedRank = 0;
    if (selected >= 0 && selected < m_userBanks.count()) {
        selectedContent = presetManagerBankContent(*m_userBanks[selected]);
        // Banks may be equal in content, so the equal ones before the selected bank are counted.
        // If banks 0, 2 and 3 are alike and 3 is selected, the rank is 2.
        for (std::int32_t i = 0; i < selected; ++i) {
            selectedRank += presetManagerSameBytes(presetManagerBankContent(*m_userBanks[i]), selectedContent) ? 1 : 0;
        }
    }
    // Comes after the selected bank's content was taken, because a merge replaces the bank objects
    // and can change their order.
    const bool stored = storeUserBanks();
    // A try that stored the change or gave it up has cleared the flag through stopStoreRetry, so a
    // flag still set means that the wait goes on.
    if (m_isStorePending) {
        // The count passes this value a single time, and stopStoreRetry sets it back to 0 for the
        // next wait.
        if (++m_storeWaitTries == kStoreWaitNoticeTries) {
            // Told once per wait: what the user sees is not saved yet, and where it goes.
            CAppData* store = CAppData::globalOrLocalStore(m_isGlobalData);
            const CString list =
                CString::concat(store != nullptr ? store->getPrimaryFolder() : CString(), getAttrString("store-name"));
            if (m_isStoreWaitTorn) {
                addNotice(makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                                    "@kepstr_CPresetManager_retryStore_WaitingTorn The user banks (\"%1\") cannot "
                                    "be read now: a program that ended left them part-way rewritten through another "
                                    "of their names. The last change is saved in them as soon as they are put back "
                                    "there; should the plug-in close first, it is kept beside them as "
                                    "\"%1.pending-...\" and taken in the next time they are read.",
                                    list));
            } else if (m_unkeptStamp != 0) {
                addNotice(makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                                    "@kepstr_CPresetManager_retryStore_Waiting Another program holds the user banks "
                                    "(\"%1\"), so the last change is not saved yet. It is saved as soon as they are "
                                    "free; should the plug-in close first, it is kept beside them as "
                                    "\"%1.pending-...\" and taken in the next time they are read.",
                                    list));
            } else {
                addNotice(makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                                    "@kepstr_CPresetManager_retryStore_WaitingKept Another program holds the user "
                                    "banks (\"%1\"), so the last change is not saved in them yet. It waits beside "
                                    "them as \"%1.pending-...\" and is saved with them as soon as they are free, "
                                    "or the next time they are read should the plug-in close first.",
                                    list));
            }
            showNotices();
        }
        return nullptr;
    }
    if (!stored) {
        return showUnstoredUserBanks();
    }
    // Stays -1 when nothing was merged or the selected bank is no longer there; the selected
    // paragraph is then left to onPresetUpdate.
    std::int32_t followed = -1;
    if (m_lastStoreMerged) {
        // Banks stored by others meanwhile came in, and positions may have moved: a name being
        // edited (bound to its paragraph) is given up rather than given to another bank or
        // preset, and the selection follows its bank.
        if (m_bankList != nullptr) {
            m_bankList->closeEditbox();
        }
        m_presetList->closeEditbox();
        m_isBankRenamePending = false;
        m_isPresetRenamePending = false;
    }
    if (m_lastStoreMerged && selectedContent.size() > 0) {
        for (std::int32_t i = 0, rank = 0; i < m_userBanks.count() && followed < 0; ++i) {
            // rank++ runs only for a bank whose content matches, so it numbers the equal banks.
            // For a selectedRank of 2 the third equal one is taken, and adding 2 turns its index
            // into a paragraph.
            if (presetManagerSameBytes(presetManagerBankContent(*m_userBanks[i]), selectedContent) && rank++ == selectedRank) {
                followed = i + 2;
            }
        }
    }
    // The bank list has to show the merged banks before one of them can be selected; the second
    // refill below then lists the presets of the bank that was followed.
    if (CError* err = onPresetUpdate()) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
    }
    // followed is set only if a bank was selected in a bank list, since selected is -1 without
    // one, so m_bankList is not null here.
    if (followed >= 0 && followed != m_bankList->getWrapper()->selectedParagraph) {
        if (CError* err = selectAndShow(m_bankList, followed)) {
            return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
        }
        if (CError* err = onPresetUpdate()) {
            return makeError(err, kCPresetManagerSourcePath, __LINE__, getFullName());
        }
    }
    return showStoreNotices();
}

CError* CPresetManager::showStoreNotices()
{
    collectStoreNotices();
    // After the change has opened a name for typing, if it does.
    if (!m_notice.isEmpty()) {
        showNoticesSoon();
    }
    return nullptr;
}

CError* CPresetManager::onNameEditEnd()
{
    // The counterpart of the test in showNotices: messages held back while a name was typed get
    // their next chance here, on a later turn and not inside the event that closes the edit box.
    if (!m_notice.isEmpty()) {
        showNoticesSoon();
    }
    return nullptr;
}

bool CPresetManager::isNameEdited() const
{
    for (const CTextView* list : {m_bankList, m_presetList}) {
        // A requested edit box counts as much as an open one, so that no message window comes
        // between the request and the typing.
        if (list != nullptr && (list->isEditboxRequested() || !list->getEditboxName().isEmpty())) {
            return true;
        }
    }
    return false;
}

void CPresetManager::collectStoreNotices()
{
    // Only a list that was set aside is told of here; a failed save alone has its message from
    // addStoreFailureNotice.
    if (m_setAsidePath.isEmpty()) {
        return;
    }
    CError* notice = nullptr;
    if (m_storeFailure.isEmpty()) {
        notice = makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                           "@kepstr_CPresetManager_storeUserBanks_SetAside The stored user banks could not be read "
                           "(%1). They were kept as \"%2\", and the banks of this window were saved in their place.",
                           m_setAsideReason, m_setAsidePath);
    } else {
        notice = makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                           "@kepstr_CPresetManager_storeUserBanks_SetAsideUnsaved The stored user banks could not be "
                           "read (%1). They were kept as \"%2\". The banks of this window could not be saved "
                           "either (%3).",
                           m_setAsideReason, m_setAsidePath, m_storeFailure);
    }
    // All three texts are cleared once they are in the notice, so the same event is not told again
    // after the next change.
    m_setAsidePath = CString();
    m_setAsideReason = CString();
    m_storeFailure = CString();
    // What happened to the stored list comes first.
    const CString later = m_notice;
    m_notice = CString();
    addNotice(notice);
    if (!later.isEmpty()) {
        m_notice.appendText("\n");
        m_notice.append(later);
    }
}

void CPresetManager::addNotice(CError* notice)
{
    CString text;
    if (!takeErrorText(notice, text, false)) {
        return;
    }
    // Messages gather as lines of one text, so several events end up in one window and do not push
    // each other out.
    if (!m_notice.isEmpty()) {
        m_notice.appendText("\n");
    }
    m_notice.append(CString::initTrimmed(text));
}

void CPresetManager::showNotices()
{
    // The timer is removed on every call, so it fires once per request, and showNoticesSoon, which
    // tests for 0, can set a new one even when nothing is shown now.
    if (m_noticeTimer != 0) {
        platform::MainLoop::instance().removeTimer(m_noticeTimer);
        m_noticeTimer = 0;
    }
    // A name being typed keeps the keyboard: onNameEditEnd comes back for the messages.
    if (m_notice.isEmpty() || isNameEdited()) {
        return;
    }
    CError* notice = makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                               "@kepstr_CPresetManager_showNotices_Text %1", m_notice);
    // Emptied before the window is shown, so a call that comes in during showErrors does not show
    // the same text twice.
    m_notice = CString();
    showErrors(notice, getAttrString("title"), true);
}

void CPresetManager::showNoticesSoon()
{
    if (m_noticeTimer == 0) {
        // The short delay only moves the showing to a later turn of the main loop, when the
        // current handler is done and may have opened a name for typing.
        m_noticeTimer = platform::MainLoop::instance().addTimer(1, [this] { showNotices(); });
    }
}

void CPresetManager::addKeptNotices(const CAppData::CModifyReport& report)
{
    // This window's own changes taken in are what it shows already.
    std::vector<const CString*> others;
    for (const CString& path : report.keptTakenIn) {
        bool own = false;
        for (std::int32_t i = 0; i < m_ownKept.count() && !own; ++i) {
            // A change kept by this window is struck from m_ownKept once it was taken in, and no
            // message is made of it; only paths that match none of these are told.
            if (sameText(*m_ownKept[i], path)) {
                own = true;
                m_ownKept.removeAt(i);
            }
        }
        if (!own) {
            // The pointers lead into the report, which the caller holds until this method is done.
            others.push_back(&path);
        }
    }
    if (others.size() == 1) {
        addNotice(makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                            "@kepstr_CPresetManager_storeUserBanks_KeptTakenIn A change of the user banks made while "
                            "another program held them was kept as \"%1\"; it has now been saved with them.",
                            *others[0]));
    } else if (others.size() > 1) {
        addNotice(makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                            "@kepstr_CPresetManager_storeUserBanks_KeptTakenInMany %1 changes of the user banks made "
                            "while another program held them were kept beside them (the first as \"%2\"); they "
                            "have now been saved with them.",
                            CString::initInt(static_cast<std::int32_t>(others.size())), *others[0]));
    }
    const std::vector<CAppData::CKeptChange>& aside = report.keptSetAside;
    if (aside.empty()) {
        return;
    }
    // A single change is told in full, and an empty asidePath then means that it could not be
    // renamed and stays where it is. Several are told as a number, with the first as the example.
    const CAppData::CKeptChange& first = aside[0];
    if (aside.size() == 1 && !first.asidePath.isEmpty()) {
        addNotice(makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                            "@kepstr_CPresetManager_storeUserBanks_KeptSetAside A change of the user banks kept as "
                            "\"%1\" cannot be taken in (%2). It was set aside as \"%3\".",
                            first.path, first.reason, first.asidePath));
    } else if (aside.size() == 1) {
        addNotice(makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                            "@kepstr_CPresetManager_storeUserBanks_KeptPassedOver A change of the user banks kept as "
                            "\"%1\" cannot be taken in (%2), nor set aside. It stays where it is and is no longer "
                            "read.",
                            first.path, first.reason));
    } else {
        addNotice(makeError(nullptr, kCPresetManagerSourcePath, __LINE__, getFullName(),
                            "@kepstr_CPresetManager_storeUserBanks_KeptSetAsideMany %1 changes of the user banks kept "
                            "beside them cannot be taken in (the first, \"%2\": %3). They were set aside beside "
                            "themselves, under names ending in \".unreadable-...\", or where they could not be "
                            "renamed are no longer read.",
                            CString::initInt(static_cast<std::int32_t>(aside.size())), first.path, first.reason));
    }
}

// Packs a change as two buffers, the base and the own list, in the order in which takeInKeptChange
// reads them. The base is needed because the list alone cannot tell a bank added here from one
// that was there before and that someone else has deleted since.
CError* CPresetManager::writeKeptChange(const CBuffer<std::uint8_t>& base, const CObjArray<CAudioPresetBank>& ours,
                                        CBuffer<std::uint8_t>& out)
{
    CBuffer<std::uint8_t> list;
    if (CError* err = writeUserBankList(ours, list)) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__);
    }
    // Added up in 64 bits, so two large sizes cannot overflow the sum before it is compared.
    // Tested before the two buffers are packed.
    if (static_cast<std::int64_t>(base.size()) + list.size() + 8 > kMaxKeptChangeBytes) {
        return makeError(nullptr, kCPresetManagerSourcePath, __LINE__, emptyString,
                         "@kepstr_CPresetManager_writeKeptChange_TooLarge A change of the user banks of %1 bytes "
                         "cannot be kept beside them (at most %2).",
                         CString::initInt64(static_cast<std::int64_t>(base.size()) + list.size() + 8),
                         CString::initInt(kMaxKeptChangeBytes));
    }
    CWriteSeqBuffer buffer;
    CError* err = buffer.writeBuffer(base);
    if (err == nullptr) {
        err = buffer.writeBuffer(list);
    }
    if (err != nullptr) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__);
    }
    buffer.moveTo(out);
    return nullptr;
}

// Merges one kept change into the stored list and gives the new list in out, which stays as it was
// after an error. It uses nothing of a window, so the store can run it after the window that made
// the change is gone.
CError* CPresetManager::takeInKeptChange(const CBuffer<std::uint8_t>& kept, const CBuffer<std::uint8_t>& stored,
                                         bool storedIsNewer, CBuffer<std::uint8_t>& out)
{
    CMemoryReader reader(kept.data(), kept.size());
    CBuffer<std::uint8_t> base;
    CBuffer<std::uint8_t> list;
    CError* err = reader.readBuffer(base);
    if (err == nullptr) {
        err = reader.readBuffer(list);
    }
    CObjArray<CAudioPresetBank> ours;
    if (err == nullptr) {
        err = readUserBankList(list, ours);
    }
    // Either part failing refuses the whole change, because a list without its base, or the
    // reverse, cannot be merged.
    if (err != nullptr) {
        return makeError(err, kCPresetManagerSourcePath, __LINE__);
    }
    CObjArray<CAudioPresetBank> merged;
    const bool othersChanged = mergeStoredBanks(base, ours, stored, merged, storedIsNewer);
    // When the merge reports no changes by others, merged was not filled, and the kept list itself
    // is the one to write.
    if (CError* writeErr = writeUserBankList(othersChanged ? merged : ours, out)) {
        return makeError(writeErr, kCPresetManagerSourcePath, __LINE__);
    }
    return nullptr;
}

// Fills merged from three lists: the one both sides started from (base), the banks of this side
// (ours) and those stored now. False means that merged was not filled and ours is the list to
// store as it stands, so a caller looks at the result before it uses merged.
bool CPresetManager::mergeStoredBanks(const CBuffer<std::uint8_t>& base, const CObjArray<CAudioPresetBank>& ours,
                                      const CBuffer<std::uint8_t>& stored, CObjArray<CAudioPresetBank>& merged,
                                      bool storedIsNewer)
{
    // Nothing stored, or stored as this window last knew it: its banks are the list.
    if (stored.size() == 0 ||
        (stored.size() == base.size() && std::equal(stored.data(), stored.data() + stored.size(), base.data()))) {
        return false;
    }
    CObjArray<CAudioPresetBank> theirs;
    if (CError* err = readUserBankList(stored, theirs)) {
        // A list that cannot be read cannot be merged with: this window's banks replace it.
        logErrors(makeError(err, kCPresetManagerSourcePath, __LINE__));
        freeError(err);
        return false;
    }
    CObjArray<CAudioPresetBank> previous;
    if (CError* err = readUserBankList(base, previous)) {
        freeError(err); // never stored as such: nothing was there before
        previous.clear();
    }
    CUserBankMerge::merge(previous, ours, theirs, merged, storedIsNewer);
    return true;
}

CError* CPresetManager::onSharedBanksUpdate()
{
    // A change still to be stored is merged with the list as it is now, not replaced by it.
    CAppData::CModifyReport kept;
    // retryStore merges with the stored list itself and notes its kept changes inside
    // storeUserBanks, so kept stays empty on that way. loadUserBanks only fills the report, and
    // the call below turns it into messages.
    CError* err = m_isStorePending ? retryStore() : loadUserBanks(false, nullptr, &kept);
    if (err != nullptr) {
        logErrors(err);
        freeError(err);
    }
    addKeptNotices(kept);
    if (!m_notice.isEmpty()) {
        showNoticesSoon();
    }
    return nullptr;
}

} // namespace kep
