#pragma once
// An input port of a process node: the links that end in it, the pass-through connections that
// forward it to other nodes, and after planning its channels: up to 16 channel records, one per
// channel number that reaches the port, and the slots through which the node reads each channel's
// buffer (a link entry when one source feeds the channel, the record itself when several sources
// are combined).
//
// Owned by its node; single-threaded like the node.

#include "Audio/CAudioChannelFormat.h"
#include "Audio/CAudioProcessLink.h"
#include "Core/CArray.h"
#include "Core/CObjArray.h"

#include <cstdint>

namespace kep {

class CAudioProcessBase;

// A port forwarded to another node's port over a link of that node.
struct CAudioProcessPassThrough {
    CAudioProcessBase* destination = nullptr;
    std::int32_t destinationPort = 0;
    CAudioProcessLink* link = nullptr;
};

class CAudioProcessPort {
public:
    static constexpr std::int32_t kMaxChannels = 16;

    explicit CAudioProcessPort(std::int32_t key) noexcept : key(key) {}
    CAudioProcessPort(const CAudioProcessPort&) = delete;
    CAudioProcessPort& operator=(const CAudioProcessPort&) = delete;

    // The link in links, or -1.
    std::int32_t indexOfLink(const CAudioProcessLink* link) const noexcept;
    // The buffer channel record i reads this block (null when the slot leads nowhere).
    double* channelBuffer(std::int32_t i) const noexcept { return slots[i] != nullptr ? slots[i]->buffer : nullptr; }

    std::int32_t key;                   // 0: the main input
    CObjArray<CAudioProcessLink> links; // incoming, in creation order
    CArray<CAudioProcessPassThrough> outgoing;
    CAudioChannelFormat* slots[kMaxChannels] = {};
    CAudioChannelFormat records[kMaxChannels];
    std::int32_t channelCount = 0;
    std::int32_t changeCounter = 0; // raised when planning changes a channel, a group or the count
};

} // namespace kep
