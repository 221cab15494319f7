#pragma once
// CAudioInterfaceClient ("audio:interface-client"): the interface client of an editor, the child
// "interface-client" of the editor's root "ui". To CParamInterfaceClient it adds what an editor of
// an audio instance needs from the audio interface base:
// - the instance's figures (internal channel count, group count, input, output and side-chain
//   channel counts, sample rate), read directly by editor code; after each update the client raises
//   the event of the same name on itself ("update-group-count" and so on, without arguments).
//   Until the first answers arrive they hold 2, 2, 2, 2, 0 and 44100 Hz;
// - the names of the channel groups, from the parameter named by "group-names-param";
// - visualisation listens and requests for the editor's meters, and the hand-over of what arrives
//   to the bound visualisation processor.
//
// Attributes: those of CParamInterfaceClient and "group-names-param".
//
// Everything runs on the editor's thread (the host's main thread); the client has no lock of its
// own.

#include "Audio/CAudioParamStorage.h"
#include "Core/CMap.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CString.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/CParamInterfaceParamListener.h"

#include <cstdint>

namespace kep {

class CAudioInterfaceVizProcessor;
class CAudioParamInfo;

class CAudioInterfaceClient : public CParamInterfaceClient {
public:
    static void describeClass(CObjectClassInfo& info);

    CAudioInterfaceClient();
    ~CAudioInterfaceClient() override;

    // CParamInterfaceClient::init, the default figures, the four figure requests, then the listen
    // to the group-names parameter when "group-names-param" names one.
    CError* init() override;
    // Unlistens every viz listen (ascending ids), then CParamInterfaceClient::deinit.
    CError* deinit() override;

    // ---- senders ----

    void requestInternalChannelCount();
    void requestGroupCount();
    void requestIoChannelCounts();
    void requestSampleRate();
    // slot -1: this instance's data, else an export slot. The new viz listen id (0 without
    // connector).
    std::int32_t listenViz(std::int32_t slot, const CString& vizName);
    // An id this client does not hold sends nothing.
    void unlistenViz(std::int32_t vizListenId);
    void requestVizData(double frameRate);
    // An editor that stops requesting while its data does not change: the instance wakes its main
    // loop's sleeping timers at the next record that changes.
    void wakeOnVizChange();
    void requestExportSlotNames();

    // The display name of a channel group: the stored name once the group-names parameter has
    // arrived, else the group's number counted from 1.
    CString getGroupName(std::int32_t group) const;

    // The processor binds itself when it initialises and unbinds (null) before it goes.
    void setVizProcessor(CAudioInterfaceVizProcessor* processor) noexcept { m_vizProcessor = processor; }
    CAudioInterfaceVizProcessor* getVizProcessor() const noexcept { return m_vizProcessor; }
    std::int32_t getVizListenCount() const noexcept { return m_vizListens.count(); }

    std::int32_t internalChannelCount = 2;
    std::int32_t groupCount = 2;
    std::int32_t inputChannelCount = 2; // side-chain channels included
    std::int32_t outputChannelCount = 2;
    std::int32_t sidechainChannelCount = 0;
    double sampleRate = 44100.0;

protected:
    virtual CError* onClearClient();
    virtual CError* onStartViz();
    virtual CError* onStopViz();
    virtual CError* onUpdateInternalChannelCount();
    virtual CError* onUpdateGroupCount();
    virtual CError* onUpdateIoChannelCounts();
    virtual CError* onUpdateSampleRate();
    virtual CError* onVizData();
    virtual CError* onExportSlotNames();
    // Sends "import-channel-labels"; the handler of the event of that name raised on the client.
    virtual CError* onImportChannelLabels();

private:
    // Follows the group-names parameter into groupNamesInfo and groupNamesValues.
    class CGroupNamesParamListener : public CParamInterfaceParamListener {
    public:
        explicit CGroupNamesParamListener(CAudioInterfaceClient& owner) : m_owner(owner) {}
        CError* onUpdateParamInfo(CInputStream& in) override;
        void onUpdateParam(const CAudioParamChange& change) override;

    private:
        CAudioInterfaceClient& m_owner;
    };
    struct CVizListen {
        std::int32_t slot = -1;
        CString name;
    };

    // Reads one int32 figure and raises its event.
    CError* readFigure(std::int32_t& figure, const char* event, int line);
    // Raises an event without arguments; its error gets a trace line.
    CError* raise(const char* event, int line);
    CError* traceHere(CError* err, int line);

    std::int32_t m_vizListenCounter = 0;
    CMap<std::int32_t, CVizListen> m_vizListens;
    CAudioInterfaceVizProcessor* m_vizProcessor = nullptr; // not owned
    CAudioParamInfo* m_groupNamesInfo = nullptr;           // owned
    CAudioParamStorage m_groupNamesValues;
    CGroupNamesParamListener m_groupNamesListener{*this};
};

} // namespace kep
