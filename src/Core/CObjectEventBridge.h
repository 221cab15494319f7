#pragma once
// The poster of a thread context: how an event reaches a listener whose context thread is not the
// sending thread. The event system calls postCall on the sending thread with the event's argument
// map, to which it has added "listener" (the listener's full name), "listener-id" (its object id)
// and "listener-proc" (the event to run on it). The bridge copies what it needs before it returns
// (the caller reuses the map for the next listener) and arranges that the context owner's
// runBridgedCall (CObjectEventBridgeHandler) runs with the copy on the context's thread.

#include "Core/CAttrMap.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"

namespace kep {

class CObjectEventBridge : public CCheckedObject {
public:
    // Any thread. Never waits for the call to run; an error stops the sender's scan of listeners.
    virtual CError* postCall(const CAttrMap& args) = 0;
};

} // namespace kep
