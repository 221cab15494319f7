/*
 * Routes input channels to outputs through map_, which names the input record that feeds an
 * output. update rebuilds the formats and the map when the formats or the swap parameter change;
 * process follows the map block by block and passes buffers on without touching samples.
 */
#include "Audio/Processes/CModDualMono.h"

#include "Audio/CAudioProcessBypassWatch.h"

#include <cmath>
#include <utility>

namespace kep {

void CModDualMono::registerParams()
{
    regProcessParam(0, swapSource_, swapMask_);
}

void CModDualMono::update()
{
    if (!formatsChanged() && swapMask_ == 0) {
        return;
    }
    const CAudioProcessPort* port = port0();
    const std::int32_t inputs = port->channelCount;
    for (std::int32_t i = 0; i < inputs; ++i) {
        outputs_[i] = CAudioChannelFormat();
        outputs_[i].code = port->records[i].code;
        outputs_[i].latency = latency();
        map_[i] = i;
    }
    outputCount_ = inputs;
    // A single input becomes codes 0's copy and 1, both mapped to record 0, so a later swap
    // exchanges two equal entries.
    if (inputs == 1) {
        outputs_[1] = outputs_[0];
        outputs_[1].code = 1;
        map_[1] = 0;
        outputCount_ = 2;
    }
    setOutputFormat(outputs_, outputCount_, inputSampleRate());
    // The swap follows the parameter's current value on every rebuild of the map, so a format
    // change while it is on keeps the channels exchanged.
    swapped_ = false;
    if (swapSource_ != nullptr && outputCount_ >= 2 &&
        std::lround(CAudioProcessBypassWatch::readValue(swapSource_, groupIndex(), elementIndex())) != 0) {
        // Only the sources are exchanged. The output formats are already set and keep their order,
        // so downstream nodes see no change of layout.
        std::swap(map_[0], map_[1]);
        swapped_ = true;
    }
}

void CModDualMono::process()
{
    collectInputs();
    const CAudioProcessPort* port = port0();
    for (std::int32_t i = 0; i < outputCount_; ++i) {
        // A map entry beyond the port's present channel count yields null instead of reading a
        // record that is not there.
        passToOutputLinks(outputs_[i].code, map_[i] < port->channelCount ? port->channelBuffer(map_[i]) : nullptr);
    }
    setOutputBlockLength(static_cast<std::int32_t>(blockLength()));
    // The inputs are released last, since the loop above hands on their buffers.
    releaseInputs();
}

} // namespace kep
