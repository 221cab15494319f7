/*
 * Mirrors the input port at the output: update copies the channel formats when they change, and
 * process forwards the port's buffers under the same channel codes.
 */
#include "Audio/Processes/CModNode.h"

namespace kep {

void CModNode::update()
{
    if (!formatsChanged()) {
        return;
    }
    const CAudioProcessPort* port = port0();
    CAudioChannelFormat format[CAudioProcessPort::kMaxChannels];
    for (std::int32_t i = 0; i < port->channelCount; ++i) {
        format[i].code = port->records[i].code;
        format[i].group = port->records[i].group;
        format[i].latency = port->records[i].latency;
    }
    setOutputFormat(format, port->channelCount, inputSampleRate());
}

void CModNode::process()
{
    collectInputs();
    const CAudioProcessPort* port = port0();
    for (std::int32_t i = 0; i < port->channelCount; ++i) {
        passToOutputLinks(port->records[i].code, port->channelBuffer(i));
    }
    setOutputBlockLength(static_cast<std::int32_t>(blockLength()));
    // Comes after the loop, which still reads the port's buffers collected at the start of the
    // block.
    releaseInputs();
}

} // namespace kep
