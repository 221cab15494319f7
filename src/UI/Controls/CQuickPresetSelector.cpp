/*
 * Offers two stored preset lists as one list on a button and sends the chosen preset to a registry
 * through the interface client. Stored banks enter through loadUserPresets, which also rebuilds
 * the names shown, while the button's title follows a UI parameter. File work runs in stages: a
 * panel opens, and its result comes back as a second event; a save then also waits for the
 * registry's answer, matched by a request id. initChilds starts the listening and the following of
 * the store, and deinit ends both.
 */
#include "UI/Controls/CQuickPresetSelector.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAppData.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CFileDialog.h"
#include "UI/CFileDialogRequest.h"
#include "UI/CParamBridge.h"
#include "UI/CPresetManager.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"

namespace kep {

namespace {

constexpr const char* kCQuickPresetSelectorSourcePath = "UI/Controls/CQuickPresetSelector";

} // namespace

CQuickPresetSelector::~CQuickPresetSelector()
{
    // Each listener is stopped and then loses its pointer to this object, so neither can call into
    // a selector that is being destroyed. The stop is repeated here for a selector destroyed
    // without deinit.
    m_bankListener.listen(nullptr, nullptr);
    m_bankListener.setOwner(nullptr);
    m_userBankListener.listen(nullptr, nullptr);
    m_userBankListener.setOwner(nullptr);
    m_interfaceClient.reset();
}

void CQuickPresetSelector::describeClass(CObjectClassInfo& info)
{
    CButton::describeClass(info);
    info.addAttr<&CQuickPresetSelector::attrForcedTitle>("forced-title");
    info.addAttr<&CQuickPresetSelector::attrForcedTitleFilter>("forced-title-filter");
    info.addEvent<&CQuickPresetSelector::onLoadPreset>("load-preset");
    info.addEvent<&CQuickPresetSelector::onPerformLoadPreset>("perform-load-preset");
    info.addEvent<&CQuickPresetSelector::onPerformSavePreset>("perform-save-preset");
    info.addEvent<&CQuickPresetSelector::onSavePreset>("save-preset");
    info.addEvent<&CQuickPresetSelector::onSharedBanksUpdate>("shared-banks-update");
}

// ---- set-up ----

CError* CQuickPresetSelector::init()
{
    if (CError* err = CButton::init()) {
        return makeError(err, kCQuickPresetSelectorSourcePath, __LINE__, getFullName());
    }
    m_interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
    m_interfaceClient.setLogMissing(true);
    // Lets the title parameter be missing. titleParam then returns null, which its callers have to
    // handle.
    allowAbsent = true;
    m_titleSlot = registerUIParam(CString(".ui-param-title"), true);
    m_isGlobalData = getAttrBool("is-global-data");
    const CString& self = getFullName();
    // The file panels report back to this same object under the "on-..." names given to
    // openPresetPanel. Listening to its own full name turns those results into the "perform-..."
    // events that do the work.
    listenObject(self, CString("on-load-preset"), CString("perform-load-preset"));
    listenObject(self, CString("on-save-preset"), CString("perform-save-preset"));
    return nullptr;
}

CError* CQuickPresetSelector::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return makeError(err, kCQuickPresetSelectorSourcePath, __LINE__, getFullName());
    }
    m_registry.listen(m_interfaceClient, getAttrString("param-registry"), this);
    const CString& storeName = getAttrString("store-name");
    const CString& userStoreName = getAttrString("store-name-user");
    CAppData* store = CAppData::globalOrLocalStore(m_isGlobalData);
    if (!storeName.isEmpty()) {
        m_bankListener.setOwner(this);
        m_bankListener.listenItem(store, storeName);
    }
    if (!userStoreName.isEmpty()) {
        m_userBankListener.setOwner(this);
        m_userBankListener.listenItem(store, userStoreName);
    }
    // What other processes store shows as well.
    if (store != nullptr) {
        // Each followed name is copied into m_followed, so that deinit unfollows exactly these
        // names even if the attributes have changed by then.
        for (const CString* name : {&storeName, &userStoreName}) {
            if (!name->isEmpty()) {
                store->follow(*name, kBlockIdPresetList);
                *m_followed.addNew() = *name;
            }
        }
        m_followedStore = store;
    }
    // An error is logged and freed rather than returned, so a list that cannot be read stops
    // neither the other list nor the set-up of the selector.
    for (CObjArray<CAudioPresetBank>* banks : {&m_banks, &m_userBanks}) {
        if (CError* err = loadUserPresets(banks == &m_banks ? storeName : userStoreName, *banks, true)) {
            logErrors(err);
            freeError(err);
        }
    }
    // Once the window shows.
    m_untoldTeller.start(false);
    return nullptr;
}

CError* CQuickPresetSelector::deinit()
{
    m_bankListener.listen(nullptr, nullptr);
    m_userBankListener.listen(nullptr, nullptr);
    // The remembered pointer is only compared here, not used, until it proves to be the store
    // still in service. If that store has been replaced, no call is made through the old pointer
    // and just the records are cleared.
    if (m_followedStore != nullptr && m_followedStore == CAppData::globalOrLocalStore(m_isGlobalData)) {
        for (const CString* name : m_followed) {
            m_followedStore->unfollow(*name);
        }
    }
    m_followed.clear();
    m_followedStore = nullptr;
    m_registry.unlisten(m_interfaceClient);
    m_untoldTeller.stop();
    m_fileSaves.keepWaiting();
    return CButton::deinit();
}

bool CQuickPresetSelector::tellUntold()
{
    // A null result means there is nothing to tell. The turn counts as done in both cases.
    if (CError* notice = CPendingFileSaves::takeUntold()) {
        tellOfSave(notice);
    }
    return true;
}

// ---- stored presets ----

CError* CQuickPresetSelector::onSharedBanksUpdate()
{
    // Both lists are read again, whichever of them was stored. An error in one is logged and does
    // not keep the other from being read.
    for (CObjArray<CAudioPresetBank>* banks : {&m_banks, &m_userBanks}) {
        const CString& storeName = getAttrString(banks == &m_banks ? "store-name" : "store-name-user");
        if (CError* err = loadUserPresets(storeName, *banks, false)) {
            logErrors(err);
            freeError(err);
        }
    }
    return nullptr;
}

CError* CQuickPresetSelector::loadUserPresets(const CString& storeName, CObjArray<CAudioPresetBank>& banks,
                                              bool forceReload)
{
    // Set by loadStoredBanks when it has exchanged the contents of banks. Without this check the
    // names would be rebuilt and the list event sent even when nothing was replaced.
    bool replaced = false;
    if (CError* err = CPresetManager::loadStoredBanks(CAppData::globalOrLocalStore(m_isGlobalData), storeName,
                                                      forceReload, banks, replaced)) {
        return makeError(err, kCQuickPresetSelectorSourcePath, __LINE__, getFullName());
    }
    if (!replaced) {
        return nullptr;
    }
    return updatePresetNames(banks);
}

CError* CQuickPresetSelector::updatePresetNames(CObjArray<CAudioPresetBank>& banks)
{
    if (banks.isEmpty()) {
        return nullptr;
    }
    // The address of the array decides which name list is filled, so banks has to be one of the
    // two members; a copy of m_banks would overwrite the user names.
    CStringList& names = &banks == &m_banks ? m_presetNames : m_userPresetNames;
    names.clear();
    for (const CAudioPreset* preset : banks[0]->presets) {
        names.add(CPresetManager::presetDisplayName(preset->name));
    }
    if (CError* err = sendEvent(CString("dynamic-list-updated"), false)) {
        return makeError(err, kCQuickPresetSelectorSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- the list ----

void CQuickPresetSelector::getItems(std::int32_t listId, CStringList& out)
{
    // List ids other than 0 leave out untouched.
    if (listId != 0) {
        return;
    }
    // Display names kept for the title's comparison; shown as list texts, which read as no markup.
    for (const CString* name : m_presetNames) {
        out.add(CPresetManager::presetListText(*name, false));
    }
    if (!m_userPresetNames.isEmpty()) {
        // The separator row exists only together with user presets. getItemParams counts on
        // exactly one such row between the lists.
        out.add(CString(CTextWrapper::kSeparatorText));
        for (const CString* name : m_userPresetNames) {
            out.add(CPresetManager::presetListText(*name, false));
        }
    }
}

CError* CQuickPresetSelector::getItemParams(std::int32_t listId, std::int32_t item, CAttrMap& out)
{
    out.clear();
    if (listId != 0 || item < 0) {
        return nullptr;
    }
    const std::int32_t n = m_presetNames.count();
    // With 3 presets in the first list, rows 0 to 2 belong to it and row 3 is the separator. Row 4
    // gives 4 - 3 - 1 = 0, the first user preset. The separator itself gives -1, which
    // onPopupResult turns down.
    const bool isUser = item >= n;
    out.setLiteral("selected-list", CString(isUser ? kUserPresetList : kPresetList));
    // The separator row lies between the two lists.
    out.setLiteral("selected-index", CString::initInt(isUser ? item - n - 1 : item));
    return nullptr;
}

CUIParam* CQuickPresetSelector::titleParam() const
{
    if (!isNamedMode() || !isHandlerActive()) {
        return nullptr;
    }
    // The slot is looked up at each call instead of keeping the pointer, so a caller gets the
    // parameter that the slot holds now.
    const CSlot* slot = findSlot(m_titleSlot);
    return slot != nullptr ? slot->param : nullptr;
}

CError* CQuickPresetSelector::onPopupResult(CAttrMap& args)
{
    if (CError* err = CButton::onPopupResult(args)) {
        return makeError(err, kCQuickPresetSelectorSourcePath, __LINE__, getFullName());
    }
    CUIParam* title = titleParam();
    if (title == nullptr) {
        return makeError(nullptr, kCQuickPresetSelectorSourcePath, __LINE__, getFullName(),
                         "@kepstr_CQuickPresetSelector_onPopupResult_NoParam No 'title' parameter.");
    }
    // Any value other than the user list's name, a missing one included, selects the first list.
    const CObjArray<CAudioPresetBank>& banks =
        args.getString("selected-list").equals(kUserPresetList) ? m_userBanks : m_banks;
    if (m_registry.listenId == -1 || banks.isEmpty()) {
        return nullptr;
    }
    // The index is checked against the banks as they are now, since they may have been read again
    // after the popup list was built. A missing index becomes -1 and is dropped by the same test.
    const std::int32_t index = args.getInt("selected-index", -1);
    if (index < 0 || index >= banks[0]->presets.count()) {
        return nullptr;
    }
    CParamBridge* bridge = title->getBridge();
    // The conditions before the question mark belong together: -1 is passed only when there is a
    // bridge, the title parameter is active and the bridge reports a single group. Otherwise the
    // title's current group is used.
    const std::int32_t group =
        bridge != nullptr && title->isActive() && bridge->isSingleGroup() ? -1 : title->getCurrentGroup();
    if (CAudioInterfaceClient* client = m_interfaceClient.get()) {
        client->activatePreset(m_registry.listenId, *banks[0]->presets[index], group);
    }
    return nullptr;
}

CError* CQuickPresetSelector::selectNextItem(std::int32_t step, bool combineChanges)
{
    // The joined list has no separator, so its indexes differ from the popup rows. With 3 presets
    // in the first list, joined index 4 is user preset 4 - 3 = 1, while the popup shows that
    // preset in row 5.
    CStringList names = m_presetNames;
    for (const CString* name : m_userPresetNames) {
        names.add(*name);
    }
    CUIParam* title = titleParam();
    if (title == nullptr) {
        return makeError(nullptr, kCQuickPresetSelectorSourcePath, __LINE__, getFullName(),
                         "@kepstr_CQuickPresetSelector_selectNextItem_NoParam No 'title' parameter.");
    }
    const CString text = title->getValueText(0, 0, -1, 0);
    const auto same = [&text](const CString& name) {
        return name.length() == text.length() && CString::compare(name, text) == 0;
    };
    const std::int32_t count = names.count();
    // The last index is kept while the name there still equals the title, which matters for
    // duplicate names. With A, A, B and last index 1, a step of 1 reaches B; a fresh search would
    // find index 0 and step to the second A again and again.
    if (m_lastIndex < 0 || m_lastIndex >= count || !same(*names[m_lastIndex])) {
        // A title that matches no name counts as index 0, so a step of 1 goes to index 1 and a
        // step of -1 to the last name.
        m_lastIndex = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            if (same(*names[i])) {
                m_lastIndex = i;
                break;
            }
        }
    }
    // Running past an end lands on the opposite end, whatever the size of the step: with 5 names,
    // index 4 plus 3 gives 0, not 2. Without any names the index ends as 0 or -1, and the checks
    // in onPopupResult drop the choice.
    m_lastIndex += step;
    if (m_lastIndex < 0) {
        m_lastIndex = count - 1;
    }
    if (m_lastIndex >= count) {
        m_lastIndex = 0;
    }
    const std::int32_t n = m_presetNames.count();
    CAttrMap args;
    args.setInt("index", m_lastIndex);
    args.setInt("combine-changes", combineChanges ? 1 : 0);
    args.setLiteral("selected-list", CString(m_lastIndex < n ? kPresetList : kUserPresetList));
    args.setInt("selected-index", m_lastIndex < n ? m_lastIndex : m_lastIndex - n);
    // A step is sent as the same event as a choice from the popup, so both take one path to the
    // registry and pass the same checks.
    return runEvent(CString("popup-result"), args);
}

// ---- title ----

CError* CQuickPresetSelector::updateTitle()
{
    const CString& forced = getAttrString("forced-title");
    // Without a title parameter the forced title stays as it is, even when empty. With one, its
    // text wins unless a forced title is set and the text matches the filter.
    CString shown = forced;
    if (CUIParam* title = titleParam()) {
        const CString text = title->getValueText(0, 0, -1, 0);
        if (forced.isEmpty() || !matchWildcard(text, getAttrString("forced-title-filter"))) {
            shown = text;
        }
    }
    // Literal: a preset name is no place for attribute references.
    if (CError* err = setAttributeLiteral(CString("title"), shown, true)) {
        return makeError(err, kCQuickPresetSelectorSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CQuickPresetSelector::attrForcedTitle(const CAttrValue& /*value*/)
{
    return updateTitle();
}

CError* CQuickPresetSelector::attrForcedTitleFilter(const CAttrValue& /*value*/)
{
    return updateTitle();
}

CError* CQuickPresetSelector::onUIParamChangedById(const UIParamChange& change)
{
    if (CError* err = CButton::onUIParamChangedById(change)) {
        return makeError(err, kCQuickPresetSelectorSourcePath, __LINE__, getFullName());
    }
    // Changes in other slots are left to the button's own handling above.
    if (change.slotIndex == m_titleSlot) {
        if (CError* err = updateTitle()) {
            return makeError(err, kCQuickPresetSelectorSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

// ---- files ----

CError* CQuickPresetSelector::openPresetPanel(bool save, const CString& defaultName, const char* resultEvent)
{
    CFileDialogRequest request;
    request.mode = save ? CFileDialogRequest::kSave : CFileDialogRequest::kOpen;
    request.title = save ? saveTitle() : getAttrString("preset-file-load-title");
    // saveTitle already supplies a default of its own, so this fallback takes effect only for the
    // load panel.
    if (request.title.isEmpty()) {
        request.title = CString("Load preset");
    }
    request.defaultFileName = defaultName;
    // The file extension is the key of the filter entry and its description the value.
    request.filters.findOrInsert(getAttrString("preset-file-ext"))->value = getAttrString("preset-file-descr");
    request.resultEvent = CString(resultEvent);
    request.defaultPathKey = getAttrString("preset-file-defpath");
    if (CError* err = CFileDialog::instance().open(*this, request)) {
        return makeError(err, kCQuickPresetSelectorSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CString CQuickPresetSelector::saveTitle() const
{
    const CString& title = getAttrString("preset-file-save-title");
    return title.isEmpty() ? CString("Save preset") : title;
}

void CQuickPresetSelector::tellOfSave(CError* notice)
{
    CView::showErrorsNear(*this, notice, saveTitle(), true);
}

void CQuickPresetSelector::tellSaveFailed(const CError* err)
{
    // Only the reason is taken from err, which is neither wrapped nor freed here. The callers
    // still own it and go on to log or return it.
    tellOfSave(makeError(nullptr, kCQuickPresetSelectorSourcePath, __LINE__, getFullName(),
                         "@kepstr_CQuickPresetSelector_save_Failed File write error: %1.", errorReason(err)));
}

void CQuickPresetSelector::onFileSaveFailed(CError* err)
{
    // The message has to come first, because the next line wraps err and frees it.
    tellSaveFailed(err);
    logAndFree(makeError(err, kCQuickPresetSelectorSourcePath, __LINE__, getFullName()));
}

void CQuickPresetSelector::onFileSaveWaiting(const CString& path)
{
    tellOfSave(makeError(CPendingFileSaves::waitingNotice(path), kCQuickPresetSelectorSourcePath, __LINE__,
                         getFullName()));
}

CError* CQuickPresetSelector::onLoadPreset()
{
    return openPresetPanel(false, CString(), "on-load-preset");
}

CError* CQuickPresetSelector::onSavePreset()
{
    CUIParam* title = titleParam();
    // The name in the title is proposed as the file name; without a title parameter the proposal
    // is empty.
    return openPresetPanel(true, title != nullptr ? title->getValueText(0, 0, -1, 0) : CString(), "on-save-preset");
}

CError* CQuickPresetSelector::onPerformLoadPreset(CAttrMap& args)
{
    const CString& fileName = args.getString("filename");
    // An empty name means there is no file to load, which ends the event without an error.
    if (fileName.isEmpty()) {
        return nullptr;
    }
    CAudioPreset preset;
    // Path and name are joined as they stand, so "path" has to end with its own separator. The
    // preset is a local object, so a file that fails to load changes nothing in the registry.
    if (CError* err = preset.loadFile(CString::concat(args.getString("path"), fileName),
                                      CPresetManager::kMaxFileUnpackedBytes)) {
        return makeError(err, kCQuickPresetSelectorSourcePath, __LINE__, getFullName());
    }
    CAudioInterfaceClient* client = m_interfaceClient.get();
    // A missing client and a refusal by the registry lead to the same console line, and the event
    // still returns success.
    if (client == nullptr || !client->activatePreset(m_registry.listenId, preset, -1)) {
        CString line("Error loading preset");
        if (!getFullName().isEmpty()) {
            line.appendText(" // ");
            line.append(getFullName());
        }
        CBuffer<char> text;
        encodeUtf8(text, line);
        consolePrint(text.data(), true);
    }
    return nullptr;
}

CError* CQuickPresetSelector::onPerformSavePreset(CAttrMap& args)
{
    const CString& fileName = args.getString("filename");
    if (fileName.isEmpty()) {
        return nullptr;
    }
    // Each save gets a new id, so several can wait at once and each answer finds its own path. The
    // entry is filled in before the registry is asked, so an answer arriving during that call
    // would already find it.
    const std::int32_t requestId = m_nextRequestId++;
    CPresetFileRequest& request = m_pendingRequests.findOrInsert(requestId)->value;
    request.path = CString::concat(args.getString("path"), fileName);
    request.save = true;
    if (CAudioInterfaceClient* client = m_interfaceClient.get()) {
        client->requestPreset(m_registry.listenId, requestId, false, -1, -1);
    }
    return nullptr;
}

// The names shown come from the stored banks, so there is nothing to refresh once the registry
// link stands.
void CQuickPresetSelector::onRegistryListened() {}

CError* CQuickPresetSelector::onRegistryPreset(std::int32_t requestId, const CAudioPreset& preset)
{
    // An answer whose id is not in the map belongs to no waiting request and is ignored.
    auto* node = m_pendingRequests.find(requestId);
    if (node == nullptr) {
        return nullptr;
    }
    if (node->value.save) {
        if (CError* err = savePresetFile(node->value.path, preset)) {
            // The user is told in words; the error, with the system's details, goes back as well.
            tellSaveFailed(err);
            return makeError(err, kCQuickPresetSelectorSourcePath, __LINE__, getFullName());
        }
    }
    // Erased only after the save, which reads the path out of this entry. A second answer with the
    // same id then finds nothing and writes no file.
    m_pendingRequests.erase(requestId);
    return nullptr;
}

CError* CQuickPresetSelector::savePresetFile(const CString& path, const CAudioPreset& preset)
{
    // The preset is turned into bytes in memory before the file is touched, so an error at this
    // stage leaves an existing file as it was.
    CWriteSeqBuffer buffer;
    if (CError* err = preset.save(buffer)) {
        return makeError(err, kCQuickPresetSelectorSourcePath, __LINE__, getFullName());
    }
    CBuffer<std::uint8_t> bytes;
    buffer.moveTo(bytes);
    // Beside the file and renamed over it: a failed write keeps the user's old file.
    return m_fileSaves.save(path, bytes, kBlockIdPreset);
}

} // namespace kep
