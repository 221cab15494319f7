#pragma once
// What the visualisation exchange hands records to: a meter's listener registers itself under a
// visualisation name and receives every matching record of that name, and a reset when the audio
// side stops sending (inactivity, "clear-client"). Main thread only. The exchange does not own it.

#include "Core/CString.h"

namespace kep {

class CAudioVizData;

class CVizListener {
public:
    virtual ~CVizListener() = default;

    // Forget everything shown: the audio side has nothing current for this listener.
    virtual void onVizReset() = 0;
    // One record of vizName; the record stays the caller's (read it, keep nothing of it).
    virtual void onVizData(const CString& vizName, const CAudioVizData& record) = 0;
};

} // namespace kep
