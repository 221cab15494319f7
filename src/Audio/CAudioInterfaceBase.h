#pragma once
// CAudioInterfaceBase ("audio:interface-base"): the interface base of a plug-in instance, the child
// "interface-base" of its "plugin" object. To the parameter, undo and registry messages of
// CParamInterfaceBase it adds what only an audio instance has:
// - visualisation listens ("listen-viz", "unlisten-viz"), counted in the instance's visualisation
//   collector (slot -1: this instance's data; another slot: an export slot), and the queued data
//   ("request-viz-data" answers "viz-data" to the requesting client); "wake-on-viz-change" asks
//   the collector to wake the editors' main loop at the next record that changes;
// - the export slot names ("export-slot-names"), sent on request and whenever the collector
//   notifies;
// - the figures an editor lays itself out by: internal channel count, group count, input, output
//   and side-chain channel counts, sample rate (each change of rate counted, so that a client can
//   drop a stale answer);
// - the processing state ("start-viz", "stop-viz", "clear-client");
// - the bridge to the plug-in frame (CAudioInterfaceDataProvider): figures, host edit gestures and
//   the import of channel labels. Until the frame sets it, the figures are 1, 1, 1, 1, 0 and
//   44100 Hz, and gestures and imports do nothing.
//
// Attributes: those of CParamInterfaceBase and "viz-collector" (required).
//
// Threads: handlers on the thread of the client's call (the host's main thread); the senders on
// the main thread only (a message takes the connector's queue lock and memory, which the audio
// thread must not). The viz listens are guarded by the undo mutex; updateSampleRate holds the base
// mutex so that counts and messages leave in the same order.

#include "Audio/CAudioVizCollector.h"
#include "Core/CMap.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CString.h"
#include "Other/CParamInterfaceBase.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kep {

class CAudioInterfaceDataProvider;

class CAudioInterfaceBase : public CParamInterfaceBase {
public:
    // The figures without a data provider.
    static constexpr std::int32_t kDefaultChannelCount = 1;
    static constexpr double kDefaultSampleRate = 44100.0;

    static void describeClass(CObjectClassInfo& info);

    CAudioInterfaceBase();
    // Closes the gestures of records still open (deinit normally has), then frees the listens.
    ~CAudioInterfaceBase() override;

    // CParamInterfaceBase::init, then the collector ("viz-collector") and the export-slot name
    // listener on it.
    CError* init() override;
    // Stops the name listener, takes back every viz listen from the collector (the records stay),
    // then CParamInterfaceBase::deinit.
    CError* deinit() override;

    // Main thread; the frame at the end of its initialisation (null before it goes).
    void setDataProvider(CAudioInterfaceDataProvider* provider) noexcept;
    CAudioInterfaceDataProvider* getDataProvider() const noexcept;
    CAudioVizCollector* getVizCollector() const noexcept { return m_vizCollector; }

    // Forwarded to the data provider, when there is one.
    void beginParamEdit(CAudioParamEntry* entry, std::int32_t group, std::int32_t element) override;
    void endParamEdit(CAudioParamEntry* entry, std::int32_t group, std::int32_t element) override;
    // Also takes back the viz listens of the client that went away.
    void removeClient(std::int32_t clientId) override;

    // ---- senders (client id -1: every client) ----

    void clearClients();
    void startViz(std::int32_t clientId);
    void stopViz(std::int32_t clientId);
    void updateInternalChannelCount(std::int32_t clientId);
    void updateGroupCount(std::int32_t clientId);
    // Any thread, the audio thread included.
    void updateIoChannelCounts(std::int32_t clientId);
    // Counts the change, then sends the count and the rate.
    void updateSampleRate(std::int32_t clientId);
    void updateExportSlotNames(std::int32_t clientId);

    // Any thread; for inspection.
    std::int32_t getVizListenCount();

protected:
    virtual CError* onListenViz();
    virtual CError* onUnlistenViz();
    virtual CError* onRequestVizData();
    virtual CError* onWakeOnVizChange();
    virtual CError* onRequestExportSlotNames();
    virtual CError* onRequestInternalChannelCount();
    virtual CError* onRequestGroupCount();
    virtual CError* onRequestIoChannelCounts();
    virtual CError* onRequestSampleRate();
    virtual CError* onImportChannelLabels();

private:
    class CExportSlotNameListener;
    struct CVizListen {
        std::int32_t slot = -1;
        CString name;                                 // kept when slot != -1
        CAudioVizCollector::CVizEntry* entry = nullptr; // kept when slot == -1
    };

    // Takes back one listen from the collector.
    void releaseVizListen(const CVizListen& listen);
    // The handlers that read a client id and answer it with one sender.
    CError* answerClient(int line, void (CAudioInterfaceBase::*sender)(std::int32_t));
    // A message of one int32 figure.
    void sendFigure(const char* event, std::int32_t value, std::int32_t clientId);

    std::atomic<CAudioInterfaceDataProvider*> m_dataProvider{nullptr};
    CAudioVizCollector* m_vizCollector = nullptr;
    CMap<std::int32_t, CVizListen> m_vizListens;
    std::unique_ptr<CExportSlotNameListener> m_exportSlotNameListener;
};

} // namespace kep
