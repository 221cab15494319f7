#include "UI/Controls/CKnob.h"

#include "Core/CError.h"
#include "Core/CObjectClassInfo.h"
#include "Other/CLinearBitmap.h"
#include "Other/GfxRound.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CSector.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewColorSet.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CUIParamController.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {

constexpr const char* kSourcePath = "UI/Controls/CKnob";
constexpr double kEpsilon = 2.2204461e-16;
constexpr double kPi = 3.14159265358979323846;

double clamp01(double x) noexcept
{
    return std::clamp(x, 0.0, 1.0);
}

// The image of range r for t (clamped), or -1 when the range is absent.
std::int32_t frameOf(const CImageRange& r, double t) noexcept
{
    if (r.last < r.first) {
        return -1;
    }
    return static_cast<std::int32_t>(roundHalfAway((r.last - r.first) * clamp01(t) + r.first));
}

const char* const kRangeNames[CKnob::rangeCount] = {
    "Base",        "Indicator",  "LED",       "Color",      "ColorHover", "Hairlines",
    "HairlineZero", "KnobPointer", "KnobLight", "KnobTeeth", "KnobStatic", "KnobStaticColor",
};

} // namespace

CKnob::~CKnob()
{
    m_drawList.clear();
    m_colorSwatch.reset();
    m_globalSettings.reset();
    m_labelMin.reset();
    m_labelMax.reset();
    m_labelValues.reset();
}

void CKnob::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    info.addAttr<&CKnob::attrElement>("element");
    info.addEvent<&CKnob::onAdjustValue>("adjust-value");
    info.addEvent<&CKnob::onKnobLabelValuesChange>("knob-label-values-change");
    info.addEvent<&CKnob::onReadoutEnter>("readout-enter");
    info.addEvent<&CKnob::onReadoutExit>("readout-exit");
    info.addEvent<&CKnob::onWindowRender>("window-render");
}

CError* CKnob::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    m_colorSwatch.init(this, emptyString, emptyString, nullptr, CString("color-swatch"));
    m_colorSwatch.setLogMissing(true);
    m_globalSettings.init(this, CString("ui.global-settings"));
    m_globalSettings.setLogMissing(true);

    m_isReadoutHovered = false;

    m_isLinkInversed = getAttrBool("is-link-inversed");
    m_isKnobLabels = getAttrBool("is-knob-labels");
    m_centerFractionX = getAttrDouble("center-x");
    m_centerFractionY = getAttrDouble("center-y");
    m_zoneStart = getAttrDouble("zone-start");
    m_zoneEnd = getAttrDouble("zone-end");
    m_innerRadiusFraction = getAttrDouble("inner-radius");
    m_outerRadiusFraction = getAttrDouble("outer-radius");
    m_colorIndex = getAttrInt("color-index");
    m_element = getAttrInt("element");

    m_labelMin.init(this, emptyString, emptyString, nullptr, CString("knob-path-label-min"));
    m_labelMax.init(this, emptyString, emptyString, nullptr, CString("knob-path-label-max"));
    m_labelValues.init(this, emptyString, emptyString, nullptr, CString("knob-path-label-values"));
    m_labelValues.listen(CString("values-changed"), CString("knob-label-values-change"));
    if (CError* err = onKnobLabelValuesChange()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }

    m_isUseKnobPointerColor = getAttrBool("is-use-knob-pointer-color");
    if (CViewColorSet* set = getColorSet()) {
        set->setColorSlotName(0, emptyString);
        set->setColorSlotName(1, CString("Indicator"));
        if (m_isUseKnobPointerColor) {
            m_pointerColorVersion = -1;
        } else {
            CString name("/");
            name.append(swatchColorName());
            set->setColorSlotName(2, name);
        }
        set->setColorSlotName(3, CString("/RulerLabelText"));
        set->setColorSlotName(4, CString("/KnobHoverGlow"));
    }
    return nullptr;
}

CError* CKnob::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    if (CError* err = findObjectChecked(m_controller, CString(".ui-param-controller"))) {
        m_controller = nullptr;
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    if (CError* err = updateDisabledState()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

const CString& CKnob::swatchColorName()
{
    CColorSwatch* swatch = m_colorSwatch.get();
    return swatch != nullptr ? swatch->getColorName(m_colorIndex) : emptyString;
}

bool CKnob::isEnabled() const noexcept
{
    for (const CView* v = this; v != nullptr; v = v->getParentView()) {
        if (v->isDisabled()) {
            return false;
        }
    }
    return true;
}

// ---- value and disabled state ----

CError* CKnob::updateDisabledState()
{
    const bool disabled = m_element < 0 || (m_uiParam != nullptr && !m_uiParam->isActive());
    if (CError* err = setDisabled(disabled)) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

void CKnob::onUIParamRegistered(CUIParam* param)
{
    if (param != nullptr && param->getName() == "ui-param") {
        m_uiParam = param;
    }
}

void CKnob::onUIParamActivated(CUIParam* param)
{
    if (param != nullptr && param == m_uiParam) {
        CError* err = updateDisabledState();
        logErrors(err);
        freeError(err);
    }
}

void CKnob::onUIParamDeactivated(CUIParam* param)
{
    onUIParamActivated(param);
}

CError* CKnob::onUIParamChanged(CUIParam* param, std::int32_t first, std::int32_t count)
{
    if (m_element < 0 || param == nullptr || param != m_uiParam ||
        (count > 0 && (m_element < first || m_element >= first + count))) {
        return nullptr;
    }
    const double value = param->getValue(m_element, -1)[0];
    if (std::fabs(value - m_value) > (std::fabs(m_value) + std::fabs(value)) * kEpsilon) {
        m_value = value;
        invalidate();
    }
    return nullptr;
}

CError* CKnob::attrElement(const CAttrValue& value)
{
    const std::int32_t element = value.getInt(0);
    if (element == m_element) {
        return nullptr;
    }
    m_element = element;
    if (CError* err = updateDisabledState()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    if (CError* err = onUIParamChanged(m_uiParam, 0, 0)) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onKnobLabelValuesChange()
{
    CValueList* list = m_labelValues.resolve();
    CView* minLabel = m_labelMin.resolve();
    CView* maxLabel = m_labelMax.resolve();
    if (list == nullptr || minLabel == nullptr || maxLabel == nullptr || list->count() != 2) {
        return nullptr;
    }
    if (CError* err = minLabel->setAttribute(CString("title"), *list->getValues()[0], true)) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    if (CError* err = maxLabel->setAttribute(CString("title"), *list->getValues()[1], true)) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// ---- hover, glow and labels ----

CError* CKnob::setHovered(bool hovered)
{
    if (hovered == m_isHovered) {
        return nullptr;
    }
    m_isHovered = hovered;
    invalidate();
    updateHoverGlow();
    if (CError* err = updateKnobLabels()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onMouseEnter()
{
    if (isEnabled()) {
        resolveLinkedKnobs();
        return nullptr;
    }
    if (m_isHovered) {
        m_isHovered = false;
        updateHoverGlow();
        if (CError* err = updateKnobLabels()) {
            return makeError(err, kSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

CError* CKnob::onMouseExit()
{
    if (m_isHovered) {
        m_isHovered = false;
        updateHoverGlow();
    }
    if (CError* err = updateKnobLabels()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    if (isEnabled()) {
        resolveLinkedKnobs();
    }
    return nullptr;
}

CError* CKnob::onMouseMove(CAttrMap& args)
{
    if (!isEnabled()) {
        return nullptr;
    }
    const double dx = args.getDouble("x") - m_centerX;
    const double dy = args.getDouble("y") - m_centerY;
    // Gestures (drag mode) come with the gesture model; a move from a level meter always hovers.
    const bool hovered = args.getBool("is-from-level-meter") || m_outerRadius * m_outerRadius > dx * dx + dy * dy;
    if (CError* err = setHovered(hovered)) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onMousePress(CAttrMap&)
{
    return nullptr;
}

CError* CKnob::onMousePressR(CAttrMap&)
{
    return nullptr;
}

CError* CKnob::onMouseRelease(CAttrMap&)
{
    return nullptr;
}

CError* CKnob::onMouseReleaseR(CAttrMap&)
{
    return nullptr;
}

CError* CKnob::onMouseWheel(CAttrMap&)
{
    return nullptr;
}

CError* CKnob::onAdjustValue(CAttrMap&)
{
    return nullptr;
}

void CKnob::resolveLinkedKnobs() {}

CError* CKnob::onReadoutEnter()
{
    m_isReadoutHovered = true;
    updateHoverGlow();
    if (CError* err = updateKnobLabels()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onReadoutExit()
{
    m_isReadoutHovered = false;
    updateHoverGlow();
    if (CError* err = updateKnobLabels()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CKnob::onWindowRender()
{
    if (m_isGlowAnimating) {
        updateHoverGlow();
    }
    return nullptr;
}

void CKnob::updateHoverGlow()
{
    const double now = getTime();
    const bool target = m_isHovered && !m_isReadoutHovered;
    const double targetLevel = target ? 1.0 : 0.0;
    if (target != m_glowTarget || m_glowStart < 0.0) {
        m_glowTarget = target;
        // A reversed fade goes on from the level reached.
        m_glowStart = now - (1.0 - std::fabs(targetLevel - m_glow)) * kGlowFadeTime;
    }
    const double b = clamp01((now - m_glowStart) / kGlowFadeTime);
    m_glow = targetLevel * b + (1.0 - targetLevel) * (1.0 - b);
    invalidate();
    m_isGlowAnimating = std::fabs(b - 1.0) > (1.0 + std::fabs(b)) * kEpsilon;
    updateRenderListening();
}

void CKnob::updateRenderListening()
{
    if (m_isGlowAnimating && !m_isListeningToRender) {
        const CView* root = getRootView() != nullptr ? getRootView() : this;
        m_renderSource = root->getAttrString("window");
        listenObject(m_renderSource, CString("render"), CString("window-render"));
        m_isListeningToRender = true;
    } else if (!m_isGlowAnimating && m_isListeningToRender) {
        unlistenObject(m_renderSource, CString("render"));
        m_isListeningToRender = false;
    }
}

CError* CKnob::updateKnobLabels()
{
    if ((!m_isHovered && !m_isReadoutHovered) || !isEnabled()) {
        if (m_labels != nullptr) {
            // The release is posted, so a new labels child may exist before the old one is gone;
            // the old one keeps its own name until then.
            m_labels->releaseBridged();
            m_labels = nullptr;
        }
        m_isLabelsShown = false;
        return nullptr;
    }
    if (!m_isKnobLabels || m_isLabelsShown) {
        return nullptr;
    }
    CGlobalSettings* settings = m_globalSettings.resolve();
    if (settings == nullptr || !settings->showKnobLabels) {
        return nullptr;
    }
    if (m_labels == nullptr) {
        CAttrMap attrs;
        attrs.setLiteral("bridge", getAttrString("bridge"));
        attrs.setLiteral("group-selector", getAttrString("group-selector"));
        attrs.setInt("knob-label-count", getAttrInt("knob-label-count"));
        CKnobLabels* labels = nullptr;
        CError* err = createChild(labels, getAttrString("knob-labels-tag"), CString("knob-labels"), true, &attrs);
        // A child that failed in its phases stays attached: keep it so the hover's end releases it.
        m_labels = labels;
        if (err != nullptr) {
            return makeError(err, kSourcePath, __LINE__, getFullName());
        }
        if (CError* layoutErr = updateLayout()) {
            return makeError(layoutErr, kSourcePath, __LINE__, getFullName());
        }
    }
    const CRectD& knob = getTotalRect();
    const CRectD& child = m_labels->getTotalRect();
    if (CViewArea* area = m_labels->getArea()) {
        area->setOuterBorderLeft(static_cast<double>(snapToPixel(knob.x + knob.width * 0.5 - child.width * 0.5)) - knob.x);
        area->setOuterBorderTop(static_cast<double>(snapToPixel(knob.y + knob.height * 0.5 - child.height * 0.5)) - knob.y);
    }
    if (CError* err = m_labels->setState(CString("show"), false)) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    if (CError* err = m_labels->onScaleValuesChange()) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    m_isLabelsShown = true;
    return nullptr;
}

// ---- drawing ----

CError* CKnob::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (CError* err = CView::handleViewAreaUpdate(total, clip)) {
        return makeError(err, kSourcePath, __LINE__, getFullName());
    }
    m_imageX = 0;
    m_imageY = 0;
    getAlignedImageCoords(0, true, 0, 0, 1, m_imageX, m_imageY);
    m_centerX = m_centerFractionX * total.width;
    m_centerY = m_centerFractionY * total.height;
    m_innerRadius = m_innerRadiusFraction * total.width;
    m_outerRadius = m_outerRadiusFraction * total.width;

    m_zeroLineX = 0;
    m_zeroLineY = 0;
    if (m_uiParam != nullptr) {
        const double d0 = m_uiParam->toDisplayValue(0, 0.0);
        const double d1 = m_uiParam->toDisplayValue(0, 1.0);
        // Equal display ends (or ends that are not numbers) have no zero crossing to mark.
        const double l = d1 != d0 ? -d0 / (d1 - d0) : NAN;
        if (std::isfinite(l) && l >= 0.05 && l <= 0.95 && !(l > 0.45 && l < 0.55)) {
            const double theta = (l * -270.0 + 225.0) * kPi / 180.0;
            m_zeroLineX = m_imageX + static_cast<std::int32_t>(roundHalfAway(std::cos(theta) * m_outerRadius));
            m_zeroLineY = m_imageY - static_cast<std::int32_t>(roundHalfAway(std::sin(theta) * m_outerRadius));
        }
    }

    const CImageSet* set = getImageSet();
    const auto hasRange = [&](const char* name) { return set != nullptr && set->ranges().find(CString(name)) != nullptr; };
    m_layoutKind = hasRange("KnobTeeth") ? 4 : (hasRange("BG") ? 2 : 1);
    if (m_layoutKind == 1) {
        m_ranges[rangeBase] = getImageRange(emptyString);
    } else {
        const std::int32_t first = m_layoutKind == 2 ? rangeBase : rangeKnobPointer;
        const std::int32_t end = m_layoutKind == 2 ? rangeHairlineZero : rangeKnobStaticColor;
        for (std::int32_t r = first; r <= end; ++r) {
            m_ranges[r] = getImageRange(CString(kRangeNames[r]));
        }
    }
    return nullptr;
}

void CKnob::addEntry(std::int32_t image, std::int32_t layerIndex, std::int32_t x, std::int32_t y, bool plainOpacity,
                     double opacity)
{
    CImageSet* set = getImageSet();
    if (set == nullptr || image < 0 || image >= set->images().count()) {
        return;
    }
    CImage* img = set->imageAt(image);
    if (img == nullptr || layerIndex < 0 || layerIndex >= img->layers().count()) {
        return;
    }
    CImageLayer* layer = img->layers()[layerIndex];
    CViewColorSet* colors = getColorSet();
    CColor* color = colors != nullptr ? colors->getColor(layer->colorSlot) : nullptr;
    DrawEntry entry;
    entry.x = x;
    entry.y = y;
    entry.image = image;
    entry.layerIndex = layerIndex;
    prepareLayerDraw(entry.layer, layer, color, false, plainOpacity, opacity);
    m_drawList.add(entry);
}

void CKnob::updatePointerColor()
{
    CViewColorSet* colors = getColorSet();
    if (colors == nullptr) {
        return;
    }
    CViewColorSet* root = colors->getRootColors();
    CDynamicPalette* palette = root != nullptr && root->getPalette() != nullptr ? root->getPalette() : colors->getPalette();
    if (palette == nullptr) {
        return;
    }
    const CColor* source = palette->findColor(swatchColorName(), 0.0);
    if (source == nullptr || source->changeCount() == m_pointerColorVersion) {
        return;
    }
    const std::uint8_t* full = source->entry(255); // white without a ramp
    m_pointerColor.buildSaturatedRamp(full[0] / 255.0, full[1] / 255.0, full[2] / 255.0);
    m_pointerColorVersion = source->changeCount();
    colors->setRawColor(2, &m_pointerColor);
}

bool CKnob::prepareDraw()
{
    if (m_isUseKnobPointerColor) {
        updatePointerColor();
    }
    m_drawList.clear();
    CImageSet* set = getImageSet();
    const std::int32_t offset = set != nullptr ? set->findRange(getImageSetRangeName()) : 0;
    const CImageRange* r = m_ranges;
    switch (m_layoutKind) {
    case 2: {
        const auto at = [&](Range range, double t) {
            const std::int32_t frame = frameOf(r[range], t);
            if (frame >= 0) {
                addEntry(frame + offset, 0, m_imageX, m_imageY, false, 1.0);
            }
        };
        at(rangeHairlines, 0.0);
        if (m_zeroLineX != 0 || m_zeroLineY != 0) {
            if (const std::int32_t frame = frameOf(r[rangeHairlineZero], 0.0); frame >= 0) {
                addEntry(frame + offset, 0, m_zeroLineX, m_zeroLineY, false, 1.0);
            }
        }
        addEntry(offset, 0, m_imageX, m_imageY, false, 1.0);
        if (std::fabs(m_glow) > std::fabs(m_glow) * kEpsilon) {
            CViewColorSet* colors = getColorSet();
            const CColor* glowColor = colors != nullptr ? colors->getColor(4) : nullptr;
            const double opacity = m_glow * (glowColor != nullptr ? glowColor->opacity() : 1.0);
            if (const std::int32_t frame = frameOf(r[rangeColorHover], 0.0); frame >= 0) {
                // The glow colour's opacity is in the level already.
                addEntry(frame + offset, 0, m_imageX, m_imageY, true, opacity);
            }
        }
        const std::int64_t deg = roundHalfAway(m_value * 270.0);
        // The rim turns through its frames once per 10 degrees; the remainder keeps the sign.
        at(rangeBase, static_cast<double>((deg + 45) % 10) / 9.0);
        at(rangeLED, static_cast<double>(deg) / 270.0);
        at(rangeColor, 0.0);
        at(rangeIndicator, static_cast<double>(deg) / 270.0);
        break;
    }
    case 4: {
        const auto at = [&](std::int32_t image) {
            if (image >= 0) {
                addEntry(image, 0, m_imageX, m_imageY, false, 1.0);
            }
        };
        at(frameOf(r[rangeKnobStatic], 0.0));
        const CImageRange& teeth = r[rangeKnobTeeth];
        const std::int64_t cycle = static_cast<std::int64_t>(teeth.last) - teeth.first + 1;
        if (cycle > 0) {
            const CImageRange& pointer = r[rangeKnobPointer];
            const std::int64_t n = roundHalfAway((pointer.last - pointer.first) * m_value);
            // A non-negative remainder, so a value below 0 never picks an image before the range.
            at(static_cast<std::int32_t>((n % cycle + cycle) % cycle + teeth.first));
        }
        at(frameOf(r[rangeKnobPointer], m_value));
        at(frameOf(r[rangeKnobStaticColor], 0.0));
        at(frameOf(r[rangeKnobLight], m_value));
        break;
    }
    default: {
        if (set != nullptr && set->images().count() > 200) {
            addEntry(200, 0, m_imageX, m_imageY, false, 1.0);
        }
        // The current range's own frame, not shifted by its offset a second time.
        if (const std::int32_t frame = frameOf(r[rangeBase], m_value); frame >= 0) {
            addEntry(frame, 0, m_imageX, m_imageY, false, 1.0);
            addEntry(frame, 1, m_imageX, m_imageY, false, 1.0);
        }
        addEntry(offset, 2, m_imageX, m_imageY, false, 1.0);
        break;
    }
    }
    return true;
}

void CKnob::draw(CSector* sector)
{
    if (sector->target == nullptr) {
        return;
    }
    for (const DrawEntry& entry : m_drawList) {
        if (entry.layer != nullptr) {
            sector->target->drawLayer(*entry.layer, entry.x - sector->x, entry.y - sector->y, sector->clipRect);
        }
    }
}

} // namespace kep
