/*
 * Blends the pixels under a view towards one palette colour, weighted by their distance from a
 * centre. An area update only marks the geometry dirty; prepareDraw then recomputes centre and
 * radius and, if the intensity moved, refills the falloff table. draw looks weights up by squared
 * distance, which spares a square root per pixel, and relies on prepareDraw having run first.
 */
#include "UI/Controls/CSpotlightBase.h"

#include "Core/CError.h"
#include "Core/CSystem.h"
#include "Core/RelativeTolerance.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "UI/CDynamicPalette.h"
#include "UI/CSector.h"
#include "UI/CViewColorSet.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {

constexpr const char* kCSpotlightBaseSourcePath = "UI/Controls/CSpotlightBase";

} // namespace

CError* CSpotlightBase::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCSpotlightBaseSourcePath, __LINE__, getFullName());
    }
    m_centerX = 0.5;
    m_centerY = 0.5;
    m_isGeometryDirty = true;
    m_radius = 0.0;
    // -1 stands for a table not built yet, so that the first prepareDraw fills it.
    m_tableIntensity = -1.0;
    m_brightness = getAttrDouble("brightness");
    // The view's own colour set gets its palette only at its first update; the root view's has it.
    CView* root = getRootView();
    CDynamicPalette* palette =
        root != nullptr && root->getColorSet() != nullptr ? root->getColorSet()->getPalette() : nullptr;
    m_color = palette != nullptr ? palette->findColor(getAttrString("color"), 0.0) : nullptr;
    m_useWindowSize = getAttrBool("use-window-size-center");
    return nullptr;
}

CError* CSpotlightBase::handleViewAreaUpdate(const CRectD& total, const CRectD& clip)
{
    if (CError* err = CView::handleViewAreaUpdate(total, clip)) {
        return makeError(err, kCSpotlightBaseSourcePath, __LINE__, getFullName());
    }
    m_isGeometryDirty = true;
    return nullptr;
}

// The number is parsed without the closing "%": "50%" of a base of 800 gives 400, while a plain
// "12" at a window scale of 2 gives 24.
double CSpotlightBase::geometryValue(const char* attribute, double base) const
{
    const CString& text = getAttrString(attribute);
    bool ok = false;
    if (matchWildcard(text, CString("*%"))) {
        const double number = parseDouble(CString::initSubstring(text, 0, text.length() - 1), &ok);
        return ok ? number * 0.01 * base : 0.0;
    }
    const double number = parseDouble(text, &ok);
    return ok ? number * windowScale() : 0.0;
}

void CSpotlightBase::updateGeometry()
{
    const CRectD& view = getTotalRect();
    const CView* root = getRootView();
    const CRectD& centreBase = m_useWindowSize && root != nullptr ? root->getTotalRect() : view;
    // draw adds the view's position to this centre. With the window as base, 1000 wide, a view at
    // x 200, "center-x" "50%" and "offset-x" "-100%", the result is 500 - 200 = 300 here and 500
    // in the window.
    m_centerX = geometryValue("center-x", centreBase.width) + geometryValue("offset-x", view.x);
    m_centerY = geometryValue("center-y", centreBase.height) + geometryValue("offset-y", view.y);
    m_radius = geometryValue("radius", std::max(view.width, view.height));
}

bool CSpotlightBase::prepareDraw()
{
    if (m_isGeometryDirty) {
        m_isGeometryDirty = false;
        updateGeometry();
    }
    const double b = m_color != nullptr ? m_color->opacity() * 32768.0 * m_brightness : 0.0;
    if (!nearlyEqual(m_tableIntensity, b)) {
        m_tableIntensity = b;
        for (int i = 0; i < 100; ++i) {
            const double u = 0.07 * i;
            m_falloff[i] = b * (11.768513091756 - u) /
                           (11.768513091756 + 0.7445819484211781 * i + u * u * (u * u + 5.82967906616499));
        }
        m_falloff[100] = b * 0.0017196962734455372; // the same curve at index 100
    }
    return true;
}

void CSpotlightBase::draw(CSector* sector)
{
    CLinearBitmap* target = sector->target;
    if (target == nullptr || m_color == nullptr || !(m_radius > 0.0) || !std::isfinite(m_radius)) {
        return;
    }
    const std::uint8_t* light = m_color->entry(255);
    const CRectD& view = getTotalRect();
    const double lightX = view.x + m_centerX;
    const double lightY = view.y + m_centerY;
    const double scale = 1.5 / m_radius;
    // The last factor is 1 / 0.07, the inverse of the table's step, so v is a table index: 2.25 /
    // 0.07, about 32, at the radius, and 100 at about 1.76 radii.
    const double k = scale * scale * 14.285714285714285;
    const CIntRect clip = CIntRect::intersect(sector->clipRect, target->bounds());
    for (std::int32_t row = clip.y; row < clip.y + clip.height; ++row) {
        const double dy = row + sector->y - lightY;
        std::uint8_t* p = target->pixelAt(clip.x, row);
        for (std::int32_t column = clip.x; column < clip.x + clip.width; ++column, p += 4) {
            const double dx = column + sector->x - lightX;
            const double v = k * (dx * dx + dy * dy);
            double w;
            // Below 100 the index is at most 99, so i + 1 stays inside the table. Farther pixels
            // share the last weight; the light does not stop at the radius.
            if (v < 100.0) {
                const int i = static_cast<int>(v);
                w = m_falloff[i] + (m_falloff[i + 1] - m_falloff[i]) * (v - i);
            } else {
                w = m_falloff[100];
            }
            // Weights beyond full light (brightness x opacity above 1) or below none would carry
            // bytes past the light's value or below their own; they are held to 0..32768.
            const std::int32_t weight = w >= 32768.0 ? 32768 : (w > 0.0 ? static_cast<std::int32_t>(w) : 0);
            for (int channel = 0; channel < 3; ++channel) {
                // Weight 16384 moves a byte of 55 half way to a light of 255: 16384 x 200 >> 15 =
                // 100, giving 155. Weight 32768 lands exactly on the light's byte.
                const std::int32_t delta = (weight * (light[channel] - p[channel])) >> 15;
                p[channel] = static_cast<std::uint8_t>(p[channel] + delta);
            }
        }
    }
}

} // namespace kep
