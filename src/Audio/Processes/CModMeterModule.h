#pragma once
// One channel of a meter node: measures its input (or, for a difference meter, the ratio of its
// input to the node's second port) and posts, once per display frame, a meter record with a level
// and a peak value to the instance's visualisation collector under the node's full name. The frame
// follows the editors' frame rate, or the node's fixed "fps". The meter declares no outputs.
//
// Definition attributes: "fps" (text; empty: follow the editors), "is-diff", "is-compression",
// "is-inverted".
// Slots: 0 peak-time (s), 1 rms-time (s), 2 gain, 3 bias-time (s), 4 use-bias, 5 release (s),
// 6 peak-gain, 7 rms-time2, 8 release2, 9 use-time2, 10 use-ebu128.
//
// Audio thread (inside the terminal's block), or the building thread; no lock of its own. Records
// leave through the collector's postVizData only; the meter fills the records its collector entry
// was given on the editor thread and makes none (a frame without a record is not posted). A record
// whose level or peak shows differently from the previous one is announced (changedRecordPosted),
// so an editor that sleeps while the meter holds still wakes for it.

#include "Audio/CAudioVizCollector.h"
#include "Audio/Processes/CModMeterStats.h"
#include "Audio/Processes/CModStatsModule.h"

#include <cstdint>

namespace kep {

class CAudioEnv;

class CModMeterModule : public CModStatsModule {
public:
    static constexpr std::int32_t kSlotCount = 11;
    // Frames are never shorter than this many samples, which bounds the record rate.
    static constexpr std::int32_t kMinFrameLength = 32;
    // The rate used when "fps" does not parse, or a rate is zero, negative or not finite.
    static constexpr double kDefaultFrameRate = 30.0;

    void init() override;
    void reset() override;
    void update() override;
    void process() override;
    void registerParams() override;
    void configure() override;
    void accumulate(std::int32_t offset, std::int32_t count) override;
    CAudioVizData* createVizData() override;

    // Frame length in samples for sample rate fs and frame rate fps: round(fs / fps) made even,
    // at least 32.
    static std::int32_t frameLengthFor(double fs, double fps) noexcept;

    // Observers (tests).
    const CModMeterStats& stats() const noexcept { return stats_; }
    std::int32_t frameLength() const noexcept { return frameLength_; }
    double frameRate() const noexcept { return frameRate_; }
    bool isConfigured() const noexcept { return configured_; }
    CAudioVizCollector::CVizEntry* vizEntry() const noexcept { return vizEntry_; }

private:
    CAudioEnv* env() const noexcept;
    double readEditorRate() const noexcept;

    double frameRate_ = kDefaultFrameRate;
    bool fixedRate_ = false;
    std::int32_t chunk_ = 0;
    std::int32_t consumed_ = 0;
    CAudioVizCollector::CVizEntry* vizEntry_ = nullptr;
    double streamTime_ = 0.0;
    bool configured_ = false;
    std::int32_t frameLength_ = kMinFrameLength;
    std::int32_t samplesLeft_ = kMinFrameLength;
    const CAudioParamStorage* slots_[kSlotCount] = {};
    std::uint8_t changed_[kSlotCount] = {};
    CAudioChannelFormat* const* secondInput_ = nullptr;
    CModMeterStats stats_;
    // The level and peak of the last record posted as a meter shows them (CAudioVizDataMeter::
    // shownStep), to tell a sleeping editor only of records that show something new; none before
    // the first.
    bool posted_ = false;
    std::int64_t lastLevelStep_ = 0;
    std::int64_t lastPeakStep_ = 0;
};

} // namespace kep
