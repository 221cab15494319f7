#pragma once
// One named colour of the editor's palette ("ui:dynamic-color"), a descendant of the dynamic
// palette. Its attributes describe the colour: "tone", "tone2", "tone3" (six hexadecimal digits,
// red, green, blue; empty = unset), "brightness" and "hover-brightness" (L* offsets), "contrast"
// (ramp shape), "opacity", "gradient-size" (steps, at least 1) and "is-hoverable". It registers
// with the palette named by "palette" under its own name and its hover name (Button ->
// Button_Hover, ScrollerBarNeutral_Hilite -> ScrollerBarNeutral_HiliteHover) and turns its
// attributes into ramps through the palette's CDynamicColorData of its name.
//
// "is-copy-parent-color": the colour stands for its parent dynamic colour; its names lead to the
// parent's ramps (through any number of such levels) and it has no data of its own.
// "editable-features": the letters the user may edit (b brightness, c contrast, o opacity, t tone,
// e the brightness is an on/off switch), '+' and '-' switching between setting and clearing
// ("tco-o" is tone and contrast). "copy-default-from": the colour whose values restore this one's
// when the palette data has none for it.
//
// Attribute changes recompute the colour only while updates are enabled, which the palette's
// recomputation does; the palette is told of every computation that changed something.
//
// Main thread only.

#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CColor;
class CDynamicColorData;
class CDynamicPalette;

// The value of "$" + text read as a number (CString::toInt), -1 for the empty text or a text with
// anything but hexadecimal digits: "3f3e2b" is 0x3f3e2b, "#454545" is -1.
std::int32_t parseHexColor(const CString& text);

class CDynamicColor : public CObject {
public:
    // "brightness", "contrast", "opacity", "tone", "tone2", "tone3" -> attrAdjustment;
    // "hover-brightness" -> attrHoverBrightness.
    static void describeClass(CObjectClassInfo& info);

    CDynamicColor() = default;
    ~CDynamicColor() override = default;

    // Finds the palette, reads the flags, the initial values and the editable features, takes its
    // data from the palette (not for a copy) and registers. Fails for a copy whose parent is no
    // dynamic colour, for a bad editable-features letter, for a gradient size below 1 and for a
    // palette that cannot be found.
    CError* init() override;
    // Leaves the palette's maps, so no lookup reaches a colour that is gone.
    CError* deinit() override;

    // While updates are enabled: update.
    virtual CError* attrAdjustment(const CAttrValue& value);
    // While updates are enabled and the colour is hoverable: update.
    virtual CError* attrHoverBrightness(const CAttrValue& value);

    // Reads the attributes and computes the data; a computation that changed something is
    // reported to the palette (whose error is returned). A copy only notes its brightness sign.
    CError* update();

    // The gradient step at x (0..1) of this colour or, for a copy, of the colour it stands for:
    // step round((n - 1) x), step 0 when that is out of range. Null when there is no data.
    CColor* getStepColor(double x) const;
    // The hover ramp of that colour, else getStepColor(x).
    CColor* getHoverColor(double x) const;

    // The colour whose data this one's names lead to: itself, or the end of its copy chain (null
    // when a link is no dynamic colour).
    const CDynamicColor* getSourceColor() const;

    const CString& getColorName() const noexcept { return m_name; }
    const CString& getHoverName() const noexcept { return m_hoverName; }
    const CString& getCopyDefaultFrom() const noexcept { return m_copyDefaultFrom; }
    CDynamicColorData* getData() const noexcept { return m_data; }
    CDynamicPalette* getPalette() const noexcept { return m_palette; }
    bool isCopyParentColor() const noexcept { return m_copyParentColor; }
    bool isBrightnessEditable() const noexcept { return m_brightnessEditable; }
    bool isContrastEditable() const noexcept { return m_contrastEditable; }
    bool isSwitch() const noexcept { return m_switch; }
    bool isOpacityEditable() const noexcept { return m_opacityEditable; }
    bool isToneEditable() const noexcept { return m_toneEditable; }
    // Any of brightness, contrast, opacity or tone is editable: the colour is listed, stored in the
    // palette data and restored to its defaults.
    bool hasEditableValues() const noexcept
    {
        return m_brightnessEditable || m_contrastEditable || m_opacityEditable || m_toneEditable;
    }
    bool isBrightnessPositive() const noexcept { return m_brightnessPositive; }
    double getEditableBrightnessMin() const noexcept { return m_editableBrightnessMin; }
    double getEditableBrightnessMax() const noexcept { return m_editableBrightnessMax; }
    double getInitialBrightness() const noexcept { return m_initialBrightness; }
    double getInitialContrast() const noexcept { return m_initialContrast; }
    double getInitialOpacity() const noexcept { return m_initialOpacity; }
    std::int32_t getInitialTone() const noexcept { return m_initialTone; }
    std::int32_t getInitialTone2() const noexcept { return m_initialTone2; }
    std::int32_t getInitialTone3() const noexcept { return m_initialTone3; }

    // Set by the palette's recomputation.
    bool isUpdatesEnabled() const noexcept { return m_updatesEnabled; }
    void setUpdatesEnabled(bool enabled) noexcept { m_updatesEnabled = enabled; }
    bool isSeenInPaletteData() const noexcept { return m_seenInPaletteData; }
    void setSeenInPaletteData(bool seen) noexcept { m_seenInPaletteData = seen; }

private:
    CError* parseEditableFeatures(const CString& text);

    CDynamicColorData* m_data = nullptr; // the palette's; null for a copy
    CString m_name;
    CString m_hoverName;
    CString m_copyDefaultFrom;
    double m_editableBrightnessMin = 0.0;
    double m_editableBrightnessMax = 0.0;
    CDynamicPalette* m_palette = nullptr; // not owned
    bool m_updatesEnabled = false;
    bool m_copyParentColor = false;
    bool m_brightnessEditable = false;
    bool m_contrastEditable = false;
    bool m_switch = false;
    bool m_opacityEditable = false;
    bool m_toneEditable = false;
    bool m_brightnessPositive = false;
    bool m_seenInPaletteData = false;
    double m_initialBrightness = 0.0;
    double m_initialContrast = 0.0;
    double m_initialOpacity = 0.0;
    std::int32_t m_initialTone = -1;
    std::int32_t m_initialTone2 = -1;
    std::int32_t m_initialTone3 = -1;
};

} // namespace kep
