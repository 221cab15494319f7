/*
 * Turns the editor's calls into messages for the base, and the base's messages into calls on
 * listeners. A sender writes an event name and its arguments in a fixed order, and send passes the
 * message through the connector. listenParam and listenRegistry file a listener under a new id; a
 * later update carries that id, and its handler looks the listener up in the matching map. init
 * must come first, as it supplies the connector and the client id from which new ids are built.
 */
#include "Other/CParamInterfaceClient.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeBuffer.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Other/CParamInterfaceClientConnector.h"
#include "Other/CParamInterfaceMessage.h"
#include "Other/CParamInterfaceParamListener.h"
#include "Other/CParamInterfaceRegistryListener.h"

namespace kep {

namespace {

constexpr const char* kCParamInterfaceClientSourcePath = "Other/CParamInterfaceClient";

constexpr auto readClientInt = &CParamInterfaceMessage::readInt32;

} // namespace

void CParamInterfaceClient::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    // The strings are the event names of incoming messages. The handlers are virtual, so a derived
    // class can override one and still be reached through the pointer registered here.
    info.addEvent<&CParamInterfaceClient::onUpdateUndoHistory>("update-undo-history");
    info.addEvent<&CParamInterfaceClient::onUpdateParamInfo>("update-param-info");
    info.addEvent<&CParamInterfaceClient::onUpdateParam>("update-param");
    info.addEvent<&CParamInterfaceClient::onUpdateRegistry>("update-registry");
    info.addEvent<&CParamInterfaceClient::onRegistryData>("registry-data");
}

CParamInterfaceClient::~CParamInterfaceClient()
{
    // After deinit the pointer is null and nothing happens. The getClient test leaves the
    // connector alone if another client has been attached to it since.
    if (m_clientConnector != nullptr && m_clientConnector->getClient() == this) {
        m_clientConnector->removeClient();
    }
}

CError* CParamInterfaceClient::traced(CError* err, int line)
{
    // The line is passed in because __LINE__ used here would give the same number for each error.
    return makeError(err, kCParamInterfaceClientSourcePath, line, getFullName());
}

CError* CParamInterfaceClient::init()
{
    if (CError* err = CObject::init()) {
        return traced(err, __LINE__);
    }
    if (CError* err = findObjectByAttr(m_clientConnector, "client-connector", true)) {
        // The senders take a null pointer as the sign of having no connector, so a failed lookup
        // must leave it null.
        m_clientConnector = nullptr;
        return traced(err, __LINE__);
    }
    // The id has to be set before the first request, since requestUndoHistory sends it along and
    // makeId builds on it.
    m_clientId = m_clientConnector->setClient(this);
    requestUndoHistory();
    return nullptr;
}

CError* CParamInterfaceClient::deinit()
{
    // The unlisten messages need the connector, so both loops run before it is detached;
    // afterwards send would drop them. The records are left in place, so the maps do not change
    // while they are walked.
    for (auto& record : m_paramListeners) {
        sendUnlistenParam(record.key);
    }
    for (auto& record : m_registryListeners) {
        sendUnlistenRegistry(record.key);
    }
    // Null when init failed or never ran; deinit then goes straight on to the base class.
    if (m_clientConnector != nullptr) {
        m_clientConnector->removeClient();
        m_clientConnector = nullptr;
    }
    return CObject::deinit();
}

// ---- senders ----

bool CParamInterfaceClient::send(CParamInterfaceMessage& message)
{
    return m_clientConnector != nullptr && message.sendToBase(*m_clientConnector);
}

void CParamInterfaceClient::sendInts(const char* event, std::initializer_list<std::int32_t> values)
{
    CParamInterfaceMessage message(event);
    // The values are written in the order given, which is the message's argument order.
    // resetParam(65537, 2, -1, 0, true) writes 65537, 2, -1, 0, 1.
    for (std::int32_t value : values) {
        message.writeInt32(value);
    }
    send(message);
}

void CParamInterfaceClient::requestUndoHistory()
{
    sendInts("request-undo-history", {m_clientId});
}

std::int32_t CParamInterfaceClient::createUndoData(const CString& title, bool mergeable, std::int32_t mergeId)
{
    if (m_clientConnector == nullptr) {
        return 0;
    }
    // With client id 2 and a counter of 0 the id is 0 + 1 + 2 * 65536 = 131073. Client 0 starts at
    // 1, so 0 is free to mean that no id was made.
    const std::int32_t undoId = CParamInterfaceMessage::makeId(m_undoCounter, m_clientId);
    if (undoId == 0) {
        return 0;
    }
    CParamInterfaceMessage message("create-undo-data");
    message.writeInt32(undoId).writeString(title).writeFlag(mergeable).writeInt32(mergeId);
    // The result is not looked at: the id is returned even when the base reports an error for this
    // message.
    send(message);
    return undoId;
}

void CParamInterfaceClient::removeUndoData(std::int32_t undoId)
{
    sendInts("remove-undo-data", {undoId});
}

void CParamInterfaceClient::submitUndoData(std::int32_t undoId, const CString& title)
{
    CParamInterfaceMessage message("submit-undo-data");
    message.writeInt32(undoId).writeString(title);
    send(message);
}

void CParamInterfaceClient::setUndoHistoryPos(std::int32_t position)
{
    sendInts("set-undo-history-pos", {position});
}

std::int32_t CParamInterfaceClient::listenParam(const CString& name, CParamInterfaceParamListener* listener)
{
    if (m_clientConnector == nullptr) {
        return 0;
    }
    const std::int32_t listenId = CParamInterfaceMessage::makeId(m_paramListenCounter, m_clientId);
    if (listenId == 0) {
        return 0;
    }
    // Filed before the request goes out, so an answer finds its listener. The pointer is kept as
    // it is: the listener must be unlistened before it is destroyed, or a later update would call
    // a dead object.
    auto& record = m_paramListeners.findOrInsert(listenId)->value;
    record.name = name;
    record.listener = listener;
    sendListenParam(name, listenId);
    return listenId;
}

void CParamInterfaceClient::sendListenParam(const CString& name, std::int32_t listenId)
{
    CParamInterfaceMessage message("listen-param");
    message.writeString(name).writeInt32(listenId);
    send(message);
}

void CParamInterfaceClient::unlistenParam(std::int32_t listenId)
{
    if (auto* node = m_paramListeners.find(listenId)) {
        sendUnlistenParam(listenId);
        // Updates still queued for this id find no record from here on, and the handlers skip them
        // without an error.
        m_paramListeners.eraseNode(node);
    }
}

void CParamInterfaceClient::sendUnlistenParam(std::int32_t listenId)
{
    sendInts("unlisten-param", {listenId});
}

void CParamInterfaceClient::changeParam(std::int32_t listenId, std::int32_t undoId, const CAudioParamChange& change)
{
    CParamInterfaceMessage message("change-param");
    message.writeInt32(listenId).writeInt32(undoId);
    // The change is saved directly behind the two ids in the same stream. The outcome of save goes
    // into the message, as this method returns nothing.
    message.addResult(change.save(message.stream()));
    send(message);
}

void CParamInterfaceClient::resetParam(std::int32_t listenId, std::int32_t group, std::int32_t element,
                                       std::int32_t undoId, bool useFirstElement)
{
    sendInts("reset-param", {listenId, group, element, undoId, useFirstElement ? 1 : 0});
}

void CParamInterfaceClient::listenRegistry(const CString& name, CParamInterfaceRegistryListener* listener,
                                           std::int32_t& listenId)
{
    // -1 is what every listener keeps while not listening, so a request that cannot be sent leaves
    // nothing to unlisten and no request goes out under a made-up id.
    listenId = -1;
    if (m_clientConnector == nullptr) {
        return;
    }
    const std::int32_t id = CParamInterfaceMessage::makeId(m_registryListenCounter, m_clientId);
    if (id == 0) {
        return;
    }
    // listenId may be a field of the listener itself, so it is set before the listener is called
    // below and can be used there.
    listenId = id;
    auto& record = m_registryListeners.findOrInsert(listenId)->value;
    record.name = name;
    record.listener = listener;
    sendListenRegistry(name, listenId);
    // Called once the request has been handed to send, whether or not the base accepted it. A null
    // listener is allowed: its record is kept, but updates for it are skipped.
    if (listener != nullptr) {
        listener->onRegistryListened();
    }
}

void CParamInterfaceClient::sendListenRegistry(const CString& name, std::int32_t listenId)
{
    CParamInterfaceMessage message("listen-registry");
    message.writeString(name).writeInt32(listenId);
    send(message);
}

void CParamInterfaceClient::unlistenRegistry(std::int32_t listenId)
{
    // An id of -1 has no record, so a listener that never got to listen can be unlistened without
    // a test.
    if (auto* node = m_registryListeners.find(listenId)) {
        sendUnlistenRegistry(listenId);
        m_registryListeners.eraseNode(node);
    }
}

void CParamInterfaceClient::sendUnlistenRegistry(std::int32_t listenId)
{
    sendInts("unlisten-registry", {listenId});
}

void CParamInterfaceClient::setCurrentProgram(std::int32_t listenId, std::int32_t index)
{
    // This request and the preset and bank ones below carry no registry name. The listen id alone
    // says which registry is meant, so it must come from listenRegistry and not have been
    // unlistened yet.
    sendInts("set-current-program", {listenId, index});
}

void CParamInterfaceClient::renamePreset(std::int32_t listenId, std::int32_t index, const CString& name)
{
    CParamInterfaceMessage message("rename-preset");
    message.writeInt32(listenId).writeInt32(index).writeString(name);
    send(message);
}

void CParamInterfaceClient::activateFactoryPreset(std::int32_t listenId, std::int32_t index)
{
    sendInts("activate-factory-preset", {listenId, index});
}

bool CParamInterfaceClient::activatePreset(std::int32_t listenId, const CAudioPreset& preset, std::int32_t group)
{
    CParamInterfaceMessage message("activate-preset");
    message.writeInt32(listenId).writeInt32(group);
    message.addResult(preset.save(message.stream()));
    // The base handles the message before send returns, so the result is known here; the other
    // preset senders discard it.
    return send(message);
}

void CParamInterfaceClient::requestPreset(std::int32_t listenId, std::int32_t requestId, bool factory,
                                          std::int32_t index, std::int32_t group)
{
    // The preset does not come back from this call but later, through onRegistryData. The client
    // keeps no note of requestId; the listener uses it to match the answer to its request.
    sendInts("request-preset", {listenId, requestId, factory ? 1 : 0, index, group});
}

void CParamInterfaceClient::requestBank(std::int32_t listenId, std::int32_t requestId, bool factory)
{
    sendInts("request-bank", {listenId, requestId, factory ? 1 : 0});
}

void CParamInterfaceClient::setDefaultPreset(std::int32_t listenId, const CAudioPreset& preset)
{
    CParamInterfaceMessage message("set-default-preset");
    message.writeInt32(listenId);
    message.addResult(preset.save(message.stream()));
    send(message);
}

void CParamInterfaceClient::activateDefaultPreset(std::int32_t listenId)
{
    sendInts("activate-default-preset", {listenId});
}

void CParamInterfaceClient::exchangeShadowPreset(std::int32_t listenId)
{
    sendInts("exchange-shadow-preset", {listenId});
}

void CParamInterfaceClient::updateShadowPreset(std::int32_t listenId)
{
    sendInts("update-shadow-preset", {listenId});
}

// ---- handlers ----

CError* CParamInterfaceClient::onUpdateUndoHistory()
{
    CMemoryReader& in = m_messageReader;
    // The old titles go first, so a count of 0 leaves an empty list. With position 1 and three
    // titles, the second title is the current one.
    undoHistoryTitles.setCount(0);
    std::int32_t count = 0;
    if (CError* err = readClientInt(in, undoHistoryPosition)) {
        return traced(err, __LINE__);
    }
    if (CError* err = readClientInt(in, count)) {
        return traced(err, __LINE__);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        CString title;
        if (CError* err = in.readString(title)) {
            return traced(err, __LINE__);
        }
        *undoHistoryTitles.addNew() = title;
    }
    // Sent after the whole list has been read, so whoever handles the event sees titles and
    // position from the same message. A read error returns earlier and sends no event.
    if (CError* err = sendEvent("undo-history-changed", false)) {
        return traced(err, __LINE__);
    }
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateParamInfo()
{
    CMemoryReader& in = m_messageReader;
    std::int32_t listenId = 0;
    if (CError* err = readClientInt(in, listenId)) {
        return traced(err, __LINE__);
    }
    auto* node = m_paramListeners.find(listenId);
    // An unknown id is normal, as the message may have been queued before the unlisten. The rest
    // of it is left unread.
    if (node == nullptr || node->value.listener == nullptr) {
        return nullptr;
    }
    // Copied out of the record because the listener may call unlistenParam from its callback,
    // which erases the node; the pointer is needed again for the values.
    CParamInterfaceParamListener* listener = node->value.listener;
    // The listener reads its part from the same reader and must stop exactly at its end, because
    // the flag that says whether values follow is read next.
    if (CError* err = listener->onUpdateParamInfo(in)) {
        return traced(err, __LINE__);
    }
    std::int32_t hasValues = 0;
    if (CError* err = readClientInt(in, hasValues)) {
        return traced(err, __LINE__);
    }
    if (hasValues == 0) {
        return nullptr;
    }
    // Buffer and change live until this handler returns, so a listener has to copy whatever it
    // wants to keep from the change.
    CAudioParamChangeBuffer buffer;
    CAudioParamChange change;
    if (CError* err = change.load(buffer, in, this)) {
        return traced(err, __LINE__);
    }
    listener->onUpdateParam(change);
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateParam()
{
    CMemoryReader& in = m_messageReader;
    std::int32_t listenId = 0;
    if (CError* err = readClientInt(in, listenId)) {
        return traced(err, __LINE__);
    }
    auto* node = m_paramListeners.find(listenId);
    if (node == nullptr || node->value.listener == nullptr) {
        return nullptr;
    }
    CAudioParamChangeBuffer buffer;
    CAudioParamChange change;
    if (CError* err = change.load(buffer, in, this)) {
        return traced(err, __LINE__);
    }
    node->value.listener->onUpdateParam(change);
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateRegistry()
{
    CMemoryReader& in = m_messageReader;
    std::int32_t listenId = 0;
    if (CError* err = readClientInt(in, listenId)) {
        return traced(err, __LINE__);
    }
    auto* node = m_registryListeners.find(listenId);
    if (node == nullptr || node->value.listener == nullptr) {
        return nullptr;
    }
    std::int32_t factory = 0;
    CString registryId;
    std::int32_t current = -1;
    std::int32_t count = 0;
    // Each read runs only if the ones before it succeeded, so the first error is the one returned
    // and a single test after the loop covers them all.
    CError* err = readClientInt(in, factory);
    if (err == nullptr) {
        err = in.readString(registryId);
    }
    if (err == nullptr) {
        err = readClientInt(in, current);
    }
    if (err == nullptr) {
        err = readClientInt(in, count);
    }
    CStringList names;
    for (std::int32_t i = 0; err == nullptr && i < count; ++i) {
        err = in.readString(*names.addNew());
    }
    if (err != nullptr) {
        return traced(err, __LINE__);
    }
    // Reached with a complete list of names; after a failed read the partial list is discarded and
    // the listener hears nothing.
    node->value.listener->onUpdateRegistry(factory != 0, registryId, names, current);
    return nullptr;
}

CError* CParamInterfaceClient::onRegistryData()
{
    CMemoryReader& in = m_messageReader;
    std::int32_t listenId = 0;
    std::int32_t requestId = 0;
    std::int32_t kind = 0;
    // All three fields are read before the lookup because they open the message in this order, and
    // the reader must stand at the preset or bank data afterwards.
    for (std::int32_t* field : {&listenId, &requestId, &kind}) {
        if (CError* err = readClientInt(in, *field)) {
            return traced(err, __LINE__);
        }
    }
    auto* node = m_registryListeners.find(listenId);
    if (node == nullptr || node->value.listener == nullptr) {
        return nullptr;
    }
    CParamInterfaceRegistryListener* listener = node->value.listener;
    // Any kind other than 0 means a single preset follows; 0 means a whole bank.
    if (kind != 0) {
        CAudioPreset preset;
        CError* err = preset.load(in);
        if (err == nullptr) {
            // Unlike onUpdateRegistry, this callback can fail, and its error is returned with the
            // same trace as a load error. The preset is a local, gone when the handler returns.
            err = listener->onRegistryPreset(requestId, preset);
        }
        return err != nullptr ? traced(err, __LINE__) : nullptr;
    }
    CAudioPresetBank bank;
    CError* err = bank.load(in);
    // A bank that fails to load is not shown to the listener, which then gets no answer for this
    // requestId from this message.
    if (err == nullptr) {
        err = listener->onRegistryBank(requestId, bank);
    }
    return err != nullptr ? traced(err, __LINE__) : nullptr;
}

} // namespace kep
