/*
 * Turns two keys and one event of a message window into actions. Return and Escape do no closing
 * themselves: they run either a button's commands or the window's "close-window" event, and errors
 * from those go back to the caller.
 */
#include "UI/Controls/CWinErrorMessage.h"

#include "Core/CClipboard.h"
#include "Core/CError.h"
#include "UI/KeyCode.h"

namespace kep {

namespace {

constexpr const char* kCWinErrorMessageSourcePath = "UI/Controls/CWinErrorMessage";

} // namespace

void CWinErrorMessage::describeClass(CObjectClassInfo& info)
{
    CFrame::describeClass(info);
    info.addEvent<&CWinErrorMessage::onCopyToClipboard>("copy-to-clipboard");
}

CError* CWinErrorMessage::onCopyToClipboard()
{
    CClipboard::setText(getAttrString("title-message"));
    return nullptr;
}

CError* CWinErrorMessage::onKeyPress(CAttrMap& args)
{
    const std::int32_t key = args.getInt("keycode");
    if (key != kKeyReturn && key != kKeyEscape) {
        return nullptr;
    }
    const CString& defaultButton = getAttrString("default-button");
    // A path that finds nothing, or an object that is not a CView, gives null here, so Return then
    // closes the window.
    auto* button =
        key == kKeyReturn && !defaultButton.isEmpty() ? dynamic_cast<CView*>(findObject(defaultButton)) : nullptr;
    if (button != nullptr) {
        if (CError* err = button->runCommand(CString("mouse-release"), nullptr)) {
            return makeError(err, kCWinErrorMessageSourcePath, __LINE__, getFullName());
        }
        // Whether the window closes is left to the button's commands.
        return nullptr;
    }
    if (CError* err = runEvent(CString("close-window"))) {
        return makeError(err, kCWinErrorMessageSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep
