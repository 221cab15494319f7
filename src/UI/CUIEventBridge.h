#pragma once
// The poster of the editor's thread context (CStdEventBridge): calls for listeners of the editor's
// tree that were sent on other threads (worker threads, the audio thread) travel through it to the
// main thread. postCall files a copy of the call's arguments under a running id and posts the id to
// the platform main loop; on the main loop's turn the copy is taken back by id and run through the
// owning CStdEventBridge's runBridgedCall. A bridge that has shut down drops its waiting calls, and
// an id that arrives afterwards finds nothing.
//
// The process-wide bridge registry (bridge -> its waiting calls by id, and one id counter for all
// bridges, so a late id never names another bridge's call) lives from initRegistry to
// finalizeRegistry (start-up and its mirror); a bridge made outside that time drops every post.
//
// Implementation notes: the registry is guarded by a spin lock that covers only map lookups,
// inserts and removals; argument maps are copied before it is taken and freed after it is released,
// and it is never held while the main loop, a listener or the handler is called.

#include "Core/CObjectEventBridge.h"

#include <cstdint>

namespace kep {

class CStdEventBridge;

class CUIEventBridge : public CObjectEventBridge {
public:
    // Main thread. Enters the registry with no waiting calls.
    explicit CUIEventBridge(CStdEventBridge* handler);
    // Main thread. shutdown, then frees the worker pool's idle threads (the editor that drew with
    // them is going away).
    ~CUIEventBridge() override;
    CUIEventBridge(const CUIEventBridge&) = delete;
    CUIEventBridge& operator=(const CUIEventBridge&) = delete;

    // Any thread; never waits and never fails. A post to a bridge that has shut down is dropped.
    CError* postCall(const CAttrMap& args) override;

    // Main thread: leaves the registry and drops the waiting calls.
    void shutdown();

    // Main loop: runs the call filed under id for bridge, if both still exist (bridge is only
    // compared, never read, before it is found in the registry). An error of the call is returned.
    static CError* deliverPosted(CUIEventBridge* bridge, std::int32_t id);

    // Start-up: creates the empty registry. Repeated calls do nothing.
    static void initRegistry();
    // Unload: drops every bridge's waiting calls and frees the registry.
    static void finalizeRegistry();

private:
    CStdEventBridge* m_handler; // owns this bridge
};

} // namespace kep
