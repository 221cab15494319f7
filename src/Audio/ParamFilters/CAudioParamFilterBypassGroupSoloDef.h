#pragma once
// CAudioParamFilterBypassGroupSoloDef: the declaration of a CAudioParamFilterBypassGroupSolo.

#include "Audio/CAudioParamFilterDef.h"
#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSolo.h"

namespace kep {

class CAudioParamFilterBypassGroupSoloDef : public CAudioParamFilterDef {
public:
    CAudioParamFilter* createFilter() const override { return new CAudioParamFilterBypassGroupSolo(); }
};

} // namespace kep
