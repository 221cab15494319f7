/*
 * Moves whole sets of parameter values between live parameters and presets, and manages the
 * programs of a master registry. Parameters are claimed by name prefix into a pending list and
 * folded into the short-name map under the apply mutex; applying, capturing and resetting all walk
 * that map. Program work takes the undo mutex, then the registry mutex, then the apply mutex and
 * last the lock of a single entry. A preset write runs inside a scope that collects the changes
 * and hands them to the collector in one go. Names are stored as "id:display name", and the id
 * decides whether a preset fits.
 */
#include "Audio/CAudioParamRegistry.h"

#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamUpdate.h"
#include "Audio/CAudioRoutingInfoProvider.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CMemoryReader.h"
#include "Core/RoundHalfAway.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kep {

namespace {

constexpr const char* kCAudioParamRegistrySourcePath = "Audio/CAudioParamRegistry";

// Trace line numbers of the registry's errors.
constexpr std::int32_t kRegistryLineInit = 33;
constexpr std::int32_t kLineRemap = 60;
constexpr std::int32_t kRegistryLineCollector = 72;
constexpr std::int32_t kLineListCount = 122;
constexpr std::int32_t kLineListBank = 127;
constexpr std::int32_t kRegistryLineInitChilds = 190;
constexpr std::int32_t kLinePresetRead = 512;
constexpr std::int32_t kLineIncompatiblePreset = 518;
constexpr std::int32_t kLinePresetApply = 524;
constexpr std::int32_t kLineBankRead = 571;
constexpr std::int32_t kLineIncompatibleBank = 588;
constexpr std::int32_t kLineCaptureWrite = 631;
constexpr std::int32_t kLineRomIndex = 643;
constexpr std::int32_t kLineRomWrite = 646;
constexpr std::int32_t kLineProgramIndex = 662;
constexpr std::int32_t kLineProgramWrite = 670;
constexpr std::int32_t kLineNonMaster = 685;
constexpr std::int32_t kLineRomBankWrite = 690;
constexpr std::int32_t kLineBankWrite = 698;
constexpr std::int32_t kLineLoadValue = 1075;

constexpr const char* kMsgInvalidRemap =
    "@kepstr_CAudioParamRegistry_init_InvalidRemap Invalid remapping string '%1' defined.";
constexpr const char* kMsgIncompatiblePreset =
    "@kepstr_CAudioParamRegistry_activatePreset_IncompatiblePreset Incompatible preset.";
constexpr const char* kMsgIncompatibleBank =
    "@kepstr_CAudioParamRegistry_activateBank_IncompatibleBank Incompatible bank.";
constexpr const char* kMsgPresetIndex =
    "@kepstr_CAudioParamRegistry_acquirePreset_PresetIndexError Invalid preset index %1 specified.";
constexpr const char* kMsgNonMaster =
    "@kepstr_CAudioParamRegistry_acquireBank_NonMasterRegistry Acquiring bank in a non-master registry is an error.";

// A selector value as a preset index: rounded half away from zero; -1 (no preset) for values that
// are not finite or lie outside the 32-bit range.
std::int32_t selectorIndex(double value) noexcept
{
    // index keeps its -1 when the conversion refuses the value. 2.4 gives 2, 2.5 gives 3, and -0.5
    // gives -1, which again selects nothing.
    std::int32_t index = -1;
    tryRoundToInt32(value, index);
    return index;
}

} // namespace

// Takes the undo mutex (when the registry has a history) and the registry mutex, in the global
// order; renames after a pending preset-name write once they are held and again once they are
// released.
class CAudioParamRegistry::CProgramLock {
public:
    // A method that holds this lock may call another one that takes it, as exchangeShadowPreset
    // does with updateShadowPreset, so both mutexes have to be recursive.
    explicit CProgramLock(CAudioParamRegistry& registry) : m_registry(registry)
    {
        if (registry.m_undo != nullptr) {
            registry.m_undo->undoMutex().lock();
        }
        registry.m_mutex.lock();
        // A rename left over from a moment when another thread held one of the locks is done now,
        // so the code under the lock sees the current program name.
        registry.drainPendingRename();
    }
    // Releases in the reverse order of locking.
    ~CProgramLock()
    {
        m_registry.m_mutex.unlock();
        if (m_registry.m_undo != nullptr) {
            m_registry.m_undo->undoMutex().unlock();
        }
        // A preset-name write on another thread gives up its rename while these locks are held.
        // Without this call the new name would wait until someone takes the lock again.
        m_registry.drainPendingRename();
    }
    CProgramLock(const CProgramLock&) = delete;
    CProgramLock& operator=(const CProgramLock&) = delete;

private:
    CAudioParamRegistry& m_registry;
};

// The frame of a batch of preset writes: a collector hold (the host hears of the writes after
// the last of them), the apply mutex, the short-name map brought up to date, and a change list of
// its own when the caller's context has none and is not immediate. The end hands that list to the
// audio side, whatever happened in between, and ends the hold.
class CAudioParamRegistry::CApplyScope {
public:
    // The hold begins before the mutex is taken and ends after it is released, so the
    // notifications that were held back don't run under this scope's lock.
    CApplyScope(CAudioParamRegistry& registry, const CAudioParamChangeContext& callerContext)
        : context(callerContext), m_registry(registry)
    {
        registry.m_collector->beginHold();
        registry.m_applyMutex.lock();
        registry.flushPendingParams();
        // A nested scope finds the outer scope's list in its context and makes none of its own, so
        // only the scope that created the list merges and deletes it.
        if (context.changeList == nullptr && !context.immediate) {
            m_ownList = new CAudioParamChangeList();
            context.changeList = m_ownList;
        }
    }
    ~CApplyScope()
    {
        if (m_ownList != nullptr) {
            m_registry.m_collector->mergeChanges(m_ownList);
            delete m_ownList;
        }
        // Parameters claimed during the batch enter the map before the mutex is given up.
        m_registry.flushPendingParams();
        m_registry.m_applyMutex.unlock();
        m_registry.m_collector->endWrite(CAudioParamCollector::kEndHold);
    }
    CApplyScope(const CApplyScope&) = delete;
    CApplyScope& operator=(const CApplyScope&) = delete;

    // This is a copy, so the temporary list never shows up in the caller's context and can't be
    // used there after it has been deleted.
    CAudioParamChangeContext context; // the caller's, with the own change list

private:
    CAudioParamRegistry& m_registry;
    CAudioParamChangeList* m_ownList = nullptr;
};

CAudioParamRegistry::CAudioParamRegistry() = default;

CAudioParamRegistry::~CAudioParamRegistry()
{
    // The listener's notify reaches this registry; it stops before anything of it goes.
    m_nameListener.listen(nullptr, nullptr);
}

// ---- life cycle ----

CError* CAudioParamRegistry::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioParamRegistrySourcePath, kRegistryLineInit, getFullName());
    }
    // The trailing dot makes the prefix end at a name boundary: "synth." matches "synth.gain" but
    // not "synth2.gain".
    m_hierarchyPrefix = getAttrString("hierarchy");
    m_hierarchyPrefix.appendText(".");

    m_remaps.namePrefixes.clear();
    m_remaps.defPrefixes.clear();
    const CString& remapText = getAttrString("def-name-remap");
    if (!remapText.isEmpty()) {
        CStringList parts;
        remapText.split(parts, U' ', true, true);
        for (const CString* part : parts) {
            CStringList pieces;
            part->split(pieces, U'=', true, true);
            // Each part must be one "from=to" pair. "osc1=osc osc2=osc" gives the name prefixes
            // osc1 and osc2, both paired with the definition prefix osc; a part without '=' fails
            // the init.
            if (pieces.count() != 2) {
                return makeError(nullptr, kCAudioParamRegistrySourcePath, kLineRemap, getFullName(), kMsgInvalidRemap, *part);
            }
            m_remaps.namePrefixes.add(*pieces[0]);
            m_remaps.defPrefixes.add(*pieces[1]);
        }
    }

    m_isMaster = getAttrBool("is-master");
    m_isEnumerated = getAttrBool("is-enumerated");
    m_isElementEnum = getAttrBool("is-element-enum");
    m_id = getAttrString("id");
    m_isGlobalParamStorable = getAttrBool("is-global-param-storable");
    m_hasStoredDefault = false;
    // The collector comes first because the parameters named by the attributes below are looked up
    // through it.
    if (CError* err = findObjectByAttr(m_collector, "param-collector", true)) {
        return makeError(err, kCAudioParamRegistrySourcePath, kRegistryLineCollector, getFullName());
    }
    m_presetNaming = getAttrString("preset-naming");

    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    m_currentProgram = 0;
    // A null result is allowed and means that the registry works without a history; the methods
    // below test for it.
    m_undo = castObject<CAudioParamUndo>(findObject(getAttrString("param-undo")));
    const CString& presetNameParam = getAttrString("preset-name-param");
    m_presetNameParam = presetNameParam.isEmpty() ? nullptr : m_collector->getParam(presetNameParam);
    const CString& groupNamesParam = getAttrString("group-names-param");
    m_groupNamesParam = groupNamesParam.isEmpty() ? nullptr : m_collector->getParam(groupNamesParam);

    // The master role wins: a registry that sets both flags gets programs and doesn't load a
    // preset list.
    if (m_isMaster) {
        initMaster();
    } else if (m_isEnumerated) {
        return initPresetList();
    }
    return nullptr;
}

// Builds two banks from one file: the factory ROM keeps the presets as loaded, while the session
// bank holds the programs that are renamed, captured into and replaced.
void CAudioParamRegistry::initMaster()
{
    m_factoryRom = std::make_unique<CAudioPresetBank>();
    m_sessionBank = std::make_unique<CAudioPresetBank>();
    const CString& file = getAttrString("file");
    bool loaded = false;
    if (!file.isEmpty()) {
        CError* err = m_factoryRom->loadFile(file);
        loaded = err == nullptr;
        // A missing or damaged file does not stop the init; it only leads to the default program
        // below.
        freeError(err);
    }
    if (loaded) {
        m_sessionBank->name = m_factoryRom->name;
        m_sessionBank->assignPresets(m_factoryRom->presets);
    } else {
        // Nothing of a partial load stays.
        m_factoryRom->name = m_sessionBank->name;
        // The session bank is still empty here, so this empties the ROM as well. getProgramCount
        // makes up for that by reporting at least 1.
        m_factoryRom->assignPresets(m_sessionBank->presets);
    }
    m_factoryRom->name = kFactoryRomName;
    m_sessionBank->name = kSessionBankName;
    // At least one program must exist, because the current program is 0 from the start and
    // presets[0] is used below without a test.
    if (m_sessionBank->presets.isEmpty()) {
        m_sessionBank->addPreset()->name = fullName("Default");
    }
    m_programUndoHistories.clear();
    // One history slot per program, at the same index. activateBank and setCurrentProgram index
    // this vector with program numbers and no further check, so both sizes have to stay equal.
    m_programUndoHistories.resize(static_cast<std::size_t>(m_sessionBank->presets.count()));

    CBuffer<std::uint8_t> bytes;
    if (CAppData* local = CAppData::localStore()) {
        local->load(kDefaultPresetKey, bytes, kBlockIdPreset, false);
    }
    if (bytes.size() > 0) {
        CMemoryReader reader(bytes.data(), bytes.size());
        // Loaded into a temporary first, so a failure halfway leaves program 0 as it was.
        CAudioPreset stored;
        if (CError* err = stored.load(reader)) {
            freeError(err); // an unreadable default leaves the factory program
            return;
        }
        // With the id "synth", a stored name "other:Warm" becomes "synth:Warm"; with its old
        // prefix the program would fail isCompatible when saved and activated again.
        CAudioPreset* program = m_sessionBank->presets[0];
        // Taken over whatever registry named it: the program belongs to this one.
        program->name = fullName(displayName(stored.name));
        program->params = stored.params;
        // applyFirstProgram checks this to decide whether the instance name in the program is the
        // user's own.
        m_hasStoredDefault = true;
    }
}

CError* CAudioParamRegistry::initPresetList()
{
    const CString& storeName = getAttrString("store-name");
    if (storeName.isEmpty()) {
        return nullptr;
    }
    CAppData* store = nullptr;
    CString key;
    // "/modes" means key "modes" in the global store, "modes" the same key in the local one.
    if (storeName.startsWith("/")) {
        store = CAppData::globalStore();
        key = CString::initSubstring(storeName, 1, -1);
    } else {
        store = CAppData::localStore();
        key = storeName;
    }
    CBuffer<std::uint8_t> bytes;
    // An invalid key or a missing store leaves bytes empty, which counts as having no list.
    if (store != nullptr && CAppData::isValidKey(key)) {
        store->load(key, bytes, kBlockIdPresetList, false);
    }
    // No data is not an error: m_presetList stays null and onSelectorChange then does nothing.
    if (bytes.size() == 0) {
        return nullptr;
    }
    CMemoryReader reader(bytes.data(), bytes.size());
    std::int32_t count = 0;
    if (CError* err = reader.readValue(count)) {
        return makeError(err, kCAudioParamRegistrySourcePath, kLineListCount, getFullName());
    }
    // The number only tells whether a bank follows; a value of 3 still reads one bank. The list is
    // stored only after it has loaded completely, so a failure leaves m_presetList null.
    if (count >= 1) {
        auto list = std::make_unique<CAudioPresetBank>();
        if (CError* err = list->load(reader)) {
            return makeError(err, kCAudioParamRegistrySourcePath, kLineListBank, getFullName());
        }
        m_presetList = std::move(list);
    }
    return nullptr;
}

// Needs the collector and the parameters found by init, so it must follow a successful init.
CError* CAudioParamRegistry::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCAudioParamRegistrySourcePath, kRegistryLineInitChilds, getFullName());
    }
    if (m_presetNameParam != nullptr) {
        m_nameListener.setOwner(this);
        m_nameListener.listen(m_collector, m_presetNameParam);
    }
    // Joins the collector last, when the prefix, the remaps and the name listener are in place.
    m_collector->addRegistry(this);
    return nullptr;
}

CError* CAudioParamRegistry::deinit()
{
    if (m_presetNameParam != nullptr) {
        // The same condition as in claimParam: only a registry that is neither master nor
        // enumerated, and has a name parameter, added itself to its entries, so only such a one
        // has to take itself off again.
        if (!m_isEnumerated && !m_isMaster) {
            std::lock_guard<platform::RecursiveMutex> guard(m_applyMutex);
            // Entries that are claimed but not yet in the map also point to this registry, so they
            // have to be folded in before the walk.
            flushPendingParams();
            for (const auto& node : m_params) {
                if (node.value != m_presetNameParam) {
                    node.value->removeRegistry(this);
                }
            }
        }
        m_nameListener.listen(nullptr, nullptr);
    }
    // The collector is null when init failed before finding it.
    if (m_collector != nullptr) {
        m_collector->removeRegistry(this);
    }
    return CObject::deinit();
}

// ---- parameters ----

bool CAudioParamRegistry::claimParam(const CString& name, CAudioParamEntry* entry)
{
    // The name must be longer than the prefix, or its short name would be empty: with "synth." the
    // name "synth.gain" is claimed and "synth." itself is not.
    if (name.length() <= m_hierarchyPrefix.length() || !name.startsWith(m_hierarchyPrefix)) {
        return false;
    }
    {
        // Only the small pending mutex is taken, so a claim need not wait for a preset being
        // applied, and a parameter that appears during a walk of the map doesn't change the map
        // under it.
        std::lock_guard<std::mutex> guard(m_pendingMutex);
        if (m_pendingParams == nullptr) {
            m_pendingParams = std::make_unique<std::vector<std::pair<CAudioParamEntry*, CString>>>();
        }
        m_pendingParams->emplace_back(entry, name);
    }
    if (m_presetNameParam != nullptr && !m_isEnumerated && !m_isMaster && entry != m_presetNameParam) {
        entry->addRegistry(this);
    }
    return true;
}

// Inserts into the map, so it must not be called from inside a loop over m_params.
void CAudioParamRegistry::flushPendingParams()
{
    // The short-name map is read by walks under the apply mutex.
    std::lock_guard<platform::RecursiveMutex> apply(m_applyMutex);
    std::unique_ptr<std::vector<std::pair<CAudioParamEntry*, CString>>> pending;
    {
        // The list is moved out under the pending mutex and worked through after its release, so
        // claims from other threads are held up only briefly. They start a new list for the next
        // flush.
        std::lock_guard<std::mutex> guard(m_pendingMutex);
        pending = std::move(m_pendingParams);
    }
    if (pending == nullptr) {
        return;
    }
    const int prefixLength = m_hierarchyPrefix.length();
    // Going backwards lets the earliest claim of a batch win: if a name was claimed twice, the
    // first entry is written last and overwrites the other.
    for (auto it = pending->rbegin(); it != pending->rend(); ++it) {
        m_params.findOrInsert(CString::initSubstring(it->second, prefixLength, -1))->value = it->first;
    }
}

CAudioParamEntry* CAudioParamRegistry::findShortParam(const CString& shortName)
{
    std::lock_guard<platform::RecursiveMutex> apply(m_applyMutex);
    // A parameter claimed a moment ago may still be pending, so the map is brought up to date
    // before the search.
    flushPendingParams();
    const auto* node = m_params.find(shortName);
    return node != nullptr ? node->value : nullptr;
}

bool CAudioParamRegistry::takesPart(const CAudioParamEntry* entry, Use use) const noexcept
{
    return takesPart(entry->getInfo(), use);
}

// Decides for each operation which parameters it touches. One without a description takes part in
// nothing.
bool CAudioParamRegistry::takesPart(const CAudioParamInfo* info, Use use) const noexcept
{
    if (info == nullptr) {
        return false;
    }
    // Being global counts only when this registry was configured to store global parameters.
    const bool global = m_isGlobalParamStorable && info->isGlobal;
    switch (use) {
    // Persistent values are captured here but left out by a plain Apply. That is how they get into
    // each preset and still survive a program change.
    case Use::Capture:
        return info->isStorable || info->isPersistent || global;
    case Use::Apply:
    case Use::SelectorReset:
        return info->isStorable || global;
    case Use::ApplyPersistent:
        return info->isStorable || info->isPersistent || global;
    // Narrower than SelectorReset: a parameter that is merely global keeps its value even if the
    // registry stores global ones.
    case Use::MasterReset:
        return info->isStorable;
    }
    return false;
}

// Looks up the description on first need and tells whether there is one. The caller must already
// hold lock on the entry. Capture and master reset don't call this, so they pass over entries not
// described yet.
bool CAudioParamRegistry::describe(CAudioParamEntry* entry, CAudioParamLock& lock, CAudioParamChangeContext& context)
{
    return entry->getInfo() != nullptr || entry->resolveInfo(m_remaps, lock, context);
}

// ---- names and notices ----

CString CAudioParamRegistry::namePrefix(const CString& name)
{
    // "synth:Lead" gives "synth"; displayName returns the other half, "Lead".
    CString before;
    CString after;
    name.splitAtColon(before, after);
    return before;
}

CString CAudioParamRegistry::displayName(const CString& name)
{
    return CString::initAfterColon(name);
}

CString CAudioParamRegistry::fullName(const CString& text) const
{
    // An empty text still gives "synth:", which keeps the prefix that isCompatible compares.
    CString out = m_id;
    out.appendText(":");
    out.append(text);
    return out;
}

bool CAudioParamRegistry::isCompatible(const CAudioPreset& preset) const
{
    return namePrefix(preset.name) == m_id;
}

// The record lives on the stack, so a listener must not keep its address after the call. source
// tells listeners who caused the change.
void CAudioParamRegistry::notifyRegistry(const void* source)
{
    CUpdateRecord record;
    record.source = source;
    record.changeId = 0;
    notifyListeners(&record);
}

// The caller must hold m_mutex, both for the test and for as long as it uses the returned pointer.
// Only a master has a session bank, so other registries get null.
CAudioPreset* CAudioParamRegistry::currentPresetLocked()
{
    if (m_sessionBank == nullptr || m_currentProgram < 0 || m_currentProgram >= m_sessionBank->presets.count()) {
        return nullptr;
    }
    return m_sessionBank->presets[m_currentProgram];
}

CString CAudioParamRegistry::readText(CAudioParamEntry* entry, std::int32_t group, std::int32_t element)
{
    CAudioParamLock lock(entry, nullptr);
    // The returned string is built before lock is destroyed, so the text is read while the entry
    // is still locked.
    return entry->getString(group, element);
}

// Gives null when there is no history, and a null step in a change context means that nothing is
// recorded.
CAudioParamUndoData* CAudioParamRegistry::newStep(const CString& name) const
{
    return m_undo != nullptr ? new CAudioParamUndoData(name, false, -1) : nullptr;
}

// Takes the step over in both branches, so the caller must not use it afterwards. Null is
// accepted.
void CAudioParamRegistry::submitStep(CAudioParamUndoData* step) const
{
    if (step != nullptr && m_undo != nullptr) {
        m_undo->submitUndoData(step);
    } else {
        delete step;
    }
}

void CAudioParamRegistry::onPresetNameWritten(const CUpdateRecord* update)
{
    // Only a master has programs to rename.
    if (!m_isMaster) {
        return;
    }
    const auto* paramUpdate = static_cast<const CAudioParamUpdate*>(update);
    // Writes made by this registry carry self() as their source and are ignored, since
    // setProgramName has already renamed the program or was told not to. Only group 0 holds the
    // program's name.
    if (paramUpdate->source == self() || paramUpdate->change == nullptr || paramUpdate->change->group != 0) {
        return;
    }
    const CString text = paramUpdate->entry->getString(0, 0);
    {
        // The text and the flag change together under this mutex. A second write before the rename
        // happens replaces the first, so the latest name wins.
        std::lock_guard<std::mutex> guard(m_renameMutex);
        m_pendingRename = text;
        m_renamePending.store(true);
    }
    drainPendingRename();
}

// Uses only try_lock, so the thread that wrote the name parameter never waits here for a program
// change. Whoever holds the locks calls this again from CProgramLock when releasing them.
void CAudioParamRegistry::drainPendingRename()
{
    // Loops because another name may arrive while this thread holds the locks; its writer fails at
    // try_lock and leaves, and the next round picks that name up.
    while (m_renamePending.load()) {
        CAudioParamUndo* undo = m_undo;
        if (undo != nullptr && !undo->undoMutex().try_lock()) {
            return; // the holder renames when it releases
        }
        if (!m_mutex.try_lock()) {
            if (undo != nullptr) {
                undo->undoMutex().unlock();
            }
            return;
        }
        CString text;
        bool have = false;
        {
            std::lock_guard<std::mutex> guard(m_renameMutex);
            // Another thread may have done the rename since the loop test. The exchange lets
            // exactly one thread take each pending text; the other finds false and does nothing.
            if (m_renamePending.exchange(false)) {
                text = m_pendingRename;
                have = true;
            }
        }
        if (have) {
            // Renames the program only. The parameter already holds this text, and writing it
            // again would be pointless.
            setProgramName(fullName(text), false, true, false, self(), nullptr, 0);
        }
        m_mutex.unlock();
        if (undo != nullptr) {
            undo->undoMutex().unlock();
        }
    }
}

// ---- applying and capturing ----

CError* CAudioParamRegistry::applyPresetData(const CAudioPreset::ParamMap& entries, bool intoDefaults,
                                             bool applyPersistent, CAudioParamChangeContext& context,
                                             std::int32_t group, std::int32_t element, bool replacing)
{
    // Works in two passes: the first loads the values the preset names, the second resets the
    // known parameters it doesn't name. Every write goes through the scope's context, so the audio
    // side gets the batch as one list.
    CApplyScope scope(*this, context);
    CAudioParamChangeContext& working = scope.context;

    std::vector<CAudioParamEntry*> known;
    std::unordered_set<CAudioParamEntry*> touched;
    // A snapshot taken before any new parameter is created. The second pass walks this vector, so
    // the map may grow meanwhile, and parameters first created by this preset are not candidates
    // for a reset.
    if (!intoDefaults) {
        known.reserve(static_cast<std::size_t>(m_params.count()));
        for (const auto& node : m_params) {
            known.push_back(node.value);
        }
    }

    const Use use = applyPersistent ? Use::ApplyPersistent : Use::Apply;
    CError* failure = nullptr;
    for (const auto& item : entries) {
        const auto* node = m_params.find(item.key);
        if (node == nullptr) {
            CString name = m_hierarchyPrefix;
            name.append(item.key);
            // The lookup may bring the parameter into being, and the collector then offers it
            // through claimParam to the pending list. It is therefore flushed and searched for
            // again; a key that is still unknown is skipped without an error.
            m_collector->getParam(name);
            flushPendingParams();
            node = m_params.find(item.key);
            if (node == nullptr) {
                continue;
            }
        }
        CAudioParamEntry* entry = node->value;
        if (!intoDefaults) {
            // Noted so that the second pass leaves the value loaded here alone.
            touched.insert(entry);
        }
        CAudioParamLock lock(entry, nullptr);
        if (!describe(entry, lock, working) || !takesPart(entry, use)) {
            continue;
        }
        if (CError* err =
                entry->loadState(item.value, &lock, intoDefaults, working, group, element, replacing)) {
            failure = makeError(err, kCAudioParamRegistrySourcePath, kLineLoadValue, getFullName());
            // The first bad value ends the batch, and the reset pass is skipped as well.
            break;
        }
    }

    // Without this pass, values of the previous preset would show through. If gain and pan are
    // known and the preset holds only gain, pan is reset. Loading into the defaults skips this, so
    // unnamed parameters keep their defaults.
    if (failure == nullptr && !intoDefaults) {
        for (CAudioParamEntry* entry : known) {
            if (touched.count(entry) != 0) {
                continue;
            }
            CAudioParamLock lock(entry, nullptr);
            if (describe(entry, lock, working) && takesPart(entry, use)) {
                entry->resetElement(group, element, replacing, &lock, working);
            }
        }
        // Runs after all values are in place and while the scope's list is still open, so routing
        // changes travel with the same batch.
        if (m_routingInfoProvider != nullptr) {
            m_routingInfoProvider->updateRouting(working.undo, working.changeList);
        }
    }

    // Values written before a failure stay in the current values; the scope's end hands them to
    // the audio side too.
    return failure;
}

void CAudioParamRegistry::capturePreset(CAudioPreset& preset, std::int32_t group)
{
    preset.clear();
    if (m_isMaster) {
        std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
        const CAudioPreset* current = currentPresetLocked();
        // The target may be the current program itself, as in acquirePreset; then there is no
        // other name to copy.
        if (current != nullptr && current != &preset) {
            preset.name = current->name;
        }
    } else if (m_presetNameParam != nullptr) {
        // A capture of all groups has group -1 and takes its name from group 0.
        preset.name = fullName(readText(m_presetNameParam, group < 0 ? 0 : group, 0));
    } else {
        preset.name = fullName(CString());
    }

    std::lock_guard<platform::RecursiveMutex> apply(m_applyMutex);
    flushPendingParams();
    for (const auto& node : m_params) {
        CAudioParamEntry* entry = node.value;
        CAudioParamLock lock(entry, nullptr);
        if (!takesPart(entry, Use::Capture)) {
            continue;
        }
        // When one group is captured, parameters without that group, or with no elements in it,
        // are left out. The test comes before findOrInsert, so they leave no empty key in the
        // preset.
        if (group != -1) {
            const CAudioParamStorage& values = entry->getValues();
            if (!values.isFormatted() || group < 0 || group >= values.getGroupCount() ||
                values.getElementCount(group) < 1) {
                continue;
            }
        }
        entry->saveState(preset.params.findOrInsert(node.key)->value, &lock, group);
    }
}

// Refreshes the current program from the live values, then copies its persistent values into all
// the other programs. A saved bank thus carries one set of persistent values: with three programs
// and program 1 current, 0 and 2 get those of 1.
void CAudioParamRegistry::captureBankProgram()
{
    std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
    CAudioPreset* current = currentPresetLocked();
    if (current == nullptr) {
        return;
    }
    capturePreset(*current, -1);
    std::lock_guard<platform::RecursiveMutex> apply(m_applyMutex);
    for (const auto& node : m_params) {
        const CAudioParamInfo* info = node.value->getInfo();
        if (info == nullptr || !info->isPersistent) {
            continue;
        }
        // The insertions below go into other programs' maps, never into the one saved points into,
        // so the pointer stays valid throughout the loop.
        const auto* saved = current->params.find(node.key);
        if (saved == nullptr) {
            continue;
        }
        for (CAudioPreset* program : m_sessionBank->presets) {
            if (program != current) {
                program->params.findOrInsert(node.key)->value = saved->value;
            }
        }
    }
}

CError* CAudioParamRegistry::applyPresetChecked(const CAudioPreset& preset, CAudioParamUndoData* step,
                                                bool applyPersistent, std::int32_t group)
{
    const CString name = preset.name; // the preset may be the program that is renamed below
    CAudioParamChangeContext context;
    context.undo = step;
    CError* err = applyPresetData(preset.params, false, applyPersistent, context, group, -1, false);
    // The name goes into the same step as the values, so one undo takes back both.
    setProgramName(name, false, true, true, self(), step, group < 0 ? 0 : group);
    return err;
}

void CAudioParamRegistry::applyPreset(const CAudioPreset& preset, CAudioParamUndoData* step, bool applyPersistent,
                                      std::int32_t group)
{
    // For callers that have no way to return an error.
    logAndFree(applyPresetChecked(preset, step, applyPersistent, group));
}

void CAudioParamRegistry::setProgramName(const CString& fullNameText, bool recordUndo, bool renameProgram,
                                         bool setParameter, const void* source, CAudioParamUndoData* step,
                                         std::int32_t group)
{
    // The argument may refer to the very name that is overwritten below, so the work is done on a
    // copy.
    const CString name = fullNameText;
    if (m_isMaster && renameProgram) {
        std::lock_guard<platform::RecursiveMutex> guard(m_mutex);
        if (CAudioPreset* current = currentPresetLocked()) {
            current->name = name;
        }
        // Listeners are called while m_mutex is held, so they must not wait for a thread that
        // needs this registry.
        notifyRegistry(source);
    }
    if (!setParameter || m_presetNameParam == nullptr) {
        return;
    }
    const CString display = displayName(name);
    // A step of its own is made only when the caller wants undo but brings no step; otherwise the
    // write joins the caller's step, which the caller submits.
    CAudioParamUndoData* own = step == nullptr && recordUndo ? newStep(kStepProgramName) : nullptr;
    CAudioParamChangeContext context;
    context.undo = step != nullptr ? step : own;
    // Written with self() as the source, whatever source the caller gave. onPresetNameWritten
    // recognises it and doesn't rename the program a second time.
    m_presetNameParam->setString(group, 0, display, const_cast<void*>(self()), nullptr, context);
    submitStep(own);
}

// ---- streams ----

CError* CAudioParamRegistry::activatePreset(CInputStream& stream, bool applyPersistent, std::int32_t group)
{
    // The preset is read completely before any lock is taken or value changed, so a damaged stream
    // has no effect on the parameters.
    CAudioPreset preset;
    if (CError* err = preset.load(stream)) {
        return makeError(err, kCAudioParamRegistrySourcePath, kLinePresetRead, getFullName());
    }
    return activatePreset(preset, applyPersistent, group);
}

CError* CAudioParamRegistry::activatePreset(const CAudioPreset& preset, bool applyPersistent, std::int32_t group)
{
    if (!isCompatible(preset)) {
        return makeError(nullptr, kCAudioParamRegistrySourcePath, kLineIncompatiblePreset, getFullName(), kMsgIncompatiblePreset);
    }
    CAudioParamUndoData* step = nullptr;
    if (m_undo != nullptr) {
        CString stepName = m_presetNaming;
        stepName.appendText(" activate");
        // For a naming of "Patch" and group 2 without a group names parameter the step is called
        // "Patch activate (3)"; with one, the text of its element 2 in group 0 takes the place of
        // the number.
        if (group != -1) {
            const CString groupName = m_groupNamesParam != nullptr ? readText(m_groupNamesParam, 0, group)
                                                                   : CString::initInt(group + 1);
            stepName.appendText(" (");
            stepName.append(groupName);
            stepName.appendText(")");
        }
        step = newStep(stepName);
    }
    CError* err = nullptr;
    {
        CProgramLock lock(*this);
        err = applyPresetChecked(preset, step, applyPersistent, group);
    }
    // Submitted after a failure too: values loaded before the error stay in place, and the step is
    // what allows them to be undone.
    submitStep(step);
    if (err != nullptr) {
        // A damaged preset is never reported as applied.
        return makeError(err, kCAudioParamRegistrySourcePath, kLinePresetApply, getFullName());
    }
    return nullptr;
}

// A dry run of applyPresetData with the same selection of entries: it reads each value against its
// format but writes none, and returns the first error.
CError* CAudioParamRegistry::checkPreset(const CAudioPreset& preset, bool applyPersistent)
{
    if (!isCompatible(preset)) {
        return makeError(nullptr, kCAudioParamRegistrySourcePath, kLineIncompatiblePreset, getFullName(), kMsgIncompatiblePreset);
    }
    const Use use = applyPersistent ? Use::ApplyPersistent : Use::Apply;
    std::lock_guard<platform::RecursiveMutex> apply(m_applyMutex);
    flushPendingParams();
    // The entries applyPresetData would load, each read in the format it would be loaded in: a
    // parameter that does not exist yet would be made with its definition's format.
    for (const auto& item : preset.params) {
        const auto* node = m_params.find(item.key);
        const CAudioParamInfo* info = nullptr;
        CAudioParamFormat format;
        if (node != nullptr) {
            CAudioParamLock lock(node->value, nullptr);
            info = node->value->getInfo();
            if (info == nullptr) {
                // The description is looked up by name and not attached, so the entry stays as it
                // was.
                info = CAudioParamEntry::findInfo(node->value->getName(), m_remaps);
            }
            const CAudioParamStorage& values = node->value->getValues();
            if (info != nullptr) {
                // An entry that already has values is checked against the format of its storage,
                // and an empty one against that of its definition.
                format = values.isFormatted() ? values.getFormat() : info->format;
            }
        } else {
            CString name = m_hierarchyPrefix;
            name.append(item.key);
            info = CAudioParamEntry::findInfo(name, m_remaps);
            if (info != nullptr) {
                format = info->format;
            }
        }
        // This also skips entries without a description, for which format was never filled in.
        if (!takesPart(info, use)) {
            continue;
        }
        if (CError* err = CAudioParamEntry::checkState(item.value, format)) {
            return makeError(err, kCAudioParamRegistrySourcePath, kLineLoadValue, getFullName());
        }
    }
    return nullptr;
}

CError* CAudioParamRegistry::activateBank(CInputStream& stream, bool applyPersistent)
{
    CAudioPresetBank bank;
    if (CError* err = bank.load(stream)) {
        return makeError(err, kCAudioParamRegistrySourcePath, kLineBankRead, getFullName());
    }
    CProgramLock lock(*this);
    if (m_sessionBank == nullptr) {
        return nullptr; // no programs to replace
    }
    const std::int32_t loaded = bank.presets.count();
    // A bank of 3 loaded into 8 programs replaces programs 0 to 2 and leaves the rest; of a bank
    // of 10 the last two presets are ignored.
    const std::int32_t n = std::min(loaded, m_sessionBank->presets.count());
    // All presets to be used are checked before the first is copied, so an incompatible one leaves
    // the session bank unchanged.
    for (std::int32_t i = 0; i < n; ++i) {
        if (!isCompatible(*bank.presets[i])) {
            return makeError(nullptr, kCAudioParamRegistrySourcePath, kLineIncompatibleBank, getFullName(), kMsgIncompatibleBank);
        }
    }
    for (std::int32_t i = 0; i < n; ++i) {
        CAudioPreset* program = m_sessionBank->presets[i];
        program->name = bank.presets[i]->name;
        program->params = bank.presets[i]->params;
        // The steps of the old program don't fit the values that replace it.
        m_programUndoHistories[static_cast<std::size_t>(i)].reset();
    }
    // The live values change only if the current program was among those replaced. With 3 presets
    // loaded and program 5 current they stay, and listeners just hear of the new bank.
    if (m_currentProgram < loaded) {
        if (m_undo != nullptr) {
            std::unique_ptr<CAudioParamUndoHistory> old;
            std::unique_ptr<CAudioParamUndoHistory> none;
            // Swaps the live history for an empty one. The old steps end up in old and are
            // destroyed at the end of this block.
            m_undo->exchangeHistory(old, none);
        }
        // A copy, because applying it renames the current program, which is the object it was read
        // from.
        const CAudioPreset program(*currentPresetLocked());
        applyPreset(program, nullptr, applyPersistent, -1);
    } else {
        notifyRegistry(self());
    }
    return nullptr;
}

CError* CAudioParamRegistry::acquirePreset(bool fromFactoryRom, std::int32_t index, std::int32_t group,
                                           COutputStream& stream)
{
    // A non-master registry has no programs, so it saves its live values; here group counts and
    // index doesn't.
    if (!m_isMaster) {
        CProgramLock lock(*this);
        CAudioPreset preset;
        capturePreset(preset, group);
        if (CError* err = preset.save(stream)) {
            return makeError(err, kCAudioParamRegistrySourcePath, kLineCaptureWrite, getFullName());
        }
        return nullptr;
    }
    if (fromFactoryRom) {
        if (index < 0 || index >= m_factoryRom->presets.count()) {
            return makeError(nullptr, kCAudioParamRegistrySourcePath, kLineRomIndex, getFullName(), kMsgPresetIndex,
                             CString::initInt(index));
        }
        if (CError* err = m_factoryRom->presets[index]->save(stream)) {
            return makeError(err, kCAudioParamRegistrySourcePath, kLineRomWrite, getFullName());
        }
        return nullptr;
    }
    CProgramLock lock(*this);
    // -1 stands for the current program. An invalid request reports the index as it was passed in.
    const std::int32_t program = index == -1 ? m_currentProgram : index;
    if (program < 0 || program >= m_sessionBank->presets.count()) {
        return makeError(nullptr, kCAudioParamRegistrySourcePath, kLineProgramIndex, getFullName(), kMsgPresetIndex,
                         CString::initInt(index));
    }
    // Edits live in the parameters and reach the program only on a capture. Saving without this
    // one would write the values as they were when the program was last captured or loaded.
    if (program == m_currentProgram) {
        capturePreset(*m_sessionBank->presets[program], -1);
    }
    if (CError* err = m_sessionBank->presets[program]->save(stream)) {
        return makeError(err, kCAudioParamRegistrySourcePath, kLineProgramWrite, getFullName());
    }
    return nullptr;
}

CError* CAudioParamRegistry::acquireBank(bool fromFactoryRom, COutputStream& stream)
{
    if (!m_isMaster) {
        return makeError(nullptr, kCAudioParamRegistrySourcePath, kLineNonMaster, getFullName(), kMsgNonMaster);
    }
    if (fromFactoryRom) {
        if (CError* err = m_factoryRom->save(stream)) {
            return makeError(err, kCAudioParamRegistrySourcePath, kLineRomBankWrite, getFullName());
        }
        return nullptr;
    }
    CProgramLock lock(*this);
    // Brings the current program up to date first and evens out the persistent values, so the
    // saved bank matches what is live.
    captureBankProgram();
    if (CError* err = m_sessionBank->save(stream)) {
        return makeError(err, kCAudioParamRegistrySourcePath, kLineBankWrite, getFullName());
    }
    return nullptr;
}

// ---- binding and selectors ----

void CAudioParamRegistry::applyFirstProgram()
{
    if (!m_isMaster || m_sessionBank == nullptr || m_sessionBank->presets.isEmpty()) {
        return;
    }
    CProgramLock lock(*this);
    const CAudioPreset program(*m_sessionBank->presets[0]);
    CAudioParamChangeContext live;
    // The live values are loaded including the persistent ones, since at this point nothing older
    // has to be kept.
    logAndFree(applyPresetData(program.params, false, true, live, -1, -1, false));
    CAudioParamChangeContext defaults;
    // The second run makes the program the default too, so a later reset returns to it and not to
    // the values of the definitions. Persistent parameters keep their own defaults.
    logAndFree(applyPresetData(program.params, true, false, defaults, -1, -1, false));
    if (!m_hasStoredDefault) {
        // The factory program's instance name is not the user's: the name starts from its default.
        CString name = m_hierarchyPrefix;
        name.appendText("instance-name");
        CAudioParamChangeContext context;
        m_collector->getParam(name)->resetToDefault(0, 0, nullptr, context, false);
    }
}

void CAudioParamRegistry::onSelectorChange(const CAudioParamChange& change, CAudioParamChangeContext& context)
{
    if (m_presetList == nullptr) {
        return;
    }
    // The undo step of the incoming context is left out on purpose of the copy: only its list and
    // its immediate flag are passed on, so the values that follow a selector are not added to the
    // selector's step.
    CAudioParamChangeContext working;
    working.changeList = context.changeList;
    working.immediate = context.immediate;
    const std::int32_t listCount = m_presetList->presets.count();
    const std::int32_t stride = change.format.valuesPerElement();

    if (m_isElementEnum) {
        // A replacing change with no elements means that the selector group is now empty, so the
        // whole group of dependent parameters is reset.
        if (change.isReplacing && change.elementOffset == 0 && change.elementCount == 0) {
            resetParams(working, change.group, -1, false);
            return;
        }
        for (std::int32_t i = 0; i < change.elementCount; ++i) {
            // Only the first value of each element selects. With 2 values per element, offset 4
            // and 3 elements, values[0], values[2] and values[4] choose the presets for elements
            // 4, 5 and 6, and only element 6 is passed on as replacing.
            const std::int32_t index = change.values != nullptr ? selectorIndex(change.values[i * stride]) : -1;
            const std::int32_t element = change.elementOffset + i;
            const bool replacing = i == change.elementCount - 1 && change.isReplacing;
            if (index >= 0 && index < listCount) {
                logAndFree(applyPresetData(m_presetList->presets[index]->params, false, false, working, change.group,
                                           element, replacing));
            } else {
                resetParams(working, change.group, element, replacing);
            }
        }
        return;
    }
    // Outside element mode the selector's element 0 speaks for the whole group, so a change that
    // starts further on has no effect.
    if (change.elementOffset > 0) {
        return;
    }
    // An empty change becomes -1 and, like an index beyond the list, leads to a reset.
    const std::int32_t index =
        change.elementCount == 0 || change.values == nullptr ? -1 : selectorIndex(change.values[0]);
    if (index >= 0 && index < listCount) {
        logAndFree(applyPresetData(m_presetList->presets[index]->params, false, false, working, change.group, -1,
                                   false));
    } else {
        resetParams(working, change.group, -1, false);
    }
}

void CAudioParamRegistry::resetParams(CAudioParamChangeContext& context, std::int32_t group, std::int32_t element,
                                      bool replacing)
{
    // When called from onSelectorChange with a change list, the scope writes into that list;
    // otherwise it creates and merges its own.
    CApplyScope scope(*this, context);
    for (const auto& node : m_params) {
        CAudioParamEntry* entry = node.value;
        CAudioParamLock lock(entry, nullptr);
        if (describe(entry, lock, scope.context) && takesPart(entry, Use::SelectorReset)) {
            entry->resetElement(group, element, replacing, &lock, scope.context);
        }
    }
}

// ---- programs and preset commands ----

std::int32_t CAudioParamRegistry::getProgramCount() const
{
    if (!m_isMaster || m_factoryRom == nullptr) {
        return 0;
    }
    // At least 1, to agree with the "Default" program that initMaster adds when there is no
    // factory file.
    return std::max<std::int32_t>(m_factoryRom->presets.count(), 1);
}

std::int32_t CAudioParamRegistry::getCurrentProgram()
{
    CProgramLock lock(*this);
    return m_currentProgram;
}

CString CAudioParamRegistry::getProgramName(std::int32_t index)
{
    if (!m_isMaster) {
        return CString();
    }
    CProgramLock lock(*this);
    if (m_sessionBank == nullptr || index < 0 || index >= m_sessionBank->presets.count()) {
        return CString();
    }
    // Returns the full name with its id prefix. The copy is made before the lock is released.
    return m_sessionBank->presets[index]->name;
}

void CAudioParamRegistry::getPresetNames(bool fromFactoryRom, CStringList& names, std::int32_t& current)
{
    const auto fill = [&names](const CAudioPresetBank& bank) {
        names.setCount(bank.presets.count());
        for (std::int32_t i = 0; i < bank.presets.count(); ++i) {
            *names[i] = bank.presets[i]->name;
        }
    };
    // -1 stays for a non-master registry and for the factory ROM, neither of which has a current
    // program.
    current = -1;
    if (!m_isMaster) {
        names.setCount(0);
        return;
    }
    if (fromFactoryRom) {
        fill(*m_factoryRom);
        return;
    }
    CProgramLock lock(*this);
    current = m_currentProgram;
    fill(*m_sessionBank);
}

std::int32_t CAudioParamRegistry::getProgramHistorySlots()
{
    CProgramLock lock(*this);
    return static_cast<std::int32_t>(m_programUndoHistories.size());
}

// The order matters: live values are captured into the old program, then the histories change
// places, then the index moves, and only then is the new program applied.
void CAudioParamRegistry::setCurrentProgram(std::int32_t index, const void* source)
{
    if (!m_isMaster) {
        return;
    }
    CProgramLock lock(*this);
    if (index < 0 || index == m_currentProgram || index >= m_sessionBank->presets.count()) {
        return;
    }
    // The edits made since the program was entered stay with it.
    capturePreset(*m_sessionBank->presets[m_currentProgram], -1);
    if (m_undo != nullptr) {
        // The live history is parked in the slot of the program being left, and the one parked for
        // the new program becomes live, so each program keeps its own undo steps.
        m_undo->exchangeHistory(m_programUndoHistories[static_cast<std::size_t>(m_currentProgram)],
                                m_programUndoHistories[static_cast<std::size_t>(index)]);
    }
    // Must come before the name is written below. That write reaches onPresetNameWritten when
    // source isn't this registry, and the rename it causes goes to the current program; with the
    // old index it would hit the program just left.
    m_currentProgram = index;
    const CAudioPreset incoming(*m_sessionBank->presets[index]);
    CAudioParamChangeContext context;
    // Without the persistent ones, so those values carry over from program to program. There is no
    // undo step, as the new program's own history is already in place.
    logAndFree(applyPresetData(incoming.params, false, false, context, -1, -1, false));
    if (m_presetNameParam != nullptr) {
        CAudioParamChangeContext nameContext;
        m_presetNameParam->setString(0, 0, displayName(incoming.name), const_cast<void*>(source), nullptr,
                                     nameContext);
    }
    notifyRegistry(source);
}

void CAudioParamRegistry::renamePreset(std::int32_t index, const CString& displayNameText, const void* source)
{
    if (!m_isMaster) {
        return;
    }
    CProgramLock lock(*this);
    // The current program's name is also shown by the name parameter, so both are changed and an
    // undo step is recorded. For other programs only the stored name changes.
    if (index == m_currentProgram) {
        setProgramName(fullName(displayNameText), true, true, true, source, nullptr, 0);
        return;
    }
    if (index < 0 || index >= m_sessionBank->presets.count()) {
        return;
    }
    m_sessionBank->presets[index]->name = fullName(displayNameText);
    notifyRegistry(source);
}

void CAudioParamRegistry::activateFactoryPreset(std::int32_t index)
{
    if (!m_isMaster || index < 0 || index >= m_factoryRom->presets.count()) {
        return;
    }
    CAudioParamUndoData* step = newStep(kStepRomPreset);
    {
        CProgramLock lock(*this);
        // The ROM preset is only read. Its values go to the live parameters, and the current
        // program takes over its name.
        applyPreset(*m_factoryRom->presets[index], step, false, -1);
    }
    submitStep(step);
}

void CAudioParamRegistry::setDefaultPreset(CInputStream& stream)
{
    if (!m_isMaster) {
        return;
    }
    CAudioPreset preset;
    if (CError* err = preset.load(stream)) {
        // An unreadable preset is dropped and the defaults stay as they are.
        freeError(err);
        return;
    }
    CProgramLock lock(*this);
    CAudioParamChangeContext context;
    // Only the defaults are replaced; the current values don't change, and parameters the preset
    // doesn't name keep their defaults.
    logAndFree(applyPresetData(preset.params, true, false, context, -1, -1, false));
}

void CAudioParamRegistry::activateDefaultPreset()
{
    if (!m_isMaster) {
        return;
    }
    // The registry locks come first, so that the preset-name write below renames the program at
    // once (see the lock order at the declarations).
    CProgramLock programLock(*this);
    CAudioParamUndoData* step = newStep(kStepMasterReset);
    {
        std::lock_guard<platform::RecursiveMutex> apply(m_applyMutex);
        flushPendingParams();
        // This method works without a CApplyScope, so it has to merge and delete its list itself.
        auto* list = new CAudioParamChangeList();
        CAudioParamChangeContext context;
        context.undo = step;
        context.changeList = list;
        for (const auto& node : m_params) {
            CAudioParamEntry* entry = node.value;
            CAudioParamLock lock(entry, nullptr);
            if (takesPart(entry, Use::MasterReset)) {
                entry->resetToDefault(-1, -1, &lock, context, false);
            }
        }
        // Reset on its own, so the name returns to its default even when the parameter isn't
        // storable or isn't in this registry's map.
        if (m_presetNameParam != nullptr) {
            m_presetNameParam->resetToDefault(-1, -1, nullptr, context, false);
        }
        // Has to come before the merge, or the routing changes would miss the list.
        if (m_routingInfoProvider != nullptr) {
            m_routingInfoProvider->updateRouting(step, list);
        }
        m_collector->mergeChanges(list);
        delete list;
    }
    submitStep(step);
}

void CAudioParamRegistry::updateShadowPreset()
{
    CProgramLock lock(*this);
    if (m_shadowPreset == nullptr) {
        m_shadowPreset = std::make_unique<CAudioPreset>();
    }
    // The shadow takes the live values together with a copy of the history, so it can later be
    // swapped in with its own undo steps.
    capturePreset(*m_shadowPreset, -1);
    if (m_undo != nullptr) {
        m_undo->copyHistory(m_shadowUndoHistory);
    }
}

void CAudioParamRegistry::exchangeShadowPreset()
{
    CProgramLock lock(*this);
    if (m_shadowPreset == nullptr) {
        // With no shadow yet, one is made from the live state, so the first exchange swaps two
        // equal sets. This takes the program lock a second time on the same thread.
        updateShadowPreset();
    }
    auto live = std::make_unique<CAudioPreset>();
    // The live values must be captured before the shadow is applied, because applying overwrites
    // them.
    capturePreset(*live, -1);
    // No step is recorded; a second exchange brings the earlier state back.
    applyPreset(*m_shadowPreset, nullptr, false, -1);
    if (m_undo != nullptr) {
        std::unique_ptr<CAudioParamUndoHistory> parked;
        // The live history moves to parked and the shadow's becomes live, so undo goes on with
        // steps that belong to the values now in place.
        m_undo->exchangeHistory(parked, m_shadowUndoHistory);
        m_shadowUndoHistory = std::move(parked);
    }
    // Replaced last, because the old shadow was still being read while it was applied.
    m_shadowPreset = std::move(live);
}

} // namespace kep
