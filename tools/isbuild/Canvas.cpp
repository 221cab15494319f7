#include "Canvas.h"

#include <algorithm>
#include <cmath>

namespace isbuild {

namespace {

constexpr double kPi = 3.14159265358979323846;

float clamp01(double v)
{
    return static_cast<float>(v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v));
}

std::uint8_t toByte(double v)
{
    const double r = std::floor(v + 0.5);
    return static_cast<std::uint8_t>(r < 0.0 ? 0.0 : (r > 255.0 ? 255.0 : r));
}

// Distance from p to the segment a-b.
double segmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax;
    const double dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0.0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0.0;
    t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// Signed distance to the rectangle (x, y, w, h) with corners rounded by radius (clamped to half its
// shorter side).
struct RoundedRectDistance {
    RoundedRectDistance(double x, double y, double w, double h, double radius)
        : r(std::clamp(radius, 0.0, std::min(w, h) * 0.5))
        , cx(x + w * 0.5)
        , cy(y + h * 0.5)
        , hx(w * 0.5 - r)
        , hy(h * 0.5 - r)
    {
    }
    double operator()(double px, double py) const
    {
        const double qx = std::abs(px - cx) - hx;
        const double qy = std::abs(py - cy) - hy;
        const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
        return outside + std::min(std::max(qx, qy), 0.0) - r;
    }
    double r, cx, cy, hx, hy;
};

} // namespace

Canvas::Canvas(std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel)
    : m_width(width)
    , m_height(height)
    , m_bytesPerPixel(bytesPerPixel)
    , m_channels(bytesPerPixel == 4 ? 3 : (bytesPerPixel == 2 ? 1 : 0))
    , m_alpha(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0.0f)
    , m_colour(m_alpha.size() * static_cast<std::size_t>(m_channels), 0.0f)
{
}

void Canvas::put(std::int32_t x, std::int32_t y, float c, const Paint& paint)
{
    const float s = c * paint.opacity;
    if (s <= 0.0f) {
        return;
    }
    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x);
    float* colour = m_colour.data() + i * static_cast<std::size_t>(m_channels);
    if (paint.cut) {
        m_alpha[i] *= 1.0f - s;
        for (std::int32_t k = 0; k < m_channels; ++k) {
            colour[k] *= 1.0f - s;
        }
        return;
    }
    m_alpha[i] = s + m_alpha[i] * (1.0f - s);
    for (std::int32_t k = 0; k < m_channels; ++k) {
        colour[k] = paint.value[k] * s + colour[k] * (1.0f - s);
    }
}

template <typename Distance>
void Canvas::fill(double x0, double y0, double x1, double y1, const Paint& paint, Distance distance)
{
    fillWith(x0, y0, x1, y1, distance, [&](double, double) -> const Paint& { return paint; });
}

template <typename Distance, typename PaintAt>
void Canvas::fillWith(double x0, double y0, double x1, double y1, Distance distance, PaintAt paintAt)
{
    // One pixel beyond the shape for the anti-aliased edge.
    const auto first = [](double v) {
        return static_cast<std::int64_t>(std::floor(std::clamp(v, -1e9, 1e9))) - 1;
    };
    const std::int64_t left = std::max<std::int64_t>(0, first(x0));
    const std::int64_t top = std::max<std::int64_t>(0, first(y0));
    const std::int64_t right = std::min<std::int64_t>(m_width - 1, first(x1) + 2);
    const std::int64_t bottom = std::min<std::int64_t>(m_height - 1, first(y1) + 2);
    for (std::int64_t y = top; y <= bottom; ++y) {
        for (std::int64_t x = left; x <= right; ++x) {
            const double px = static_cast<double>(x) + 0.5;
            const double py = static_cast<double>(y) + 0.5;
            const float c = clamp01(0.5 - distance(px, py));
            if (c > 0.0f) {
                put(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), c, paintAt(px, py));
            }
        }
    }
}

void Canvas::rect(double x, double y, double w, double h, double radius, const Paint& paint)
{
    if (!(w > 0.0) || !(h > 0.0)) {
        return;
    }
    fill(x, y, x + w, y + h, paint, RoundedRectDistance(x, y, w, h, radius));
}

void Canvas::gradient(double x, double y, double w, double h, double radius, Point from, Point to,
                      const GradientRamp& ramp)
{
    if (!(w > 0.0) || !(h > 0.0) || ramp.values.empty() || ramp.opacities.empty()) {
        return;
    }
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    const double length2 = dx * dx + dy * dy;
    // Position t (0 to 1) on a list of n evenly spaced entries: the lower entry and the share of
    // the next one.
    const auto locate = [](double t, std::size_t n, std::size_t& lower, double& share) {
        const double at = t * static_cast<double>(n - 1);
        lower = std::min(static_cast<std::size_t>(at), n - 1);
        share = lower + 1 < n ? at - static_cast<double>(lower) : 0.0;
    };
    Paint paint;
    paint.cut = ramp.cut;
    fillWith(x, y, x + w, y + h, RoundedRectDistance(x, y, w, h, radius), [&](double px, double py) -> const Paint& {
        double t = length2 > 0.0 ? ((px - from.x) * dx + (py - from.y) * dy) / length2 : 0.0;
        t = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
        std::size_t k = 0;
        double share = 0.0;
        locate(t, ramp.values.size(), k, share);
        const std::array<float, 3>& a = ramp.values[k];
        const std::array<float, 3>& b = ramp.values[std::min(k + 1, ramp.values.size() - 1)];
        for (int c = 0; c < 3; ++c) {
            paint.value[c] = static_cast<float>(a[c] + (b[c] - a[c]) * share);
        }
        locate(t, ramp.opacities.size(), k, share);
        const float o0 = ramp.opacities[k];
        const float o1 = ramp.opacities[std::min(k + 1, ramp.opacities.size() - 1)];
        paint.opacity = static_cast<float>(o0 + (o1 - o0) * share);
        return paint;
    });
}

void Canvas::circle(double cx, double cy, double r, const Paint& paint)
{
    fill(cx - r, cy - r, cx + r, cy + r, paint,
         [&](double px, double py) { return std::hypot(px - cx, py - cy) - r; });
}

void Canvas::ring(double cx, double cy, double r, double width, const Paint& paint)
{
    const double half = width * 0.5;
    const double middle = r - half;
    fill(cx - r, cy - r, cx + r, cy + r, paint,
         [&](double px, double py) { return std::abs(std::hypot(px - cx, py - cy) - middle) - half; });
}

void Canvas::arc(double cx, double cy, double r, double width, double from, double to, const Paint& paint)
{
    const double lo = std::min(from, to);
    const double span = std::max(from, to) - lo;
    if (!(span > 1e-9)) {
        return;
    }
    if (span >= 360.0) {
        ring(cx, cy, r, width, paint);
        return;
    }
    const double half = width * 0.5;
    const double middle = r - half;
    // Directions of the two ends in pixel coordinates (y down).
    const double a0 = lo * kPi / 180.0;
    const double a1 = (lo + span) * kPi / 180.0;
    const double u0x = std::cos(a0), u0y = -std::sin(a0);
    const double u1x = std::cos(a1), u1y = -std::sin(a1);
    const auto rayDistance = [](double vx, double vy, double ux, double uy) {
        return vx * ux + vy * uy > 0.0 ? std::abs(vx * uy - vy * ux) : std::hypot(vx, vy);
    };
    fill(cx - r, cy - r, cx + r, cy + r, paint, [&](double px, double py) {
        const double vx = px - cx;
        const double vy = py - cy;
        const double radial = std::abs(std::hypot(vx, vy) - middle) - half;
        double angle = std::atan2(-vy, vx) * 180.0 / kPi - lo;
        angle -= 360.0 * std::floor(angle / 360.0);
        const double edge = std::min(rayDistance(vx, vy, u0x, u0y), rayDistance(vx, vy, u1x, u1y));
        const double angular = angle <= span ? -edge : edge;
        return std::max(radial, angular);
    });
}

void Canvas::line(double x0, double y0, double x1, double y1, double width, const Paint& paint)
{
    const double half = width * 0.5;
    fill(std::min(x0, x1) - half, std::min(y0, y1) - half, std::max(x0, x1) + half, std::max(y0, y1) + half, paint,
         [&](double px, double py) { return segmentDistance(px, py, x0, y0, x1, y1) - half; });
}

void Canvas::polygon(const std::vector<Point>& points, const Paint& paint)
{
    if (points.size() < 3) {
        return;
    }
    double x0 = points[0].x, y0 = points[0].y, x1 = x0, y1 = y0;
    for (const Point& p : points) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    const std::size_t n = points.size();
    fill(x0, y0, x1, y1, paint, [&](double px, double py) {
        double nearest = 1e300;
        int winding = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const Point& a = points[i];
            const Point& b = points[(i + 1) % n];
            nearest = std::min(nearest, segmentDistance(px, py, a.x, a.y, b.x, b.y));
            const double side = (b.x - a.x) * (py - a.y) - (px - a.x) * (b.y - a.y);
            if (a.y <= py && b.y > py && side > 0.0) {
                ++winding;
            } else if (a.y > py && b.y <= py && side < 0.0) {
                --winding;
            }
        }
        return winding != 0 ? -nearest : nearest;
    });
}

void Canvas::coverage(const std::uint8_t* rows, std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y,
                      const Paint& paint)
{
    for (std::int32_t row = 0; row < h; ++row) {
        const std::int64_t ty = static_cast<std::int64_t>(y) + row;
        if (ty < 0 || ty >= m_height) {
            continue;
        }
        for (std::int32_t column = 0; column < w; ++column) {
            const std::int64_t tx = static_cast<std::int64_t>(x) + column;
            const std::uint8_t c = rows[static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(column)];
            if (tx >= 0 && tx < m_width && c != 0) {
                put(static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty), static_cast<float>(c) / 255.0f, paint);
            }
        }
    }
}

void Canvas::picture(const std::vector<std::uint32_t>& values, std::int32_t channels, std::uint32_t max,
                     std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y)
{
    for (std::int32_t row = 0; row < h; ++row) {
        for (std::int32_t column = 0; column < w; ++column) {
            const std::int64_t tx = static_cast<std::int64_t>(x) + column;
            const std::int64_t ty = static_cast<std::int64_t>(y) + row;
            if (tx < 0 || tx >= m_width || ty < 0 || ty >= m_height) {
                continue;
            }
            const std::size_t at = (static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(column)) *
                                   static_cast<std::size_t>(channels);
            // Red, green, blue in 0..255 (grey repeats its one value).
            float rgb[3];
            for (int k = 0; k < 3; ++k) {
                rgb[k] = static_cast<float>(values[at + static_cast<std::size_t>(channels == 3 ? k : 0)]) * 255.0f /
                         static_cast<float>(max);
            }
            const float grey = channels == 3 ? 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2] : rgb[0];
            if (m_channels == 0) {
                // A coverage layer takes the picture's grey as its coverage.
                Paint paint;
                put(static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty), grey / 255.0f, paint);
                continue;
            }
            Paint paint;
            if (m_channels == 1) {
                paint.value[0] = grey;
            } else {
                paint.value[0] = rgb[2];
                paint.value[1] = rgb[1];
                paint.value[2] = rgb[0];
            }
            put(static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty), 1.0f, paint);
        }
    }
}

void Canvas::blur(std::int32_t radius)
{
    if (radius <= 0 || m_width == 0 || m_height == 0) {
        return;
    }
    const std::int32_t planes = 1 + m_channels;
    std::vector<float> line;
    std::vector<float> out;
    // One box pass along a line of n samples at stride; outside the canvas counts as clear.
    const auto pass = [&](float* data, std::int32_t n, std::ptrdiff_t stride) {
        line.assign(static_cast<std::size_t>(n), 0.0f);
        for (std::int32_t i = 0; i < n; ++i) {
            line[static_cast<std::size_t>(i)] = data[i * stride];
        }
        const float scale = 1.0f / static_cast<float>(2 * radius + 1);
        double sum = 0.0;
        for (std::int32_t i = 0; i < std::min(radius, n); ++i) {
            sum += line[static_cast<std::size_t>(i)];
        }
        for (std::int32_t i = 0; i < n; ++i) {
            if (i + radius < n) {
                sum += line[static_cast<std::size_t>(i + radius)];
            }
            if (i - radius - 1 >= 0) {
                sum -= line[static_cast<std::size_t>(i - radius - 1)];
            }
            data[i * stride] = static_cast<float>(sum) * scale;
        }
    };
    for (int round = 0; round < 3; ++round) {
        for (std::int32_t plane = 0; plane < planes; ++plane) {
            float* base = plane == 0 ? m_alpha.data() : m_colour.data() + (plane - 1);
            const std::ptrdiff_t step = plane == 0 ? 1 : m_channels;
            for (std::int32_t y = 0; y < m_height; ++y) {
                pass(base + static_cast<std::ptrdiff_t>(y) * m_width * step, m_width, step);
            }
            for (std::int32_t x = 0; x < m_width; ++x) {
                pass(base + x * step, m_height, static_cast<std::ptrdiff_t>(m_width) * step);
            }
        }
    }
}

void Canvas::noise(double amount, std::uint32_t seed)
{
    std::uint32_t state = seed == 0 ? 0x9E3779B9u : seed;
    for (std::size_t i = 0; i < m_alpha.size(); ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const double n = (static_cast<double>(state) / 4294967295.0 * 2.0 - 1.0) * amount;
        const float a = m_alpha[i];
        if (a <= 0.0f) {
            continue;
        }
        if (m_channels == 0) {
            m_alpha[i] = clamp01(a + n / 255.0);
            continue;
        }
        for (std::int32_t k = 0; k < m_channels; ++k) {
            float& c = m_colour[i * static_cast<std::size_t>(m_channels) + static_cast<std::size_t>(k)];
            const double plain = std::clamp(c / a + n, 0.0, 255.0);
            c = static_cast<float>(plain) * a;
        }
    }
}

std::vector<std::uint8_t> Canvas::raw() const
{
    return raw(0, 0, m_width, m_height);
}

std::vector<std::uint8_t> Canvas::raw(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) *
                                  static_cast<std::size_t>(m_bytesPerPixel));
    std::uint8_t* o = out.data();
    for (std::int32_t row = 0; row < h; ++row) {
        for (std::int32_t column = 0; column < w; ++column) {
            const std::size_t i = static_cast<std::size_t>(y + row) * static_cast<std::size_t>(m_width) +
                                  static_cast<std::size_t>(x + column);
            const float a = m_alpha[i];
            const std::uint8_t alpha = toByte(a * 255.0);
            if (m_channels > 0) {
                for (std::int32_t k = 0; k < m_channels; ++k) {
                    const float c = m_colour[i * static_cast<std::size_t>(m_channels) + static_cast<std::size_t>(k)];
                    *o++ = alpha == 0 ? 0 : toByte(c / a);
                }
            }
            *o++ = alpha;
        }
    }
    return out;
}

} // namespace isbuild
