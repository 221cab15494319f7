#pragma once
// CAudioParamInfo: the description of one parameter: the format of its values, the flags that steer
// its storage in presets and its binding, its names, one converter per component of an element
// (component c is the position of a double within the element) with that component's range, the
// names of its states and switch values, and its default values.
//
// A parameter definition builds and owns one info (or a client-side owner keeps a separate pool
// object); the parameter entries of the collector point to it and the converters read its ranges,
// state names and switch values. Once built it is only read, from any thread, without a lock.
//
// Invariants after a successful build or load: converterNames, converters, minValues and maxValues
// hold one entry per component; stateShortNames is parallel to stateNames; switchNames has at least
// as many entries as switchValues. For non-float data every minimum is 0 and every maximum 2^23.

#include "Audio/CAudioParamFormat.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

#include <cstddef>

namespace kep {

class CAudioParamConverter;

class CAudioParamInfo {
public:
    // Maximum of every component of string and raw-data parameters (whose values are item keys).
    static constexpr double kMaxItemKey = 8388608.0;

    // Every string, list and array empty; defValues empty and unformatted.
    CAudioParamInfo() = default;
    CAudioParamInfo(const CAudioParamInfo&) = delete;
    CAudioParamInfo& operator=(const CAudioParamInfo&) = delete;
    // Releases defValues, the strings, lists and arrays; never the converters (objects of the
    // shared tree).
    ~CAudioParamInfo() = default;

    // A separate info lives in a pool block of its own.
    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // Any thread. The first switch value when name equals the first switch name exactly (same
    // length and characters); out is left untouched otherwise. Only the first switch counts.
    bool findSwitchValue(const CString& name, double& out) const;
    // Any thread. The first switch name when value lies within 0.005 or within 0.5 % of the first
    // switch value; out is left untouched otherwise (also for NaN). Only the first switch counts.
    bool findSwitchName(double value, CString& out) const;

    CAudioParamFormat format;   // the format of every storage of the parameter
    bool isGlobal = false;      // a live parameter of the instance's collector; set with either flag below
    bool isStorable = false;    // the values belong to presets; never together with isPersistent
    bool isPersistent = false;  // captured into every preset, applied only where persistent ones are asked for
    CString visualName;         // name shown to the user (may be empty)
    CString name;               // full name of the defining object; identifies the info
    CString paramRegistry;      // path, relative to the collector, of a tied preset registry (or empty)
    CStringList converterNames; // object path of each component's converter
    CArray<CAudioParamConverter*> converters; // each component's converter (not owned)
    CArray<double> maxValues;   // each component's maximum
    CArray<double> minValues;   // each component's minimum
    CStringList stateNames;      // long state names (index = state value)
    CStringList stateShortNames; // at most 7 characters each, parallel to stateNames
    CArray<double> switchValues; // values that carry a name of their own
    CStringList switchNames;     // their names
    CAudioParamStorage defValues; // default values of all groups, in the info's format
};

} // namespace kep
