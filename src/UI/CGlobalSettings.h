#pragma once
// The user's interface preferences that hold for every editor ("ui:global-settings", at
// "ui.global-settings"): drag, wheel and fine-adjust speeds as ready factors, frame rate, and the
// switches of knobs, lists, the virtual keyboard and tablet mode. The UI data binds each attribute
// to the shared attribute of the same name below "ui.global-data" (global store), so a change in
// one editor reaches every open editor and persists.
//
// Main thread only.

#include "Core/CObject.h"

#include <cstdint>

namespace kep {

class CGlobalSettings : public CObject {
public:
    CGlobalSettings() = default;

    // The eleven attributes in name order.
    static void describeClass(CObjectClassInfo& info);

    // A value that does not convert counts as 0, 0.0 or false; no setter fails.
    virtual CError* attrDragPrecision(const CAttrValue& value);
    virtual CError* attrFramesPerSecond(const CAttrValue& value);
    virtual CError* attrIsCurveDragAddsPoints(const CAttrValue& value);
    virtual CError* attrIsMouseWheelOnLists(const CAttrValue& value);
    virtual CError* attrMouseWheelPrecision(const CAttrValue& value);
    virtual CError* attrRadialKnobMode(const CAttrValue& value);
    virtual CError* attrShiftKeyPrecision(const CAttrValue& value);
    virtual CError* attrShowKnobLabels(const CAttrValue& value);
    virtual CError* attrShowPresetSelector(const CAttrValue& value);
    virtual CError* attrShowVirtualKeyboard(const CAttrValue& value);
    virtual CError* attrTabletMode(const CAttrValue& value);

    // Geometric scales between their end points (precision p from 0 to 1, extrapolated beyond):
    // drag 0.05 -> 0.001, wheel 0.2 -> 0.005, fine adjust 1/1.5 -> 0.1.
    static double dragFactorOf(double p) noexcept;
    static double wheelFactorOf(double p) noexcept;
    static double shiftKeyFactorOf(double p) noexcept;

    double dragFactor = 0.0;     // value change per pixel of drag (before UI scale and sensitivity)
    std::int32_t framesPerSecond = 0;
    bool isCurveDragAddsPoints = true;
    bool isMouseWheelOnLists = false;
    bool radialKnobMode = false;
    bool showKnobLabels = true;
    bool showPresetSelector = false;
    bool showVirtualKeyboard = true;
    bool tabletMode = false;
    double wheelFactor = 0.0;    // value change per wheel step
    double shiftKeyFactor = 0.0; // multiplier while the fine-adjust modifier is held
};

} // namespace kep
