#pragma once
// The error message window's root (tag "ui:win-error-message"): a window drag frame that also
// copies its message, the attribute "title-message", to the clipboard as plain text
// ("copy-to-clipboard", which the window's copy button runs). The view that shows an error list
// opens it through "popup-toggle" with the formatted text as "title-message". A focusable root of
// a modal window holds the keyboard while it shows, and Return or Escape closes it, as its close
// button does.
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
    // Return and Escape run "close-window"; other keys do nothing.
    CError* onKeyPress(CAttrMap& args) override;
};

} // namespace kep
