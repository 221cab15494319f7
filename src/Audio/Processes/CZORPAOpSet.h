#pragma once
// The ops that run one kind of filter section: an init op and an update op (buffer count 2, run with
// runOpWithConstant on state and coefficients) and a process op (buffer count 3, run with runOp on
// output, state and input), and the size of the state block the section needs. Op sets live in the
// op context's filter workspace (CZORPAFilterWorkspace) under small integer ids; sections hold
// pointers to them or copies of them.

#include "Audio/Processes/CZORPAOpDesc.h"

#include <cstdint>

namespace kep {

struct CZORPAOpSet {
    const CZORPAOpDesc* initOp = nullptr;
    const CZORPAOpDesc* updateOp = nullptr;
    const CZORPAOpDesc* processOp = nullptr;
    std::int32_t stateSize = 0; // bytes of the state block
};

} // namespace kep
