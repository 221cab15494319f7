#pragma once
// What every typed object link (CTarget<T*>) does whatever its T: the link's names, its listens on
// the target's events, the change event and the log lines. CTarget adds only the test "is this
// object a T?" and the typed results.
//
// A link belongs to an owner object, which names its target either by a path held in one of its own
// attributes (the name attribute) or by a fixed path. The path is read again and looked up through
// the owner on every resolve, so a changed attribute, a destroyed target or a new object at the path
// is seen at the next access; the link never owns or keeps its target alive. The owner's listens on
// the target's events are registered by the target's full name (which need not exist yet), so they
// go on working when the target is replaced; init moves them when the path changes.
//
// Calling order: init (owner, path or name attribute), then setLogMissing where a missing target
// deserves log lines, then listen for each event the owner handles; resolve where the target may be
// absent, get where it must exist. init again for a new path; reset or destruction ends the link.
//
// Threads: no lock; a link is used on the thread that runs its owner's init and event handlers.

#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CObject;

class CTargetBase : public CCheckedObject {
public:
    // Event name -> the owner's handler for it, in CString::compare order.
    using CListenEvents = CMap<CString, CString>;

    // Starts the link at owner (not null): path is the fixed target path, nameAttr (when not empty)
    // the name of the owner's attribute that holds the path instead; changeEvent (may be empty)
    // runs on receiver (the owner when null) whenever the target changes. Clears the log-missing
    // flag and the last target; moves each listened event's registration from the full name of
    // the previous init's path to that of the new one (an empty path registers nothing); then
    // runs the change event once, before anything is resolved.
    void init(CObject* owner, const CString& path, const CString& changeEvent = emptyString,
              CObject* receiver = nullptr, const CString& nameAttr = emptyString);
    // Records that the owner's handler runs for event of the target; registered at once when the
    // link has an owner and a path, else by the next init. A second listen of an event replaces
    // the recorded handler; the registration in force stays until the next init. The event
    // "view-area-update" also makes every change of target ask the new target for view-area
    // updates.
    void listen(const CString& event, const CString& handler);
    // The path as it stands now: the owner's attribute's text when there is a name attribute
    // (empty when the owner lacks it; the fixed path is then not used), else the fixed path.
    CString getTargetName() const;
    // Runs the change event on the receiver; with "view-area-update" listened and a target,
    // "request-view-area-updates" on the target. Errors are logged and freed.
    void notifyChange();
    // Removes the registrations (under the path where they were last made) and empties the link:
    // texts, events, owner, receiver and target. The last init's path is kept. Safe to repeat.
    void reset();

    // Set after init (init clears it): resolve then writes the not-found lines.
    void setLogMissing(bool logMissing) noexcept { m_isLogMissing = logMissing; }
    bool isLogMissing() const noexcept { return m_isLogMissing; }

    CObject* getOwner() const noexcept { return m_owner; }
    CObject* getChangeReceiver() const noexcept { return m_changeReceiver; }
    const CString& getNameAttr() const noexcept { return m_nameAttr; }
    const CString& getChangeEvent() const noexcept { return m_changeEvent; }
    const CString& getFixedTargetName() const noexcept { return m_targetName; }
    // The full name under which the listens were last registered; empty when none are.
    const CString& getListenPath() const noexcept { return m_listenPath; }
    // The target path at the end of the last init.
    const CString& getLastTargetName() const noexcept { return m_lastTargetName; }
    const CListenEvents& getListenEvents() const noexcept { return m_listenEvents; }

protected:
    // Tests whether an object is a T: the object itself when it is, else null.
    using CAcceptFn = CObject* (*)(CObject* object);

    CTargetBase() = default;
    // Copies names, events, owner, receiver, flags and the last target, but no registration: the
    // copy's listen path and last path start empty, so its reset or destruction removes nothing.
    CTargetBase(const CTargetBase& other);
    CTargetBase& operator=(const CTargetBase&) = delete;
    ~CTargetBase() override;

    // Looks the path up through the owner and keeps the object when accept takes it. A different
    // result than last time (another address, or in a tree with a registry another object id)
    // runs notifyChange. With the log-missing flag and no target, writes
    // "Target object not found: <name> (attr: <name attribute>)" and "Owner: <owner>". Without an
    // owner nothing is looked up and the last target stays. Returns the last target.
    CObject* resolveObject(CAcceptFn accept);
    // resolveObject; without a target also writes "NULL pointer usage detected!", "Owner: <owner>"
    // and "ObjectName: <path>", whatever the log-missing flag says.
    CObject* getObject(CAcceptFn accept);

private:
    CString m_nameAttr;                  // the owner's attribute that holds the path; empty: fixed path
    CString m_changeEvent;               // run on m_changeReceiver when the target changes; empty: none
    CObject* m_changeReceiver = nullptr; // not owned
    bool m_isLogMissing = false;
    CString m_listenPath;                // full name under which the listens are registered
    CObject* m_target = nullptr;         // last object found, already accepted as a T; not owned
    std::int32_t m_targetId = -1;        // its object id: a new object may reuse a destroyed one's block
    CListenEvents m_listenEvents;
    bool m_isViewAreaListened = false;
    CString m_targetName;                // the fixed path
    CString m_lastTargetName;            // the path at the end of the last init
    CObject* m_owner = nullptr;          // not owned; null until init
};

} // namespace kep
