#pragma once
// The parameters of an edit controller in the order the host lists them, found by index or id.

#include "Vst3/Parameter.h"

#include <unordered_map>
#include <vector>

namespace Steinberg::Vst {

class ParameterContainer {
public:
    ParameterContainer() = default;
    ~ParameterContainer();
    ParameterContainer(const ParameterContainer&) = delete;
    ParameterContainer& operator=(const ParameterContainer&) = delete;

    // Main thread. Takes over the caller's reference to p. Returns p, or null (p released) when p
    // is null, its id is already taken or memory runs out.
    Parameter* addParameter(Parameter* p);
    // Main thread. A new plain Parameter from info.
    Parameter* addParameter(const ParameterInfo& info);
    // Main thread. A new plain Parameter (argument order as hosts' helper libraries know it).
    Parameter* addParameter(const TChar* title, const TChar* units, int32 stepCount, ParamValue defaultValueNormalized,
                            int32 flags, int32 tag, UnitID unitID = kRootUnitId, const TChar* shortTitle = nullptr);

    // Any thread (no allocation).
    int32 getParameterCount() const { return static_cast<int32>(params_.size()); }
    Parameter* getParameterByIndex(int32 index) const;
    Parameter* getParameter(ParamID tag) const;

    // Main thread. Releases every parameter.
    void removeAll();

private:
    std::vector<Parameter*> params_;
    std::unordered_map<ParamID, Parameter*> byId_;
};

} // namespace Steinberg::Vst
