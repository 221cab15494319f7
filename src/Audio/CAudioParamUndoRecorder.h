#pragma once
// The part of an undo step that parameter writes fill: a write of a storable or persistent
// parameter records the written group's values before and after the write. The undo step class
// implements it; the entries know steps only through it.

#include "Audio/CAudioParamStorage.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioParamUndoRecorder {
public:
    virtual ~CAudioParamUndoRecorder() = default;

    // The thread that writes the parameter, under its entry lock. Records group's values of
    // storage for the parameter name as they are before (recordBefore) or after (recordAfter) a
    // write; absent marks a group that does not exist on that side.
    virtual void recordBefore(const CString& name, std::int32_t group, const CAudioParamStorage& storage,
                              bool absent) = 0;
    virtual void recordAfter(const CString& name, std::int32_t group, const CAudioParamStorage& storage,
                             bool absent) = 0;
};

} // namespace kep
