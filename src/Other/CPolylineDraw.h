#pragma once
// One prepared polyline draw: the view layer fills it once on the UI thread, choosing the bitmap
// operation, and each sector's drawing thread runs that operation with its own offset and clip.
// Points are pairs of doubles (x, y) in window pixels; a graph's points stand at consecutive whole
// x values (point k has x = x of point 0 + k). The record only points at its data: the points,
// colour and brush must outlive the draws.

#include "Other/CIntRect.h"

#include <cstdint>

namespace kep {

class CBrush;
class CColor;
class CLinearBitmap;
struct CPolylineDraw;

// A draw operation: (draw, offset x, offset y, clip rectangle in bitmap pixels). The offset turns
// window coordinates into the bitmap's (it is minus the bitmap's position in the window).
using CPolylineDrawOp = void (CLinearBitmap::*)(const CPolylineDraw&, std::int32_t, std::int32_t, const CIntRect&);

struct CPolylineDraw {
    CPolylineDrawOp operation = nullptr; // null: nothing
    const double* points = nullptr;       // count pairs (x, y)
    const double* secondPoints = nullptr; // graph fill between two curves: the lower curve
    std::int32_t count = 0;               // fewer than 2 draw nothing
    const CColor* color = nullptr;
    double opacity = 1.0;                 // already times the view's draw opacity
    // Graph fill only.
    double gradientHeight = 0.0;          // px, the view's height
    double gradientTop = 0.0;             // px, the view's top in the window
    double gradientEnds = 0.0;            // gradient value at the view's top and bottom edges
    double gradientPeak = 1.0;            // gradient value at the baseline
    double baseline = 0.5;                // fraction of the height from the top
    bool opacityGradient = false;         // the gradient scales the opacity (else the colour)
    const CBrush* brush = nullptr;        // brush strokes; null for thin lines
    std::uint32_t rampIndex = 255;        // entry of the colour to draw with
    bool fadeEdge = false;                // graph fill: fade the curve's own pixels in
    bool twoCurves = false;               // graph fill: between points and second points
};

} // namespace kep
