/*
 * Maps event kinds to their names and looks up arguments by name. A numeric lookup goes through
 * the general one and then converts by the type that is stored.
 */
#include "Platform/WindowEvent.h"

namespace kep::platform {

// The views point at string literals, so they stay valid after the event is gone.
std::string_view WindowEvent::nameOf(Kind kind) noexcept
{
    switch (kind) {
    case Kind::MouseButton:
        return "mouse-button";
    case Kind::MouseXButton:
        return "mouse-xbutton";
    case Kind::MouseMove:
        return "mouse-move";
    case Kind::MouseWheel:
        return "mouse-wheel";
    case Kind::MouseExit:
        return "mouse-exit";
    case Kind::KeyPress:
        return "key-press";
    case Kind::FocusLost:
        return "focus-lost";
    case Kind::DeactivateWindow:
        return "deactivate-window";
    case Kind::ActivateWindow:
        return "activate-window";
    case Kind::Paint:
        return "paint";
    case Kind::UpdatePixelSize:
        return "update-pixel-size";
    case Kind::DropFiles:
        return "drop-files";
    case Kind::CloseWindow:
        return "close-window";
    case Kind::UpdateViewable:
        return "update-viewable";
    }
    return {};
}

// Scans in order, so the first of two arguments with the same name wins. The pointer leads into
// args: adding an argument may move the elements and leave it dangling.
const WindowEvent::Value* WindowEvent::find(std::string_view argName) const noexcept
{
    for (const Arg& arg : args) {
        if (arg.name == argName) {
            return &arg.value;
        }
    }
    return nullptr;
}

double WindowEvent::number(std::string_view argName, double fallback) const noexcept
{
    const Value* value = find(argName);
    if (value == nullptr) {
        return fallback;
    }
    if (const auto* i = std::get_if<std::int64_t>(value)) {
        return static_cast<double>(*i);
    }
    if (const auto* d = std::get_if<double>(value)) {
        return *d;
    }
    // Text is never parsed, so a stored "12" gives the fallback too.
    return fallback;
}

} // namespace kep::platform
