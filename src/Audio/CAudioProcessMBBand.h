#pragma once
// One band of a multiband process: the band process that works on the band, and per input port of
// the multiband node the inner processes that feed it: the split that takes the band out of its
// source, in the cascade form the complementary high split that feeds the next band, and an
// optional process between the split and the band process.

#include "Audio/CAudioProcessBase.h"
#include "Core/CArray.h"
#include "Core/CObjArray.h"

#include <cstdint>

namespace kep {

struct CAudioProcessMBBand {
    CAudioProcessMBBand() = default;
    CAudioProcessMBBand(const CAudioProcessMBBand&) = delete;
    CAudioProcessMBBand& operator=(const CAudioProcessMBBand&) = delete;
    // Deletes the band process and every per-port process; their connections are the multiband
    // node's to undo first.
    ~CAudioProcessMBBand();

    std::int32_t index = 0; // band number, 0 the lowest
    // Wired as the last band: in the cascade form it has no splits of its own, and a lone band has
    // none in either form. Fixed for the band's life; a band that stops or starts being the last
    // one is rebuilt.
    bool last = false;
    CArray<std::uint8_t> presence;   // entry p is 1 when the band serves input port p
    CObjArray<CAudioProcessBase> pre;   // by input port key; null where unused or not made
    CObjArray<CAudioProcessBase> split;
    CObjArray<CAudioProcessBase> high;
    CAudioProcessBase* bandProcess = nullptr; // owned; null when it could not be made
};

} // namespace kep
