#pragma once
// Opening windows from templates only after the window they replace has gone ("ui:window-opener",
// the child "window-opener" of "ui.window-shared-data"). A request names an object that must no
// longer exist (waitPath); while it exists the request waits, and the queue is served again at
// every later request and at each tick of a timer child that exists only while requests wait.
// A request whose wait outlasts "wait-timeout" seconds is dropped when next served. Two requests
// with the same owner and template are one: the later one's fields and start time win.
//
// After opening, the owner view gets "popup-created" and, for a popup window, the owner's window
// renderer "popup-changed".
//
// Attributes read when needed: "wait-timeout" (s), "update-interval" (s) and
// "interval-timer-tag" (the template of the timer child, which gets "interval").
//
// Main thread only. Served requests are copies, so handlers run while serving may queue again.

#include "Core/CAttrMap.h"
#include "Core/CObjArray.h"
#include "Core/CObject.h"
#include "Core/CString.h"

namespace kep {

class CWindowOpener : public CObject {
public:
    struct CWindowOpenRequest {
        CString ownerPath;    // full name of the view under which the window is made
        CString templateTag;  // run-time template of the window
        CString childName;
        CAttrMap attributes;  // extra creation attributes
        bool doShowError = false;
        CString waitPath;     // full name of an object that must be gone first; empty: none
        double queuedAt = 0.0;    // s on the process clock
        double waitTimeout = 0.0; // s
    };

    CWindowOpener() = default;

    // "update-timer", plus CObject's.
    static void describeClass(CObjectClassInfo& info);

    // Queues (or renews) a request and serves the queue at once.
    CError* queueOpen(const CString& ownerPath, const CString& templateTag, const CString& childName,
                      const CAttrMap& attributes, const CString& waitPath, bool doShowError);
    // Serves the queue: opens what no longer waits, drops what waited too long or lost its owner.
    // A request whose window cannot be made is dropped and its error returned once.
    virtual CError* onUpdateTimer();

    std::int32_t getQueueCount() const noexcept { return m_queue.count(); }
    const CWindowOpenRequest* getRequest(std::int32_t i) const { return m_queue[i]; }
    CObject* getTimer() const noexcept { return m_timer; }

    // Also forgets a timer child destroyed by other means.
    void removeChild(CObject* child) override;

private:
    CError* openQueued(const CWindowOpenRequest& request);
    CError* updateTimer();

    CObjArray<CWindowOpenRequest> m_queue;
    CObject* m_timer = nullptr; // a child, while requests wait
};

} // namespace kep
