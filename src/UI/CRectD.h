#pragma once
// A rectangle of doubles (x, y, width, height), the form in which layout areas and views hold their
// geometry in window pixels, and a point of doubles.

namespace kep {

struct CRectD {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    // Empty when the width or the height is below 0.00001.
    bool isEmpty() const noexcept { return !(width >= 0.00001) || !(height >= 0.00001); }
};

struct CPointD {
    double x = 0.0;
    double y = 0.0;
};

} // namespace kep
