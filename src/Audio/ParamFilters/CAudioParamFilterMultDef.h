#pragma once
// CAudioParamFilterMultDef: the declaration of a CAudioParamFilterMult, with "is-division" read once
// when it is initialised (filters are made from one declaration on several threads at once, and
// reading an attribute is not thread-safe).

#include "Audio/CAudioParamFilterDef.h"
#include "Audio/ParamFilters/CAudioParamFilterMult.h"

namespace kep {

class CAudioParamFilterMultDef : public CAudioParamFilterDef {
public:
    // Loading thread.
    CError* init() override
    {
        if (CError* err = CAudioParamFilterDef::init()) {
            return err;
        }
        m_isDivision = getAttrBool("is-division");
        return nullptr;
    }
    CAudioParamFilter* createFilter() const override { return new CAudioParamFilterMult(); }

    // Any thread, after loading.
    bool isDivision() const noexcept { return m_isDivision; }

private:
    bool m_isDivision = false;
};

} // namespace kep
