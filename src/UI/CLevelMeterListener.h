#pragma once
// CLevelMeterListener ("ui:level-meter-listener"): takes the meter records of one visualisation name
// from the visualisation exchange, keeps the latest linear peak and level of every (channel, band),
// combines them per channel (stored in dB, or linear for an owner that shows raw data) and per band
// (linear), expires data that stops arriving, and tells its owner, the level meter view that is its
// parent (CLevelMeterListenerOwner), what changed.
//
// Attributes (read in init): "viz-name" (required), "group-selector" (path of the
// CParamGroupSelector), "is-ignore-all-channel-meters", "is-raw-mode", "init-band-count",
// "inactive-timeout" (seconds; from 0.01 s on an expiry timer "update-timer" is made from
// "interval-timer-tag"). Events: "audio-channels-list-update", "group-per-channel-list-update"
// (also the change event of the child list ".group-per-channel-values"), "update-timer".
//
// Records with a negative channel or band are ignored, at most 64 channels and 1024 bands are kept,
// and a level or peak that is not a number counts as no level.
//
// Main thread only.

#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CVizListener.h"

#include <cstdint>
#include <vector>

namespace kep {

class CLevelMeterListenerOwner;
class CParamGroupSelector;
class CValueList;
class CVizExchange;

class CLevelMeterListener : public CObject, public CVizListener {
public:
    static constexpr std::int32_t kMaxChannels = 64;
    static constexpr std::int32_t kMaxBands = 1024;
    // The linear value that stands for no level, and its dB.
    static constexpr double kFloorLevel = 0.0;
    static constexpr double kFloorDb = -300.0;

    static void describeClass(CObjectClassInfo& info);

    CLevelMeterListener() = default;
    ~CLevelMeterListener() override = default;

    // Finds the owner (the parent), reads the settings, registers at "ui.viz-exchange" and makes the
    // expiry timer.
    CError* init() override;
    // Binds the group-per-channel list.
    CError* initChilds() override;
    // Unregisters from the exchange.
    void detach() override;

    void onVizReset() override;
    void onVizData(const CString& vizName, const CAudioVizData& record) override;
    virtual CError* onAudioChannelsListUpdate();
    virtual CError* onGroupPerChannelListUpdate();
    // The expiry timer's tick.
    virtual CError* onUpdateTimer();

    // Called by the owner: the listener's index and the owner's channel lists (either may be null).
    void attachToOwner(std::int32_t index, CValueList* channelList, CValueList* inputLabelList);

    // Frozen listeners ignore records and resets; releasing resets.
    void setFrozen(bool frozen);
    bool isFrozen() const noexcept { return m_frozen; }

    // The channel's combined peak or level (dB, or linear for raw data) into value; true when the
    // channel holds fresh data. -1, a channel beyond the count or no channels: false (value -300 dB
    // for -1 and for no channels, else untouched).
    bool getChannelLevel(std::int32_t channel, bool peak, double& value) const;
    // Resizes the per-channel arrays (at most kMaxChannels); new channels are not fresh and read
    // -300 dB. Tells the owner when the count changed.
    void setChannelCount(std::int32_t n);
    // Resizes the per-band arrays (at most kMaxBands); new bands are at the floor, not fresh, dirty.
    // fixed: the count becomes the band count setting and records beyond it are ignored.
    void setBandCount(std::int32_t n, bool fixed);
    // The channel's fresh bands combined with the owner's modes (linear); false when the channel is
    // beyond the count, not fresh, or has no fresh band.
    bool combineChannel(std::int32_t channel, double& peak, double& level) const;
    // The band's fresh channels combined (linear); false when the band is beyond the count, not
    // fresh, or no fresh channel reaches it.
    bool combineBand(std::int32_t band, double& peak, double& level) const;

    // 20 log10(|x| + 1e-15).
    static double toDb(double x) noexcept;

    std::int32_t getChannelCount() const noexcept { return static_cast<std::int32_t>(m_channelLevels.size()); }
    std::int32_t getBandCount() const noexcept { return static_cast<std::int32_t>(m_bandLevels.size()); }
    bool isChannelFresh(std::int32_t channel) const;
    bool isBandFresh(std::int32_t band) const;
    // Linear, combined over the fresh channels.
    double getBandLevel(std::int32_t band) const { return m_bandLevels[static_cast<std::size_t>(band)]; }
    double getBandPeak(std::int32_t band) const { return m_bandPeaks[static_cast<std::size_t>(band)]; }
    const std::vector<std::int32_t>& getGroupPerChannel() const noexcept { return m_groupPerChannel; }
    std::int32_t getIndexInOwner() const noexcept { return m_indexInOwner; }
    CObject* getTimer() const noexcept { return m_timer; }
    const CString& getVizName() const noexcept { return m_vizName; }

private:
    // The group selector's current group; false without a selector.
    bool currentGroup(std::int32_t& group);
    // Combines every dirty band and tells the owner of each that holds fresh data.
    void recombineBands(double time);
    void logOwnerError(CError* err) const;

    CValueList* m_channelList = nullptr;    // the owner's, not owned
    CValueList* m_inputLabelList = nullptr; // the owner's, listened to only
    std::vector<bool> m_bandFresh;
    std::vector<double> m_bandTimes; // s
    std::vector<double> m_bandPeaks;
    std::vector<double> m_bandLevels;
    std::vector<bool> m_channelFresh;
    std::vector<double> m_channelTimes; // s
    std::vector<std::vector<double>> m_channelBandPeaks;
    std::vector<std::vector<double>> m_channelBandLevels;
    std::vector<std::int32_t> m_groupPerChannel;
    CTarget<CValueList*> m_groupPerChannelList;
    double m_inactiveTimeout = 0.0; // s
    std::int32_t m_bandCountSetting = 0;
    std::vector<bool> m_bandDirty;
    bool m_frozen = false;
    bool m_ignoreAllChannelMeters = false;
    bool m_bandCountFixed = false;
    bool m_rawMode = false;
    std::int32_t m_indexInOwner = -1;
    CLevelMeterListenerOwner* m_owner = nullptr;
    CTarget<CParamGroupSelector*> m_groupSelector;
    std::vector<double> m_channelPeaks; // dB, or linear for raw data
    CObject* m_timer = nullptr;         // child
    std::vector<double> m_channelLevels;
    CTarget<CVizExchange*> m_vizExchange;
    CString m_vizName;
};

} // namespace kep
