#pragma once
// CMinMax ("ui:min-max"): a display range (minimum and maximum in display units, such as dB) for
// views that scale something to a parameter's range, with two properties for its users, "is-log"
// and "scale-power".
//
// The range comes from the attributes "min" and "max", or from UI parameter children recognised by
// their names: "ui-param-param-min-max", whose parameter's whole range (the display values of
// normalised 0 and 1) is taken, else the pair "ui-param-min" and "ui-param-max", whose current
// values are the minimum and the maximum. A named UI parameter that is inactive gives 0 to 0.
//
// Events raised on itself, without arguments: "min-max-ready" at the end of initChilds and
// "min-max-update" whenever the range or the scale power changes (nearlyEqual counts equal).
//
// A direct-mode UI parameter owner. Editor thread only.

#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "UI/CUIParamUpdateHandler.h"

#include <cstdint>

namespace kep {

class CMinMax : public CObject, public CUIParamUpdateHandler {
public:
    static void describeClass(CObjectClassInfo& info);

    CMinMax() = default;
    ~CMinMax() override = default;

    // Reads "is-log".
    CError* init() override;
    // Raises "min-max-ready".
    CError* initChilds() override;
    // A linked UI parameter that goes away is let go, so no update reads it afterwards.
    void removeChild(CObject* child) override;

    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    CError* onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count) override;

    // "min", "max", "scale-power": doubles (0 when the text does not convert).
    virtual CError* attrMin(const CAttrValue& value);
    virtual CError* attrMax(const CAttrValue& value);
    virtual CError* attrScalePower(const CAttrValue& value);

    // Recomputes the range from the linked UI parameters; "min-max-update" when it changed.
    CError* update();

    double getMin() const noexcept { return m_min; }
    double getMax() const noexcept { return m_max; }
    double getScalePower() const noexcept { return m_scalePower; }
    bool isLog() const noexcept { return m_isLog; }

private:
    // Stores value in field and raises "min-max-update" when it differs beyond the tolerance.
    CError* setField(double& field, double value);
    CError* raiseUpdate();
    // The activity flag of a linked UI parameter, or null for another one.
    bool* activityOf(const CUIParam* param) noexcept;

    bool m_isLog = false;
    bool m_isMinActive = false;
    bool m_isMaxActive = false;
    bool m_isParamMinMaxActive = false;
    double m_min = 0.0;
    double m_max = 0.0;
    double m_scalePower = 0.0;
    CUIParam* m_uiParamMin = nullptr;         // not owned: children
    CUIParam* m_uiParamMax = nullptr;
    CUIParam* m_uiParamParamMinMax = nullptr;
};

} // namespace kep
