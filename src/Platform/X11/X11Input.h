#pragma once
// How X input maps onto the window layer's raw input: pointer buttons, the wheel, modifier and
// button state bits, and keys. Plain functions of X's numbers; the back-end feeds them from its
// events.

#include "Platform/WindowTypes.h"

#include <cstdint>

namespace kep::platform::x11 {

// What a pointer button number of X stands for.
struct ButtonMapping {
    enum class Kind { Button, Wheel, Ignored };
    Kind kind = Kind::Ignored;
    MouseButton button = MouseButton::None; // Kind::Button
    double wheelDeltaY = 0.0;               // Kind::Wheel: +1 away from the user, -1 towards
};

// Buttons 1, 2, 3 are left, middle, right; 8 and 9 back and forward; 4 and 5 the wheel's steps
// away and towards the user; 6 and 7 (horizontal scrolling) and anything else are ignored.
ButtonMapping mapButton(unsigned int xButton) noexcept;

// The held buttons (buttons::k... bits) for an event's state field; X's state has no bits for the
// side buttons, so their held bits come from sideButtons.
std::uint32_t heldButtons(unsigned int state, std::uint32_t sideButtons) noexcept;
// Shift, Control and the first modifier (Alt) of an event's state field.
Modifiers modifiersOf(unsigned int state) noexcept;

// The named key of a key symbol; NamedKey::None for every other symbol.
NamedKey namedKeyOf(unsigned long keysym) noexcept;
// The character a key symbol stands for: Latin-1 symbols and the Unicode range of symbols
// (0x01000000 + code point); 0 for the rest (function keys, dead keys, ...).
char32_t characterOfKeysym(unsigned long keysym) noexcept;
// The first code point of a UTF-8 text of length bytes; 0 when it is empty or malformed.
char32_t firstCodePoint(const char* utf8, int length) noexcept;

} // namespace kep::platform::x11
