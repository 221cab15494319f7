#pragma once
// CAudioParamFilterMulConstDef: the declaration of a CAudioParamFilterMulConst.

#include "Audio/CAudioParamFilterDef.h"
#include "Audio/ParamFilters/CAudioParamFilterMulConst.h"

namespace kep {

class CAudioParamFilterMulConstDef : public CAudioParamFilterDef {
public:
    CAudioParamFilter* createFilter() const override { return new CAudioParamFilterMulConst(); }
};

} // namespace kep
