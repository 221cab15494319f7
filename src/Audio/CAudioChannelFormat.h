#pragma once
// One channel as a node's output format, a port's channel record or a link's channel entry
// describes it. The same record serves all three; code and the fourth word change meaning:
// - output format, and descriptors given to CAudioProcessLink::setFormat: code = channel number
//   + 16 x tag (the channel number, low 4 bits, is the channel's place in the destination port; the
//   tag, code >> 4, selects the link that carries it); the fourth word means nothing;
// - link entry: code = the channel number alone, fourth word = the entry's tag;
// - port record: code = the channel number (-1 while the record holds no channel), fourth word =
//   the number of sources, next = the following record on the node's combine list.

#include <cstdint>

namespace kep {

struct CAudioChannelFormat {
    std::int32_t code = -1;
    std::int32_t group = 0;   // the channel's parameter group
    std::int32_t latency = 0; // samples the channel lags the graph input
    std::int32_t word = 0;    // link entry: tag; port record: number of sources
    CAudioChannelFormat* next = nullptr;
    double* buffer = nullptr; // the channel's buffer of the current block

    static constexpr std::int32_t channelOf(std::int32_t code) noexcept { return code & 15; }
    static constexpr std::int32_t tagOf(std::int32_t code) noexcept { return code >> 4; }
};

} // namespace kep
