/*
 * Keeps a minimum, a maximum and a scale power, and raises an event when one of them moves. Values
 * arrive on two paths: attributes go through setField one at a time, while linked UI parameters go
 * through update, which works out both ends together. The activation callbacks set a flag and then
 * call update, so the flags decide whether a linked parameter counts. Errors go up to the caller
 * where a method returns CError*, and are logged and freed in the callbacks that return void.
 */
#include "UI/CMinMax.h"

#include "Core/CAttrValue.h"
#include "Core/RelativeTolerance.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

#include <cmath>

namespace kep {

namespace {

constexpr const char* kCMinMaxSourcePath = "UI/CMinMax";

} // namespace

void CMinMax::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CMinMax::attrMin>("min");
    info.addAttr<&CMinMax::attrMax>("max");
    info.addAttr<&CMinMax::attrScalePower>("scale-power");
}

CError* CMinMax::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCMinMaxSourcePath, __LINE__, getFullName());
    }
    // describeClass has no handler for "is-log", so this read is what sets the result of isLog().
    m_isLog = getAttrBool("is-log");
    return nullptr;
}

CError* CMinMax::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCMinMaxSourcePath, __LINE__, getFullName());
    }
    if (CError* err = sendEvent(CString("min-max-ready"), false)) {
        return makeError(err, kCMinMaxSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CMinMax::removeChild(CObject* child)
{
    // Cleared before the base call, so code run during the removal already finds the link null.
    // The stored range stays as it was.
    for (CUIParam** linked : {&m_uiParamMin, &m_uiParamMax, &m_uiParamParamMinMax}) {
        if (*linked != nullptr && static_cast<CObject*>(*linked) == child) {
            *linked = nullptr;
        }
    }
    CObject::removeChild(child);
}

void CMinMax::onUIParamRegistered(CUIParam* param)
{
    const CString name = param->getName();
    if (name.equals("ui-param-min")) {
        m_uiParamMin = param;
    } else if (name.equals("ui-param-max")) {
        m_uiParamMax = param;
    } else if (name.equals("ui-param-param-min-max")) {
        m_uiParamParamMinMax = param;
    }
}

bool* CMinMax::activityOf(const CUIParam* param) noexcept
{
    // An unset link is null too, so without this test a null param would match it.
    if (param == nullptr) {
        return nullptr;
    }
    if (param == m_uiParamMin) {
        return &m_isMinActive;
    }
    if (param == m_uiParamMax) {
        return &m_isMaxActive;
    }
    if (param == m_uiParamParamMinMax) {
        return &m_isParamMinMaxActive;
    }
    return nullptr;
}

void CMinMax::onUIParamActivated(CUIParam* param)
{
    if (bool* active = activityOf(param)) {
        *active = true;
        CError* err = update();
        logErrors(err);
        freeError(err);
    }
}

void CMinMax::onUIParamDeactivated(CUIParam* param)
{
    if (bool* active = activityOf(param)) {
        *active = false;
        CError* err = update();
        logErrors(err);
        freeError(err);
    }
}

CError* CMinMax::onUIParamChanged(CUIParam*, std::int32_t, std::int32_t)
{
    if (CError* err = update()) {
        return makeError(err, kCMinMaxSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CMinMax::update()
{
    // UI parameters evaluate their activity when read; a transition of one that is not the one
    // that changed reports itself (and updates) now, so the flags below are current.
    for (CUIParam* linked : {m_uiParamParamMinMax, m_uiParamMin, m_uiParamMax}) {
        if (linked != nullptr) {
            // Called for its side effect: a transition comes back through the activation callbacks
            // and runs update again inside this call. The outer run then compares with what the
            // inner one stored, so the same range is not announced twice.
            linked->isActive();
        }
    }
    double lo = 0.0;
    double hi = 0.0;
    // A linked range parameter wins over the pair even while inactive, when lo and hi stay 0. If
    // its normalised 0 displays as -60 and its 1 as 12, the range becomes -60 to 12.
    if (m_uiParamParamMinMax != nullptr) {
        CParamBridge* bridge = m_uiParamParamMinMax->getBridge();
        if (m_isParamMinMaxActive && bridge != nullptr) {
            lo = bridge->toDisplayValue(0, 0.0);
            hi = bridge->toDisplayValue(0, 1.0);
        }
    } else {
        // Half a pair gives no range, so the stored one, perhaps set by the attributes, is kept.
        if (m_uiParamMin == nullptr || m_uiParamMax == nullptr) {
            return nullptr;
        }
        if (m_isMinActive && m_isMaxActive) {
            lo = m_uiParamMin->toDisplayValue(0, m_uiParamMin->getValue(0)[0]);
            hi = m_uiParamMax->toDisplayValue(0, m_uiParamMax->getValue(0)[0]);
        }
    }
    if (nearlyEqual(lo, m_min) && nearlyEqual(hi, m_max)) {
        return nullptr;
    }
    // Both ends are stored before the single event, so a handler sees a matching pair.
    m_min = lo;
    m_max = hi;
    if (CError* err = raiseUpdate()) {
        return makeError(err, kCMinMaxSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CMinMax::raiseUpdate()
{
    return sendEvent(CString("min-max-update"), false);
}

CError* CMinMax::setField(double& field, double value)
{
    if (nearlyEqual(field, value)) {
        return nullptr;
    }
    // Attributes announce themselves one by one: starting from 0 to 0, setting "min" to -60 and
    // then "max" to 12 raises an event for -60 to 0 first.
    field = value;
    if (CError* err = raiseUpdate()) {
        return makeError(err, kCMinMaxSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CMinMax::attrMin(const CAttrValue& value)
{
    return setField(m_min, value.getDouble(0.0));
}

CError* CMinMax::attrMax(const CAttrValue& value)
{
    return setField(m_max, value.getDouble(0.0));
}

CError* CMinMax::attrScalePower(const CAttrValue& value)
{
    return setField(m_scalePower, value.getDouble(0.0));
}

} // namespace kep
