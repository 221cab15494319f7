/*
 * Reads a filter declaration's source and destination names from its attributes into two lists and
 * fails if either is empty.
 */
#include "Audio/CAudioParamFilterDef.h"

namespace kep {

namespace {

constexpr const char* kCAudioParamFilterDefSourcePath = "Audio/CAudioParamFilterDef";

} // namespace

CError* CAudioParamFilterDef::init()
{
    // The base must succeed before attributes are read; its error is passed on inside the new one.
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioParamFilterDefSourcePath, __LINE__, getFullName());
    }
    getAttrString("src").split(m_sourceNames, U',', true, true);
    // Only an empty list is refused here; the numbers a kind requires are checked in
    // CAudioParamFilter::init.
    if (m_sourceNames.count() == 0) {
        return makeError(nullptr, kCAudioParamFilterDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioParamFilterDef_init_NoSrcParams No source parameters defined.");
    }
    getAttrString("dst").split(m_destinationNames, U',', true, true);
    if (m_destinationNames.count() == 0) {
        return makeError(nullptr, kCAudioParamFilterDefSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioParamFilterDef_init_NoDstParams No destination parameters defined.");
    }
    return nullptr;
}

} // namespace kep
