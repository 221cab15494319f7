#pragma once
// One subscription of a subscriber (a process node's parameter slot) to a parameter entry: a
// matching change reaching the process side sets the subscriber's changed flag to 1 and its
// group-mask word to the change's group bits. Nodes live in the collector's pool and are linked
// into their entry's list, oldest first.

#include <cstdint>

namespace kep {

class CAudioParamEntry;

struct CAudioParamSubscription {
    CAudioParamEntry* entry = nullptr;
    std::uint8_t* changedFlag = nullptr; // the subscriber's flag
    std::uint32_t* groupMask = nullptr;  // the subscriber's mask word: bit g for group g
    std::int32_t group = -1;             // -1: every group
    std::int32_t element = -1;           // -1: every element
    CAudioParamSubscription* prev = nullptr;
    CAudioParamSubscription* next = nullptr; // also links free nodes of the pool
    CAudioParamSubscription* subscriberLink = nullptr; // the subscriber's own; never read here
};

} // namespace kep
