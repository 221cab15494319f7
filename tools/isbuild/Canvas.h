#pragma once
// The drawing surface of one layer while an image set is built: coverage (alpha) and up to three
// colour channels, premultiplied by alpha, as floats. Shapes are anti-aliased by their signed
// distance in pixels (coverage = 0.5 - distance, clamped), each inside its own bounding box, so a
// shape costs only the pixels it can touch. Coordinates are layer pixels, y down; angles are
// degrees counter-clockwise from the right, as on a knob's scale.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace isbuild {

// A paint: the channel values (shade in channel 0 for 2-byte layers; blue, green, red for 4-byte
// layers, 0 to 255) and an opacity; cut erases instead of painting.
struct Paint {
    float value[3] = {255.0f, 255.0f, 255.0f};
    float opacity = 1.0f;
    bool cut = false;
};

struct Point {
    double x = 0.0;
    double y = 0.0;
};

// The paints of a linear gradient along its axis: channel values (as in Paint) and opacities, each
// list evenly spaced from the axis' start (first entry) to its end (last entry), linear between
// neighbours and held beyond the ends. A list of one entry is constant; neither may be empty.
struct GradientRamp {
    std::vector<std::array<float, 3>> values;
    std::vector<float> opacities;
    bool cut = false;
};

class Canvas {
public:
    Canvas(std::int32_t width, std::int32_t height, std::int32_t bytesPerPixel);

    std::int32_t width() const { return m_width; }
    std::int32_t height() const { return m_height; }
    std::int32_t bytesPerPixel() const { return m_bytesPerPixel; }

    // Rectangle (x, y, w, h) with corners rounded by radius.
    void rect(double x, double y, double w, double h, double radius, const Paint& paint);
    void circle(double cx, double cy, double r, const Paint& paint);
    // The band between radius r and r - width.
    void ring(double cx, double cy, double r, double width, const Paint& paint);
    // The part of a ring between two angles (either order, butt ends); nothing for an empty span.
    void arc(double cx, double cy, double r, double width, double from, double to, const Paint& paint);
    // A segment with round caps.
    void line(double x0, double y0, double x1, double y1, double width, const Paint& paint);
    // A closed polygon (non-zero winding), three points or more.
    void polygon(const std::vector<Point>& points, const Paint& paint);
    // Rectangle (x, y, w, h) with corners rounded by radius, painted with the ramp along the axis
    // from `from` to `to` (a zero-length axis paints the ramp's first entries).
    void gradient(double x, double y, double w, double h, double radius, Point from, Point to,
                  const GradientRamp& ramp);
    // Coverage rows of w x h bytes placed with their top-left pixel at (x, y).
    void coverage(const std::uint8_t* rows, std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y,
                  const Paint& paint);
    // Pixels of w x h with values per pixel (1 channel: grey, 3 channels: red, green, blue; 0 to
    // max) placed at (x, y), opaque.
    void picture(const std::vector<std::uint32_t>& values, std::int32_t channels, std::uint32_t max, std::int32_t w,
                 std::int32_t h, std::int32_t x, std::int32_t y);
    // Three box-blur passes of the given radius in pixels (close to a Gaussian); outside is clear.
    void blur(std::int32_t radius);
    // Adds a value in [-amount, amount] per pixel from a fixed generator: to the shade or colour of
    // painted pixels, or to the coverage of a 1-byte layer where it is not 0.
    void noise(double amount, std::uint32_t seed);

    // The raw pixels: 1 byte: alpha; 2 bytes: shade, alpha; 4 bytes: blue, green, red, alpha.
    std::vector<std::uint8_t> raw() const;
    // The raw pixels of the sub-rectangle (x, y, w, h), which must lie inside the canvas.
    std::vector<std::uint8_t> raw(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const;

private:
    // Paints coverage c (0..1) at pixel (x, y).
    void put(std::int32_t x, std::int32_t y, float c, const Paint& paint);
    // Calls put for every pixel of the box (clipped) with coverage from the signed distance fn.
    template <typename Distance>
    void fill(double x0, double y0, double x1, double y1, const Paint& paint, Distance distance);
    // As fill, with the paint of each pixel centre from paintAt(px, py).
    template <typename Distance, typename PaintAt>
    void fillWith(double x0, double y0, double x1, double y1, Distance distance, PaintAt paintAt);

    std::int32_t m_width;
    std::int32_t m_height;
    std::int32_t m_bytesPerPixel;
    std::int32_t m_channels; // colour channels: 0, 1 or 3
    std::vector<float> m_alpha;
    std::vector<float> m_colour; // premultiplied, m_channels per pixel
};

} // namespace isbuild
