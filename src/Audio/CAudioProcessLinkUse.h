#pragma once
// One wanted link into a child of a plain process, or into the container's output: from a child's
// outputs (carrying the tag sourcePort) or from the container's input port sourcePort, to the
// destination's input port destinationPort. Two uses are the same link when source and both ports
// are equal. useCount says how many planning rules want the link in the current rebuild,
// previousUseCount how many wanted it in the one before, so a rebuild changes only links that
// appear or go.

#include <cstdint>

namespace kep {

struct CAudioProcessChild;

struct CAudioProcessLinkUse {
    CAudioProcessChild* source = nullptr; // null: the container's input
    std::int32_t sourcePort = 0;
    std::int32_t destinationPort = 0;
    std::int32_t useCount = 0;
    std::int32_t previousUseCount = 0;

    bool sameLink(const CAudioProcessChild* s, std::int32_t a, std::int32_t b) const noexcept
    {
        return source == s && sourcePort == a && destinationPort == b;
    }
};

} // namespace kep
