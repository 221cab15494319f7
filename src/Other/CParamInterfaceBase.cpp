/*
 * Serves clients that watch and edit audio parameters and registries through messages. A handler
 * reads its fields from m_messageReader, finds the listener or open undo record by an id that also
 * encodes the client, and acts on the entry or registry behind it. Changes travel back through the
 * listeners, whose notify calls the update senders, and these go out through m_baseConnector. The
 * maps of listeners and open records are shared between threads under the undo mutex, which is
 * taken before an entry's lock but is not held while a registry is read. init must link the
 * connector before a sender has any effect, and deinit unlinks it.
 */
#include "Other/CParamInterfaceBase.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeBuffer.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamSnapshot.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamUpdate.h"
#include "Core/CUpdateListener.h"
#include "Other/CParamInterfaceBaseConnector.h"
#include "Other/CParamInterfaceMessage.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

namespace kep {

namespace {

// Stands in for the file name in each error made here, next to the line number.
constexpr const char* kCParamInterfaceBaseSourcePath = "Other/CParamInterfaceBase";

constexpr auto readInt = &CParamInterfaceMessage::readInt32;

// Reads int32 fields in order; the first failure ends the reading.
CError* readInts(CMemoryReader& reader, std::initializer_list<std::int32_t*> fields)
{
    // Fields before the failing one have already been overwritten, so callers return on an error
    // without using them.
    for (std::int32_t* field : fields) {
        if (CError* err = readInt(reader, *field)) {
            return err;
        }
    }
    return nullptr;
}

// The arguments of "listen-param" and "listen-registry": a name, then a listen id.
CError* readNameAndId(CMemoryReader& reader, CString& name, std::int32_t& listenId)
{
    if (CError* err = reader.readString(name)) {
        return err;
    }
    return readInt(reader, listenId);
}

// Takes every node of map whose key belongs to clientId (all nodes for kAllClients) out of map.
template <typename T>
void takeNodesOfClient(CMap<std::int32_t, T*>& map, std::int32_t clientId, std::vector<T*>& out)
{
    for (auto* node = map.first(); node != nullptr;) {
        // The successor is fetched first because eraseNode may take the current node away. The
        // values are only moved to out, and the caller then owns them.
        auto* next = map.next(node);
        if (clientId == CParamInterfaceMessage::kAllClients ||
            CParamInterfaceMessage::clientIdOf(node->key) == clientId) {
            out.push_back(node->value);
            map.eraseNode(node);
        }
        node = next;
    }
}

} // namespace

// One client's listen to one parameter: every write of the entry goes to that client.
class CParamInterfaceBase::CParamListener : public CUpdateListener {
public:
    // Construction does not start listening. The creator first stores the object in its map and
    // then calls listen, so that a notice finds the listen id there.
    CParamListener(CParamInterfaceBase& owner, CAudioParamEntry* entry, std::int32_t listenId)
        : m_owner(owner), m_entry(entry), m_listenId(listenId)
    {
    }
    // Listening ends in this destructor body, while the members that notify uses still exist.
    ~CParamListener() override { listen(nullptr, nullptr); }

    CAudioParamEntry* getEntry() const noexcept { return m_entry; }
    std::int32_t getListenId() const noexcept { return m_listenId; }

    // Any thread: from now on a write is only noted.
    void pause() noexcept { m_paused.store(true, std::memory_order_release); }
    // Any thread: sends the values of now when a write came while paused; later writes are sent.
    void resume()
    {
        // Under the entry's lock no write falls between the values sent and the end of the pause.
        CAudioParamLock lock(m_entry, nullptr);
        // The notes are taken with the lock held, so a writer that noted a change has finished its
        // write and the values read below include it.
        m_paused.store(false, std::memory_order_release);
        const bool infoChanged = m_infoMissed.exchange(false, std::memory_order_acq_rel);
        // The exchange stands on the left of the || on purpose: with infoChanged first, a true
        // value would skip it and leave m_valuesMissed set, and the next resume would send the
        // values again without need.
        if (m_valuesMissed.exchange(false, std::memory_order_acq_rel) || infoChanged) {
            m_owner.sendParamState(m_listenId, m_entry, infoChanged);
        }
    }

    // The writing thread, inside the write, under the entry's lock.
    void notify(const CUpdateRecord* record) override
    {
        const auto* update = static_cast<const CAudioParamUpdate*>(record);
        // A record without a change carries nothing to send.
        if (update->change == nullptr) {
            return;
        }
        // While paused, many writes shrink to two flags. A re-initialisation is noted apart from
        // plain values, because only it makes resume send the info again.
        if (m_paused.load(std::memory_order_acquire)) {
            (update->change->group == kParamGroupReinit ? m_infoMissed : m_valuesMissed)
                .store(true, std::memory_order_release);
            return;
        }
        // A re-initialising change goes out with the entry's current info, since it can alter the
        // format that later changes are read with. Other groups need only the change itself. The
        // source of the change is not looked at, so a client also hears of writes it asked for.
        if (update->change->group == kParamGroupReinit) {
            m_owner.updateParamInfo(m_listenId, update->entry != nullptr ? update->entry->getInfo() : nullptr,
                                    update->change);
        } else {
            m_owner.updateParam(m_listenId, *update->change);
        }
    }

private:
    // The owner deletes its listeners in its own destructor at the latest, so the reference stays
    // valid for the life of the listener.
    CParamInterfaceBase& m_owner;
    CAudioParamEntry* m_entry; // not owned; entries live as long as the collector
    // Names both the listen and, through clientIdOf, the client that receives its messages.
    const std::int32_t m_listenId;
    std::atomic<bool> m_paused{false};
    // Set by notify during a pause and taken by resume, which then sends all groups of the
    // parameter.
    std::atomic<bool> m_valuesMissed{false};
    // Like m_valuesMissed, but for a re-initialisation, so that resume sends the info and the
    // defaults before the groups.
    std::atomic<bool> m_infoMissed{false};
};

// One client's listen to one registry: every notice of the registry sends its Session Bank names.
class CParamInterfaceBase::CRegistryListener : public CUpdateListener {
public:
    CRegistryListener(CParamInterfaceBase& owner, CAudioParamRegistry* registry, std::int32_t listenId)
        : m_owner(owner), m_registry(registry), m_listenId(listenId)
    {
    }
    ~CRegistryListener() override { listen(nullptr, nullptr); }

    CAudioParamRegistry* getRegistry() const noexcept { return m_registry; }

    // Any thread: from now on a notice is only noted.
    void pause() noexcept { m_paused.store(true, std::memory_order_seq_cst); }
    // Any thread, without the undo mutex (updateRegistry reads the registry): sends the names of
    // now once when a notice came while paused; later notices are sent.
    void resume()
    {
        // The pause must end before the note is taken. In the other order a notice could leave its
        // note after the exchange while still seeing the pause, and nobody would send it.
        m_paused.store(false, std::memory_order_seq_cst);
        if (m_missed.exchange(false, std::memory_order_seq_cst)) {
            m_owner.updateRegistry(m_listenId, kRegistryKindSession);
        }
    }

    // The notifying thread.
    void notify(const CUpdateRecord*) override
    {
        // Example of the race: notify sees the pause, resume clears it and finds no note, then
        // notify stores its note, sees the pause gone, takes the note back and sends. Had resume
        // taken the note first, the exchange here would give false and notify would return. Both
        // sides write one flag and then read the other, which needs sequentially consistent order;
        // with acquire and release alone each could miss the other's write.
        if (m_paused.load(std::memory_order_seq_cst)) {
            m_missed.store(true, std::memory_order_seq_cst);
            // A resume between the look and the note did not see it: whichever of the two takes
            // the note sends.
            if (m_paused.load(std::memory_order_seq_cst) || !m_missed.exchange(false, std::memory_order_seq_cst)) {
                return;
            }
        }
        m_owner.updateRegistry(m_listenId, kRegistryKindSession);
    }

private:
    CParamInterfaceBase& m_owner;
    CAudioParamRegistry* m_registry; // not owned; null when no registry had the name
    const std::int32_t m_listenId;
    std::atomic<bool> m_paused{false};
    // At most one side gets true from the exchange on this flag, so a noted notice is sent once.
    std::atomic<bool> m_missed{false};
};

void CParamInterfaceBase::describeClass(CObjectClassInfo& info)
{
    // The handlers bound below take no arguments. They read their fields from m_messageReader in
    // the order in which the client wrote them, so changing the order of reads in a handler
    // changes the message format.
    CObject::describeClass(info);
    info.addEvent<&CParamInterfaceBase::onCreateUndoData>("create-undo-data");
    info.addEvent<&CParamInterfaceBase::onRemoveUndoData>("remove-undo-data");
    info.addEvent<&CParamInterfaceBase::onSubmitUndoData>("submit-undo-data");
    info.addEvent<&CParamInterfaceBase::onRequestUndoHistory>("request-undo-history");
    info.addEvent<&CParamInterfaceBase::onSetUndoHistoryPos>("set-undo-history-pos");
    info.addEvent<&CParamInterfaceBase::onListenParam>("listen-param");
    info.addEvent<&CParamInterfaceBase::onUnlistenParam>("unlisten-param");
    info.addEvent<&CParamInterfaceBase::onPauseParams>("pause-params");
    info.addEvent<&CParamInterfaceBase::onResumeParams>("resume-params");
    info.addEvent<&CParamInterfaceBase::onChangeParam>("change-param");
    info.addEvent<&CParamInterfaceBase::onResetParam>("reset-param");
    info.addEvent<&CParamInterfaceBase::onListenRegistry>("listen-registry");
    info.addEvent<&CParamInterfaceBase::onUnlistenRegistry>("unlisten-registry");
    info.addEvent<&CParamInterfaceBase::onSetCurrentProgram>("set-current-program");
    info.addEvent<&CParamInterfaceBase::onRenamePreset>("rename-preset");
    info.addEvent<&CParamInterfaceBase::onActivateFactoryPreset>("activate-factory-preset");
    info.addEvent<&CParamInterfaceBase::onActivatePreset>("activate-preset");
    info.addEvent<&CParamInterfaceBase::onRequestPreset>("request-preset");
    info.addEvent<&CParamInterfaceBase::onRequestBank>("request-bank");
    info.addEvent<&CParamInterfaceBase::onSetDefaultPreset>("set-default-preset");
    info.addEvent<&CParamInterfaceBase::onActivateDefaultPreset>("activate-default-preset");
    info.addEvent<&CParamInterfaceBase::onExchangeShadowPreset>("exchange-shadow-preset");
    info.addEvent<&CParamInterfaceBase::onUpdateShadowPreset>("update-shadow-preset");
}

CParamInterfaceBase::CParamInterfaceBase() = default;

CParamInterfaceBase::~CParamInterfaceBase()
{
    // Only a link that still points here is cut; a connector that has since been given another
    // base keeps it.
    if (m_baseConnector != nullptr && m_baseConnector->getBase() == this) {
        m_baseConnector->setBase(nullptr);
    }
    // The maps are emptied into vectors before the first delete, so no map holds a pointer to a
    // listener that is already gone.
    std::vector<CParamListener*> params;
    std::vector<CRegistryListener*> registries;
    takeNodesOfClient(m_paramListeners, CParamInterfaceMessage::kAllClients, params);
    takeNodesOfClient(m_registryListeners, CParamInterfaceMessage::kAllClients, registries);
    for (CParamListener* listener : params) {
        delete listener;
    }
    for (CRegistryListener* listener : registries) {
        delete listener;
    }
    // Records still open are only freed here, without endParamEdit calls; ending the gestures is
    // the work of deinit through closeOpenRecords.
    for (auto& record : m_openRecords) {
        delete record.value;
    }
}

CError* CParamInterfaceBase::traced(CError* err, int line)
{
    // Wraps an error on its way up with this object's full name and the line the caller passes, so
    // each level of the call adds its own place.
    return makeError(err, kCParamInterfaceBaseSourcePath, line, getFullName());
}

CError* CParamInterfaceBase::init()
{
    if (CError* err = CAudioParamUndo::init()) {
        return traced(err, __LINE__);
    }
    if (CError* err = findObjectByAttr(m_baseConnector, "base-connector", true)) {
        return traced(err, __LINE__);
    }
    CAudioParamCollector* collector = nullptr;
    if (CError* err = findObjectByAttr(collector, "param-collector", true)) {
        // Without a collector the link is dropped again, so the senders and the destructor treat
        // this object as not connected.
        m_baseConnector = nullptr;
        return traced(err, __LINE__);
    }
    setCollector(collector);
    // The connector learns of this base last, when the collector that the handlers need is already
    // set.
    m_baseConnector->setBase(this);
    return nullptr;
}

CError* CParamInterfaceBase::deinit()
{
    // Listening stops before the connector goes. The listener objects stay in their maps and are
    // deleted by removeClient or the destructor.
    for (auto& node : m_paramListeners) {
        node.value->listen(nullptr, nullptr);
    }
    for (auto& node : m_registryListeners) {
        node.value->listen(nullptr, nullptr);
    }
    {
        std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
        // Has to come while the entries named in the records can still be passed to endParamEdit.
        closeOpenRecords();
    }
    if (m_baseConnector != nullptr) {
        m_baseConnector->setBase(nullptr);
        // From here on the senders return without sending.
        m_baseConnector = nullptr;
    }
    return CObject::deinit();
}

// Does nothing here. onChangeParam calls it with entry, group and element once for each element
// that an open undo record touches for the first time, before the new value is applied.
void CParamInterfaceBase::beginParamEdit(CAudioParamEntry*, std::int32_t, std::int32_t) {}

// Does nothing here. The counterpart of beginParamEdit, called for each touched element when its
// record is submitted, removed, replaced or closed.
void CParamInterfaceBase::endParamEdit(CAudioParamEntry*, std::int32_t, std::int32_t) {}

void CParamInterfaceBase::closeOpenRecords()
{
    // The caller holds the undo mutex. The records are freed without being submitted, so their
    // edits do not enter the history from here.
    for (auto& record : m_openRecords) {
        endEditsOfUndoData(*record.value);
        delete record.value;
    }
    m_openRecords.clear();
}

void CParamInterfaceBase::removeClient(std::int32_t clientId)
{
    std::vector<CParamListener*> params;
    std::vector<CRegistryListener*> registries;
    {
        // Records are finished inside the undo mutex, which guards them. Listeners only leave
        // their maps here, so that a later lookup of the id finds nothing. With kAllClients as the
        // id everything goes.
        std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
        std::vector<CAudioParamUndoData*> records;
        takeNodesOfClient(m_openRecords, clientId, records);
        for (CAudioParamUndoData* record : records) {
            endEditsOfUndoData(*record);
            delete record;
        }
        takeNodesOfClient(m_paramListeners, clientId, params);
        takeNodesOfClient(m_registryListeners, clientId, registries);
    }
    // Deleted with the undo mutex released: deleting ends the listening, while a registry that is
    // just notifying on another thread may hold its own mutex and wait for the undo mutex in
    // getRegistry. Holding it here could block both.
    for (CParamListener* listener : params) {
        delete listener;
    }
    for (CRegistryListener* listener : registries) {
        delete listener;
    }
}

std::int32_t CParamInterfaceBase::getOpenRecordCount()
{
    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    return m_openRecords.count();
}

std::int32_t CParamInterfaceBase::getParamListenerCount()
{
    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    return m_paramListeners.count();
}

std::int32_t CParamInterfaceBase::getRegistryListenerCount()
{
    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    return m_registryListeners.count();
}

// ---- senders ----

void CParamInterfaceBase::updateParamInfo(std::int32_t listenId, const CAudioParamInfo* info,
                                          const CAudioParamChange* change)
{
    // There is no connector before init and after deinit; the message is then dropped.
    if (m_baseConnector == nullptr) {
        return;
    }
    CParamInterfaceMessage message("update-param-info");
    // A flag goes before each optional part, so the reader knows whether an info or a change
    // follows. With both null the message is the listen id and two cleared flags, which tells the
    // client that the parameter has no info.
    message.writeInt32(listenId).writeFlag(info != nullptr);
    if (info != nullptr) {
        message.addResult(info->save(message.stream()));
    }
    message.writeFlag(change != nullptr);
    if (change != nullptr) {
        message.addResult(change->save(message.stream()));
    }
    // The receiver is derived from the listen id, so a listener has to store no client of its own.
    message.sendToClient(*m_baseConnector, CParamInterfaceMessage::clientIdOf(listenId));
}

void CParamInterfaceBase::updateParam(std::int32_t listenId, const CAudioParamChange& change)
{
    if (m_baseConnector == nullptr) {
        return;
    }
    CParamInterfaceMessage message("update-param");
    message.writeInt32(listenId);
    // No flag is written before the change, unlike in update-param-info, because here there always
    // is one.
    message.addResult(change.save(message.stream()));
    message.sendToClient(*m_baseConnector, CParamInterfaceMessage::clientIdOf(listenId));
}

void CParamInterfaceBase::updateUndoHistory(std::int32_t clientId)
{
    if (m_baseConnector == nullptr) {
        return;
    }
    CStringList names;
    std::int32_t position = 0;
    getHistory(names, position);
    CParamInterfaceMessage message("update-undo-history");
    // The count goes before the names so that the reader knows how many strings follow.
    message.writeInt32(position).writeInt32(names.count());
    for (std::int32_t i = 0; i < names.count(); ++i) {
        message.writeString(*names[i]);
    }
    message.sendToClient(*m_baseConnector, clientId);
}

void CParamInterfaceBase::historyChanged()
{
    // The history is shared, so a change made by one client is told to all of them.
    updateUndoHistory(CParamInterfaceMessage::kAllClients);
}

CError* CParamInterfaceBase::getRegistry(std::int32_t listenId, CAudioParamRegistry*& registry)
{
    // Cleared first, so that on either error the caller is left with null and not an old pointer.
    registry = nullptr;
    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    // Two failures are told apart: the id was never registered or has been removed, or it is
    // registered but no registry had the requested name when the listen was made.
    auto* node = m_registryListeners.find(listenId);
    if (node == nullptr) {
        return makeError(nullptr, kCParamInterfaceBaseSourcePath, __LINE__, getFullName(),
                         "@kepstr_CParamInterfaceBase_getRegistry_NoParamRegistry No param registry object '%1' found.",
                         CString::initInt(listenId));
    }
    if (node->value->getRegistry() == nullptr) {
        return makeError(nullptr, kCParamInterfaceBaseSourcePath, __LINE__, getFullName(),
                         "@kepstr_CParamInterfaceBase_getRegistry_ParamRegistryNULL Param registry object '%1' is NULL.",
                         CString::initInt(listenId));
    }
    registry = node->value->getRegistry();
    return nullptr;
}

CError* CParamInterfaceBase::readRegistry(CMemoryReader& reader, CAudioParamRegistry*& registry)
{
    registry = nullptr;
    // Takes just the listen id from the message and leaves the reader at the next field, where a
    // registry command reads its own arguments.
    std::int32_t listenId = 0;
    if (CError* err = readInt(reader, listenId)) {
        return traced(err, __LINE__);
    }
    if (CError* err = getRegistry(listenId, registry)) {
        return traced(err, __LINE__);
    }
    return nullptr;
}

void CParamInterfaceBase::updateRegistry(std::int32_t listenId, std::int32_t kind)
{
    CAudioParamRegistry* registry = nullptr;
    // An error is dropped quietly: a notice can arrive just after its listener was taken out of
    // the map, and then there is nobody to tell.
    if (CError* err = getRegistry(listenId, registry)) {
        freeError(err);
        return;
    }
    // Factory names are sent for a master registry only; for others the request ends without a
    // message.
    if (m_baseConnector == nullptr || (kind == kRegistryKindFactory && !registry->isMaster())) {
        return;
    }
    // Read without the undo mutex: a registry whose history is not this base notifies under its
    // own mutex and then reaches getRegistry.
    CStringList names;
    std::int32_t current = -1;
    registry->getPresetNames(kind == kRegistryKindFactory, names, current);
    CParamInterfaceMessage message("update-registry");
    // Layout: listen id, kind, registry id, current index, number of names, then the names. The
    // current index stays -1 unless getPresetNames sets it.
    message.writeInt32(listenId).writeInt32(kind).writeString(registry->getId()).writeInt32(current);
    message.writeInt32(names.count());
    for (std::int32_t i = 0; i < names.count(); ++i) {
        message.writeString(*names[i]);
    }
    message.sendToClient(*m_baseConnector, CParamInterfaceMessage::clientIdOf(listenId));
}

// ---- undo ----

void CParamInterfaceBase::endEditsOfUndoData(CAudioParamUndoData& record)
{
    // The caller holds the undo mutex. The key of a touched element packs its group and element,
    // and the value is the entry. Nothing is cleared here, so a record may pass through only once,
    // and every caller frees or hands it on afterwards.
    for (auto& snapshot : record.snapshots) {
        for (auto& touched : snapshot.value.touchedElements) {
            endParamEdit(touched.value, CAudioParamSnapshot::touchedGroup(touched.key),
                         CAudioParamSnapshot::touchedElement(touched.key));
        }
    }
}

CError* CParamInterfaceBase::onCreateUndoData()
{
    std::int32_t undoId = 0;
    CString name;
    std::int32_t mergeable = 0;
    std::int32_t mergeId = -1;
    CMemoryReader& in = m_messageReader;
    // All fields are read before the lock and the map are touched, so a message that ends early
    // leaves an open record with the same id as it was.
    if (CError* err = readInt(in, undoId)) {
        return traced(err, __LINE__);
    }
    if (CError* err = in.readString(name)) {
        return traced(err, __LINE__);
    }
    if (CError* err = readInt(in, mergeable)) {
        return traced(err, __LINE__);
    }
    if (CError* err = readInt(in, mergeId)) {
        return traced(err, __LINE__);
    }
    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    // A reference to the map's own slot, so that the assignment below stores the new record; it is
    // null for an id that was not open.
    CAudioParamUndoData*& slot = m_openRecords.findOrInsert(undoId)->value;
    if (slot != nullptr) {
        // A reused id replaces its record; the gestures the old one opened end here.
        endEditsOfUndoData(*slot);
        delete slot;
    }
    slot = new CAudioParamUndoData(name, mergeable != 0, mergeId);
    return nullptr;
}

CError* CParamInterfaceBase::onRemoveUndoData()
{
    std::int32_t undoId = 0;
    if (CError* err = readInt(m_messageReader, undoId)) {
        return traced(err, __LINE__);
    }
    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    // An unknown id is no error. Removing a record ends its gestures and drops the undo
    // information, but restores no values.
    if (auto* node = m_openRecords.find(undoId)) {
        CAudioParamUndoData* record = node->value;
        m_openRecords.eraseNode(node);
        endEditsOfUndoData(*record);
        delete record;
    }
    return nullptr;
}

CError* CParamInterfaceBase::onSubmitUndoData()
{
    std::int32_t undoId = 0;
    CString name;
    if (CError* err = readInt(m_messageReader, undoId)) {
        return traced(err, __LINE__);
    }
    if (CError* err = m_messageReader.readString(name)) {
        return traced(err, __LINE__);
    }
    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    auto* node = m_openRecords.find(undoId);
    // Nothing to submit, for instance when the record was already submitted or removed with its
    // client.
    if (node == nullptr) {
        return nullptr;
    }
    CAudioParamUndoData* record = node->value;
    // Out of the map first: from now on a change with this undo id finds no record and is applied
    // without one.
    m_openRecords.eraseNode(node);
    endEditsOfUndoData(*record);
    // An empty name keeps the one given in create-undo-data; any other replaces it, so a client
    // can choose the final text when the edit ends.
    if (!name.isEmpty()) {
        record->name = name;
    }
    // The record is handed over and is not deleted here, unlike in onRemoveUndoData.
    submitUndoData(record);
    return nullptr;
}

CError* CParamInterfaceBase::onRequestUndoHistory()
{
    std::int32_t clientId = 0;
    if (CError* err = readInt(m_messageReader, clientId)) {
        return traced(err, __LINE__);
    }
    // The client is named in the message itself, as there is no listen id to derive it from.
    updateUndoHistory(clientId);
    return nullptr;
}

CError* CParamInterfaceBase::onSetUndoHistoryPos()
{
    std::int32_t position = 0;
    if (CError* err = readInt(m_messageReader, position)) {
        return traced(err, __LINE__);
    }
    setHistoryPos(position, true);
    return nullptr;
}

// ---- parameters ----

CError* CParamInterfaceBase::onListenParam()
{
    CString name;
    std::int32_t listenId = 0;
    if (CError* err = readNameAndId(m_messageReader, name, listenId)) {
        return traced(err, __LINE__);
    }
    CAudioParamCollector* collector = getCollector();
    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    // A listen id already in use keeps its first listener, and the client is sent nothing again.
    if (collector == nullptr || m_paramListeners.find(listenId) != nullptr) {
        return nullptr;
    }
    CAudioParamEntry* entry = collector->getParam(name);
    // An entry that has no info yet is listened to as well: sendParamState then reports that there
    // is none, and a later re-initialisation brings it.
    auto* listener = new CParamListener(*this, entry, listenId);
    m_paramListeners.findOrInsert(listenId)->value = listener;

    // Under the entry's lock no write falls between the values sent and the start of listening.
    CAudioParamLock lock(entry, nullptr);
    // Both calls run under the undo mutex and the entry's lock, taken in the same order as in
    // onChangeParam, onResetParam and the resume of a parameter. Reversing the order in one place
    // could make two threads wait for each other.
    listener->listen(collector, entry);
    sendParamState(listenId, entry, true);
    return nullptr;
}

void CParamInterfaceBase::sendParamState(std::int32_t listenId, CAudioParamEntry* entry, bool withInfo)
{
    // The caller holds the entry's lock until the last message is written, because the change
    // built below points straight into the entry's storage.
    const CAudioParamInfo* info = entry->getInfo();
    if (info == nullptr) {
        updateParamInfo(listenId, nullptr, nullptr);
        return;
    }
    const CAudioParamStorage& storage = entry->getValues();
    CAudioParamChange change;
    change.group = kParamGroupReinit;
    change.isReplacing = true;
    change.source = this;
    // Storage that has not been formatted has no format of its own; the info then supplies it.
    change.format = storage.isFormatted() ? storage.getFormat() : info->format;
    change.data = &storage.getData();
    if (withInfo) {
        // The re-initialising change carries the default row: a client that applies it holds the
        // parameter's defaults, and the per-group changes below bring the current values.
        const std::int32_t width = change.format.valuesPerElement();
        // The default count is in values and the change counts elements: 6 values at 2 per element
        // give 3. A width of 0 would divide by zero, so it counts as no elements.
        change.elementCount = width > 0 ? storage.getDefaultCount() / width : 0;
        change.values = change.elementCount > 0 ? storage.getDefaultValues() : nullptr;
        updateParamInfo(listenId, info, &change);
    }
    // One message per group, each replacing what the client has. An empty group is sent too, with
    // null values and a count of 0, so that the client does not keep old elements.
    for (std::int32_t g = 0; g < storage.getGroupCount(); ++g) {
        change.group = g;
        change.elementCount = storage.getElementCount(g);
        change.values = change.elementCount > 0 ? storage.getValues(g) : nullptr;
        updateParam(listenId, change);
    }
}

CError* CParamInterfaceBase::onPauseOrResumeParams(bool pause, int line)
{
    std::int32_t clientId = 0;
    // The line comes from the calling handler, so the trace shows whether a pause or a resume
    // failed.
    if (CError* err = readInt(m_messageReader, clientId)) {
        return traced(err, line);
    }
    std::vector<CRegistryListener*> registries;
    {
        std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
        // Parameter listeners are handled inside the undo mutex, since resume goes on to take the
        // entry's lock, which comes after it in the order. The pause belongs to the listeners that
        // exist now; one added later starts unpaused.
        for (auto& node : m_paramListeners) {
            if (CParamInterfaceMessage::clientIdOf(node.key) != clientId) {
                continue;
            }
            if (pause) {
                node.value->pause();
            } else {
                node.value->resume();
            }
        }
        for (auto& node : m_registryListeners) {
            if (CParamInterfaceMessage::clientIdOf(node.key) == clientId) {
                registries.push_back(node.value);
            }
        }
    }
    // A registry's names are read without the undo mutex. The listeners stay: only client messages
    // and the removal of a client take them away, under the base mutex that this message holds.
    for (CRegistryListener* listener : registries) {
        if (pause) {
            listener->pause();
        } else {
            listener->resume();
        }
    }
    return nullptr;
}

CError* CParamInterfaceBase::onPauseParams()
{
    return onPauseOrResumeParams(true, __LINE__);
}

CError* CParamInterfaceBase::onResumeParams()
{
    return onPauseOrResumeParams(false, __LINE__);
}

template <typename Listener>
CError* CParamInterfaceBase::onUnlisten(CMap<std::int32_t, Listener*>& listeners, int line)
{
    // Shared by both kinds of listener. Under the mutex the listener only leaves its map; an
    // unknown id leaves the pointer null, and deleting null does nothing.
    std::int32_t listenId = 0;
    if (CError* err = readInt(m_messageReader, listenId)) {
        return traced(err, line);
    }
    Listener* listener = nullptr;
    {
        std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
        if (auto* node = listeners.find(listenId)) {
            listener = node->value;
            listeners.eraseNode(node);
        }
    }
    delete listener; // stops listening, after the undo mutex is released
    return nullptr;
}

CError* CParamInterfaceBase::onUnlistenParam()
{
    return onUnlisten(m_paramListeners, __LINE__);
}

CError* CParamInterfaceBase::onChangeParam()
{
    std::int32_t listenId = 0;
    std::int32_t undoId = 0;
    // Declared beside the change and kept until the end of the function, as the loaded values may
    // lie in it when the change is applied.
    CAudioParamChangeBuffer buffer;
    CAudioParamChange change;
    if (CError* err = readInt(m_messageReader, listenId)) {
        return traced(err, __LINE__);
    }
    if (CError* err = readInt(m_messageReader, undoId)) {
        return traced(err, __LINE__);
    }
    if (CError* err = change.load(buffer, m_messageReader, this)) {
        return traced(err, __LINE__);
    }
    // Elements times values per element: 3 elements of 2 values make 6 to check. A change without
    // values has none.
    const std::int32_t valueCount = change.values != nullptr ? change.elementCount * change.format.valuesPerElement() : 0;
    for (std::int32_t i = 0; i < valueCount; ++i) {
        // One NaN or infinity refuses the whole change, before any lock is taken or any element is
        // touched. The reported index counts values, not elements.
        if (!std::isfinite(change.values[i])) {
            return makeError(nullptr, kCParamInterfaceBaseSourcePath, __LINE__, getFullName(),
                             "@kepstr_CParamInterfaceBase_onChangeParam_NotFinite Change refused: value %1 of "
                             "listen id %2 is not a finite number.",
                             CString::initInt(i), CString::initInt(listenId));
        }
    }

    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    auto* node = m_paramListeners.find(listenId);
    // A parameter is addressed by listen id, so a change that arrives after its unlisten has no
    // target and is dropped.
    if (node == nullptr) {
        return nullptr;
    }
    CAudioParamEntry* entry = node->value->getEntry();
    CAudioParamLock lock(entry, nullptr);
    const CAudioParamInfo* info = entry->getInfo();
    // Checked under the entry's lock, so the info cannot be replaced between this test and
    // applyChange. A change made for another format, such as one sent before the client heard of a
    // re-initialisation, is ignored without an error.
    if (info == nullptr || !(change.format == info->format)) {
        return nullptr;
    }
    CAudioParamUndoData* record = nullptr;
    // With no open record under this id the change is still applied, but record stays null and
    // nothing is noted for undo.
    if (auto* recordNode = m_openRecords.find(undoId)) {
        record = recordNode->value;
        CAudioParamSnapshot& snapshot = record->snapshots.findOrInsert(entry->getName())->value;
        // Covers the elements the change writes: offset 4 and count 2 give elements 4 and 5.
        for (std::int32_t e = change.elementOffset; e < change.elementOffset + change.elementCount; ++e) {
            const std::int64_t key = CAudioParamSnapshot::touchedKey(change.group, e);
            // A drag sends many changes for the same element under one undo id. Only the first
            // begins the edit; the key stays in the record until endEditsOfUndoData ends it, so
            // begin and end calls match.
            if (snapshot.touchedElements.find(key) == nullptr) {
                beginParamEdit(entry, change.group, e);
                snapshot.touchedElements.findOrInsert(key)->value = entry;
            }
        }
    }
    entry->setUserPresetName(lock, change.group, record);
    CAudioParamChangeContext context;
    // Null when there is no open record.
    context.undo = record;
    entry->applyChange(change, &lock, context);
    return nullptr;
}

CError* CParamInterfaceBase::onResetParam()
{
    std::int32_t listenId = 0;
    std::int32_t group = 0;
    std::int32_t element = 0;
    std::int32_t undoId = 0;
    std::int32_t fromFirst = 0;
    // The order of the list is the order of the fields in the message.
    if (CError* err = readInts(m_messageReader, {&listenId, &group, &element, &undoId, &fromFirst})) {
        return traced(err, __LINE__);
    }
    std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
    auto* node = m_paramListeners.find(listenId);
    if (node == nullptr) {
        return nullptr;
    }
    CAudioParamEntry* entry = node->value->getEntry();
    CAudioParamLock lock(entry, nullptr);
    if (entry->getInfo() == nullptr) {
        return nullptr;
    }
    CAudioParamChangeContext context;
    // The record only goes into the context. Unlike onChangeParam, no touched elements are added
    // and beginParamEdit is not called here.
    if (auto* recordNode = m_openRecords.find(undoId)) {
        context.undo = recordNode->value;
    }
    // Every negative group means every group.
    entry->resetToDefault(group < 0 ? -1 : group, element, &lock, context, fromFirst != 0);
    return nullptr;
}

// ---- registries ----

CError* CParamInterfaceBase::onListenRegistry()
{
    CString name;
    std::int32_t listenId = 0;
    if (CError* err = readNameAndId(m_messageReader, name, listenId)) {
        return traced(err, __LINE__);
    }
    CAudioParamRegistry* registry = nullptr;
    {
        std::lock_guard<platform::RecursiveMutex> guard(undoMutex());
        // A repeated listen id is ignored, and the names are not sent again.
        if (m_registryListeners.find(listenId) != nullptr) {
            return nullptr;
        }
        if (CAudioParamCollector* collector = getCollector()) {
            // Null when the name is unknown and also when the object found is of another class.
            registry = dynamic_cast<CAudioParamRegistry*>(collector->findRegistry(name));
        }
        // Stored even when there is no registry: later commands with this id then get the error
        // that the registry is NULL instead of the one for an unknown id.
        auto* listener = new CRegistryListener(*this, registry, listenId);
        m_registryListeners.findOrInsert(listenId)->value = listener;
        if (registry != nullptr) {
            listener->listen(registry, nullptr);
        }
    }
    // The names are read after the undo mutex is released (see the lock order).
    if (registry != nullptr) {
        // The session names come first. The factory names are sent only here, as notices bring
        // just the session names, and updateRegistry leaves them out for a registry that is not a
        // master.
        updateRegistry(listenId, kRegistryKindSession);
        updateRegistry(listenId, kRegistryKindFactory);
    }
    return nullptr;
}

CError* CParamInterfaceBase::onUnlistenRegistry()
{
    return onUnlisten(m_registryListeners, __LINE__);
}

template <typename Operation>
CError* CParamInterfaceBase::onRegistryCommand(int line, Operation operation)
{
    // Shared frame of the registry commands. It resolves the listen id, after which the operation
    // reads the remaining fields and acts with the undo mutex released again. An error from either
    // step is traced with the line of the handler that called.
    CAudioParamRegistry* registry = nullptr;
    if (CError* err = readRegistry(m_messageReader, registry)) {
        return traced(err, line);
    }
    if (CError* err = operation(*registry)) {
        return traced(err, line);
    }
    return nullptr;
}

CError* CParamInterfaceBase::onRegistryCall(int line, void (CAudioParamRegistry::*operation)())
{
    // Wraps a method without arguments, for commands whose message holds nothing but the listen
    // id.
    return onRegistryCommand(line, [operation](CAudioParamRegistry& registry) -> CError* {
        (registry.*operation)();
        return nullptr;
    });
}

CError* CParamInterfaceBase::onSetCurrentProgram()
{
    return onRegistryCommand(__LINE__, [this](CAudioParamRegistry& registry) -> CError* {
        std::int32_t index = 0;
        // The listen id was consumed by onRegistryCommand, so this reads the second field of the
        // message.
        if (CError* err = readInt(m_messageReader, index)) {
            return err;
        }
        registry.setCurrentProgram(index, this);
        return nullptr;
    });
}

CError* CParamInterfaceBase::onRenamePreset()
{
    return onRegistryCommand(__LINE__, [this](CAudioParamRegistry& registry) -> CError* {
        std::int32_t index = 0;
        CString name;
        // Both fields are read before the registry is called, so a message without a name renames
        // nothing.
        if (CError* err = readInt(m_messageReader, index)) {
            return err;
        }
        if (CError* err = m_messageReader.readString(name)) {
            return err;
        }
        registry.renamePreset(index, name, this);
        return nullptr;
    });
}

CError* CParamInterfaceBase::onActivateFactoryPreset()
{
    return onRegistryCommand(__LINE__, [this](CAudioParamRegistry& registry) -> CError* {
        std::int32_t index = 0;
        if (CError* err = readInt(m_messageReader, index)) {
            return err;
        }
        registry.activateFactoryPreset(index);
        return nullptr;
    });
}

CError* CParamInterfaceBase::onActivatePreset()
{
    return onRegistryCommand(__LINE__, [this](CAudioParamRegistry& registry) -> CError* {
        std::int32_t group = -1;
        if (CError* err = readInt(m_messageReader, group)) {
            return err;
        }
        // The group is the last field read here; the registry takes the preset itself from the
        // rest of the message.
        return registry.activatePreset(m_messageReader, false, group);
    });
}

CError* CParamInterfaceBase::onSetDefaultPreset()
{
    return onRegistryCommand(__LINE__, [this](CAudioParamRegistry& registry) -> CError* {
        // The data after the listen id is read by the registry directly from the same reader.
        registry.setDefaultPreset(m_messageReader);
        return nullptr;
    });
}

CError* CParamInterfaceBase::onActivateDefaultPreset()
{
    return onRegistryCall(__LINE__, &CAudioParamRegistry::activateDefaultPreset);
}

CError* CParamInterfaceBase::onExchangeShadowPreset()
{
    return onRegistryCall(__LINE__, &CAudioParamRegistry::exchangeShadowPreset);
}

CError* CParamInterfaceBase::onUpdateShadowPreset()
{
    return onRegistryCall(__LINE__, &CAudioParamRegistry::updateShadowPreset);
}

CError* CParamInterfaceBase::onRequestPreset()
{
    std::int32_t listenId = 0;
    std::int32_t requestId = 0;
    std::int32_t fromFactory = 0;
    std::int32_t index = 0;
    std::int32_t group = 0;
    if (CError* err = readInts(m_messageReader, {&listenId, &requestId, &fromFactory, &index, &group})) {
        return traced(err, __LINE__);
    }
    CAudioParamRegistry* registry = nullptr;
    // Looked up here and not through onRegistryCommand, because the answer needs the listen id for
    // its content and for its receiver.
    if (CError* err = getRegistry(listenId, registry)) {
        return traced(err, __LINE__);
    }
    if (m_baseConnector == nullptr) {
        return nullptr;
    }
    CParamInterfaceMessage message("registry-data");
    // The request id is returned unchanged so that the client can match the answer to its request.
    // The third number is the kind: 1 for a preset, 0 for a bank.
    message.writeInt32(listenId).writeInt32(requestId).writeInt32(1);
    // A failed acquisition is logged; the answer still goes out (with no preset after the kind),
    // so that the requester learns that its request was handled.
    CParamInterfaceMessage::logError(registry->acquirePreset(fromFactory != 0, index, group, message.stream()));
    message.sendToClient(*m_baseConnector, CParamInterfaceMessage::clientIdOf(listenId));
    return nullptr;
}

CError* CParamInterfaceBase::onRequestBank()
{
    std::int32_t listenId = 0;
    std::int32_t requestId = 0;
    std::int32_t fromFactory = 0;
    if (CError* err = readInts(m_messageReader, {&listenId, &requestId, &fromFactory})) {
        return traced(err, __LINE__);
    }
    CAudioParamRegistry* registry = nullptr;
    if (CError* err = getRegistry(listenId, registry)) {
        return traced(err, __LINE__);
    }
    if (m_baseConnector == nullptr) {
        return nullptr;
    }
    CParamInterfaceMessage message("registry-data");
    message.writeInt32(listenId).writeInt32(requestId).writeInt32(0);
    // As with a preset, a failure is only logged and the answer still goes out, so the client is
    // not left waiting.
    CParamInterfaceMessage::logError(registry->acquireBank(fromFactory != 0, message.stream()));
    message.sendToClient(*m_baseConnector, CParamInterfaceMessage::clientIdOf(listenId));
    return nullptr;
}

} // namespace kep
