#pragma once
// A vertical gradient over the view (tag "ui:gradient-base"), in one of two modes read once at
// init:
// - RGB mode ("is-rgb-mode" true): opaque colours interpolated from "color-top" through
//   "color-center" to "color-bottom" (ints 0xRRGGBB), painted over what lies below;
// - multiplier mode: the red, green and blue bytes below are scaled by a factor interpolated from
//   "mult-top" through "mult-center" to "mult-bottom", softened by the effective draw opacity
//   (factor 1 + opacity x (mult - 1), 16.16 fixed point); alpha is kept.
// Nothing is drawn while the draw opacity is 0 or the view is less than one pixel high.
//
// Main thread, except draw, which render workers run for several sectors at once; it only reads
// the settings init left.

#include "UI/CView.h"

#include <cstdint>

namespace kep {

class CGradientBase : public CView {
public:
    CGradientBase() = default;
    ~CGradientBase() override = default;

    // The view's init, then the seven settings; later attribute changes are not read.
    CError* init() override;
    // Paints the rows of the sector's clip rectangle that the view covers.
    void draw(CSector* sector) override;

private:
    struct Rgb {
        std::uint8_t red = 0;
        std::uint8_t green = 0;
        std::uint8_t blue = 0;
    };

    static Rgb splitColor(std::int32_t value) noexcept;
    // The opaque colour of window row position t (0 at the top, 1 at the bottom).
    Rgb colorAt(double t) const noexcept;
    // The multiplier of row position t.
    double multiplierAt(double t) const noexcept;

    Rgb m_top;
    Rgb m_center;
    Rgb m_bottom;
    bool m_isRgbMode = false;
    double m_multTop = 0.0;
    double m_multCenter = 0.0;
    double m_multBottom = 0.0;
};

} // namespace kep
