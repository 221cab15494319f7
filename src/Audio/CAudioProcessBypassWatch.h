#pragma once
// The run-time form of a bypass state: the condition on one or two parameters under which a
// container takes children or links out of its graph, with the value sources it reads. The
// container fills it from the bypass-state definition and binds the sources; isActive evaluates
// it for one element of the container's group.
//
// Audio thread (the container's update), or the building thread; no lock.

#include "Audio/CAudioProcessRange.h"

#include <cstdint>

namespace kep {

class CAudioParamStorage;
class CAudioProcessBypassStateDef;

class CAudioProcessBypassWatch {
public:
    // Audio thread. Whether the state holds for element of the watch's group: without an
    // and-parameter the value lies within 0.1 of value, or inside the range when one is valid;
    // with one, both conditions hold (ranges only when both are valid, else both value tests);
    // inverted negates the result.
    bool isActive(std::int32_t element) const noexcept;

    // The value a node reads from source for group and element: component 0 of the element (group
    // 0 for a single-group parameter, element 0 for a single-element one); a group or element
    // beyond the stored values reads the element's default, else the first default; 0 without any
    // values or without a source.
    static double readValue(const CAudioParamStorage* source, std::int32_t group, std::int32_t element) noexcept;

    std::int32_t group = 0;                       // the container's group index
    const CAudioParamStorage* param = nullptr;    // "param"
    const CAudioParamStorage* andParam = nullptr; // "and-param", when hasAndParam
    bool hasAndParam = false;
    double value = 0.0;    // "value" (0 when a range was given)
    double andValue = 0.0; // "and-value" (0 when an and-range was given)
    CAudioProcessRange range;
    CAudioProcessRange andRange;
    bool inverted = false; // "is-inverted"

    // What the container keeps with it: the definition and the change masks of the two
    // subscriptions (non-zero after a change, until the container's next update ends).
    const CAudioProcessBypassStateDef* definition = nullptr;
    std::uint32_t paramMask = 0;
    std::uint32_t andParamMask = 0;
};

} // namespace kep
