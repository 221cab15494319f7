#pragma once
// What a text wrapper needs of the view that owns it: the scale of the view's window, and a way to
// have the view laid out and drawn again. The text view implements it; tests record the calls.

#include "UI/CRectD.h"

namespace kep {

class CTextWrapperOwner {
public:
    virtual ~CTextWrapperOwner() = default;

    // Pixels per layout unit of the owner's window (1.0 at normal size). UI thread.
    virtual double getWindowScale() const = 0;
    // Sets the update flag of the owner's view area and queues it for the next layout pass, so
    // that its text is laid out and drawn again. UI thread.
    virtual void requestAreaUpdate() = 0;
    // Brings the owner's cursor, selection and highlight rectangles up to date with the wrapper's
    // editing state and draws rect (view px) again. UI thread.
    virtual void redrawTextRect(const CRectD& rect) { static_cast<void>(rect); }
    // Draws the whole view again (after the text was replaced). UI thread.
    virtual void redrawWholeText() {}
};

} // namespace kep
