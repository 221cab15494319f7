#pragma once
// Timed parameter changes of one process call: one queue of points per parameter.

#include "Vst3/FUnknown.h"
#include "Vst3/VstTypes.h"

namespace Steinberg::Vst {

class IParamValueQueue : public FUnknown {
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    // Point index: its offset in samples within the block and its normalised value.
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    // Adds a point in offset order; index receives its position.
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

    static constexpr FUID iid{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA};
};

class IParameterChanges : public FUnknown {
public:
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    // The queue of parameter id, created when missing; index receives its position.
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;

    static constexpr FUID iid{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D};
};

} // namespace Steinberg::Vst
