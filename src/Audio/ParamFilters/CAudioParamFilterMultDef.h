#pragma once
// CAudioParamFilterMultDef: the declaration of a CAudioParamFilterMult.

#include "Audio/CAudioParamFilterDef.h"
#include "Audio/ParamFilters/CAudioParamFilterMult.h"

namespace kep {

class CAudioParamFilterMultDef : public CAudioParamFilterDef {
public:
    CAudioParamFilter* createFilter() const override { return new CAudioParamFilterMult(); }
};

} // namespace kep
