#pragma once
// The in-process client connector ("other:param-interface-client-connector-uni"), an editor's end
// of the only transport of the parameter interface.
//
// Attributes:
// - "base-connector": path of the instance's CParamInterfaceBaseConnectorUni, resolved from the
//   audio-side root: the object whose address is held in the variable that the pointer attribute
//   "BaseConnectorRootPtr" of this connector's root points to, or, without that attribute, this
//   connector's own root;
// - "timer-tag": creator tag of the poll timer, any object that raises "tick" (the editor's update
//   timer; "core:timer" will do);
// - "fps": the poll rate in ticks a second; setting it creates the timer, the child "timer",
//   or retunes it;
// - "viewable-source": path of an object whose event "viewable-changed" ("is-viewable" 0 or 1)
//   tells whether anything of the editor can be seen (the editor's window shared data); none: the
//   editor counts as seen.
//
// init registers the connector with the base connector, which gives it its client id. A message
// to the base is handed over and handled at once (sendToBase). Messages from the base wait in this
// client id's queue on the base side until a tick of the poll timer (or a direct poll) moves them
// to the pending list, which dispatches them to the client on the editor's thread. Going away
// (detach) unregisters: the messages still queued are destroyed and later ones dropped.
//
// While nothing of the editor can be seen the connector rests: it asks the base to only note the
// writes of the parameters and the notices of the registries it listens to ("pause-params"), its
// poll timer sleeps for it alone and no block queued meanwhile wakes it, so a hidden editor costs
// no wake-up whatever the host writes. Seen again, it asks for the values of the parameters written
// and the names of the registries changed meanwhile ("resume-params") and polls at once, before
// the editor paints.
//
// The second poll in a row that finds the queue empty puts the poll timer to sleep; the base
// connector tells the connector of every block it queues (takePollWake, on the sending thread, the
// audio thread included) and wakes the poll timer at most once per sleep, after its queue lock: on
// the editor's thread directly, from any other with a non-blocking call that wakes the main loop's
// sleeping timers (MainLoop::wakeSleepers). So an editor whose instance sends nothing spends no
// wake-up on polling, and a message still reaches it within a frame.
//
// Register it with {"other:param-interface-client-connector-uni",
// &createObject<CParamInterfaceClientConnectorUni>, &CParamInterfaceClientConnectorUni::describeClass}.

#include "Other/CParamInterfaceClientConnector.h"

#include <atomic>

namespace kep {

class CAttrValue;
class CParamInterfaceBaseConnectorUni;

class CParamInterfaceClientConnectorUni : public CParamInterfaceClientConnector {
public:
    CParamInterfaceClientConnectorUni() = default;
    // Unregisters when that has not happened yet.
    ~CParamInterfaceClientConnectorUni() override;

    // CParamInterfaceClientConnector's, then the attribute "fps" (createPollTimer) and the event
    // "timer" (onPollTimer) and "viewable-changed" (onViewableChanged).
    static void describeClass(CObjectClassInfo& info);

    // Main thread. The base class's init, then finds the base connector and registers with it, and
    // listens to the viewable source.
    // Any failure (base connector not found or of another class, no client id left) is returned
    // and leaves the connector unregistered.
    CError* init() override;
    // Main thread. Unregisters from the base connector, then CObject::detach.
    void detach() override;
    // Forgets the poll timer when it is the child removed.
    void removeChild(CObject* child) override;

    // The editor's thread. Hands the block to the base connector, which dispatches it to the base
    // before returning. An error of the base, or a missing base connector, is logged and gives
    // false.
    bool sendToBase(CParamInterfaceBlock& block) override;
    // The editor's thread. Moves the blocks queued for this client id when the poll starts to the
    // pending list, one by one (each usually dispatched before the next is taken); blocks queued
    // meanwhile wait for the next poll. Nothing while unregistered.
    CError* poll() override;

    // Setter of "fps": retunes the poll timer, or creates it from "timer-tag" with that rate and
    // listens to its "tick" with "timer".
    virtual CError* createPollTimer(const CAttrValue& value);
    // Handler of "timer": poll, then the poll timer sleeps when nothing waits.
    virtual CError* onPollTimer();
    // Handler of the viewable source's "viewable-changed": rests while "is-viewable" is 0.
    virtual CError* onViewableChanged(CAttrMap& args);
    // True while the connector rests (nothing of the editor can be seen).
    bool isResting() const noexcept { return m_resting.load(std::memory_order_acquire); }

    // Any thread, called by the base connector under its queue lock after it queued a block for
    // this connector: true when the poll slept and must be woken, which the sender does after the
    // lock, on the editor's thread with wakePoll, from any other thread (which may not touch the
    // connector then) with MainLoop::wakeSleepers.
    bool takePollWake() noexcept;
    // The editor's thread: wakes the poll timer (its next tick within one period).
    void wakePoll();
    // Polls in a row that find nothing before the poll timer sleeps.
    static constexpr std::int32_t kEmptyPollsBeforeSleep = 2;
    // True while the poll timer sleeps for want of messages.
    bool isPollAsleep() const noexcept { return m_pollAsleep.load(std::memory_order_acquire); }

    CParamInterfaceBaseConnectorUni* getBaseConnector() const noexcept { return m_baseConnector; }
    CObject* getPollTimer() const noexcept { return m_pollTimer; }
    bool isRegistered() const noexcept { return m_registered; }

    // Called by a base connector that goes away while this connector is still registered with
    // it, under its queue lock: every later use of it is skipped.
    void forgetBaseConnector(CParamInterfaceBaseConnectorUni* baseConnector) noexcept;

private:
    void unregister();
    // Puts the poll timer to sleep or wakes it (a "core:timer"; another kind of timer never sleeps).
    void setPollTimerAsleep(bool asleep);

    CParamInterfaceBaseConnectorUni* m_baseConnector = nullptr; // not owned
    CObject* m_pollTimer = nullptr;                             // a child of this object
    // Asks the base to pause or resume the parameter and registry updates of this client.
    void sendParamsPaused(bool paused);

    bool m_registered = false;
    std::atomic<bool> m_pollAsleep{false};
    std::atomic<bool> m_resting{false};
    std::int32_t m_emptyPolls = 0; // polls in a row that found nothing
};

} // namespace kep
