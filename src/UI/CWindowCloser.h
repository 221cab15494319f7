#pragma once
// Closing a window only after every view concerned agreed ("ui:window-closer", the child
// "window-closer" of "ui.window-shared-data"). One close request lists the root views of the
// closing window and of the windows inside it; each gets "pre-close-window" with the request's
// "queue-id" and this object's full name as "window-closer", and answers (at once or later) with
// "confirm-close-window" or "deny-close-window" carrying the same "queue-id" and its full name as
// "window". When all confirmed, the target renderer gets "perform-close-window". A denial ends the
// request; the windows stay open. There is no time-out.
//
// Main thread only. Handlers may answer from inside "pre-close-window", so every step reads its
// request again after running one.

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CWindowCloser : public CObject {
public:
    struct CWindowCloseQueue {
        CStringList windows;              // full names of the root views asked
        CArray<std::uint8_t, 8> answered;  // 1 once the view answered
        CArray<std::uint8_t, 8> confirmed; // 1 when the answer was a confirmation
        CString target;                   // full name of the window renderer to close
    };

    CWindowCloser() = default;

    // "confirm-close-window" and "deny-close-window", plus CObject's.
    static void describeClass(CObjectClassInfo& info);

    // A new empty request to close the renderer named target; its id (from 1, never reused).
    std::int32_t newQueue(const CString& target);
    // Lists the root view named window in request id (both answers 0); nothing for an unknown id.
    void addWindow(std::int32_t id, const CString& window);
    // Asks every listed view, then finishes when all confirmed. A listed view that is missing or
    // not a view is an error (the request stays, never finished); a failing "pre-close-window"
    // handler cancels the request silently.
    CError* queueClose(std::int32_t id);
    // Closes the target when every listed view confirmed; nothing while any answer is missing or
    // was a denial, or for an unknown id.
    CError* processQueue(std::int32_t id);

    // Answers ("queue-id", "window"); an unknown id or an unlisted window changes nothing.
    virtual CError* onConfirmCloseWindow(CAttrMap& args);
    virtual CError* onDenyCloseWindow(CAttrMap& args);

    // The request of id, or null.
    const CWindowCloseQueue* getQueue(std::int32_t id) const;
    std::int32_t getQueueCount() const noexcept { return m_queues.count(); }

private:
    CWindowCloseQueue* findQueue(std::int32_t id) const;
    void setAnswer(CAttrMap& args, bool confirm, std::int32_t& id);
    // Going through the windows up to the first that has not answered: one of them denied.
    bool isDenied(const CWindowCloseQueue& queue) const;

    std::int32_t m_nextQueueId = 1;
    CMap<std::int32_t, CWindowCloseQueue> m_queues;
};

} // namespace kep
