#pragma once
// The root of the message windows (tag "ui:win-error-message"): the error report, the messages and
// the confirmations. A window drag frame that also copies its message, the attribute
// "title-message", to the clipboard as plain text ("copy-to-clipboard", which the error report's
// copy button runs). The view that shows an error list opens it through "popup-toggle" with the
// formatted text as "title-message". A focusable root of a modal window holds the keyboard while it
// shows: Escape closes it, as its close or cancel button does; Return takes its default button, the
// view that the attribute "default-button" names (a path from the window: its "mouse-release"
// commands run, as a click on it runs them), and without one closes the window.
//
// Main thread only.

#include "UI/Controls/CWinDrag.h"

namespace kep {

class CWinErrorMessage : public CWinDrag {
public:
    CWinErrorMessage() = default;
    ~CWinErrorMessage() override = default;

    // The frame's names, then the event "copy-to-clipboard".
    static void describeClass(CObjectClassInfo& info);

    // Puts "title-message" (empty when missing) on the clipboard. Never fails.
    virtual CError* onCopyToClipboard();
    // Escape runs "close-window"; Return the default button's commands or "close-window"; other
    // keys do nothing.
    CError* onKeyPress(CAttrMap& args) override;
};

} // namespace kep
