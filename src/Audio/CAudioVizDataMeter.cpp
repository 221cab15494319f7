#include "Audio/CAudioVizDataMeter.h"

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

CAudioVizDataMeter* CAudioVizDataMeter::cloneMeter() const
{
    auto* copy = new CAudioVizDataMeter();
    copy->copyCommon(*this);
    copy->level = level;
    copy->peak = peak;
    return copy;
}

} // namespace kep
