#pragma once
// A light over the view (tag "ui:spotlight-base"): the pixels below are brightened towards a
// palette colour ("color", found once at init; the colour follows palette changes in place) with a
// smooth circular falloff around a centre, so that every panel looks lit by one light source.
//
// Settings read at init: "brightness", "color", "use-window-size-center". Geometry texts, read at
// each recomputation after an area update: "center-x", "center-y" (percentages of the view's size,
// or of the window content's with use-window-size-center), "offset-x", "offset-y" (percentages of
// the view's left and top position in the window) and "radius" (a percentage of the view's larger
// side); a text without "%" is in layout units. A text that does not parse counts as 0.
// The draw opacity is not applied: strength comes from brightness x the colour's opacity. Nothing
// is drawn without a palette colour or without a positive radius.
//
// Main thread, except draw, which render workers run for several sectors at once; it only reads
// the table and geometry that prepareDraw left.

#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CSpotlightBase : public CView {
public:
    CSpotlightBase() = default;
    ~CSpotlightBase() override = default;

    // The view's init, then brightness, the palette colour and use-window-size-center.
    CError* init() override;
    // The view's handling; the geometry is recomputed before the next drawing.
    CError* handleViewAreaUpdate(const CRectD& total, const CRectD& clip) override;
    // Recomputes the geometry when the area changed and the falloff table when the intensity
    // changed; true.
    bool prepareDraw() override;
    // Moves the pixels of the sector's clip rectangle towards the light colour.
    void draw(CSector* sector) override;

    // Centre (relative to the view's top left) and radius from the geometry texts, window px.
    void updateGeometry();

    double getCenterX() const noexcept { return m_centerX; }
    double getCenterY() const noexcept { return m_centerY; }
    double getRadius() const noexcept { return m_radius; }

private:
    // The value of a geometry text: a percentage of base, else layout units at the window scale.
    double geometryValue(const char* attribute, double base) const;

    double m_falloff[101] = {};   // weight (32768 = full light) by distance index 0..100
    double m_brightness = 0.0;
    double m_centerX = 0.5;
    double m_centerY = 0.5;
    const CColor* m_color = nullptr; // the palette's; null without a palette
    bool m_isGeometryDirty = true;
    double m_radius = 0.0;
    bool m_useWindowSize = false;
    double m_tableIntensity = -1.0;
};

} // namespace kep
