#pragma once
// CLevelMeterSimple ("ui:level-meter-simple"): the two-column lamp meter of the output, left and
// right channel, one lamp per threshold with an overload lamp "OL" at the top, and a column of
// scale labels between the columns. A lamp lights in proportion to where the channel's level lies
// between its two thresholds (a half-lit lamp shows fully, and above half its halo fades in); the
// overload lamp follows the peak. In gain-reduction mode the scale runs the other way: the top lamp
// is always lit, the lamps fill from the top with the reduction and the colours are reversed.
//
// Attributes read in init: "is-gain-reduction", "thresholds" (dB, ";"-separated, top to bottom;
// a part that is no number counts as 0), "label-tag" (run-time template of the labels, all named
// "label"); in the layout: "label-width" (points) and "lamp-distance-y" (row step in lamp-image
// heights). It writes its own "compact-width" and "compact-height", and each label's
// "outer-border", "width" and "height".
//
// Colour slots: 0 "/Action" (lamp background), 1 "PeakRed", 3 "Zone1", 4 "Zone2", 5 "Zone2",
// 6 "Zone3", after the view's base colour. Image-set ranges: "Back", "Halo" and "Lamp" (the first
// layer of each range's first image; a missing range falls back to image 0).
//
// Main thread, except draw, which the window's drawing threads run for several sectors at once;
// it only composites the items prepareDraw made.

#include "Other/CColor.h"
#include "UI/CLevelMeterBase.h"

#include <cstdint>
#include <vector>

namespace kep {

class CImageLayer;
class CLayerDraw;

class CLevelMeterSimple : public CLevelMeterBase {
public:
    // The image-set ranges a lamp is drawn from.
    enum LampPart : std::int32_t { kPartBack = 0, kPartHalo = 1, kPartLamp = 2 };

    // One prepared layer of the frame at its window pixel position; part and opacity say what it is.
    struct DrawItem {
        std::int32_t x = 0;
        std::int32_t y = 0;
        CLayerDraw* draw = nullptr; // from the window's pool, valid for this frame
        LampPart part = kPartBack;
        double opacity = 0.0;
    };

    CLevelMeterSimple() = default;
    ~CLevelMeterSimple() override = default;

    // A label that goes away is let go.
    void removeChild(CObject* child) override;
    // The base's init, then thresholds, labels, colour slot names and lamp colour codes.
    CError* init() override;
    // The base's initChilds, then the layout.
    CError* initChilds() override;
    // The view's handling, then the layout.
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    // Composites the prepared items in order. Drawing threads.
    void draw(CSector* sector) override;
    // Builds the frame's items from the stored levels; always true.
    bool prepareDraw() override;

    // Channel 0 and 1 of the listener: stored levels and peaks, then a redraw.
    void onChannelLevelChanged(std::int32_t index, std::int32_t channel, double time) override;
    // Stores the channel's level and peak (-300 dB when it has no fresh data; channel < 0 clears
    // both channels; channels from 2 on are ignored) and redraws when a lamp shows differently.
    virtual void updateLevel(std::int32_t index, std::int32_t channel);
    // Row and column steps, the origin, the compact size and the labels' places from the "Back"
    // image at the window scale.
    virtual CError* layoutLabels();

    // How much of lamp i of the channel's column is lit, 0 to 1.
    double litFraction(std::int32_t channel, std::int32_t lamp);

    const std::vector<double>& getThresholds() const noexcept { return m_thresholds; }
    const std::vector<CObject*>& getLabels() const noexcept { return m_labels; }
    const std::vector<DrawItem>& getDrawItems() const noexcept { return m_drawItems; }
    const std::vector<std::int32_t>& getLampColorCodes() const noexcept { return m_lampColorCodes; }
    const std::vector<std::int32_t>& getHaloColorCodes() const noexcept { return m_haloColorCodes; }
    // Ramp 0, 1 or 2: the halo of colour slot 1, 3 or 5.
    const CColor& getHaloRamp(std::int32_t i) const noexcept { return m_haloRamps[i]; }
    double getColumnStep() const noexcept { return m_columnStep; }
    double getRowStep() const noexcept { return m_rowStep; }
    double getXOrigin() const noexcept { return m_xOrigin; }
    double getYOrigin() const noexcept { return m_yOrigin; }
    double getChannelLevel(std::int32_t c) const noexcept { return m_levels[c]; }
    double getChannelPeak(std::int32_t c) const noexcept { return m_peaks[c]; }
    bool isGainReduction() const noexcept { return m_isGainReduction; }

private:
    // Rebuilds the halo ramp of colour slot 1, 3 or 5 when that slot's colour changed.
    void updateHaloRamp(std::int32_t slot);
    // The colour a lamp colour code stands for: codes 2, 4 and 6 the halo ramps, others the slot.
    CColor* colorOfCode(std::int32_t code);
    // The first layer of the range's first image (image 0 when the range is missing); null when none.
    CImageLayer* rangeLayer(const char* range) const;
    void addItem(std::int32_t x, std::int32_t y, CImageLayer* layer, LampPart part, CColor* color, double opacity);
    // Recomputes every lamp's lit fraction; true when one differs from the last computed (or the
    // lamps are new).
    bool updateLitFractions();

    double m_xOrigin = 0.0; // window px
    double m_yOrigin = 0.0;
    std::vector<DrawItem> m_drawItems;
    CColor m_haloRamps[3];
    std::vector<CObject*> m_labels; // children
    double m_columnStep = 0.0;      // px
    double m_rowStep = 0.0;
    double m_haloSources[3][3] = {};
    bool m_isGainReduction = false;
    double m_levels[2] = {-300.0, -300.0}; // dB
    double m_peaks[2] = {-300.0, -300.0};
    std::vector<double> m_thresholds; // dB, negated in gain-reduction mode
    std::vector<std::int32_t> m_lampColorCodes;
    std::vector<std::int32_t> m_haloColorCodes;
    // The lit fraction of every lamp as the stored levels last showed it, left column first.
    std::vector<double> m_litFractions;
};

} // namespace kep
