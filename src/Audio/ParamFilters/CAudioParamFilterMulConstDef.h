#pragma once
// CAudioParamFilterMulConstDef: the declaration of a CAudioParamFilterMulConst, with the kind's
// attributes "m", "is-log" and "is-inverted" read once when it is initialised (filters are made
// from one declaration on several threads at once, and reading an attribute is not thread-safe).

#include "Audio/CAudioParamFilterDef.h"
#include "Audio/ParamFilters/CAudioParamFilterMulConst.h"

namespace kep {

class CAudioParamFilterMulConstDef : public CAudioParamFilterDef {
public:
    // Loading thread.
    CError* init() override
    {
        if (CError* err = CAudioParamFilterDef::init()) {
            return err;
        }
        m_factor = getAttrDouble("m");
        m_isLog = getAttrBool("is-log");
        m_isInverted = getAttrBool("is-inverted");
        return nullptr;
    }
    CAudioParamFilter* createFilter() const override { return new CAudioParamFilterMulConst(); }

    // Any thread, after loading.
    double factor() const noexcept { return m_factor; }
    bool isLog() const noexcept { return m_isLog; }
    bool isInverted() const noexcept { return m_isInverted; }

private:
    double m_factor = 0.0;
    bool m_isLog = false;
    bool m_isInverted = false;
};

} // namespace kep
