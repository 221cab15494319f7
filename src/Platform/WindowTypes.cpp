/*
 * Does the rectangle arithmetic of the window layer, picks a screen for a rectangle or a point,
 * and turns points into device pixels. Choosing by rectangle builds on the intersection: the
 * frames are cut with the rectangle one after another and the areas compared. Nothing here keeps
 * state, and the screen functions return an index into the caller's vector, so it is valid only
 * while that list stays unchanged.
 */
#include "Platform/WindowTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kep::platform {

Rect Rect::intersected(const Rect& other) const noexcept
{
    const double left = std::max(x, other.x);
    const double top = std::max(y, other.y);
    const double right = std::min(x + width, other.x + other.width);
    const double bottom = std::min(y + height, other.y + other.height);
    // Touching edges count as no overlap: spans 0 to 10 and 10 to 15 give left 10 and right 10.
    // The negated form also sends a NaN edge here.
    if (!(right > left) || !(bottom > top)) {
        return Rect{};
    }
    return Rect{left, top, right - left, bottom - top};
}

Rect Rect::united(const Rect& other) const noexcept
{
    if (other.isEmpty()) {
        return isEmpty() ? Rect{} : *this;
    }
    if (isEmpty()) {
        return other;
    }
    const double left = std::min(x, other.x);
    const double top = std::min(y, other.y);
    const double right = std::max(x + width, other.x + other.width);
    const double bottom = std::max(y + height, other.y + other.height);
    return Rect{left, top, right - left, bottom - top};
}

std::uint32_t buttonBit(MouseButton button) noexcept
{
    switch (button) {
    case MouseButton::Left:
        return buttons::kLeft;
    case MouseButton::Right:
        return buttons::kRight;
    case MouseButton::Middle:
        return buttons::kMiddle;
    case MouseButton::Back:
        return buttons::kBack;
    case MouseButton::Forward:
        return buttons::kForward;
    case MouseButton::None:
        break;
    }
    return 0;
}

std::optional<std::size_t> screenHoldingMost(const std::vector<Screen>& screens, const Rect& rect)
{
    std::optional<std::size_t> best;
    double bestArea = 0.0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const Rect common = screens[i].frame.intersected(rect);
        const double area = common.width * common.height;
        // A 800 by 600 rectangle with 300 points of its width on screen 0 and 500 on screen 1
        // scores 180000, then 300000, so index 1 is returned.
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    return best;
}

std::optional<std::size_t> screenContaining(const std::vector<Screen>& screens, Point p)
{
    for (std::size_t i = 0; i < screens.size(); ++i) {
        if (screens[i].frame.contains(p)) {
            return i;
        }
    }
    return std::nullopt;
}

std::int32_t toDevicePixels(double points, double scale) noexcept
{
    const double pixels = std::round(points * scale); // std::round rounds half away from zero
    // Written as a negation so that NaN gives 0 as well.
    if (!(pixels > 0.0)) {
        return 0;
    }
    // The limit is tested while still a double, since casting an out-of-range double to an integer
    // is undefined.
    return pixels >= static_cast<double>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(pixels);
}

} // namespace kep::platform
