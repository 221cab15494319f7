#pragma once
// Rules every laid-out window of the product's data keeps, checked over the tree of layout areas
// of one window after its layout pass: every shown view lies inside its parent (a drop shadow's
// spread aside), no two shown siblings overlap unless one of them is an overlay, and every
// caption's text fits its box.
// checkLayout gives one line for each broken rule, naming the views by their full names, so one
// run over a window reports everything at once.

#include "Core/CObject.h"
#include "UI/CRectD.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CCaption.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace glent::test {

struct LayoutCheckOptions {
    // Allowance for rounding of the layout, in pixels.
    double tolerance = 0.5;
};

inline std::string layoutAreaName(const kep::CViewArea& area)
{
    auto* object = dynamic_cast<kep::CObject*>(area.owner());
    if (object == nullptr) {
        return "(area without view)";
    }
    const kep::CString& full = object->getFullName();
    return full.isEmpty() ? std::string("(root)") : std::string(full.data8());
}

inline std::string layoutRectText(const kep::CRectD& r)
{
    std::ostringstream out;
    out << r.x << "," << r.y << " " << r.width << "x" << r.height;
    return out.str();
}

// Areas placed over their siblings on purpose, or by the parent's scrolling.
inline bool layoutMayOverlap(const kep::CViewArea& area)
{
    switch (area.placement()) {
    case kep::CViewArea::placementOverlay:
    case kep::CViewArea::placementWindowOverlay:
    case kep::CViewArea::placementMatch:
    case kep::CViewArea::placementNone:
        return true;
    default:
        return false;
    }
}

// The box an area takes in its parent: its total, or the slot of a scrolling area, whose total is
// its whole content.
inline kep::CRectD layoutPlacedBox(const kep::CViewArea& area)
{
    if (!area.isScrollable()) {
        return area.totalRect();
    }
    return kep::CRectD{area.cellValue(kep::CViewArea::placeX), area.cellValue(kep::CViewArea::placeY),
                       area.cellValue(kep::CViewArea::placeWidth), area.cellValue(kep::CViewArea::placeHeight)};
}

// An overlay that is spread past its box and drawn unclipped on purpose (a drop shadow) is held to
// its box without the spread: the spread alone may reach past the parent.
inline kep::CRectD layoutBoxWithoutDrawnSpread(const kep::CViewArea& area, kep::CRectD box)
{
    if (area.placement() != kep::CViewArea::placementOverlay || area.unclipLevel() == 0) {
        return box;
    }
    const double left = std::round(area.getSpreadLeft());
    const double top = std::round(area.getSpreadTop());
    box.x += left;
    box.y += top;
    box.width -= left + std::round(area.getSpreadRight());
    box.height -= top + std::round(area.getSpreadBottom());
    return box;
}

inline bool layoutRectInside(const kep::CRectD& inner, const kep::CRectD& outer, double tolerance)
{
    return inner.x >= outer.x - tolerance && inner.y >= outer.y - tolerance &&
           inner.x + inner.width <= outer.x + outer.width + tolerance &&
           inner.y + inner.height <= outer.y + outer.height + tolerance;
}

inline bool layoutRectsOverlap(const kep::CRectD& a, const kep::CRectD& b, double tolerance)
{
    const double w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > tolerance && h > tolerance;
}

inline void checkLayoutArea(const kep::CViewArea& area, const LayoutCheckOptions& options,
                            std::vector<std::string>& problems)
{
    const kep::CRectD& box = area.totalRect();
    if (auto* caption = dynamic_cast<kep::CCaption*>(area.owner())) {
        double width = 0.0;
        double height = 0.0;
        caption->measureText(width, height, false);
        if (width > box.width + options.tolerance || height > box.height + options.tolerance) {
            std::ostringstream out;
            out << layoutAreaName(area) << ": text of " << width << "x" << height << " px does not fit its box "
                << layoutRectText(box);
            problems.push_back(out.str());
        }
    }
    std::vector<const kep::CViewArea*> shown;
    for (const kep::CViewArea* child : area.children()) {
        if (child != nullptr && child->isShown() && !child->totalRect().isEmpty()) {
            shown.push_back(child);
        }
    }
    for (const kep::CViewArea* child : shown) {
        // The content of a scrolling area is larger than its box by design: a scrolling area is
        // held to the slot its parent gave it, its children to nothing.
        const kep::CRectD childBox = layoutBoxWithoutDrawnSpread(*child, layoutPlacedBox(*child));
        if (!area.isScrollable() && !child->isInScroller() && !layoutRectInside(childBox, box, options.tolerance)) {
            problems.push_back(layoutAreaName(*child) + ": " + layoutRectText(childBox) + " lies outside its parent " +
                               layoutAreaName(area) + " " + layoutRectText(box));
        }
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            if (layoutMayOverlap(*shown[i]) || layoutMayOverlap(*shown[j])) {
                continue;
            }
            if (layoutRectsOverlap(shown[i]->totalRect(), shown[j]->totalRect(), options.tolerance)) {
                problems.push_back(layoutAreaName(*shown[i]) + " " + layoutRectText(shown[i]->totalRect()) +
                                   " overlaps its sibling " + layoutAreaName(*shown[j]) + " " +
                                   layoutRectText(shown[j]->totalRect()));
            }
        }
    }
    for (const kep::CViewArea* child : shown) {
        checkLayoutArea(*child, options, problems);
    }
}

// Every broken rule below root (a window's root area), one line each; empty when the layout holds.
inline std::vector<std::string> checkLayout(const kep::CViewArea& root, const LayoutCheckOptions& options = {})
{
    std::vector<std::string> problems;
    checkLayoutArea(root, options, problems);
    return problems;
}

} // namespace glent::test
