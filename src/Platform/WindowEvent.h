#pragma once
// What a content view reports to the window that owns it: one named event with typed arguments,
// named exactly like the window renderer's events, so the receiver can run the event of that name
// with the arguments as they are.
//
// Argument types: flags ("is-...") are integers 0 or 1; "button", "xbutton", "delta", "keycode" and
// "count" are integers; positions and sizes are 64-bit floats; file paths are text and stay text
// whatever they look like.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kep::platform {

struct WindowEvent {
    enum class Kind {
        MouseButton,      // "mouse-button"
        MouseXButton,     // "mouse-xbutton"
        MouseMove,        // "mouse-move"
        MouseWheel,       // "mouse-wheel"
        MouseExit,        // "mouse-exit"
        KeyPress,         // "key-press"
        FocusLost,        // "focus-lost": the view's window lost the keyboard focus of the system
        DeactivateWindow, // "deactivate-window": the system's keyboard focus went to a window that is
                          // not ours while the view held the keyboard (to the view that holds it)
        ActivateWindow,   // "activate-window": the user came to the view's window (the system's
                          // keyboard focus came to it, or to the host's window that holds it)
        Paint,            // "paint": the view's rectangle to draw now, in points from its top left
        UpdatePixelSize,  // "update-pixel-size": the backing scale changed
        DropFiles,        // "drop-files"
        CloseWindow,      // "close-window": the view was released by someone other than its owner
        UpdateViewable,   // "update-viewable": "is-viewable" 0 when the view cannot be seen any more
                          // (it or a window above it unmapped), 1 when it can again
    };

    using Value = std::variant<std::int64_t, double, std::string>;
    struct Arg {
        std::string name;
        Value value;
        bool operator==(const Arg&) const = default;
    };

    explicit WindowEvent(Kind kind) : kind(kind) {}

    Kind kind;
    std::vector<Arg> args; // in the order the event defines them

    // The event's name ("mouse-button", ...).
    std::string_view name() const noexcept { return nameOf(kind); }
    static std::string_view nameOf(Kind kind) noexcept;

    // The argument of that name; null when there is none.
    const Value* find(std::string_view argName) const noexcept;
    // The integer or float argument of that name as a number; fallback when missing or text.
    double number(std::string_view argName, double fallback = 0.0) const noexcept;

    void add(std::string argName, std::int64_t value) { args.push_back(Arg{std::move(argName), value}); }
    void add(std::string argName, double value) { args.push_back(Arg{std::move(argName), value}); }
    void add(std::string argName, std::string value) { args.push_back(Arg{std::move(argName), std::move(value)}); }
    void addFlag(std::string argName, bool value) { add(std::move(argName), std::int64_t{value ? 1 : 0}); }
};

// The receiver of a view's events: the window that created the view. Called on the loop thread only,
// never after the view was destroyed.
class WindowEventListener {
public:
    virtual ~WindowEventListener() = default;
    // "paint" is delivered while the view's present target accepts pixels: the receiver draws and
    // presents the rectangle before it returns.
    virtual void windowEvent(const WindowEvent& event) = 0;
};

} // namespace kep::platform
