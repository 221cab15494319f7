// The kernel group's sample path over 4 x 64-bit AVX2 vectors. This unit alone is built with -mavx2
// (and without -mfma; the layer adds -ffp-contract=off); it is entered only when the CPU has AVX2.

#include "Audio/Processes/CReverbKernelGroup.h"
#include "Audio/Processes/ReverbKernelAvx2Lanes.h"

#include <cstdint>

namespace kep {

void processKernelGroupAvx2(CReverbKernelGroup& group, const double* const in[4], double* const out[4],
                            std::int32_t n)
{
    runKernelGroup<Avx2Lanes>(group, in, out, n);
}

void processKernelGroupSpanAvx2(CReverbKernelGroup& group, const double* const in[4], double* const out[4],
                                std::int32_t n)
{
    runKernelGroupSpans<Avx2Lanes>(group, in, out, n);
}

} // namespace kep
