#pragma once
// The pointer and keyboard state shared by all windows of an editor (it lives in the window shared
// data): pointer position in screen points (origin at the top left of the main screen, y down), the
// reference position drags measure from, buttons, modifiers, the cursor hide count, and the drags
// that want to hear of pointer warps. The input handlers fill it from every event.
//
// Main thread only.

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Platform/WindowBackend.h"

#include <cstdint>

namespace kep {

class CAttrMap;

// A receiver of pointer warps (an active drag).
class CHIDInfoUpdateHandler : public CCheckedObject {
public:
    ~CHIDInfoUpdateHandler() override = default;
    // The pointer was moved by the system; re-read the position.
    virtual void handleHIDInfoUpdate() = 0;
};

struct CHIDInfo {
    std::int32_t hideCount = 0;     // cursor hides minus shows
    std::uint8_t isAlt = 0;
    std::uint8_t isCtrl = 0;        // the command key
    std::uint8_t isCursorHidden = 0; // the system cursor is hidden by us
    std::uint8_t isButtonL = 0;
    std::uint8_t isButtonR = 0;
    std::uint8_t isShift = 0;
    double x = 0.0;                 // pointer, screen points
    double y = 0.0;
    double refX = 0.0;              // reference position, screen points
    double refY = 0.0;
    CArray<CHIDInfoUpdateHandler*, 4> receivers; // active drags in registration order, not owned

    // Modifier keys and buttons from the system now; with readPosition also the pointer, and with
    // both flags the reference position too. The host's wheel, which comes with no event, reads
    // only keys and buttons.
    void update(const platform::WindowBackend& backend, bool readPosition, bool setReference);
    // Position ("x", "y"; 0 when missing) from an input event and, unless positionOnly, its buttons
    // and modifier flags; the reference position follows the pointer.
    void setFromEvent(const CAttrMap& args, bool positionOnly);
    // "is-alt", "is-ctrl", "is-shift" (false when missing).
    void setModifiersFromEvent(const CAttrMap& args);

    // The receiver's first occurrence; -1 when it is not registered.
    std::int32_t indexOfReceiver(const CHIDInfoUpdateHandler* receiver) const noexcept;
};

} // namespace kep
