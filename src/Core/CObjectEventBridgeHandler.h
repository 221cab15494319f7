#pragma once
// An object of the tree that owns a thread context: objects below it run their event handlers on
// its context thread, reached through its CObjectEventBridge. A derived class sets the thread and
// the bridge in its constructor (setThreadContext); the editor's CStdEventBridge takes the thread
// that constructs it.

#include "Core/CObject.h"

namespace kep {

class CObjectEventBridgeHandler : public CObject {
public:
    // Context thread: runs a call that the bridge carried over. The object named by "listener"
    // (found from this object) runs the event "listener-proc" with args, unless it is gone or its
    // id differs from "listener-id" (a newer object took over the name): then the call is dropped.
    virtual CError* runBridgedCall(CAttrMap& args);
};

} // namespace kep
