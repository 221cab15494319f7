#pragma once
// CAudioRoutingInfoProvider: what the master preset registry calls after it has written a preset's
// values (or reset them), so that the plug-in frame recomputes its channel routing and channel
// labels from the routing parameters. The plug-in frame implements it and hands itself to the
// master registry during its initialisation, before the parameters are bound; the other
// registries have none.

#include "Core/CCheckedObject.h"

namespace kep {

class CAudioParamChangeList;
class CAudioParamUndoRecorder;

class CAudioRoutingInfoProvider : public CCheckedObject {
public:
    // The thread of the preset application, with the registry's apply mutex held and no parameter
    // lock. step: the undo step of the write, or null; changes: the write's change list for the
    // audio side, or null. Routing parameters written here join the same step and list.
    virtual void updateRouting(CAudioParamUndoRecorder* step, CAudioParamChangeList* changes) = 0;
};

} // namespace kep
