#pragma once
// Turns a window system's raw input into the framework's window events, the same way for every
// back-end: the headless one's injected input and a display's events pass through here.
//
// Mouse: presses and releases of the left, right and middle buttons become "mouse-button" with
// "button" 76, 82 or 2; the side buttons 3 and 4 become "mouse-xbutton" with "xbutton" 2 and 1;
// moves and drags "mouse-move"; the wheel "mouse-wheel" with "delta" +1 or -1 by the sign of its
// vertical distance (below 0.01 in size nothing). Ctrl-click stays a left click with "is-ctrl" 1.
// "is-double-click" is 1 on the 2nd, 4th, ... press of a quick series and on its release.
// "is-button-l" and "is-button-r" tell the buttons held after the event. Positions are the global
// pointer position in screen points. After a mouse exit, moves with no button held are dropped
// until the pointer enters the view again.
//
// One translator serves one content view (it keeps that view's click series and move tracking).
// Loop thread only.

#include "Platform/WindowEvent.h"
#include "Platform/WindowTypes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kep::platform {

struct RawMouseEvent {
    enum class Action { Press, Release, Move, Wheel };

    Action action = Action::Move;
    MouseButton button = MouseButton::None; // the button pressed or released
    Point position;                         // global pointer position, screen points
    std::uint32_t buttonsBefore = 0;        // buttons held before this event (buttons::k... bits)
    Modifiers modifiers;
    double wheelDeltaY = 0.0;  // wheel distance, positive away from the user
    std::uint64_t timeNanos = 0; // monotonic time of the event, for click series
};

struct RawKeyEvent {
    NamedKey key = NamedKey::None;
    char32_t character = 0; // the typed character as a whole code point; 0 when the key gave no text
    Modifiers modifiers;
};

class EventTranslator {
public:
    // A press continues a click series when it comes from the same button within this time of the
    // series' previous press and within this distance of it on both axes.
    static constexpr std::uint64_t kClickSeriesNanos = 400'000'000;
    static constexpr double kClickSeriesDistance = 4.0; // points

    // The event for a raw mouse event; none when it reports nothing (a press or release of no
    // button, a tiny or non-finite wheel distance, a plain move after a mouse exit).
    std::optional<WindowEvent> mouse(const RawMouseEvent& raw);
    // The pointer left the view: "mouse-exit"; plain moves stop.
    WindowEvent mouseExit();
    // The pointer entered the view: plain moves are reported again. No event.
    void mouseEnter() noexcept { tracksMoves_ = true; }
    bool tracksMoves() const noexcept { return tracksMoves_; }

    // The framework's code of a key: the named keys' codes (Escape 0xE001, forward delete 0xE003,
    // Backspace 0xE004, Tab 0xE005, Return and keypad Enter 0xE006, Home 0xE007, End 0xE008, Page Up
    // 0xE009, Page Down 0xE00A, Left 0xE00B, Right 0xE00C, Up 0xE00D, Down 0xE00E), else the code
    // point of the character; 0 when the key has neither (a dead key) or the character is no valid
    // code point.
    static std::int64_t keyCode(NamedKey key, char32_t character) noexcept;
    // "key-press" with the modifiers and "keycode"; none when keyCode gives 0.
    static std::optional<WindowEvent> key(const RawKeyEvent& raw);

    // Where a key that arrived at one view goes, given the view that holds the keyboard.
    enum class KeyRoute {
        Host,    // nobody holds the keyboard: the key stays the host's
        Deliver, // to the holder (the view it arrived at or another one)
        Drop,    // the holder's view is gone: the key is swallowed
    };
    static KeyRoute routeKey(bool hasHolder, bool holderHasView) noexcept;

    // "drop-files": the paths under "0", "1", ... as text, "count", the pointer position "x", "y".
    static WindowEvent dropFiles(const std::vector<std::string>& paths, Point pointer);
    // "paint" with "x", "y", "width", "height" in points from the view's top left.
    static WindowEvent paint(const Rect& rect);

private:
    static std::size_t slot(MouseButton button) noexcept;

    // The click series: last press of which button, where and when, and its count.
    MouseButton seriesButton_ = MouseButton::None;
    Point seriesPosition_;
    std::uint64_t seriesTime_ = 0;
    std::int64_t seriesCount_ = 0;
    // The click count of each button's last press, which its release repeats.
    std::array<std::int64_t, 5> pressCount_{};
    bool tracksMoves_ = true;
};

} // namespace kep::platform
