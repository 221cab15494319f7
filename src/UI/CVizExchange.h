#pragma once
// CVizExchange ("ui:viz-exchange", at "ui.viz-exchange"): the editor's hub for meter data. It is the
// visualisation processor of the editor's audio interface client: listeners (CVizListener) register
// per visualisation name, the exchange asks the client to listen to each name, requests data once
// per tick of its timer with an estimate of the editor's real frame rate, holds back records whose
// audio time lies after their batch's time, hands every record to the listeners it matches, and
// resets listeners that received nothing for a while.
//
// Attributes: "fps" (setter; ticks a second, at least 1), "timer-tag" (tag of the timer child
// "timer"), "inactive-timeout" (seconds without data before a listener is reset; below 0.01 s:
// 0.5 s), "interface-client" (path of the CAudioInterfaceClient). Event: "on-timer" (the timer's
// "tick"). Sends "export-slot-names-changed" after a new export slot name table arrived.
//
// While the data shows nothing new the exchange lets its timer sleep: after two ticks without a
// record that differs from the previous one of its source, with nothing held back, no listener of
// an export slot and no listener whose records stopped short of its expiry, it asks the instance
// to wake the main loop at the next record that changes ("wake-on-viz-change") and puts its
// timer to sleep; a listener still fed wakes it after kQuietCheckSeconds to see whether records
// still come. Any record that changes keeps it awake.
//
// While no window of the editor can be seen (the window shared data's "viewable-changed"), the
// exchange requests nothing and asks for no wake-up: its timer sleeps until a window shows again,
// whatever the levels do meanwhile, and the first tick after that requests the data of now.
//
// Main thread only: ticks, the client's deliveries and set-up all run there; no lock.

#include "Audio/CAudioInterfaceVizProcessor.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CString.h"
#include "Core/CTarget.h"

#include <cstdint>
#include <vector>

namespace kep {

class CAudioInterfaceClient;
class CAudioVizData;
class CVizListener;

class CVizExchange : public CObject, public CAudioInterfaceVizProcessor {
public:
    using CObject::operator new;
    using CObject::operator delete;

    // One registration of a listener under a visualisation name.
    struct CListenerEntry {
        std::int32_t listenId = 0;
        std::int32_t slot = -1;    // -1: this instance's own data, else an export slot
        std::int32_t group = -1;   // -1: any group
        std::int32_t channel = -1; // -1: any channel
        std::int32_t idleTicks = 0;
        bool expired = true;       // reset since its last record
    };
    using CListenerMap = CMap<CVizListener*, CListenerEntry>;
    struct CPendingRecord {
        CString vizName;
        CAudioVizData* record = nullptr; // one reference held
    };

    // While asleep with fed listeners: how long until a tick checks that their records still come.
    static constexpr double kQuietCheckSeconds = 0.3;
    // Ticks without a changed record before the timer sleeps.
    static constexpr std::int32_t kQuietTicksBeforeSleep = 2;

    static void describeClass(CObjectClassInfo& info);

    // The last tick time starts now.
    CVizExchange();
    // Releases the records still pending.
    ~CVizExchange() override;

    // Resets the frame-rate estimator from "fps", recomputes the inactive tick limit, creates the
    // timer when the "fps" setter has not, binds to the interface client as its processor and asks
    // for the export slot names. Without a client it fails (nothing is requested).
    CError* init() override;
    // Unbinds from the client and takes back every listen (the registrations stay).
    CError* deinit() override;

    // Setter of "fps": the nominal rate (at least 1); passes it to the timer, creating the timer on
    // the first call.
    virtual CError* attrFps(const CAttrValue& value);
    // Handler of the timer's tick: counts idle listeners (resetting those past the limit),
    // re-estimates the frame rate and requests data.
    virtual CError* onOnTimer();
    // Handler of the window shared data's "viewable-changed" ("is-viewable" 0 or 1).
    virtual CError* onViewableChanged(CAttrMap& args);

    void onStartViz() override;
    void onStopViz() override;
    // Drops every pending record and resets every listener.
    void clearClient() override;
    // One "viz-data" body: batch time, then per name a count, the name and its records; count 0 ends.
    // A read error is returned; what was delivered or queued before it stays.
    CError* onVizData(CInputStream& in) override;
    // int32 count, then (int32 slot, string name) pairs; then "export-slot-names-changed".
    CError* onExportSlotNames(CInputStream& in) override;

    // Registers listener for vizName (nothing when it already is) and listens through the client.
    void addListener(CVizListener* listener, const CString& vizName, std::int32_t slot, std::int32_t group,
                     std::int32_t channel);
    // Unlistens and forgets the registration; nothing when there is none.
    void removeListener(CVizListener* listener, const CString& vizName);
    // Hands record to every listener of vizName that it matches.
    void deliverRecord(const CString& vizName, const CAudioVizData& record);

    bool isVizActive() const noexcept { return m_vizActive; }
    double getFps() const noexcept { return m_fps; }
    // Ticks a second as measured, smoothed.
    double getFrameRateEstimate() const noexcept { return m_frameRate; }
    std::int32_t getInactiveTickLimit() const noexcept { return m_inactiveTickLimit; }
    CObject* getTimer() const noexcept { return m_timer; }
    const CMap<std::int32_t, CString>& getExportSlotNames() const noexcept { return m_exportSlotNames; }
    // Registrations of vizName; null when none.
    const CListenerMap* findListeners(const CString& vizName) const;
    // Records waiting for a later batch.
    std::int32_t getPendingCount() const noexcept;
    // True while the timer sleeps for want of new data, or while nothing is seen.
    bool isAsleep() const noexcept { return m_asleep; }
    // True while no window of the editor can be seen.
    bool isUnseen() const noexcept { return m_unseen; }

private:
    // The inactive tick limit for the current fps and "inactive-timeout".
    void updateInactiveTickLimit();
    CError* createTimer();
    // Delivers and releases the pending records of times up to batchTime (all of them with
    // everything true), in time and then arrival order.
    void releasePending(double batchTime, bool everything);
    // Keeps a reference to record as the latest of its source under vizName; true when it shows
    // something the previous one did not.
    bool noteRecord(const CString& vizName, CAudioVizData* record);
    // The sleep rule above, checked at a tick; wakes or puts the timer to sleep.
    void updateSleep();
    void setTimerAsleep(bool asleep, std::uint64_t wakeAt, bool ownerOnly = false);

    bool m_vizActive = false;
    CTarget<CAudioInterfaceClient*> m_client;
    double m_fps = 1.0;
    double m_period1 = 1.0;   // s
    double m_period2 = 1.0;   // s
    double m_frameRate = 1.0; // ticks a second
    std::uint64_t m_lastTickNanos = 0;
    CObject* m_timer = nullptr; // child
    CMap<std::int32_t, CString> m_exportSlotNames;
    CMap<CString, CListenerMap> m_listeners;
    std::int32_t m_inactiveTickLimit = 0;
    CMap<double, std::vector<CPendingRecord>> m_pending;
    double m_lastBatchTime = 0.0;
    bool m_hasBatch = false;
    // The latest record of every source, one reference each.
    CMap<CString, std::vector<CAudioVizData*>> m_lastRecords;
    bool m_changed = false;        // a changed record came since the last tick
    std::int32_t m_quietTicks = 0; // ticks in a row without one
    bool m_asleep = false;
    bool m_unseen = false;       // no window of the editor can be seen
    bool m_seenAgain = false;    // the next tick is the first since a window showed again
};

} // namespace kep
