#pragma once
// One message of the parameter interface, the traffic between a plug-in instance's interface base
// and its editor clients, and the rules for the ids that messages carry.
//
// A message is one byte block of its own: the receiver's event name as a string (u32 byte count,
// then UTF-8), then that event's arguments in order: int32 values, flags (an int32 holding 0 or
// 1), doubles, strings and data sets in their own formats, all little-endian, with no length
// prefix, checksum or padding. The length of a message is the length of its block, and a block
// holds exactly one message. The receiver points its message reader at the block, reads the name
// and runs the event of that name on itself (dispatch); the event's handler then reads its
// arguments from the same reader, in order. Bytes a handler leaves unread are ignored.
//
// Building one (any thread, the audio thread included): make a CParamInterfaceMessage with the
// event name, write the arguments in order, then hand it to a connector with sendToBase or
// sendToClient. A write that fails (a data set whose writer returns an error) spoils the message:
// it is dropped, never sent short, and the error goes to the log, through the audio-thread log
// queue when the sender is not on the main loop's thread. Up to 1024 bytes are built inside the
// object and a block of up to 64 bytes lives inside its buffer record, so small messages need no
// memory of their own.
//
// Ids. The in-process base connector gives its client connectors the client ids 0, 1, 2, ... up to
// kMaxClientId. A client makes its listen and undo ids as counter + 1 + client id * 65536, with one
// counter per kind (makeId), so the client id sits in the upper 16 bits and the base sends each
// answer to clientIdOf(id). kAllClients addresses every registered client and is never a client's.

#include "Core/CBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

#include <cstdint>

namespace kep {

class CMemoryReader;
class CObject;
class COutputStream;
class CParamInterfaceBaseConnector;
class CParamInterfaceClientConnector;

// One message block: exactly the bytes of one message (capacity = length).
using CParamInterfaceBlock = CBuffer<std::uint8_t>;

class CParamInterfaceMessage {
public:
    static constexpr std::int32_t kAllClients = -1;
    // The largest client id: a larger one would carry into the sign bit of its ids.
    static constexpr std::int32_t kMaxClientId = 32767;
    // Ids of one kind that one client can make: a further one would carry into the client id.
    static constexpr std::int32_t kMaxIdsPerKind = 65535;

    // Starts a message to the receiver's event eventName.
    explicit CParamInterfaceMessage(const CString& eventName);
    ~CParamInterfaceMessage();
    CParamInterfaceMessage(const CParamInterfaceMessage&) = delete;
    CParamInterfaceMessage& operator=(const CParamInterfaceMessage&) = delete;

    // The arguments, in the order of the event's table.
    CParamInterfaceMessage& writeInt32(std::int32_t value);
    CParamInterfaceMessage& writeFlag(bool value);
    CParamInterfaceMessage& writeDouble(double value);
    CParamInterfaceMessage& writeString(const CString& value);
    // A data set is saved straight into stream(), and the save's result handed to addResult: an
    // error (taken over) spoils the message.
    COutputStream& stream() noexcept { return m_buffer; }
    void addResult(CError* err);

    // True once a write failed: the message will not be sent.
    bool isSpoiled() const noexcept { return m_error != nullptr; }
    // The bytes written so far.
    std::int32_t getSize() const noexcept { return m_buffer.getSize(); }
    const CString& getEventName() const noexcept { return m_eventName; }

    // Moves the message into block (whose content is replaced) and starts empty again. A spoiled
    // message is dropped instead: the failure is logged, block left empty, and false returned.
    bool moveTo(CParamInterfaceBlock& block);
    // The client's thread. Hands the message to the base through the client's connector; true when
    // it was sent and the base handled it without error (an error of the base is logged).
    bool sendToBase(CParamInterfaceClientConnector& connector);
    // Any thread. Queues the message for clientId (kAllClients: every registered client) through
    // the base connector. Nothing is sent when the message is spoiled.
    void sendToClient(CParamInterfaceBaseConnector& connector, std::int32_t clientId);

    // ---- ids ----

    // The client's thread. The next id of a kind: counter + 1 + clientId * 65536, after which the
    // counter grows by 1. Once the counter has made kMaxIdsPerKind ids, or for a client id outside
    // 0..kMaxClientId, the id would collide with another client's: the request is refused and
    // logged, the counter stays, and 0 (never a valid id) is returned.
    static std::int32_t makeId(std::int32_t& counter, std::int32_t clientId);
    // The client that owns an id (arithmetic shift by 16).
    static constexpr std::int32_t clientIdOf(std::int32_t id) noexcept { return id >> 16; }

    // ---- receiving ----

    // The receiver's thread, with the receiver's mutex held. Points reader at the size bytes of one
    // message from position 0, reads the event name and runs that event on receiver (with an empty
    // argument map). The error of either step is returned as it came; the caller adds its trace line.
    static CError* dispatch(CObject& receiver, CMemoryReader& reader, const std::uint8_t* data, std::int32_t size);

    // A handler's int32 argument (4 little-endian bytes); the reader's error when the message ends.
    static CError* readInt32(CMemoryReader& reader, std::int32_t& value);

    // Any thread. Writes an error of the interface to the log and frees it: on the main loop's
    // thread directly, on any other thread (the audio thread) line by line through the audio-thread
    // log queue, which neither waits nor allocates. Null is ignored.
    static void logError(CError* err);

private:
    CString m_eventName;
    CError* m_error = nullptr; // the first failed write, owned
    CWriteSeqBuffer m_buffer;
};

} // namespace kep
