/*
 * Feeds a preset popup from two sources: names pushed by the registry through the interface
 * client, and banks loaded from a store. init reads the switches, initChilds then binds both
 * sources and loads the banks, and deinit undoes the bindings. News from either source first
 * replaces the held copy and then goes through notifyListUpdated, so that viewers fetch the rows
 * again with getItems. A pick comes back as "activate-preset", whose row arithmetic must mirror
 * the order in which getItems adds rows.
 */
#include "UI/CDynListPresets.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAppData.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "UI/CPresetManager.h"
#include "UI/CTextWrapper.h"

#include <climits>

namespace kep {

namespace {

constexpr const char* kCDynListPresetsSourcePath = "UI/CDynListPresets";

} // namespace

CDynListPresets::~CDynListPresets()
{
    // Each listener stops listening before it loses its owner, because notify reads the owner on
    // the saving thread.
    m_sharedBankListener.listen(nullptr, nullptr);
    m_sharedBankListener.setOwner(nullptr);
    m_userBankListener.listen(nullptr, nullptr);
    m_userBankListener.setOwner(nullptr);
    m_interfaceClient.reset();
}

void CDynListPresets::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addEvent<&CDynListPresets::onActivatePreset>("activate-preset");
    // The name must match the literal that CDynListPresetsListListener posts; otherwise stored
    // changes would no longer reach this list.
    info.addEvent<&CDynListPresets::onSharedBanksUpdate>("shared-banks-update");
}

// ---- set-up ----

CError* CDynListPresets::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCDynListPresetsSourcePath, __LINE__, getFullName());
    }
    m_interfaceClient.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
    m_interfaceClient.setLogMissing(true);
    // The switches are read once, so a later attribute change has no effect here. They must be set
    // before initChilds, which picks the store and the mode by them.
    m_isCheckRoutingCompatibility = getAttrBool("is-check-routing-compatibility");
    m_isGlobalData = getAttrBool("is-global-data");
    m_isMidSide = getAttrBool("is-mid-side");
    m_isSidechain = getAttrBool("is-sidechain");
    m_isShowBanks = getAttrBool("is-show-banks");
    return nullptr;
}

CError* CDynListPresets::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCDynListPresetsSourcePath, __LINE__, getFullName());
    }
    m_registry.listen(m_interfaceClient, getAttrString("param-registry"), this);
    m_storeName = getAttrString("store-name");
    if (!m_storeName.isEmpty()) {
        // The owner is set before listening starts, since notify drops a save that arrives while
        // there is no owner.
        m_sharedBankListener.setOwner(this);
        m_sharedBankListener.listenItem(CAppData::globalOrLocalStore(m_isGlobalData), m_storeName);
    }
    // Only flat mode has a user list. In bank mode m_userStoreName stays empty, which the loop
    // below and the loading code treat as an absent list.
    if (!m_isShowBanks) {
        m_userStoreName = getAttrString("store-name-user");
        if (!m_userStoreName.isEmpty()) {
            m_userBankListener.setOwner(this);
            m_userBankListener.listenItem(CAppData::globalOrLocalStore(m_isGlobalData), m_userStoreName);
        }
    }
    // What other processes store shows as well.
    if (CAppData* store = CAppData::globalOrLocalStore(m_isGlobalData)) {
        for (const CString* name : {&m_storeName, &m_userStoreName}) {
            if (!name->isEmpty()) {
                store->follow(*name, kBlockIdPresetList);
                *m_followed.addNew() = *name;
            }
        }
        m_followedStore = store;
    }
    // The first load comes after the listeners are in place, so a save made in between posts an
    // event instead of going unnoticed.
    if (CError* err = onSharedBanksUpdate()) {
        return makeError(err, kCDynListPresetsSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CDynListPresets::deinit()
{
    m_sharedBankListener.listen(nullptr, nullptr);
    m_userBankListener.listen(nullptr, nullptr);
    // The remembered store is used only while it is still the current one. After a replacement the
    // old pointer may dangle, so it is compared but not dereferenced.
    if (m_followedStore != nullptr && m_followedStore == CAppData::globalOrLocalStore(m_isGlobalData)) {
        for (const CString* name : m_followed) {
            m_followedStore->unfollow(*name);
        }
    }
    m_followed.clear();
    m_followedStore = nullptr;
    m_registry.unlisten(m_interfaceClient);
    return CObject::deinit();
}

// ---- registry listener ----

void CDynListPresets::onRegistryListened() {}

void CDynListPresets::onUpdateRegistry(bool factory, const CString& registryId, const CStringList& names,
                                       std::int32_t current)
{
    // The names are stored before the event goes out, because a viewer may call getItems from
    // inside its handler.
    m_registry.update(factory, registryId, names, current);
    // This callback cannot return an error, so a listener's failure ends here: it is logged and
    // then freed.
    if (CError* err = notifyListUpdated()) {
        logErrors(err);
        freeError(err);
    }
}

// ---- stored banks ----

CError* CDynListPresets::onSharedBanksUpdate()
{
    // The address of the array selects its store name. A failure is logged and freed inside the
    // loop, so a damaged shared list does not keep the user list from loading.
    for (CObjArray<CAudioPresetBank>* banks : {&m_sharedBanks, &m_userBanks}) {
        const CString& storeName = banks == &m_sharedBanks ? m_storeName : m_userStoreName;
        if (CError* err = loadUserBanks(storeName, *banks, false)) {
            logErrors(err);
            freeError(err);
        }
    }
    return nullptr;
}

CError* CDynListPresets::loadUserBanks(const CString& storeName, CObjArray<CAudioPresetBank>& banks,
                                       bool forceReload)
{
    bool replaced = false;
    if (CError* err = CPresetManager::loadStoredBanks(CAppData::globalOrLocalStore(m_isGlobalData), storeName,
                                                      forceReload, banks, replaced)) {
        return makeError(err, kCDynListPresetsSourcePath, __LINE__, getFullName());
    }
    // Without new content no event is sent, which spares viewers a needless fetch. When both lists
    // changed, onSharedBanksUpdate causes two events, one for each array.
    if (!replaced) {
        return nullptr;
    }
    if (CError* err = notifyListUpdated()) {
        return makeError(err, kCDynListPresetsSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- dynamic list ----

std::int32_t CDynListPresets::getActiveItem(std::int32_t listId)
{
    return m_isShowBanks && listId == 1 ? m_registry.currentProgram : -1;
}

std::int32_t CDynListPresets::getChildListId(std::int32_t listId, std::int32_t item)
{
    if (listId == -1) {
        return 0;
    }
    if (!m_isShowBanks || listId != 0) {
        return -1;
    }
    // A bank without presets has nothing to open: no arrow, and no empty list beside it. An item
    // past the banks keeps its list, which says that it is invalid.
    bool isEmpty = false;
    // With no registry listened to, names that are still held count as empty. getItems applies the
    // same test, so the arrow and the opened list agree.
    if (item == 0 || item == 1) {
        isEmpty = m_registry.listenId == -1 ||
                  (item == 0 ? m_registry.sessionPresetNames : m_registry.factoryPresetNames).isEmpty();
    } else if (item >= 2 && item - 2 < m_sharedBanks.count()) {
        // Stored banks start at item 2. With 3 banks, items 2 to 4 test banks 0 to 2, while item 5
        // skips the test and opens list 6, for which getItems gives the invalid-list row.
        isEmpty = m_sharedBanks[item - 2]->presets.isEmpty();
    }
    return isEmpty ? -1 : item + 1;
}

void CDynListPresets::addBankItems(const CAudioPresetBank& bank, std::int32_t listId, CStringList& out)
{
    for (const CAudioPreset* preset : bank.presets) {
        CString text = CPresetManager::presetListText(preset->name);
        if (m_isCheckRoutingCompatibility &&
            !CAudioPreset::isRoutingCompatible(preset->params, m_isMidSide, m_isSidechain)) {
            // out.count() is the index the row is about to get, so the state has to be set before
            // out.add, and out must be empty when getItems starts. Only true is written here;
            // flags of an earlier fetch go when notifyListUpdated clears the cache.
            itemStates(listId).findOrInsert(out.count())->value.isDisabled = true;
            CString marked(kUnfitText);
            marked.append(text);
            text = marked;
        }
        out.add(text);
    }
}

void CDynListPresets::getItems(std::int32_t listId, CStringList& out)
{
    const auto addNames = [&out](const CStringList& names) {
        for (const CString* name : names) {
            out.add(CPresetManager::presetListText(*name));
        }
    };
    if (!m_isShowBanks) {
        // Without a shared bank flat mode shows nothing, even if a user bank is loaded.
        // onActivatePreset makes the same check, so the two must change together.
        if (listId != 0 || m_sharedBanks.isEmpty()) {
            return;
        }
        addBankItems(*m_sharedBanks[0], 0, out);
        if (!m_userStoreName.isEmpty() && !m_userBanks.isEmpty() && !m_userBanks[0]->presets.isEmpty()) {
            // onActivatePreset subtracts exactly one row for this separator. Adding another row
            // here would shift every user preset it activates.
            out.add(CString(CTextWrapper::kSeparatorText));
            addBankItems(*m_userBanks[0], 0, out);
        }
        return;
    }
    if (listId == 0) {
        out.add(CString(CPresetManager::kSessionBankText));
        out.add(CString(CPresetManager::kFactoryRomText));
        for (const CAudioPresetBank* bank : m_sharedBanks) {
            out.add(CPresetManager::presetListText(bank->name, false));
        }
    } else if (listId == 1 || listId == 2) {
        if (m_registry.listenId != -1) {
            addNames(listId == 1 ? m_registry.sessionPresetNames : m_registry.factoryPresetNames);
        }
    } else if (listId >= 3) {
        if (listId - 3 < m_sharedBanks.count()) {
            addBankItems(*m_sharedBanks[listId - 3], listId, out);
        } else {
            CString text(kInvalidListText);
            text.append(CString::initInt(listId));
            // The row is a message and not a preset, so it is disabled to keep it from being
            // picked.
            itemStates(listId).findOrInsert(out.count())->value.isDisabled = true;
            out.add(text);
        }
    }
}

// ---- activation ----

void CDynListPresets::activateStored(const CObjArray<CAudioPresetBank>& banks, std::int64_t bank, std::int32_t index)
{
    // Choices that name no stored preset end here, including the separator row, which arrives as
    // index -1. The bank number is still 64 bits wide, so it is narrowed below only once it is
    // known to be under banks.count().
    if (bank < 0 || bank >= banks.count() || index < 0 || index >= banks[bank]->presets.count()) {
        return;
    }
    if (CAudioInterfaceClient* client = m_interfaceClient.get()) {
        client->activatePreset(m_registry.listenId, *banks[static_cast<std::int32_t>(bank)]->presets[index], -1);
    }
}

CError* CDynListPresets::onActivatePreset(CAttrMap& args)
{
    if (m_registry.listenId == -1) {
        return nullptr;
    }
    // List ids count from 1: the session bank, the factory bank, then the shared banks. Any int
    // may arrive, so the arithmetic runs in 64 bits.
    const std::int32_t listId = args.getInt("list-id", INT_MIN);
    // INT_MIN stands for a missing list id. That case and flat mode both give -1; in bank mode
    // this becomes bank -3 further down, which activateStored rejects.
    const std::int64_t list = m_isShowBanks && listId != INT_MIN ? std::int64_t{listId} - 1 : -1;
    std::int32_t index = args.getInt("index", 0);
    CAudioInterfaceClient* client = m_interfaceClient.get();
    if (client == nullptr) {
        return nullptr;
    }
    if (list == 0) {
        client->setCurrentProgram(m_registry.listenId, index);
    } else if (list == 1) {
        client->activateFactoryPreset(m_registry.listenId, index);
    } else if (m_isShowBanks) {
        // List id 4 gives list 3 and so stored bank 1, the same bank that getItems shows for list
        // 4.
        activateStored(m_sharedBanks, list - 2, index);
    } else if (!m_sharedBanks.isEmpty() && index >= 0) {
        // With 5 shared presets, index 4 is the last of them, index 5 is the separator and becomes
        // -1, and index 6 becomes user preset 0.
        const std::int32_t n = m_sharedBanks[0]->presets.count();
        if (index < n) {
            activateStored(m_sharedBanks, 0, index);
        } else {
            // The separator takes one row.
            activateStored(m_userBanks, 0, index - (n + 1));
        }
    }
    return nullptr;
}

} // namespace kep
