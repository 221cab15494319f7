#pragma once
// CLevelMeterListenerOwner: the side of a level meter view that its CLevelMeterListener children
// talk to. It holds the settings the listeners read when they combine values (which band to take,
// whether other groups' channels show, how levels and peaks of several bands or channels combine),
// the listeners in child order (a listener's index is its position), and the notifications the
// listeners send, which a meter view overrides.
//
// A meter view inherits it beside its view class and calls initListeners from its initChilds.
// Main thread only.

#include "Core/CError.h"

#include <cstdint>
#include <vector>

namespace kep {

class CLevelMeterListener;
class CObject;

class CLevelMeterListenerOwner {
public:
    // How values of several bands or channels combine into one.
    enum ComboMode : std::int32_t { kComboSum = 0, kComboMax = 1, kComboMin = 2, kComboAvg = 3, kComboRms = 4 };

    CLevelMeterListenerOwner() = default;
    virtual ~CLevelMeterListenerOwner() = default;
    CLevelMeterListenerOwner(const CLevelMeterListenerOwner&) = delete;
    CLevelMeterListenerOwner& operator=(const CLevelMeterListenerOwner&) = delete;

    // A listener's data changed.
    virtual CError* onLevelsChanged() { return nullptr; }
    // band -1: all bands; time: the record's time in seconds (-1 or 0 after a reset or expiry).
    virtual void onBandLevelChanged(std::int32_t /*index*/, std::int32_t /*band*/, double /*time*/) {}
    // channel -1: a reset.
    virtual void onChannelLevelChanged(std::int32_t /*index*/, std::int32_t /*channel*/, double /*time*/) {}
    // Raw-mode listeners only; linear values; channel -1: a reset.
    virtual void onRawVizData(std::int32_t /*index*/, std::int32_t /*channel*/, double /*time*/, double /*level*/,
                              double /*peak*/)
    {
    }
    virtual bool isInverted() const { return false; }
    virtual bool isMultibandDisplay() const { return false; }
    // True: listeners keep linear values instead of dB.
    virtual bool isRawData() const { return false; }
    virtual bool isShowAllChannels() const { return showAllChannels; }
    virtual bool isZerobase() const { return false; }
    virtual void onChannelCountChanged(std::int32_t /*index*/) {}
    virtual void onGroupPerChannelChanged() {}

    // From the view's initChilds, after its children: reads "combo-mode" and "combo-mode-peak"
    // ("sum", "max", "min", "avg", "rms", case-sensitive), with "use-channel-routing" finds the value
    // lists named by "audio-channels-list" and "audio-in-channel-labels", then attaches every direct
    // child that is a CLevelMeterListener, in child order.
    CError* initListeners(CObject* view);

    const std::vector<CLevelMeterListener*>& getListeners() const noexcept { return listeners; }

    // >= 0: listeners take only this band, stored as band 0.
    std::int32_t acceptSingleBand = -1;
    // Listeners take records of groups other than the selected one.
    bool showAllChannels = false;
    std::vector<CLevelMeterListener*> listeners; // not owned: the view's children
    std::int32_t comboMode = kComboSum;
    std::int32_t comboModePeak = kComboMax;
};

} // namespace kep
