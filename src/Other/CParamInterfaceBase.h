#pragma once
// The audio-side end of the parameter interface: one per plug-in instance, and the instance's undo
// history as well (it derives from CAudioParamUndo). Its base connector hands it every message an
// editor client sends; it runs the message's event against the instance's parameters, registries
// and undo history and answers through the same connector, either to the one client that owns an
// id (id >> 16) or to every client.
//
// Parameters: a client listens to a parameter by name under a listen id ("listen-param" answers
// "update-param-info" with the whole storage as group 9999, then one "update-param" per group) and
// from then on receives "update-param" for every write of it, its own included. A client that
// shows nothing (an editor no one can see) sends "pause-params" with its client id: its parameter
// and registry listeners send nothing and only note that a write or a registry notice came;
// "resume-params" sends each noted parameter's values of now (as "update-param" per group, after an
// "update-param-info" when its info changed meanwhile) and each noted registry's names of now (one
// "update-registry"), so that what waits for the client stays bounded however long it rests. "change-param"
// writes under an open undo record: the first touch of an element under a record opens the host's
// edit gesture for it (beginParamEdit), and submitting or removing the record closes them
// (endParamEdit). "reset-param" restores defaults without an edit gesture.
// Undo: "create-undo-data", "remove-undo-data", "submit-undo-data", "request-undo-history",
// "set-undo-history-pos"; every change of the history is broadcast as "update-undo-history".
// Registries: a client listens to a preset registry by its full name ("update-registry" with the
// Session Bank's names, then the Factory ROM's on a master registry) and addresses it with that
// listen id in the preset messages.
//
// Attributes: "base-connector" and "param-collector" (both required), "undo-count-max".
//
// The host is never left inside an edit gesture: a record's gestures are also closed when its undo
// id is reused, when the client that opened it goes away (removeClient) and when the base
// de-initialises.
//
// Implementation notes (locks, outermost first): connector mutex, base mutex (both taken by the
// connector around each client message), undo mutex (guards the open records and the listener
// maps), CAudioParamLock, the notifier's mutex while listeners run, the connector's queue lock.
// A registry's program operations take the undo mutex of its history before the registry mutex;
// the base never takes a registry mutex while it holds its undo mutex, so registries whose history
// is not this base (and which notify under their own mutex alone) cannot invert the order either.
// Listeners are stopped after they left the maps and the undo mutex is released: a listener that
// is running on another thread may be waiting for that mutex.

#include "Audio/CAudioParamUndo.h"
#include "Core/CMap.h"
#include "Core/CMemoryReader.h"
#include "Core/CObjectClassInfo.h"
#include "Platform/RecursiveMutex.h"

#include <cstdint>

namespace kep {

class CAudioParamEntry;
class CAudioParamInfo;
class CAudioParamRegistry;
class CAudioParamUndoData;
class CParamInterfaceBaseConnector;
struct CAudioParamChange;

class CParamInterfaceBase : public CAudioParamUndo {
public:
    static constexpr std::int32_t kRegistryKindSession = 0;
    static constexpr std::int32_t kRegistryKindFactory = 1;

    static void describeClass(CObjectClassInfo& info);

    CParamInterfaceBase();
    // Frees the listeners and the open records (whose gestures deinit has closed), then the
    // history.
    ~CParamInterfaceBase() override;

    // Loading thread. The history's init ("undo-count-max"), then the connector ("base-connector")
    // and the collector ("param-collector"), then attaches to the connector; the first error is
    // returned and the base stays detached.
    CError* init() override;
    // Main thread. Stops every listener, closes the gestures of every open record and frees it,
    // detaches from the connector (client messages fail from now on), then CObject::deinit.
    CError* deinit() override;

    CParamInterfaceBaseConnector* getBaseConnector() const noexcept { return m_baseConnector; }
    // Held by the connector while one client message is handled.
    platform::RecursiveMutex& getBaseMutex() noexcept { return m_baseMutex; }
    // Over the client message being handled; read only by its event's handler.
    CMemoryReader& getMessageReader() noexcept { return m_messageReader; }

    // The host's edit gesture for one element of a parameter: opened on the first touch under an
    // open undo record (undo mutex and the entry's lock held), closed when the record is submitted,
    // removed, replaced or dropped (undo mutex held). Nothing here; the audio base forwards them.
    virtual void beginParamEdit(CAudioParamEntry* entry, std::int32_t group, std::int32_t element);
    virtual void endParamEdit(CAudioParamEntry* entry, std::int32_t group, std::int32_t element);

    // The connector's thread, under the connector mutex and the base mutex, after the client was
    // unregistered: drops what that client left behind (open records, closing their gestures;
    // parameter and registry listeners).
    virtual void removeClient(std::int32_t clientId);

    // Any thread. "update-param-info" and "update-param" to the client of listenId.
    void updateParamInfo(std::int32_t listenId, const CAudioParamInfo* info, const CAudioParamChange* change);
    void updateParam(std::int32_t listenId, const CAudioParamChange& change);
    // Any thread. "update-undo-history" to clientId (CParamInterfaceMessage::kAllClients: all).
    void updateUndoHistory(std::int32_t clientId);
    // Any thread. "update-registry" of kind 0 (Session Bank) or 1 (Factory ROM) to the client of
    // listenId; nothing when the listen id names no registry, or for kind 1 on a non-master.
    void updateRegistry(std::int32_t listenId, std::int32_t kind);
    // Any thread. The registry of a registry listen id.
    CError* getRegistry(std::int32_t listenId, CAudioParamRegistry*& registry);
    // Reads a registry listen id from reader, then getRegistry.
    CError* readRegistry(CMemoryReader& reader, CAudioParamRegistry*& registry);
    // Under the undo mutex. Closes every gesture record opened (parameters in name order, elements
    // in key order); the touched elements stay in the record.
    void endEditsOfUndoData(CAudioParamUndoData& record);

    // Any thread; for inspection.
    std::int32_t getOpenRecordCount();
    std::int32_t getParamListenerCount();
    std::int32_t getRegistryListenerCount();

protected:
    // Broadcasts "update-undo-history" (undo mutex held).
    void historyChanged() override;

    // The handlers of the client events; each reads its arguments from the message reader.
    virtual CError* onCreateUndoData();
    virtual CError* onRemoveUndoData();
    virtual CError* onSubmitUndoData();
    virtual CError* onRequestUndoHistory();
    virtual CError* onSetUndoHistoryPos();
    virtual CError* onListenParam();
    virtual CError* onUnlistenParam();
    virtual CError* onPauseParams();
    virtual CError* onResumeParams();
    virtual CError* onChangeParam();
    virtual CError* onResetParam();
    virtual CError* onListenRegistry();
    virtual CError* onUnlistenRegistry();
    virtual CError* onSetCurrentProgram();
    virtual CError* onRenamePreset();
    virtual CError* onActivateFactoryPreset();
    virtual CError* onActivatePreset();
    virtual CError* onRequestPreset();
    virtual CError* onRequestBank();
    virtual CError* onSetDefaultPreset();
    virtual CError* onActivateDefaultPreset();
    virtual CError* onExchangeShadowPreset();
    virtual CError* onUpdateShadowPreset();

    // Under the undo mutex: closes the gestures of every open record and frees it. The audio base
    // calls it from its destructor too, where this class's endParamEdit no longer reaches it.
    void closeOpenRecords();
    // A read error of a handler with this class's trace line.
    CError* traced(CError* err, int line);

    CParamInterfaceBaseConnector* m_baseConnector = nullptr; // not owned
    std::int32_t m_sampleRateChangeCount = 0;                // used by the audio base

private:
    class CParamListener;
    class CRegistryListener;

    // Under the entry's lock: the values of now to the client of listenId, after its info (the
    // storage as group 9999) when withInfo is set.
    void sendParamState(std::int32_t listenId, CAudioParamEntry* entry, bool withInfo);
    // "pause-params" and "resume-params": the client id read; the parameter and registry listeners
    // of that client pause or resume.
    CError* onPauseOrResumeParams(bool pause, int line);
    // "unlisten-param" and "unlisten-registry": the listener of the id read leaves its map.
    template <typename Listener>
    CError* onUnlisten(CMap<std::int32_t, Listener*>& listeners, int line);
    // Registry handlers that only call one operation.
    template <typename Operation>
    CError* onRegistryCommand(int line, Operation operation);
    CError* onRegistryCall(int line, void (CAudioParamRegistry::*operation)());

    CMap<std::int32_t, CAudioParamUndoData*> m_openRecords;    // owned
    platform::RecursiveMutex m_baseMutex;
    CMemoryReader m_messageReader{nullptr, 0};
    CMap<std::int32_t, CParamListener*> m_paramListeners;       // owned
    CMap<std::int32_t, CRegistryListener*> m_registryListeners; // owned
};

} // namespace kep
