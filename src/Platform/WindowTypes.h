#pragma once
// Plain types of the window layer. Screen positions are points with the origin at the top-left
// corner of the main screen, y growing downwards; window content is in device pixels (points times
// the backing scale) with its origin at the top left.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kep::platform {

// A content view of the window layer; 0 is never a valid id.
using ViewId = std::uint64_t;
// The host's window that an embedded view lives in, as the host hands it over (an X11 window id on
// Linux); 0 means none.
using ParentHandle = std::uint64_t;

struct Point {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    bool operator==(const Rect&) const = default;

    bool isEmpty() const noexcept { return !(width > 0.0) || !(height > 0.0); }
    // Left and top edges inside, right and bottom edges outside.
    bool contains(Point p) const noexcept { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    // The common part; empty (all zero) when there is none.
    Rect intersected(const Rect& other) const noexcept;
    // The smallest rectangle holding both; an empty rectangle adds nothing.
    Rect united(const Rect& other) const noexcept;
};

// Modifier keys as the framework names them: Ctrl is the command key, Alt the option key.
struct Modifiers {
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool operator==(const Modifiers&) const = default;
};

// Mouse buttons by the codes the window events carry: 76 ('L') left, 82 ('R') right, 2 middle,
// 3 and 4 the side buttons (back and forward), 63 ('?') no button (moves and wheel).
enum class MouseButton : std::int32_t { None = 63, Left = 76, Right = 82, Middle = 2, Back = 3, Forward = 4 };

// Bits of a pressed-buttons mask.
namespace buttons {
inline constexpr std::uint32_t kLeft = 1u << 0;
inline constexpr std::uint32_t kRight = 1u << 1;
inline constexpr std::uint32_t kMiddle = 1u << 2;
inline constexpr std::uint32_t kBack = 1u << 3;
inline constexpr std::uint32_t kForward = 1u << 4;
} // namespace buttons

// The mask bit of a button; 0 for MouseButton::None.
std::uint32_t buttonBit(MouseButton button) noexcept;

// Keys that the framework gives codes of their own; every other key travels as its character.
enum class NamedKey {
    None,
    Backspace,
    Tab,
    Return,
    KeypadEnter,
    Escape,
    ForwardDelete,
    Home,
    End,
    PageUp,
    PageDown,
    Left,
    Right,
    Up,
    Down,
};

// The kinds of own windows. Main is a stand-alone top-level window; popups never take the keyboard;
// helper windows (on-screen keyboards) float like popups; modal windows sit above everything of ours;
// floating windows above the host.
enum class WindowKind { Main, Popup, Helper, Modal, Floating };

struct Screen {
    Rect frame;         // the whole screen, points
    Rect visibleFrame;  // without panels and docks, points
    double backingScale = 1.0; // device pixels per point
    bool operator==(const Screen&) const = default;
};

// The index of the screen that holds the largest part of rect; on a tie the earlier screen wins.
// None when rect meets no screen.
std::optional<std::size_t> screenHoldingMost(const std::vector<Screen>& screens, const Rect& rect);
// The index of the first screen whose frame contains p.
std::optional<std::size_t> screenContaining(const std::vector<Screen>& screens, Point p);

// Points to device pixels, rounded half away from zero; never below 0.
std::int32_t toDevicePixels(double points, double scale) noexcept;

} // namespace kep::platform
