/*
 * Shows two channels of level or gain reduction as two columns of lamps, each lit by a fraction
 * taken from neighbouring thresholds. init turns the threshold texts into parallel lists indexed
 * by lamp (thresholds, labels, colour codes), and layoutLabels derives the column and row steps
 * that place both labels and lamps. Level changes pass through updateLevel, which stores them and
 * asks for a redraw only if a lit fraction differs. prepareDraw computes the same fractions again
 * to fill the item list, and draw only reads that list, so it has to run after the preparation.
 */
#include "UI/Controls/CLevelMeterSimple.h"

#include "Core/CError.h"
#include "Core/Clamp01.h"
#include "Core/RelativeTolerance.h"
#include "Core/RoundHalfAway.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CLinearBitmap.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CSector.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {
constexpr const char* kCLevelMeterSimpleSourcePath = "UI/Controls/CLevelMeterSimple";

// Threshold values come from data; integers far beyond any level stay representable.
constexpr double kLabelLimit = 1e15;

std::int64_t roundedLabel(double x) noexcept
{
    // Clamping first keeps the conversion within the 64-bit range, since 1e15 is far below its
    // limit of about 9.2e18.
    return roundToInt64(std::clamp(x, -kLabelLimit, kLabelLimit));
}

// Halo ramp index of colour slot 1, 3 or 5.
std::int32_t haloIndexOfSlot(std::int32_t slot) noexcept
{
    // Holds for the odd lamp slots only: 1, 3 and 5 give 0, 1 and 2.
    return (slot - 1) / 2;
}
} // namespace

CError* CLevelMeterSimple::init()
{
    if (CError* err = CLevelMeterBase::init()) {
        return makeError(err, kCLevelMeterSimpleSourcePath, __LINE__, getFullName());
    }
    m_isGainReduction = getAttrBool("is-gain-reduction");
    m_columnStep = 0.0;
    m_rowStep = 0.0;
    for (std::int32_t c = 0; c < 2; ++c) {
        m_levels[c] = CLevelMeterListener::kFloorDb;
        m_peaks[c] = CLevelMeterListener::kFloorDb;
    }

    CStringList parts;
    getAttrString("thresholds").split(parts, U';', false, true);
    m_thresholds.clear();
    for (std::int32_t i = 0; i < parts.count(); ++i) {
        bool ok = false;
        double t = parseDouble(*parts[i], &ok);
        // An unreadable part counts as 0 instead of being dropped, so the number of lamps follows
        // the number of parts.
        if (!ok) {
            t = 0.0;
        }
        // Gain reduction thresholds are stored with the sign turned, so that litFraction can
        // compare them with a positive reduction: "-3" is kept as 3.
        m_thresholds.push_back(m_isGainReduction ? -t : t);
    }

    const auto n = static_cast<std::int32_t>(m_thresholds.size());
    const CString& labelTag = getAttrString("label-tag");
    for (std::int32_t k = 0; k < n; ++k) {
        CString title;
        // A level label names the threshold above which its lamp is fully lit, which is the one
        // before it: "0;-6;-12" gives OL, 0 and -6. For gain reduction the stored sign is turned
        // back, so 3 reads -3.
        if (m_isGainReduction) {
            title = CString::initInt64(roundedLabel(-m_thresholds[static_cast<std::size_t>(k)]));
        } else if (k == 0) {
            title = "OL";
        } else {
            title = CString::initInt64(roundedLabel(m_thresholds[static_cast<std::size_t>(k - 1)]));
        }
        CAttrMap attrs;
        attrs.setFromString("title", title);
        CObject* label = nullptr;
        if (CError* err = createChild(label, labelTag, CString("label"), false, &attrs)) {
            // A failed creation can still hand back a child, which is recorded like the others.
            if (label != nullptr) {
                m_labels.push_back(label);
            }
            return makeError(err, kCLevelMeterSimpleSourcePath, __LINE__, getFullName());
        }
        m_labels.push_back(label);
    }

    // The first component of a glow colour is at least 0.5, so zeros differ from any of them and
    // the first updateHaloRamp for each slot builds its ramp.
    for (auto& source : m_haloSources) {
        source[0] = source[1] = source[2] = 0.0;
    }
    if (CViewColorSet* set = getColorSet()) {
        set->setColorSlotName(0, CString("/Action"));
        set->setColorSlotName(1, CString("PeakRed"));
        set->setColorSlotName(3, CString("Zone1"));
        set->setColorSlotName(4, CString("Zone2"));
        set->setColorSlotName(5, CString("Zone2"));
        set->setColorSlotName(6, CString("Zone3"));
    }

    m_lampColorCodes.clear();
    m_haloColorCodes.clear();
    for (std::int32_t k = 0; k < n; ++k) {
        // The overload lamp, the lamp below it, then the rest; gain reduction counts from the bottom.
        const std::int32_t rank = m_isGainReduction ? n - 1 - k : k;
        // With four lamps the codes are 1, 5, 3, 3 from the top, and 3, 3, 5, 1 for gain
        // reduction. The halo takes the next, even code, which colorOfCode answers with a ramp
        // derived from the lamp's slot.
        const std::int32_t lamp = rank == 0 ? 1 : rank == 1 ? 5 : 3;
        m_lampColorCodes.push_back(lamp);
        m_haloColorCodes.push_back(lamp + 1);
    }
    return nullptr;
}

CError* CLevelMeterSimple::initChilds()
{
    if (CError* err = CLevelMeterBase::initChilds()) {
        return makeError(err, kCLevelMeterSimpleSourcePath, __LINE__, getFullName());
    }
    if (CError* err = layoutLabels()) {
        return makeError(err, kCLevelMeterSimpleSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CLevelMeterSimple::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (CError* err = CLevelMeterBase::handleViewAreaUpdate(total, clip)) {
        return makeError(err, kCLevelMeterSimpleSourcePath, __LINE__, getFullName());
    }
    // The steps and origins depend on the window scale, the image size and the view's rectangle,
    // so they are derived again after each area update.
    if (CError* err = layoutLabels()) {
        return makeError(err, kCLevelMeterSimpleSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CLevelMeterSimple::removeChild(CObject* child)
{
    // The pointer leaves the list before the base handles the removal, because layoutLabels uses
    // each entry without a null check.
    m_labels.erase(std::remove(m_labels.begin(), m_labels.end(), child), m_labels.end());
    CLevelMeterBase::removeChild(child);
}

void CLevelMeterSimple::onChannelLevelChanged(std::int32_t index, std::int32_t channel, double)
{
    // The reported value is ignored: updateLevel reads level and peak from the listener itself.
    updateLevel(index, channel);
}

void CLevelMeterSimple::updateLevel(std::int32_t index, std::int32_t channel)
{
    // A negative channel resets both columns to the floor, 0 and 1 are read again from the
    // listener, and higher channels are ignored without a redraw.
    if (channel < 0) {
        for (std::int32_t c = 0; c < 2; ++c) {
            m_levels[c] = CLevelMeterListener::kFloorDb;
            m_peaks[c] = CLevelMeterListener::kFloorDb;
        }
    } else if (channel < 2) {
        const CLevelMeterListener* listener =
            index >= 0 && static_cast<std::size_t>(index) < listeners.size() ? listeners[static_cast<std::size_t>(index)]
                                                                             : nullptr;
        double level = CLevelMeterListener::kFloorDb;
        double peak = CLevelMeterListener::kFloorDb;
        // The floor is assigned again after a failed query, so whatever the call left in the
        // variable does not count.
        if (listener == nullptr || !listener->getChannelLevel(channel, false, level)) {
            level = CLevelMeterListener::kFloorDb;
        }
        if (listener == nullptr || !listener->getChannelLevel(channel, true, peak)) {
            peak = CLevelMeterListener::kFloorDb;
        }
        m_levels[channel] = level;
        m_peaks[channel] = peak;
    } else {
        return;
    }
    // Records arrive every frame whether or not the sound changed (silence, a held peak, a level
    // below the lowest lamp): only a lamp that shows differently is worth a redraw.
    if (updateLitFractions()) {
        invalidate();
    }
}

bool CLevelMeterSimple::updateLitFractions()
{
    const auto n = static_cast<std::int32_t>(m_thresholds.size());
    const bool resized = m_litFractions.size() != static_cast<std::size_t>(2 * n);
    // Channel c, lamp i is stored at c * n + i: with 5 lamps, lamp 2 of the second channel is
    // entry 7. New entries start at -1, outside the 0 to 1 of a real fraction, so they register as
    // changed.
    m_litFractions.resize(static_cast<std::size_t>(2 * n), -1.0);
    bool changed = resized;
    for (std::int32_t c = 0; c < 2; ++c) {
        for (std::int32_t i = 0; i < n; ++i) {
            const double d = litFraction(c, i);
            double& shown = m_litFractions[static_cast<std::size_t>(c * n + i)];
            // The loop does not stop at the first difference, because every entry must hold the
            // current fraction for the next comparison.
            changed = changed || d != shown;
            shown = d;
        }
    }
    return changed;
}

CImageLayer* CLevelMeterSimple::rangeLayer(const char* range) const
{
    const CImageSet* set = getImageSet();
    if (set == nullptr) {
        return nullptr;
    }
    CImage* image = set->imageAt(getImageRange(CString(range)).first);
    // Null stands for a missing image set, image or layer. addItem drops such a layer, so that
    // part of the lamp is simply not drawn.
    return image != nullptr && image->layers().count() > 0 ? image->layers()[0] : nullptr;
}

// Works in window pixels and divides by the window scale s wherever a result goes into an
// attribute. With a lamp 10 px wide, "label-width" 20 and s = 2, the columns are 10 + 40 = 50 px
// apart and "compact-width" is (20 + 40) / 2 = 30.
CError* CLevelMeterSimple::layoutLabels()
{
    const double s = windowScale();
    double bw = 0.0;
    double bh = 0.0;
    getImageSize(getImageRange(CString("Back")).first, false, bw, bh, true);
    const double lw = getAttrDouble("label-width") * s;
    m_columnStep = bw + lw;
    m_rowStep = getAttrDouble("lamp-distance-y") * bh;
    const CRectD& area = getTotalRect();
    const CViewArea* viewArea = getArea();
    const double spreadLeft = viewArea != nullptr ? viewArea->getSpreadLeft() : 0.0;
    const double spreadRight = viewArea != nullptr ? viewArea->getSpreadRight() : 0.0;
    const double spreadTop = viewArea != nullptr ? viewArea->getSpreadTop() : 0.0;
    m_xOrigin = area.x + spreadLeft;
    // Half the spare row height goes above the lamp, which centres it in its row: a 20 px lamp in
    // a 30 px row starts 5 px down.
    m_yOrigin = area.y + spreadTop + (m_rowStep - bh) / 2.0;
    const auto n = static_cast<double>(m_thresholds.size());
    if (CError* err = setAttrDouble(CString("compact-width"), (2.0 * bw + lw) / s, true)) {
        return makeError(err, kCLevelMeterSimpleSourcePath, __LINE__, getFullName());
    }
    if (CError* err = setAttrDouble(CString("compact-height"), m_rowStep * n / s, true)) {
        return makeError(err, kCLevelMeterSimpleSourcePath, __LINE__, getFullName());
    }
    const double labelWidth = (area.width - spreadLeft - spreadRight) / s;
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        CObject* label = m_labels[i];
        const double top = static_cast<double>(i) * m_rowStep / s;
        // The offset is passed as a whole number of ten-thousandths together with 4 decimals: 12.5
        // goes in as 125000.
        const CString border = CString::concat(CString("T"), CString::initFixed(roundedLabel(top * 10000.0), 4));
        // A label that refuses an attribute is logged and its error freed, so the remaining labels
        // are still laid out.
        logAndFree(label->setAttribute(CString("outer-border"), border, true));
        logAndFree(label->setAttrDouble(CString("height"), m_rowStep / s, true));
        logAndFree(label->setAttrDouble(CString("width"), labelWidth, true));
    }
    return nullptr;
}

// Returns 0 for dark to 1 for fully lit. For levels, lamp i rises from its own threshold to the
// one before it: with 0, -6, -12 and a level of -9, lamp 2 gives (-9 + 12) / 6 = 0.5 and lamp 1 is
// clamped to 0. Lamp 0 has no threshold before it, so it is either on or off, and it follows the
// peak instead of the level.
double CLevelMeterSimple::litFraction(std::int32_t channel, std::int32_t lamp)
{
    const std::vector<double>& t = m_thresholds;
    const auto i = static_cast<std::size_t>(lamp);
    if (!m_isGainReduction) {
        if (lamp == 0) {
            return t[0] < m_peaks[channel] ? 1.0 : 0.0;
        }
        const double level = m_levels[channel];
        if (level > t[i - 1]) {
            return 1.0;
        }
        const double span = t[i - 1] - t[i];
        // Two equal thresholds leave no range to fade over; the lamp stays dark and the division
        // by zero is avoided.
        return span == 0.0 ? 0.0 : clamp01((level - t[i]) / span);
    }
    if (lamp == 0) {
        return 1.0;
    }
    double reduction = 0.0;
    double level = 0.0;
    // The query only establishes that the first listener reports this channel; the amount comes
    // from the stored level. Otherwise the reduction stays 0, so a floor value in m_levels is not
    // shown as a reduction.
    if (!listeners.empty() && listeners.front() != nullptr && listeners.front()->getChannelLevel(channel, false, level)) {
        reduction = -m_levels[channel];
    }
    if (reduction >= t[i]) {
        return 1.0;
    }
    // Here the thresholds grow with the index: with 3, 6, 12 stored and a reduction of 9, lamp 1
    // is full and lamp 2 gives (9 - 6) / 6 = 0.5.
    const double span = t[i] - t[i - 1];
    return span == 0.0 ? 0.0 : clamp01((reduction - t[i - 1]) / span);
}

void CLevelMeterSimple::updateHaloRamp(std::int32_t slot)
{
    CViewColorSet* set = getColorSet();
    const CColor* source = set != nullptr ? set->getColor(slot) : nullptr;
    // Used when the slot has no colour or no ramp; it equals what the formulas below give for a
    // top entry of 255, 255, 255.
    double colour[3] = {1.0, 0.9705882352941176, 0.5};
    if (source != nullptr && source->ramp() != nullptr) {
        // The glow is a lighter, warmer copy of the lamp colour.
        const std::uint8_t* e = source->entry(255);
        // Halving each component and adding a fixed share to the first two lightens the colour:
        // 204, 51, 0 becomes 0.9, about 0.57 and 0.
        colour[0] = std::min(e[0] / 510.0 + 0.5, 1.0);
        colour[1] = std::min(e[1] / 510.0 + 120.0 / 255.0, 1.0);
        colour[2] = std::min(e[2] / 510.0, 1.0);
    }
    double* stored = m_haloSources[haloIndexOfSlot(slot)];
    bool changed = false;
    for (std::int32_t k = 0; k < 3; ++k) {
        // The comparison is with the colour the ramp was last built from, which is stored only on
        // a rebuild, so small successive changes add up until they exceed the tolerance.
        changed = changed || !nearlyEqual(colour[k], stored[k]);
    }
    if (!changed) {
        return;
    }
    for (std::int32_t k = 0; k < 3; ++k) {
        stored[k] = colour[k];
    }
    m_haloRamps[haloIndexOfSlot(slot)].buildLinearRamp(roundToInt32(255.0 * colour[0]), roundToInt32(255.0 * colour[1]),
                                                       roundToInt32(255.0 * colour[2]));
}

CColor* CLevelMeterSimple::colorOfCode(std::int32_t code)
{
    // Even codes are glows computed from the slot just below and brought up to date on each
    // request; the pointer refers to a member ramp. Other codes are slots of the view's colour set
    // and give null without one.
    if (code == 2 || code == 4 || code == 6) {
        updateHaloRamp(code - 1);
        return &m_haloRamps[haloIndexOfSlot(code - 1)];
    }
    CViewColorSet* set = getColorSet();
    return set != nullptr ? set->getColor(code) : nullptr;
}

void CLevelMeterSimple::addItem(std::int32_t x, std::int32_t y, CImageLayer* layer, LampPart part, CColor* color,
                                double opacity)
{
    if (layer == nullptr) {
        return;
    }
    DrawItem item;
    item.x = x;
    item.y = y;
    item.part = part;
    item.opacity = opacity;
    prepareLayerDraw(item.draw, layer, color, false, false, opacity);
    m_drawItems.push_back(item);
}

bool CLevelMeterSimple::prepareDraw()
{
    m_drawItems.clear();
    CImageLayer* back = rangeLayer("Back");
    CImageLayer* halo = rangeLayer("Halo");
    CImageLayer* lamp = rangeLayer("Lamp");
    CColor* background = colorOfCode(0);
    const auto n = static_cast<std::int32_t>(m_thresholds.size());
    for (std::int32_t c = 0; c < 2; ++c) {
        for (std::int32_t i = 0; i < n; ++i) {
            // Each position is rounded from the unrounded step and origin, so rounding errors do
            // not add up along a column.
            const std::int32_t x = roundToInt32(m_columnStep * c + m_xOrigin);
            const std::int32_t y = roundToInt32(i * m_rowStep + m_yOrigin);
            // Added before the test for a dark lamp, so unlit lamps still show their background.
            // The order of adding is the order of drawing: back, halo, lamp.
            addItem(x, y, back, kPartBack, background, 1.0);
            const double d = litFraction(c, i);
            if (d == 0.0) {
                continue;
            }
            const std::int32_t lampCode = m_lampColorCodes[static_cast<std::size_t>(i)];
            // The fade has two stages that meet at 0.5, where the lamp is at full opacity and the
            // halo at 0. Below that only the lamp fades in (0.25 gives 0.5); above it the halo is
            // added (0.75 gives 0.5).
            if (d >= 0.5) {
                addItem(x, y, halo, kPartHalo, colorOfCode(m_haloColorCodes[static_cast<std::size_t>(i)]), 2.0 * d - 1.0);
                addItem(x, y, lamp, kPartLamp, colorOfCode(lampCode), 1.0);
            } else {
                addItem(x, y, lamp, kPartLamp, colorOfCode(lampCode), 2.0 * d);
            }
        }
    }
    return true;
}

void CLevelMeterSimple::draw(CSector* sector)
{
    for (const DrawItem& item : m_drawItems) {
        if (item.draw != nullptr) {
            // Items hold window positions, so the sector's origin is subtracted to reach its own
            // target.
            sector->target->drawLayer(*item.draw, item.x - sector->x, item.y - sector->y, sector->clipRect);
        }
    }
}

} // namespace kep
