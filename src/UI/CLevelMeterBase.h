#pragma once
// CLevelMeterBase: the common view class of level meters (no tag of its own; a concrete meter's tag
// registers its descriptor). It owns one or more CLevelMeterListener children and answers them as
// their CLevelMeterListenerOwner; it folds the first listener's channels into one summed peak and
// level, published as the attributes "sum-peak" and "sum-value" (level texts), writes per-channel
// level texts into an optional value list, binds optional UI parameters by their names, keeps a
// threshold per group, follows the group selector, and lets another control freeze it. It draws
// nothing itself.
//
// Attributes read in init: "group-selector" (path of the CParamGroupSelector, its "group-change"
// followed), "accept-single-band" (also a setter), "is-always-show-all-channels", "is-export-peaks",
// "is-inverted", "is-multiband-display", "is-raw-data", "is-surround-combo", "threshold-bridge"
// (non-empty: thresholds are kept), "is-threshold-inverse", "is-zerobase", "out-format" (the
// printf format of a level text: one e, f or g conversion, else "%1.2f") and "out-value-list"
// (path of a CValueList for the per-channel texts). In initChilds, besides the owner's
// attributes: "audio-channels-names" (with "use-channel-routing": the channel names, whose "LFE"
// is left out of a surround sum and whose "Ls" and "Rs" weigh 1.41 in an rms sum).
//
// UI parameter children by name (direct mode): "ui-param-corr-freqs" (its element count sizes every
// listener: bands with "is-multiband-display", else channels), "ui-param-show-all-channels",
// "ui-param-threshold" and "ui-param-threshold-enabled".
//
// Events: "freeze" {"source", "state"}: "state" true releases the listeners, false or absent
// freezes them, and the sender is remembered; "group-change": the sender's "is-active" drops to 0
// and the listeners are released. Detaching lowers the sender's "is-active" too.
//
// Main thread only.

#include "Core/CObjectClassInfo.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

#include <cstdint>
#include <map>
#include <string>

namespace kep {

class CParamGroupSelector;
class CUIParam;
class CValueList;

class CLevelMeterBase : public CView, public CLevelMeterListenerOwner, public CUIParamUpdateHandler {
public:
    using CView::operator new;
    using CView::operator delete;

    // The format of a level text when the data gives none or one that is refused.
    static constexpr const char* kDefaultOutFormat = "%1.2f";
    // Levels below this many dB read "-inf".
    static constexpr double kInfinityDb = -222.1;
    // Weight of a surround channel's square in an rms sum.
    static constexpr double kSurroundWeight = 1.41;

    CLevelMeterBase() = default;
    ~CLevelMeterBase() override = default;

    // The view's names, then "accept-single-band", "freeze" and "group-change".
    static void describeClass(CObjectClassInfo& info);

    // The view's init, then the group selector, the flags, the out format and the out value list.
    CError* init() override;
    // The view's initChilds, then the listeners, the channel names, the thresholds and the
    // corr-freqs UI parameter's first change. Fails without a listener child.
    CError* initChilds() override;
    // Lowers the freeze source's "is-active", then leaves as a view does.
    void detach() override;
    // A listener or UI parameter that goes away is let go first.
    void removeChild(CObject* child) override;

    // Keeps the UI parameters this class knows by their names.
    void onUIParamRegistered(CUIParam* param) override;
    CError* onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count) override;

    // Re-sums the first listener's channels and rewrites the texts.
    CError* onLevelsChanged() override;
    bool isInverted() const override { return m_isInverted; }
    bool isMultibandDisplay() const override { return m_isMultibandDisplay; }
    bool isRawData() const override { return m_isRawData; }
    bool isZerobase() const override { return m_isZerobase; }
    void onGroupPerChannelChanged() override { updateThreshold(); }

    // Rebuilds the threshold table (with a threshold bridge and a listener): one threshold per
    // channel of the first listener's group list, read in that channel's group.
    virtual void updateThreshold();
    virtual CError* attrAcceptSingleBand(const CAttrValue& value);
    virtual CError* onFreeze(CAttrMap& args);
    virtual CError* onGroupChange();

    // The per-channel level texts into the out value list, when it resolves.
    CError* updateTexts();
    // A level in dB as text: "-inf" below kInfinityDb, else the out format without a lone minus
    // before a zero ("-0.00" reads "0.00").
    std::string formatLevel(double db) const;
    // Whether format holds exactly one e, f or g conversion (flags, width and precision allowed, no
    // "*" and no length modifier) besides any "%%", so that it formats one double safely.
    static bool isSafeLevelFormat(const char* format) noexcept;

    // The current group of the group selector; 0 without one.
    std::int32_t currentGroup();

    double getSumPeak() const noexcept { return m_sumPeak; }
    double getSumValue() const noexcept { return m_sumValue; }
    const std::map<std::int32_t, double>& getThresholds() const noexcept { return m_thresholds; }
    std::int32_t getThresholdPosition() const noexcept { return m_thresholdPosition; }
    const std::string& getOutFormat() const noexcept { return m_outFormat; }
    bool isFrozen() const noexcept { return m_isFrozen; }
    CUIParam* getCorrFreqsParam() const noexcept { return m_uiParamCorrFreqs; }

private:
    bool m_isInverted = false;
    bool m_isMultibandDisplay = false;
    bool m_isThresholdInverse = false;
    bool m_hasThresholdBridge = false;
    bool m_isZerobase = false;
    CTarget<CParamGroupSelector*> m_groupSelector;
    std::int32_t m_thresholdPosition = 0;
    std::map<std::int32_t, double> m_thresholds; // table index -> threshold
    double m_sumPeak = -300.0;                   // dB unless raw data
    double m_sumValue = -300.0;
    CUIParam* m_uiParamCorrFreqs = nullptr;      // children, not owned
    CTarget<CObject*> m_freezeSource;
    bool m_isExportPeaks = false;
    bool m_isRawData = false;
    bool m_isSurroundCombo = false;
    bool m_isAlwaysShowAllChannels = false;
    bool m_isFrozen = false;
    std::string m_outFormat = kDefaultOutFormat; // checked by isSafeLevelFormat
    CTarget<CValueList*> m_outValueList;
    CUIParam* m_uiParamShowAllChannels = nullptr;
    CUIParam* m_uiParamThreshold = nullptr;
    CUIParam* m_uiParamThresholdEnabled = nullptr;
    CTarget<CValueList*> m_channelNames; // with channel routing
};

} // namespace kep
