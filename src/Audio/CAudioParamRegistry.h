#pragma once
// CAudioParamRegistry ("audio:param-registry"): the presets of one branch of a plug-in instance's
// parameters, every parameter whose full name begins with the "hierarchy" path. It keeps those
// parameters by short name (the full name less the hierarchy path and its dot) and moves values
// between them and presets: capture, apply (current values or defaults), preset and bank streams.
//
// A master registry also keeps the Factory ROM (the product's factory bank), the Session Bank (the
// host's program list, at first a copy of the Factory ROM, program 0 replaced by the user's stored
// default preset) and the current program, with one parked undo history per program. An
// enumerated registry keeps a preset list from the application data, from which a registry-typed
// selector parameter picks presets. Every registry has an A/B shadow preset.
//
// Preset names are the registry's "id", a colon and the display name; a preset belongs to the
// registry when the text before its first colon equals the id.
//
// Attributes (read by init): "hierarchy", "def-name-remap" ("plugin=audio ..."), "is-master",
// "is-enumerated", "is-element-enum", "id", "is-global-param-storable", "param-collector"
// (required), "preset-naming", "param-undo", "preset-name-param", "group-names-param", "file"
// (master: the factory bank), "store-name" (enumerated: an "alst" item; a leading "/" names the
// global store, else the local one).
//
// The registry is an update notifier: its listeners (change id 0) hear of program changes and
// renames with the object that caused them as the record's source. They are called with the
// undo mutex and the registry mutex held, possibly inside a write of the preset-name parameter
// (under its entry lock): they may call back into this registry and take the undo mutex, but take
// no parameter lock and wait for no other thread.
//
// Implementation notes (lock order). One order for every thread, outermost first:
//   1. the undo mutex (CAudioParamUndo::undoMutex), when the registry has a history;
//   2. the registry mutex (m_mutex): programs, banks, shadow preset, parked histories;
//   3. the collector's hold (a count, not a lock);
//   4. the apply mutex (m_applyMutex): held while preset values are written or read;
//   5. the collector's mutex (entries by name, registries);
//   6. parameter entry locks (CAudioParamLock; for entries a filter links, the collector's filter
//      mutex in their place), one at a time plus those written on its behalf;
//   7. leaves: the pending mutex, an entry's registry mutex, the pending-rename mutex, the
//      notifiers' mutexes (CUpdateNotifier.h), the collector's and the environment's spin locks.
// Every operation that takes the registry mutex takes the undo mutex first (CProgramLock), so a
// registry listener (the interface base) may take the undo mutex under the registry mutex, and an
// undo or redo (undo mutex, then entry locks) may reach the registry. The collector never calls a
// registry's program operations under its own mutex (bindParams runs the first programs after
// releasing it). Registries never hold each other's locks.
//
// The one write that runs the other way is the name listener: it is called under the preset-name
// entry's lock and must rename the current program, which needs locks 1 and 2. It never waits for
// them: it leaves the new name in a pending slot and renames only when it gets both locks by
// try-lock (always the case on a thread that already holds them, as in a program change). When
// another thread holds them, that thread renames when it releases them (CProgramLock drains the
// slot after unlocking, and before reading names). Program names read through the registry are
// therefore always current; only the listeners' notice may come at the other thread's release.

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamRegistryBase.h"
#include "Audio/CAudioParamRegistryNameListener.h"
#include "Audio/CAudioParamUndoHistory.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CArray.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"
#include "Platform/RecursiveMutex.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kep {

class CAudioParamCollector;
class CAudioParamLock;
class CAudioParamUndo;
class CAudioParamUndoData;
class CAudioRoutingInfoProvider;

class CAudioParamRegistry : public CObject, public CUpdateNotifier, public CAudioParamRegistryBase {
public:
    // Undo step names.
    static constexpr const char* kStepProgramName = "Program name change";
    static constexpr const char* kStepRomPreset = "ROM preset activate";
    static constexpr const char* kStepMasterReset = "Master reset";
    // The bank names of a master registry.
    static constexpr const char* kFactoryRomName = "Factory ROM";
    static constexpr const char* kSessionBankName = "Session Bank";
    // The application data item of the user's default preset (local store, "aprs").
    static constexpr const char* kDefaultPresetKey = "default-preset";

    // Empty strings, null pointers, flags false, no programs.
    CAudioParamRegistry();
    // Stops the name listener, then frees the lists, histories, presets and banks.
    ~CAudioParamRegistry() override;

    // The object and notifier bases are pool classes; the registry is one pool block.
    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // ---- life cycle (loading thread) ----

    // Reads the attributes; a master loads its banks and the stored default preset, an enumerated
    // registry its preset list. A bad remap text, a missing collector or an unreadable preset list
    // fails.
    CError* init() override;
    // Listens to the preset-name parameter and registers with the collector.
    CError* initChilds() override;
    // Undoes the bindings: leaves the entries, the preset-name parameter and the collector.
    CError* deinit() override;

    // ---- CAudioParamRegistryBase ----

    // Under the collector's mutex: true when name lies below the hierarchy; the entry waits in the
    // pending list until the next walk over the parameters.
    bool claimParam(const CString& name, CAudioParamEntry* entry) override;
    // Once, after binding (main thread, no lock held): a master applies program 0 to the current
    // values (persistent parameters included) and to the defaults.
    void applyFirstProgram() override;
    // The thread writing the selector parameter, under its entry lock: applies the list preset its
    // value picks, or resets the parameters.
    void onSelectorChange(const CAudioParamChange& change, CAudioParamChangeContext& context) override;
    const CString& getHierarchyPrefix() const override { return m_hierarchyPrefix; }
    const CString& getRegistryName() const override { return getFullName(); }
    bool isEnumerated() const override { return m_isEnumerated; }
    bool isGlobalParamStorable() const override { return m_isGlobalParamStorable; }
    CAudioParamEntry* getPresetNameParam() const override { return m_presetNameParam; }

    // Any thread. Moves the claimed parameters into the short-name map.
    void flushPendingParams();

    // ---- preset and bank transfer (main thread) ----

    // Writes one preset stream: a non-master registry's live state (group -1: all groups); a
    // master's Factory ROM preset index, or Session Bank program index (-1: the current one, which
    // is refreshed from the live values first). An index outside the bank fails.
    CError* acquirePreset(bool fromFactoryRom, std::int32_t index, std::int32_t group, COutputStream& stream);
    // Writes the Factory ROM, or the Session Bank with the current program refreshed and the live
    // persistent values in every program. Fails on a non-master registry.
    CError* acquireBank(bool fromFactoryRom, COutputStream& stream);
    // Reads a preset and applies it (the group -1: all groups), with persistent parameters when
    // applyPersistent, as one undo step. A preset of another registry is refused with nothing
    // changed; an entry that does not load ends the application and its error is returned.
    CError* activatePreset(CInputStream& stream, bool applyPersistent, std::int32_t group);
    // The same with a preset read already.
    CError* activatePreset(const CAudioPreset& preset, bool applyPersistent, std::int32_t group);
    // Reads preset as activatePreset (all groups) would apply it, and writes nothing: null when it
    // is this registry's and every entry the application would load reads in its parameter's
    // format; else the error the application would end with. Lets a caller refuse outside data
    // whole instead of having it applied in part.
    CError* checkPreset(const CAudioPreset& preset, bool applyPersistent);
    // Reads a bank into the Session Bank's programs (as many as both have) and applies the current
    // program when it was replaced. A bank with a preset of another registry is refused.
    CError* activateBank(CInputStream& stream, bool applyPersistent);

    // ---- inner operations ----

    // Writes entries into the parameters' current values (or defaults): each entry under its own
    // lock, then (current values) resets the parameters the preset does not hold and updates the
    // routing. Host notices wait for the end. An entry that does not load ends the application:
    // what was written stays and reaches the audio side, and the error is returned.
    CError* applyPresetData(const CAudioPreset::ParamMap& entries, bool intoDefaults, bool applyPersistent,
                            CAudioParamChangeContext& context, std::int32_t group, std::int32_t element,
                            bool replacing);
    // Replaces preset's entries by the live state (group -1: all groups) and names it.
    void capturePreset(CAudioPreset& preset, std::int32_t group);
    // The current program takes the live state; every other program the live persistent values.
    void captureBankProgram();
    // True when the preset's name carries this registry's id.
    bool isCompatible(const CAudioPreset& preset) const;
    // Applies preset (an error is logged and dropped), then names the current program and the
    // preset-name parameter after it.
    void applyPreset(const CAudioPreset& preset, CAudioParamUndoData* step, bool applyPersistent, std::int32_t group);
    // Renames the current program (master, renameProgram) and writes the display name into the
    // preset-name parameter (setParameter), as its own undo step when recordUndo and no step.
    void setProgramName(const CString& fullName, bool recordUndo, bool renameProgram, bool setParameter,
                        const void* source, CAudioParamUndoData* step, std::int32_t group);
    // Resets the parameters a selector covers (no routing update).
    void resetParams(CAudioParamChangeContext& context, std::int32_t group, std::int32_t element, bool replacing);

    // ---- programs and preset commands (main thread; master only unless said) ----

    // The Factory ROM's preset count, 1 when it is empty; 0 for a non-master registry.
    std::int32_t getProgramCount() const;
    // Any registry: the current program index.
    std::int32_t getCurrentProgram();
    // The full name of a Session Bank program; empty outside the bank or for a non-master.
    CString getProgramName(std::int32_t index);
    // The full names of the Factory ROM (current -1) or of the Session Bank (current program).
    void getPresetNames(bool fromFactoryRom, CStringList& names, std::int32_t& current);
    // Changes the program: the live state goes into the outgoing program, its undo history is
    // parked, and the incoming program's values and history come back. Listeners hear source.
    void setCurrentProgram(std::int32_t index, const void* source);
    // Renames a program (the display name); the current one with an undo step.
    void renamePreset(std::int32_t index, const CString& displayName, const void* source);
    // Applies a Factory ROM preset to the live values as one undo step.
    void activateFactoryPreset(std::int32_t index);
    // Reads a preset and makes its values the parameters' defaults.
    void setDefaultPreset(CInputStream& stream);
    // Resets every storable parameter to its default as one undo step.
    void activateDefaultPreset();
    // Any registry: the B side takes a copy of the live state and undo history.
    void updateShadowPreset();
    // Any registry: swaps the live state and undo history with the B side.
    void exchangeShadowPreset();

    // ---- wiring and inspection ----

    // Plug-in frame, during its initialisation (master registry).
    void setRoutingInfoProvider(CAudioRoutingInfoProvider* provider) noexcept { m_routingInfoProvider = provider; }
    CAudioRoutingInfoProvider* getRoutingInfoProvider() const noexcept { return m_routingInfoProvider; }
    const CString& getId() const noexcept { return m_id; }
    bool isMaster() const noexcept { return m_isMaster; }
    bool isElementEnum() const noexcept { return m_isElementEnum; }
    bool hasStoredDefault() const noexcept { return m_hasStoredDefault; }
    const CString& getPresetNaming() const noexcept { return m_presetNaming; }
    const CAudioParamDefNameRemap& getRemaps() const noexcept { return m_remaps; }
    CAudioParamCollector* getCollector() const noexcept { return m_collector; }
    CAudioParamUndo* getUndo() const noexcept { return m_undo; }
    CAudioParamEntry* getGroupNamesParam() const noexcept { return m_groupNamesParam; }
    // The banks and the list; fixed after init except the Session Bank's content (read it under
    // the registry mutex).
    const CAudioPresetBank* getFactoryRom() const noexcept { return m_factoryRom.get(); }
    const CAudioPresetBank* getSessionBank() const noexcept { return m_sessionBank.get(); }
    const CAudioPresetBank* getPresetList() const noexcept { return m_presetList.get(); }
    platform::RecursiveMutex& registryMutex() noexcept { return m_mutex; }
    // The parameter of a short name, or null (pending parameters flushed first).
    CAudioParamEntry* findShortParam(const CString& shortName);
    // The number of parked program histories (one slot per Session Bank program).
    std::int32_t getProgramHistorySlots();

    // The name listener's callback: the writing thread, under the preset-name entry's lock.
    void onPresetNameWritten(const CUpdateRecord* update);

private:
    class CProgramLock;
    class CApplyScope;
    friend class CProgramLock;
    friend class CApplyScope;

    // What a parameter's flags let it do in presets.
    enum class Use { Capture, Apply, ApplyPersistent, SelectorReset, MasterReset };
    bool takesPart(const CAudioParamEntry* entry, Use use) const noexcept;
    bool takesPart(const CAudioParamInfo* info, Use use) const noexcept;
    // With lock held on entry: true when it has a description, installing one found through the
    // remaps when it has none.
    bool describe(CAudioParamEntry* entry, CAudioParamLock& lock, CAudioParamChangeContext& context);
    // The source of the registry's own writes and notices.
    const void* self() const noexcept { return static_cast<const CObject*>(this); }
    // Notifies the registry's listeners (change id 0) with source.
    void notifyRegistry(const void* source);
    // The text before the first ':' of a preset name, and after it.
    static CString namePrefix(const CString& name);
    static CString displayName(const CString& name);
    // The id, ':' and text.
    CString fullName(const CString& text) const;
    // With the registry mutex held: the current program (null without Session Bank).
    CAudioPreset* currentPresetLocked();
    // Renames the current program after a pending write of the preset-name parameter, when the
    // undo and registry mutexes can be had without waiting.
    void drainPendingRename();
    // The preset-name or group-names text of group g, element e, read under its lock.
    static CString readText(CAudioParamEntry* entry, std::int32_t group, std::int32_t element);
    // applyPreset without logging.
    CError* applyPresetChecked(const CAudioPreset& preset, CAudioParamUndoData* step, bool applyPersistent,
                               std::int32_t group);
    // init's master and enumerated branches.
    void initMaster();
    CError* initPresetList();
    // A new undo step, or null without undo history.
    CAudioParamUndoData* newStep(const CString& name) const;
    void submitStep(CAudioParamUndoData* step) const;

    CString m_hierarchyPrefix;
    CAudioParamDefNameRemap m_remaps;
    bool m_isEnumerated = false;
    bool m_isElementEnum = false;
    bool m_isMaster = false;
    bool m_isGlobalParamStorable = false;
    bool m_hasStoredDefault = false;
    CString m_id;
    CAudioParamCollector* m_collector = nullptr;
    CString m_presetNaming;
    CAudioParamUndo* m_undo = nullptr;
    std::unique_ptr<CAudioPresetBank> m_factoryRom;
    platform::RecursiveMutex m_mutex;
    std::unique_ptr<CAudioPresetBank> m_sessionBank;
    std::unique_ptr<CAudioPreset> m_shadowPreset;
    std::unique_ptr<CAudioParamUndoHistory> m_shadowUndoHistory;
    std::int32_t m_currentProgram = 0;
    CAudioParamEntry* m_presetNameParam = nullptr;
    CAudioParamEntry* m_groupNamesParam = nullptr;
    CAudioParamRegistryNameListener m_nameListener;
    platform::RecursiveMutex m_applyMutex;
    CMap<CString, CAudioParamEntry*> m_params;
    std::vector<std::unique_ptr<CAudioParamUndoHistory>> m_programUndoHistories;
    std::mutex m_pendingMutex;
    // Claimed parameters (entry, full name) not yet in m_params.
    std::unique_ptr<std::vector<std::pair<CAudioParamEntry*, CString>>> m_pendingParams;
    std::unique_ptr<CAudioPresetBank> m_presetList;
    CAudioRoutingInfoProvider* m_routingInfoProvider = nullptr;
    // The display name last written into the preset-name parameter by someone else, waiting for
    // the registry's locks (see the lock order above).
    std::mutex m_renameMutex;
    CString m_pendingRename;
    std::atomic<bool> m_renamePending{false};
};

} // namespace kep
