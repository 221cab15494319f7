/*
 * Turns the adjustment attributes of one named palette color into gradient steps. init reads the
 * starting values and either gets color data from the palette or, for a copying color, relies on
 * the parent. While updates are enabled, a changed attribute runs update, which recomputes the
 * data and tells the palette only if the result differs. Readers call getStepColor or
 * getHoverColor, which climb to the nearest color that does not copy its parent.
 */
#include "UI/CDynamicColor.h"

#include "Core/CAttrValue.h"
#include "Core/RoundHalfAway.h"
#include "Other/CColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"

#include <cmath>

namespace kep {

namespace {
constexpr const char* kCDynamicColorSourcePath = "UI/CDynamicColor";
} // namespace

std::int32_t parseHexColor(const CString& text)
{
    // The "$" prefix makes toInt read hexadecimal, so "FF" gives 255. Text that does not parse
    // gives -1, which no six-digit color can produce.
    CString prefixed("$");
    prefixed.append(text);
    return prefixed.toInt(-1);
}

void CDynamicColor::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    // These attributes share one handler because update reads all of them again anyway. Hover
    // brightness has its own, which ignores changes on a color that is not hoverable.
    info.addAttr<&CDynamicColor::attrAdjustment>("brightness");
    info.addAttr<&CDynamicColor::attrAdjustment>("contrast");
    info.addAttr<&CDynamicColor::attrHoverBrightness>("hover-brightness");
    info.addAttr<&CDynamicColor::attrAdjustment>("opacity");
    info.addAttr<&CDynamicColor::attrAdjustment>("tone");
    info.addAttr<&CDynamicColor::attrAdjustment>("tone2");
    info.addAttr<&CDynamicColor::attrAdjustment>("tone3");
}

CError* CDynamicColor::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCDynamicColorSourcePath, __LINE__, getFullName());
    }
    if (CError* err = findObjectByAttr(m_palette, CString("palette"), true)) {
        return makeError(err, kCDynamicColorSourcePath, __LINE__, getFullName());
    }
    m_copyDefaultFrom = getAttrString("copy-default-from");
    // While this is false the attribute handlers return at once, so changes made during set-up do
    // not recompute the color.
    m_updatesEnabled = false;
    m_copyParentColor = getAttrBool("is-copy-parent-color");
    CDynamicColor* parentColor = m_copyParentColor ? dynamic_cast<CDynamicColor*>(getParent()) : nullptr;
    if (m_copyParentColor && parentColor == nullptr) {
        return makeError(nullptr, kCDynamicColorSourcePath, __LINE__, getFullName(),
                         "@kepstr_CDynamicColor_init_NoParentColor Parent dynamic color not found.");
    }
    m_initialBrightness = getAttrDouble("brightness");
    m_initialContrast = getAttrDouble("contrast");
    m_initialOpacity = getAttrDouble("opacity");
    m_initialTone = parseHexColor(getAttrString("tone"));
    m_initialTone2 = parseHexColor(getAttrString("tone2"));
    m_initialTone3 = parseHexColor(getAttrString("tone3"));
    if (CError* err = parseEditableFeatures(getAttrString("editable-features"))) {
        return err;
    }
    m_editableBrightnessMin = getAttrDouble("editable-brightness-min");
    m_editableBrightnessMax = getAttrDouble("editable-brightness-max");

    m_name = getName();
    CStringList pieces;
    m_name.split(pieces, U'_', true, true);
    // A one-piece name gets the underscore, a longer one does not: "Knob" becomes "Knob_Hover",
    // and "Knob_Light" becomes "Knob_LightHover".
    m_hoverName = CString::initConcat(m_name, pieces.count() == 1 ? "_Hover" : "Hover");

    // A copying color gets no data of its own and needs no gradient size, since readers reach the
    // data through getSourceColor.
    if (!m_copyParentColor) {
        const std::int32_t gradientSize = getAttrInt("gradient-size");
        if (gradientSize < 1) {
            return makeError(nullptr, kCDynamicColorSourcePath, __LINE__, getFullName(),
                             "@kepstr_CDynamicColor_init_BadGradientSize Gradient size not defined.");
        }
        m_data = m_palette->getColorData(m_name, gradientSize, getAttrBool("is-hoverable"));
    }
    // For a copying color the palette receives the parent object under this color's names. That
    // parent may be a copying color too; getSourceColor follows the chain to its end.
    m_palette->registerColor(m_copyParentColor ? parentColor : this, m_name, m_hoverName);
    return nullptr;
}

CError* CDynamicColor::parseEditableFeatures(const CString& text)
{
    m_brightnessEditable = false;
    m_contrastEditable = false;
    m_switch = false;
    m_opacityEditable = false;
    m_toneEditable = false;
    // Letters switch features on until a "-" appears, and each sign holds until the next one:
    // "bo-b+t" ends with opacity and tone editable and brightness not. An unknown character fails
    // the call and leaves the flags as set so far.
    bool mode = true;
    for (int i = 0; i < text.length(); ++i) {
        switch (text.charAt(i)) {
        case U'+': mode = true; break;
        case U'-': mode = false; break;
        case U'b': m_brightnessEditable = mode; break;
        case U'c': m_contrastEditable = mode; break;
        case U'e': m_switch = mode; break;
        case U'o': m_opacityEditable = mode; break;
        case U't': m_toneEditable = mode; break;
        default:
            return makeError(nullptr, kCDynamicColorSourcePath, __LINE__, getFullName(),
                             "@kepstr_CDynamicColor_init_BadEditableFeatures Invalid characters in "
                             "editable-features attribute.");
        }
    }
    return nullptr;
}

CError* CDynamicColor::deinit()
{
    // The palette can still be null here when init failed before finding it.
    if (m_palette != nullptr) {
        m_palette->unregisterColor(this);
    }
    return CObject::deinit();
}

CError* CDynamicColor::attrAdjustment(const CAttrValue&)
{
    if (!m_updatesEnabled) {
        return nullptr;
    }
    if (CError* err = update()) {
        return makeError(err, kCDynamicColorSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CDynamicColor::attrHoverBrightness(const CAttrValue&)
{
    if (!m_updatesEnabled || !getAttrBool("is-hoverable")) {
        return nullptr;
    }
    if (CError* err = update()) {
        return makeError(err, kCDynamicColorSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CDynamicColor::update()
{
    const double brightness = getAttrDouble("brightness");
    // Set before the early return, so that a copying color keeps this flag current although it
    // computes nothing.
    m_brightnessPositive = brightness > 0.0;
    if (m_copyParentColor || m_data == nullptr) {
        return nullptr;
    }
    const bool changed = m_data->compute(parseHexColor(getAttrString("tone")), parseHexColor(getAttrString("tone2")),
                                         parseHexColor(getAttrString("tone3")), brightness,
                                         getAttrDouble("contrast"), getAttrDouble("opacity"),
                                         getAttrDouble("hover-brightness"));
    // Setting an attribute to values that give the same result stops here and causes no palette
    // update.
    if (changed && m_palette != nullptr) {
        if (CError* err = m_palette->onColorChanged()) {
            return makeError(err, kCDynamicColorSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

const CDynamicColor* CDynamicColor::getSourceColor() const
{
    const CDynamicColor* color = this;
    // If C copies B and B copies A, the result for C is A. A parent that is no dynamic color ends
    // the loop with null, which callers must check.
    while (color != nullptr && color->m_copyParentColor) {
        color = dynamic_cast<const CDynamicColor*>(color->getParent());
    }
    return color;
}

CColor* CDynamicColor::getStepColor(double x) const
{
    const CDynamicColor* source = getSourceColor();
    const CDynamicColorData* data = source != nullptr ? source->m_data : nullptr;
    if (data == nullptr || data->getStepCount() == 0) {
        return nullptr;
    }
    const std::int32_t n = data->getStepCount();
    // With 5 steps, x = 0.6 gives position 2.4 and step 2, x = 0.625 gives 2.5 and step 3, and x =
    // 1 gives the last step, 4.
    const double position = (n - 1) * x;
    // Half away from zero; a position that is no number or far outside falls back to step 0.
    const double rounded = roundHalfAwayFromZero(position);
    // The range test has to precede the cast, because converting a double that does not fit an int
    // is undefined. Comparisons with NaN are false, so NaN takes step 0 as well.
    const std::int32_t i = rounded >= 0.0 && rounded < n ? static_cast<std::int32_t>(rounded) : 0;
    return data->getStep(i);
}

CColor* CDynamicColor::getHoverColor(double x) const
{
    const CDynamicColor* source = getSourceColor();
    // An existing hover color is one color for the whole gradient, so x matters only in the
    // fallback to the normal step.
    if (source != nullptr && source->m_data != nullptr && source->m_data->getHover() != nullptr) {
        return source->m_data->getHover();
    }
    return getStepColor(x);
}

} // namespace kep
