/*
 * Streams and copies a meter's level and peak, and decides whether two meter records would look
 * the same on screen. sameValues compares the rounded decibel steps from shownStep instead of the
 * raw doubles, so tiny changes do not count as new data.
 */
#include "Audio/CAudioVizDataMeter.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {
constexpr const char* kCAudioVizDataMeterSourcePath = "Audio/CAudioVizDataMeter";
} // namespace

CError* CAudioVizDataMeter::write(COutputStream& stream) const
{
    CError* err = writeCommon(stream);
    if (err == nullptr) {
        err = stream.writeValue(level);
    }
    if (err == nullptr) {
        err = stream.writeValue(peak);
    }
    return err != nullptr ? makeError(err, kCAudioVizDataMeterSourcePath, __LINE__) : nullptr;
}

CError* CAudioVizDataMeter::read(CInputStream& stream)
{
    CError* err = readCommon(stream);
    if (err == nullptr) {
        err = stream.readValue(level);
    }
    if (err == nullptr) {
        err = stream.readValue(peak);
    }
    return err != nullptr ? makeError(err, kCAudioVizDataMeterSourcePath, __LINE__) : nullptr;
}

bool CAudioVizDataMeter::sameValues(const CAudioVizData& other) const
{
    if (!sameSource(other)) {
        return false;
    }
    // The cast relies on sameSource having compared kind, so it must come after that test.
    const auto& meter = static_cast<const CAudioVizDataMeter&>(other);
    return shownStep(meter.level) == shownStep(level) && shownStep(meter.peak) == shownStep(peak);
}

std::int64_t CAudioVizDataMeter::shownStep(double linear) noexcept
{
    const double db = 20.0 * std::log10(std::fabs(linear));
    // Written as a negated comparison so that NaN lands here as well; a level of 0 gives minus
    // infinity and does too.
    if (!(db >= kShownFloorDb)) {
        return INT64_MIN;
    }
    // A level of 0.5 is about -6.0206 dB and gives step -602; 0.5001 gives the same step, 0.5005
    // gives -601. The cap at 1000 dB keeps an infinite level within what llround can convert.
    return static_cast<std::int64_t>(std::llround(std::min(db, 1000.0) / kShownStepDb));
}

CAudioVizDataMeter* CAudioVizDataMeter::cloneMeter() const
{
    auto* copy = new CAudioVizDataMeter();
    copy->copyCommon(*this);
    copy->level = level;
    copy->peak = peak;
    return copy;
}

} // namespace kep
