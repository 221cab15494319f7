#pragma once
// An op descriptor: a block kernel and how many of its buffers the op runner gives back after a
// call. Descriptors live in constant tables of the units that define the ops.

#include <cstdint>

namespace kep {

struct CZORPAOpCall;

struct CZORPAOpDesc {
    void (*function)(CZORPAOpCall& call); // the kernel
    std::int32_t bufferCount;             // leading release-list entries released after the call
    std::int32_t secondCount;             // 1 for init and update ops, 3 for process ops (unused)
    const char* name;                     // the op's name
};

} // namespace kep
