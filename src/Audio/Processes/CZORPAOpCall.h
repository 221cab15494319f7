#pragma once
// The record an op receives: its sample count, its constant and its buffers. Records come from the
// op context's free list (CZORPAContext); runOp and runOpWithConstant fill one, hold a reference on
// each buffer for the duration of the call and give the references back afterwards.

#include <cstdint>

namespace kep {

struct CZORPAOpDesc;

struct CZORPAOpCall {
    static constexpr int kMaxBuffers = 5;

    const CZORPAOpDesc* op = nullptr;      // the op being run
    std::int32_t sampleCount = 0;          // samples to process; 0 is allowed
    double constant = 0.0;                 // e.g. the sample rate for the biquad init and update ops
    double* releaseList[kMaxBuffers] = {}; // buffers referenced by the runner during the call
    double* arguments[kMaxBuffers] = {};   // the buffers as the op reads them, argument 0 first
    CZORPAOpCall* link = nullptr;          // next idle record of the context
};

} // namespace kep
