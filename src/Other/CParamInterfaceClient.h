#pragma once
// The editor-side end of the parameter interface: one per open editor. It sends the editor's
// requests to the instance's interface base through its client connector (the base handles each
// before the sender returns), and turns the base's messages, which the connector dispatches on the
// editor's thread, into calls on listener objects: parameter bridges implement
// CParamInterfaceParamListener, preset controls CParamInterfaceRegistryListener, and the history
// view reads the undo history the client keeps (after the event "undo-history-changed").
//
// Ids: listen ids of each kind and undo ids are counter + 1 + client id * 65536
// (CParamInterfaceMessage::makeId), so the base routes each answer back to this client.
//
// Attribute "client-connector" (required, read at init). No tag makes a plain client; the audio
// client ("audio:interface-client") builds on it.
//
// Everything runs on the editor's thread: the counters and maps are not locked. The connector holds
// the client mutex while it dispatches; a handler or listener may send to the base meanwhile.
// A client whose init failed has no connector: its senders send nothing and make no ids (0; a
// registry listen id is -1).

#include "Core/CMap.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CString.h"
#include "Platform/RecursiveMutex.h"

#include <cstdint>

namespace kep {

class CAudioPreset;
class CParamInterfaceClientConnector;
class CParamInterfaceMessage;
class CParamInterfaceParamListener;
class CParamInterfaceRegistryListener;
struct CAudioParamChange;

class CParamInterfaceClient : public CObject {
public:
    static void describeClass(CObjectClassInfo& info);

    CParamInterfaceClient() = default;
    // Detaches from a connector still attached (an object deleted without deinit). The listener
    // records go with it; the listeners belong to their own objects.
    ~CParamInterfaceClient() override;

    // The editor's thread. CObject::init, then finds the CParamInterfaceClientConnector named by
    // "client-connector", attaches to it, takes its client id and asks for the undo history; the
    // first error is returned.
    CError* init() override;
    // The editor's thread. Unlistens every parameter, then every registry (ascending ids), detaches
    // from the connector, then CObject::deinit. The records stay until destruction.
    CError* deinit() override;

    // ---- senders (the editor's thread) ----

    void requestUndoHistory();
    // A new undo record; the new undo id (0 without connector).
    std::int32_t createUndoData(const CString& title, bool mergeable, std::int32_t mergeId);
    void removeUndoData(std::int32_t undoId);
    // Files the record; an empty title keeps the one given at creation.
    void submitUndoData(std::int32_t undoId, const CString& title);
    void setUndoHistoryPos(std::int32_t position);
    // Listens to a parameter by full name; the new listen id (0 without connector).
    std::int32_t listenParam(const CString& name, CParamInterfaceParamListener* listener);
    // An id without record sends nothing.
    void unlistenParam(std::int32_t listenId);
    void changeParam(std::int32_t listenId, std::int32_t undoId, const CAudioParamChange& change);
    // group negative: every group; element -1: the whole group.
    void resetParam(std::int32_t listenId, std::int32_t group, std::int32_t element, std::int32_t undoId,
                    bool useFirstElement);
    // Listens to a registry by full name; listenId receives the new id before any callback runs, or
    // -1 when nothing could be sent (no connector, or no id left): then no record is kept and the
    // listener is not called.
    void listenRegistry(const CString& name, CParamInterfaceRegistryListener* listener, std::int32_t& listenId);
    void unlistenRegistry(std::int32_t listenId);
    void setCurrentProgram(std::int32_t listenId, std::int32_t index);
    void renamePreset(std::int32_t listenId, std::int32_t index, const CString& name);
    void activateFactoryPreset(std::int32_t listenId, std::int32_t index);
    // True when the base applied the preset (false: refused, or not sent).
    bool activatePreset(std::int32_t listenId, const CAudioPreset& preset, std::int32_t group);
    // index -1: the current program; group -1: every group.
    void requestPreset(std::int32_t listenId, std::int32_t requestId, bool factory, std::int32_t index,
                       std::int32_t group);
    void requestBank(std::int32_t listenId, std::int32_t requestId, bool factory);
    void setDefaultPreset(std::int32_t listenId, const CAudioPreset& preset);
    void activateDefaultPreset(std::int32_t listenId);
    void exchangeShadowPreset(std::int32_t listenId);
    void updateShadowPreset(std::int32_t listenId);

    // The upper half of every id this client makes.
    std::int32_t getClientId() const noexcept { return m_clientId; }
    CParamInterfaceClientConnector* getClientConnector() const noexcept { return m_clientConnector; }
    // Held by the connector while it dispatches base messages to this client.
    platform::RecursiveMutex& getClientMutex() noexcept { return m_clientMutex; }
    // Over the base message being dispatched; read only by its event's handler.
    CMemoryReader& getMessageReader() noexcept { return m_messageReader; }

    // The latest "update-undo-history": the titles (the first is the history's start) and the
    // position, an index into them.
    CStringList undoHistoryTitles;
    std::int32_t undoHistoryPosition = 0;

protected:
    // The handlers of the base messages.
    virtual CError* onUpdateUndoHistory();
    virtual CError* onUpdateParamInfo();
    virtual CError* onUpdateParam();
    virtual CError* onUpdateRegistry();
    virtual CError* onRegistryData();

    void sendListenParam(const CString& name, std::int32_t listenId);
    void sendUnlistenParam(std::int32_t listenId);
    void sendListenRegistry(const CString& name, std::int32_t listenId);
    void sendUnlistenRegistry(std::int32_t listenId);
    // Hands a message to the base; false without connector or when the base reported an error.
    bool send(CParamInterfaceMessage& message);
    // A read error of a handler with this class's trace line.
    CError* traced(CError* err, int line);

    std::int32_t m_clientId = 0;
    CParamInterfaceClientConnector* m_clientConnector = nullptr; // not owned
    std::int32_t m_sampleRateChangeCount = 0;                    // used by the audio client

private:
    template <typename Listener>
    struct CRecord {
        CString name;
        Listener* listener = nullptr; // not owned
    };
    // A message of an event whose arguments are the int32 values given.
    void sendInts(const char* event, std::initializer_list<std::int32_t> values);

    platform::RecursiveMutex m_clientMutex;
    CMemoryReader m_messageReader{nullptr, 0};
    std::int32_t m_undoCounter = 0;
    std::int32_t m_paramListenCounter = 0;
    CMap<std::int32_t, CRecord<CParamInterfaceParamListener>> m_paramListeners;
    std::int32_t m_registryListenCounter = 0;
    CMap<std::int32_t, CRecord<CParamInterfaceRegistryListener>> m_registryListeners;
};

} // namespace kep
