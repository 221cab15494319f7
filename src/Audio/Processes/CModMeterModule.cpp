/*
 * Cuts the incoming blocks into display frames and posts one record at the end of each frame if a
 * spare one is to be had. init finds the collector entry and the frame rate, update locates the
 * second input and restarts the measurement when a timing slot changes, and process feeds stats_
 * through accumulate and reads it back through createVizData. A frame may span several blocks or
 * end several times within one, so samplesLeft_ and streamTime_ carry over from block to block.
 * Nothing is measured until update has set configured_.
 */
#include "Audio/Processes/CModMeterModule.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioGraphContext.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/Processes/CModMeterDef.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {

enum MeterSlot : std::int32_t {
    kPeakTime = 0,
    kRmsTime = 1,
    kMeterGain = 2,
    kBiasTime = 3,
    kUseBias = 4,
    kRelease = 5,
    kPeakGain = 6,
    kRmsTime2 = 7,
    kRelease2 = 8,
    kUseTime2 = 9,
    kUseEbu128 = 10,
};

// Silence for inputs that carry no buffer in a block.
constexpr std::int32_t kZeroChunk = 256;
const double kZeros[kZeroChunk] = {};

// Keeps the divisor in frameLengthFor positive and finite, whatever the attribute or the editor
// supplies.
double validRate(double rate) noexcept
{
    return std::isfinite(rate) && rate > 0.0 ? rate : CModMeterModule::kDefaultFrameRate;
}

} // namespace

void CModMeterModule::registerParams()
{
    for (std::int32_t i = 0; i < kSlotCount; ++i) {
        bindSlot(i, changed_[i], slots_[i]);
    }
}

CAudioEnv* CModMeterModule::env() const noexcept
{
    CAudioGraphContext* context = terminal() != nullptr ? terminal()->graphContext() : nullptr;
    return context != nullptr ? context->env : nullptr;
}

double CModMeterModule::readEditorRate() const noexcept
{
    const CAudioEnv* environment = env();
    return validRate(environment != nullptr ? environment->vizFrameRate : kDefaultFrameRate);
}

// At 48000 Hz, 30 frames per second give 1600 samples; at 44100 Hz, 60 give 735, which the
// remainder term raises to 736.
std::int32_t CModMeterModule::frameLengthFor(double fs, double fps) noexcept
{
    const double r = std::round(fs / validRate(fps));
    // Written as a negated comparison so that a NaN ratio also takes the minimum.
    if (!(r > kMinFrameLength)) {
        return kMinFrameLength;
    }
    // The cap keeps the cast within 32 bits when the frame rate is tiny.
    const auto samples = static_cast<std::int32_t>(std::min(r, 1.0e9));
    return samples + samples % 2;
}

void CModMeterModule::init()
{
    // A node made from another kind of definition (tests) meters with the defaults.
    const auto* def = terminal() != nullptr ? dynamic_cast<const CModMeterDef*>(terminal()->definition()) : nullptr;
    // Text that does not parse still fixes the rate, at the default; an empty text alone leaves
    // the meter following the editor.
    if (def != nullptr && !def->fps().isEmpty()) {
        bool ok = false;
        const double rate = parseDouble(def->fps(), &ok);
        frameRate_ = validRate(ok ? rate : kDefaultFrameRate);
        fixedRate_ = true;
    } else {
        frameRate_ = readEditorRate();
        fixedRate_ = false;
    }
    // The collector is the instance's "plugin.viz-collector", beside the audio environment.
    vizEntry_ = nullptr;
    CAudioEnv* environment = env();
    CObject* plugin = environment != nullptr ? environment->getParent() : nullptr;
    auto* collector =
        plugin != nullptr ? CObject::castObject<CAudioVizCollector>(plugin->findChild("viz-collector")) : nullptr;
    if (collector != nullptr && terminal()->fullName() != nullptr) {
        vizEntry_ = &collector->findOrAddViz(*terminal()->fullName());
        // Meters are made with the graph, before processing: the enable parameter takes its
        // format here, so that a first listen while processing writes it without memory.
        collector->makeEnableWriter(*vizEntry_);
    }
    configured_ = false;
    stats_.isDiff = def != nullptr && def->isDiff();
    stats_.isCompression = def != nullptr && def->isCompression();
    stats_.isInverted = def != nullptr && def->isInverted();
}

void CModMeterModule::update()
{
    // The two gain slots are left out: they scale the values when these are read, so a change to
    // them needs no restart of the measurement.
    bool timing = false;
    for (const std::int32_t slot :
         {kPeakTime, kRmsTime, kBiasTime, kUseBias, kRelease, kRmsTime2, kRelease2, kUseTime2, kUseEbu128}) {
        timing = timing || changed_[slot] != 0;
    }
    if (updateNeeded || fullUpdate || timing) {
        // What is kept is the address of the slot, not the buffer, so accumulate picks up the
        // current buffer on each call.
        secondInput_ = nullptr;
        if (terminal() != nullptr && inputCount() > 0 && inputSlot(0) != nullptr && *inputSlot(0) != nullptr) {
            CAudioChannelFormat* const* found = nullptr;
            terminal()->getPortBuffers(&found, *inputSlot(0), 1, 1);
            secondInput_ = found;
        }
        // Without a counterpart on the second port the next input serves, and with a single input
        // that input itself, so a difference meter then compares the signal with itself.
        if (secondInput_ == nullptr && inputCount() > 0) {
            secondInput_ = inputSlot(inputCount() >= 2 ? 1 : 0);
        }
        // Must be set before the reset call below, which returns at once while the meter is
        // unconfigured.
        configured_ = true;
        setOutputCount(0);
        reset();
    }
    if (fullUpdate || changed_[kMeterGain] != 0) {
        stats_.gain = readSlot(slots_[kMeterGain], 1.0);
    }
    if (fullUpdate || changed_[kPeakGain] != 0) {
        stats_.peakGain = readSlot(slots_[kPeakGain], 1.0);
    }
}

void CModMeterModule::reset()
{
    if (!configured_) {
        return;
    }
    if (!fixedRate_) {
        frameRate_ = readEditorRate(); // as a new meter starts
    }
    frameLength_ = frameLengthFor(sampleRate(), frameRate_);
    samplesLeft_ = frameLength_;
    // Makes the first meter record after a restart count as changed, whatever it shows.
    posted_ = false;
    const CAudioEnv* environment = env();
    streamTime_ = environment != nullptr ? environment->subBlockTime : 0.0;
    configure();
}

// Hands the timing slots to the statistics, which start over from their initial state. The second
// argument of readSlot is the value for a slot that has none; switches are on from 0.5.
void CModMeterModule::configure()
{
    CModMeterStats::CSettings settings;
    settings.peakTime = readSlot(slots_[kPeakTime], 1.0);
    settings.rmsTime = readSlot(slots_[kRmsTime], 0.15);
    settings.biasTime = readSlot(slots_[kBiasTime], 1.0);
    settings.useBias = readSlot(slots_[kUseBias], 0.0) >= 0.5;
    settings.release = readSlot(slots_[kRelease], 0.0);
    settings.rmsTime2 = readSlot(slots_[kRmsTime2], 0.15);
    settings.release2 = readSlot(slots_[kRelease2], 0.0);
    settings.useTime2 = readSlot(slots_[kUseTime2], 0.0) >= 0.5;
    settings.useEbu128 = readSlot(slots_[kUseEbu128], 0.0) >= 0.5;
    stats_.configure(sampleRate(), settings, bufferPool());
}

void CModMeterModule::accumulate(std::int32_t offset, std::int32_t count)
{
    const double* in1 = inputCount() > 0 ? inputBuffer(0) : nullptr;
    const double* in2 = secondInput_ != nullptr && *secondInput_ != nullptr ? (*secondInput_)->buffer : nullptr;
    if (in1 != nullptr && in2 != nullptr) {
        stats_.accumulate(in1 + offset, in2 + offset, count);
        return;
    }
    // A missing input measures as silence.
    for (std::int32_t done = 0; done < count; done += kZeroChunk) {
        const std::int32_t n = std::min(kZeroChunk, count - done);
        stats_.accumulate(in1 != nullptr ? in1 + offset + done : kZeros, in2 != nullptr ? in2 + offset + done : kZeros,
                          n);
    }
}

CAudioVizData* CModMeterModule::createVizData()
{
    // The meter fills the records its collector entry was given off the audio thread; it never
    // makes one. Without one (no entry, or every record held elsewhere) the frame is not posted.
    CAudioVizData* spare = vizEntry_ != nullptr
                               ? vizEntry_->owner->takeSpareRecord(*vizEntry_, CAudioVizData::kKindMeter)
                               : nullptr;
    // The cast relies on takeSpareRecord having been asked for the meter kind.
    auto* record = static_cast<CAudioVizDataMeter*>(spare);
    if (record != nullptr) {
        stats_.readValues(record->level, record->peak);
    }
    return record;
}

void CModMeterModule::process()
{
    if (!configured_) {
        return;
    }
    const double fs = sampleRate();
    std::int32_t n = blockLength();
    consumed_ = 0;
    // With frames of 800 samples, 200 left in the current one and a block of 512, the first pass
    // measures 200 and ends the frame; the second measures the other 312 and leaves 488 for later
    // blocks.
    while (n > 0) {
        // Strictly less: a block that exactly fills the frame goes on to post it, and the loop
        // then ends with n at 0.
        if (n < samplesLeft_) {
            chunk_ = n;
            samplesLeft_ -= n;
            streamTime_ += n / fs;
            accumulate(consumed_, chunk_);
            return;
        }
        chunk_ = samplesLeft_;
        streamTime_ += chunk_ / fs;
        accumulate(consumed_, chunk_);
        // Without an entry or a spare record the frame goes unposted, but the counters below still
        // advance and the next frame starts on time.
        if (CAudioVizData* record = vizEntry_ != nullptr ? createVizData() : nullptr) {
            record->channel = channel() < 0 ? 0 : channel();
            record->group = group();
            record->element = element();
            // The frame's centre.
            record->time = streamTime_ - frameLength_ / (2.0 * fs);
            bool changed = true;
            if (record->kind == CAudioVizData::kKindMeter) {
                const auto* meter = static_cast<const CAudioVizDataMeter*>(record);
                const std::int64_t level = CAudioVizDataMeter::shownStep(meter->level);
                const std::int64_t peak = CAudioVizDataMeter::shownStep(meter->peak);
                // Compared in display steps, so a difference too small to show wakes no editor.
                // The result is worked out before postVizData, after which the record is not
                // touched again.
                changed = !posted_ || level != lastLevelStep_ || peak != lastPeakStep_;
                posted_ = true;
                lastLevelStep_ = level;
                lastPeakStep_ = peak;
            }
            vizEntry_->owner->postVizData(*vizEntry_, record);
            if (changed) {
                vizEntry_->owner->changedRecordPosted();
            }
        }
        consumed_ += chunk_;
        n -= chunk_;
        // A new editor rate is taken up between frames only, so the length used for the time above
        // is the one the frame was measured with.
        if (!fixedRate_) {
            frameRate_ = readEditorRate();
            frameLength_ = frameLengthFor(fs, frameRate_);
        }
        samplesLeft_ = frameLength_;
    }
}

} // namespace kep
