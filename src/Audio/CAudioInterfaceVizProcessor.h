#pragma once
// What the editor's visualisation exchange implements to receive what its audio interface client
// gets for the meters: the instance's processing state, and the bodies of "viz-data" and
// "export-slot-names", read straight from the client's message reader. Called on the editor's
// thread while the client's connector dispatches (client mutex held). The client does not own it.

#include "Core/CCheckedObject.h"
#include "Core/CError.h"

namespace kep {

class CInputStream;

class CAudioInterfaceVizProcessor : public CCheckedObject {
public:
    // The instance started or stopped processing.
    virtual void onStartViz() = 0;
    virtual void onStopViz() = 0;
    // Drop every record held and reset the meters.
    virtual void clearClient() = 0;
    // The reader stands after the event name.
    virtual CError* onVizData(CInputStream& in) = 0;
    virtual CError* onExportSlotNames(CInputStream& in) = 0;
};

} // namespace kep
