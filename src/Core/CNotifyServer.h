#pragma once
// Delivery of events into an object tree known only by the number of its event registry
// (CObject::getBridgeId), from any thread: code that outlives a tree, such as a file dialog that
// answers after its editor closed, keeps the number instead of a pointer. A tree that is gone has
// left the registry map, so its number finds nothing and the event is dropped.

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CNotifyServer {
public:
    CNotifyServer() = delete;

    // Any thread. Sends event from sender (a full name) to the listeners in the tree whose
    // registry is numbered bridgeId; every call is posted to the listener's context thread, never
    // run here. args gets "sender" and "event-name". The registry map stays locked until the send
    // ends, so the tree cannot be destroyed meanwhile. No such registry: nothing is sent and null
    // is returned. An error of a post comes back with a trace line.
    static CError* postEvent(std::int32_t bridgeId, const CString& sender, const CString& event, CAttrMap& args);
};

} // namespace kep
