#pragma once
// CAudioRoutingParams: the channel routing parameters of a plug-in instance (the io-params branch
// of its main process) and the rules that keep them in step with the host's channels. As long as
// the user has not changed the routing, every change of the host's channel names or counts
// rewrites the channel names, group names and routing tables with their defaults; a routing the
// user changed is left alone until it matches a default pattern again. On request it also imports
// the host's channel names as the channel labels.
//
// The plug-in frame owns one, resolves it once during its initialisation and calls it with its
// wrapper mutex held (the host's channel name lists are the frame's).
//
// Implementation notes (locks): a refresh takes the entry locks of the routing parameters in one
// fixed order (in-channel-names, group-names, in-routing, grouping, out-routing, ms-pairs,
// sidechain, sidechain-mute) and holds them until every table is written. It runs inside preset
// applications (the registry's apply mutex held, no parameter lock), so it waits for no other lock.

#include "Core/CArray.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioParamChangeList;
class CAudioParamCollector;
class CAudioParamEntry;
class CAudioParamUndoRecorder;

class CAudioRoutingParams {
public:
    // The name of the undo step of a label import.
    static constexpr const char* kStepLabelImport = "Channel label import";
    // Where the routing parameters live, below the instance.
    static constexpr const char* kParamPrefix = "plugin.modMain.io-params.";

    // What the rules need to know of the product.
    struct Options {
        std::int32_t channelCount = 0; // internal channels C (1 to 16): the routing tables' length
        bool useRouting = false;       // the tables are kept at their defaults at all
        bool useMidSide = false;       // ms-pairs takes part
        bool useSidechain = false;     // sidechain and sidechain-mute take part
    };

    // Group 0 of the routing tables. Numbers are rounded half away from zero; an element a table
    // does not have reads -1. Group names are texts, missing ones empty.
    struct Tables {
        CStringList groupNames;
        CArray<double> inRouting;
        CArray<double> outRouting;
        CArray<double> grouping;
        CArray<double> msPairs;
        CArray<double> sidechain;
        CArray<double> sidechainMute;
    };

    // Loading thread (frame initialisation). Gets the parameters the options ask for from the
    // collector (made when absent): sidechain and sidechain-mute with useSidechain; the names and
    // tables with useRouting, ms-pairs only with useMidSide as well. Without useRouting, useMidSide
    // is off.
    void resolve(CAudioParamCollector& collector, const Options& options);

    // The caller holds the frame's wrapper mutex. When the routing is still a default one, writes
    // the defaults for the host's channel names, each table as one change with source, recorded
    // into undo and handed to changes when given. Does nothing without useRouting, without input
    // names, or when a parameter is missing or of the other kind.
    void refresh(const CStringList& inputNames, const CStringList& sidechainNames, bool channelNamesKnown, void* source,
                 CAudioParamUndoRecorder* undo, CAudioParamChangeList* changes);
    // The caller holds the frame's wrapper mutex. When the channel labels differ from the host's
    // names (input names, then side-chain names), writes the names as one change with source,
    // recorded into step when given. True when it wrote. The caller files step after releasing
    // the wrapper mutex: preset applications take the undo mutex before the wrapper mutex.
    bool importLabels(const CStringList& inputNames, const CStringList& sidechainNames, void* source,
                      CAudioParamUndoRecorder* step);

    // True when tables hold a default routing for the options (see the implementation for the
    // patterns); channelNamesKnown: the host has told the channel names.
    static bool isDefault(const Options& options, const Tables& tables, bool channelNamesKnown);
    // The default tables for inputs main and sidechains side-chain input channels: group names,
    // in-routing, out-routing and grouping, and with useSidechain sidechain and sidechain-mute.
    static void makeDefault(const Options& options, std::int32_t inputs, std::int32_t sidechains,
                            bool channelNamesKnown, Tables& tables);

    const Options& getOptions() const noexcept { return m_options; }
    CAudioParamEntry* getInChannelNames() const noexcept { return m_inChannelNames; }
    CAudioParamEntry* getGroupNames() const noexcept { return m_groupNames; }
    CAudioParamEntry* getInRouting() const noexcept { return m_inRouting; }
    CAudioParamEntry* getGrouping() const noexcept { return m_grouping; }
    CAudioParamEntry* getOutRouting() const noexcept { return m_outRouting; }
    CAudioParamEntry* getMsPairs() const noexcept { return m_msPairs; }
    CAudioParamEntry* getSidechain() const noexcept { return m_sidechain; }
    CAudioParamEntry* getSidechainMute() const noexcept { return m_sidechainMute; }

private:
    Options m_options;
    CAudioParamEntry* m_inChannelNames = nullptr;
    CAudioParamEntry* m_groupNames = nullptr;
    CAudioParamEntry* m_inRouting = nullptr;
    CAudioParamEntry* m_grouping = nullptr;
    CAudioParamEntry* m_outRouting = nullptr;
    CAudioParamEntry* m_msPairs = nullptr;
    CAudioParamEntry* m_sidechain = nullptr;
    CAudioParamEntry* m_sidechainMute = nullptr;
};

} // namespace kep
