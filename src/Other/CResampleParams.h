#pragma once
// The parameters of one resampling (CImageResampler::resample).

#include <cstdint>

namespace kep {

struct CResampleParams {
    // Bytes per source / destination row; 0 or less: width x channels.
    std::int32_t srcStride = 0;
    std::int32_t dstStride = 0;
    // Source pixels per destination pixel on each axis. Negative: the magnitude, with the offset in
    // pixel-centre coordinates; 0: source size / destination size, offset in edge coordinates;
    // positive: that step, offset in edge coordinates.
    double xStep = 0.0;
    double yStep = 0.0;
    // Source coordinate of the first destination pixel (see the steps).
    double xOffset = 0.0;
    double yOffset = 0.0;
    // Kernel lobes; below 2 the resampling does nothing.
    double lobes = 3.0;

    // The record used when a caller passes none: all zero with 3 lobes. Made once, on first use,
    // safely from any thread.
    static const CResampleParams& defaults();
};

} // namespace kep
