#pragma once
// What an editor object implements to follow one parameter through its interface client: the
// description with the parameter's whole storage when the listen starts, then every later value,
// the editor's own changes included. Called on the editor's thread while the client's connector
// dispatches base messages (client mutex held).

#include "Core/CCheckedObject.h"
#include "Core/CError.h"

namespace kep {

class CInputStream;
struct CAudioParamChange;

class CParamInterfaceParamListener : public CCheckedObject {
public:
    // The reader stands after the listen id of "update-param-info": the listener reads the int32
    // has-info flag and, when it is 1, the CAudioParamInfo data set. An error stops the handling.
    virtual CError* onUpdateParamInfo(CInputStream& in) = 0;
    // The values of "update-param", or of "update-param-info" when it carries values.
    virtual void onUpdateParam(const CAudioParamChange& change) = 0;
};

} // namespace kep
