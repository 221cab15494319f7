#pragma once
// The frame of a window's status line (tag "ui:status-line-controller"): whenever the pointer
// enters it, it moves to the other edge of its parent ("placement" "bottom" becomes "top", any
// other value "bottom"), so the hint line never stays under the pointer.
//
// Main thread only (draw as the frame's).

#include "UI/Controls/CFrame.h"

namespace kep {

class CStatusLineController : public CFrame {
public:
    CStatusLineController() = default;
    ~CStatusLineController() override = default;

    // The view's entry handling (commands, "hover"), then "placement" flipped and applied at once.
    CError* onMouseEnter() override;
};

} // namespace kep
