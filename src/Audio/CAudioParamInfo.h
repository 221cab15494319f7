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
//
// The info data set (version 1; int32 little-endian, booleans as 0 or 1, strings as
// COutputStream::writeString, float64 as raw bytes): version, isGlobal, isStorable, isPersistent,
// visualName, name, paramRegistry, elementSize, dataType, isSingleGroup, isSingleElement; per
// component its converter path, minimum and maximum; the state count and per state its long and
// short name; the switch count and per switch its value and name; then defValues as a storage data
// set of all groups. Converters travel as paths and are found again in the reader's shared tree.

#include "Audio/CAudioParamFormat.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CMemPool.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"

#include <cstddef>

namespace kep {

class CAudioParamConverter;
class CObject;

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

    // The only version of the info data set.
    static constexpr std::int32_t kDataSetVersion = 1;
    // Short state names keep this many characters.
    static constexpr int kShortNameLength = 7;

    // Any thread. Writes the info data set; the first failing write ends it.
    CError* save(COutputStream& stream) const;
    // Main thread. Reads an info data set into this info, resolving the converter paths in the
    // shared tree. Another version is refused before anything changes; any other failure ends the
    // load at once and keeps what was read until then (the info must then be discarded). Counts
    // beyond what the stream can still hold fail before anything is reserved for them.
    CError* load(CInputStream& stream);
    // Main thread. Loads into owned, creating an info when owned is null (an existing one is reused
    // as it is); on failure the info is destroyed and owned becomes null.
    static CError* loadOwned(CAudioParamInfo*& owned, CInputStream& stream);

    // Building steps, run in this order by the parameter definition on the loading thread.
    //
    // Appends the CAudioParamConverter found in the shared tree for each path of converterNames; an
    // empty path, a path that finds nothing or an object that is no converter fails, as do fewer
    // converters than elementSize. Converters found before a failing path stay.
    CError* parseConverterNames();
    // Fills minValues and maxValues, one per component: for non-float data 0 and 2^23 whatever the
    // texts say; for float data blank-separated values parsed by each component's converter without
    // range limits (surplus parts ignored). Too few values, or a component whose maximum equals its
    // minimum, fails.
    CError* parseMinMaxValues(const CString& minText, const CString& maxText);
    // Fills stateNames and stateShortNames from text: empty gives none; "@key" reads a stored
    // preset list of the local store, "@/key" of the global store, whose preset names (after the
    // first colon, "long;short") name the states; any other text is "long|short;long|short...".
    // owner names the definition in trace lines.
    CError* parseStateNames(const CObject* owner, const CString& text);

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

private:
    // parseStateNames for "@key" and "@/key": the names of the presets of a stored preset list.
    CError* parseStoredStateNames(const CObject* owner, const CString& text);
};

} // namespace kep
