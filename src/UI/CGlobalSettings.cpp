/*
 * Turns interface preferences into members that can be read directly. Each attribute name is tied
 * to a setter, which converts the value it gets and stores it at once. The three precision
 * attributes pass through an exponential scale first, so their members hold multipliers and not
 * the precisions themselves. The setters share no state and can run in any order.
 */
#include "UI/CGlobalSettings.h"

#include <cmath>

namespace kep {

void CGlobalSettings::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CGlobalSettings::attrDragPrecision>("drag-precision");
    info.addAttr<&CGlobalSettings::attrFramesPerSecond>("frames-per-second");
    info.addAttr<&CGlobalSettings::attrIsCurveDragAddsPoints>("is-curve-drag-adds-points");
    info.addAttr<&CGlobalSettings::attrIsMouseWheelOnLists>("is-mouse-wheel-on-lists");
    info.addAttr<&CGlobalSettings::attrMouseWheelPrecision>("mouse-wheel-precision");
    info.addAttr<&CGlobalSettings::attrRadialKnobMode>("radial-knob-mode");
    info.addAttr<&CGlobalSettings::attrShiftKeyPrecision>("shift-key-precision");
    info.addAttr<&CGlobalSettings::attrShowKnobLabels>("show-knob-labels");
    info.addAttr<&CGlobalSettings::attrShowPresetSelector>("show-preset-selector");
    info.addAttr<&CGlobalSettings::attrShowVirtualKeyboard>("show-virtual-keyboard");
    info.addAttr<&CGlobalSettings::attrTabletMode>("tablet-mode");
}

// The constants are the logarithms of the end points (ln 0.02 and ln 0.05; ln 0.025 and ln 0.2;
// ln (1/0.15) and ln 1.5).
double CGlobalSettings::dragFactorOf(double p) noexcept
{
    // Interpolates the logarithm, so equal steps of p divide the factor by equal ratios: p = 0
    // gives 0.05, 0.5 about 0.0071 and 1 gives 0.001.
    return std::exp(-3.912023005428146 * p - 2.995732273553991);
}

double CGlobalSettings::wheelFactorOf(double p) noexcept
{
    return std::exp(-3.6888794541139363 * p - 1.6094379124341003);
}

double CGlobalSettings::shiftKeyFactorOf(double p) noexcept
{
    // The exponential grows with p and the reciprocal turns it into a shrinking multiplier: p =
    // 0.5 gives 1 / 3.87, about 0.258.
    return 1.0 / std::exp(1.8971199848858813 * p + 0.4054651081081644);
}

CError* CGlobalSettings::attrDragPrecision(const CAttrValue& value)
{
    // The fallback 0.0 is a precision, not a factor: a value that does not convert gives 0.05, the
    // coarse end of the scale.
    dragFactor = dragFactorOf(value.getDouble(0.0));
    return nullptr;
}

CError* CGlobalSettings::attrFramesPerSecond(const CAttrValue& value)
{
    framesPerSecond = value.getInt(0);
    return nullptr;
}

CError* CGlobalSettings::attrIsCurveDragAddsPoints(const CAttrValue& value)
{
    // The member starts as true, but the fallback here is false, so an unconvertible value
    // switches it off.
    isCurveDragAddsPoints = value.getBool(false);
    return nullptr;
}

CError* CGlobalSettings::attrIsMouseWheelOnLists(const CAttrValue& value)
{
    isMouseWheelOnLists = value.getBool(false);
    return nullptr;
}

CError* CGlobalSettings::attrMouseWheelPrecision(const CAttrValue& value)
{
    wheelFactor = wheelFactorOf(value.getDouble(0.0));
    return nullptr;
}

CError* CGlobalSettings::attrRadialKnobMode(const CAttrValue& value)
{
    radialKnobMode = value.getBool(false);
    return nullptr;
}

CError* CGlobalSettings::attrShiftKeyPrecision(const CAttrValue& value)
{
    shiftKeyFactor = shiftKeyFactorOf(value.getDouble(0.0));
    return nullptr;
}

CError* CGlobalSettings::attrShowKnobLabels(const CAttrValue& value)
{
    showKnobLabels = value.getBool(false);
    return nullptr;
}

CError* CGlobalSettings::attrShowPresetSelector(const CAttrValue& value)
{
    showPresetSelector = value.getBool(false);
    return nullptr;
}

CError* CGlobalSettings::attrShowVirtualKeyboard(const CAttrValue& value)
{
    showVirtualKeyboard = value.getBool(false);
    return nullptr;
}

CError* CGlobalSettings::attrTabletMode(const CAttrValue& value)
{
    tabletMode = value.getBool(false);
    return nullptr;
}

} // namespace kep
