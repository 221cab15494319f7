/*
 * Translates X11 input values into the framework's own: button numbers, state masks, key symbols
 * and UTF-8 text. The functions are pure and independent of each other, so they need no display.
 * For a key, one function finds the named keys and another the printable character; both have a
 * value for "not mine", so a caller can try one after the other. Text that comes as UTF-8 bytes is
 * decoded separately and strictly.
 */
#include "Platform/X11/X11Input.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace kep::platform::x11 {

// Xlib's headers define None as a macro: the enumerators of that name are spelled by value here.
constexpr NamedKey kNoNamedKey{};

ButtonMapping mapButton(unsigned int xButton) noexcept
{
    using Kind = ButtonMapping::Kind;
    switch (xButton) {
    case 1: return {Kind::Button, MouseButton::Left, 0.0};
    case 2: return {Kind::Button, MouseButton::Middle, 0.0};
    case 3: return {Kind::Button, MouseButton::Right, 0.0};
    // The core protocol reports the wheel as buttons: 4 is one step up, 5 one step down. The
    // button comes from a default ButtonMapping because the macro None makes the enumerator
    // impossible to write here.
    case 4: return {Kind::Wheel, ButtonMapping{}.button, 1.0};
    case 5: return {Kind::Wheel, ButtonMapping{}.button, -1.0};
    case 8: return {Kind::Button, MouseButton::Back, 0.0};
    case 9: return {Kind::Button, MouseButton::Forward, 0.0};
    default: return {};
    }
}

std::uint32_t heldButtons(unsigned int state, std::uint32_t sideButtons) noexcept
{
    // The X state mask has no bits for buttons 8 and 9, so the caller has to keep track of them;
    // other bits it passes are dropped. With kBack passed in and Button1Mask set, the result is
    // kBack | kLeft.
    std::uint32_t held = sideButtons & (buttons::kBack | buttons::kForward);
    if ((state & Button1Mask) != 0) {
        held |= buttons::kLeft;
    }
    if ((state & Button2Mask) != 0) {
        held |= buttons::kMiddle;
    }
    if ((state & Button3Mask) != 0) {
        held |= buttons::kRight;
    }
    return held;
}

Modifiers modifiersOf(unsigned int state) noexcept
{
    // The values are positional and must follow the member order alt, ctrl, shift.
    return Modifiers{(state & Mod1Mask) != 0, (state & ControlMask) != 0, (state & ShiftMask) != 0};
}

NamedKey namedKeyOf(unsigned long keysym) noexcept
{
    switch (keysym) {
    case XK_BackSpace: return NamedKey::Backspace;
    case XK_Tab:
    // Shift+Tab usually arrives as this symbol; the shift itself is seen in the state mask.
    case XK_ISO_Left_Tab:
    case XK_KP_Tab: return NamedKey::Tab;
    case XK_Return: return NamedKey::Return;
    case XK_KP_Enter: return NamedKey::KeypadEnter;
    case XK_Escape: return NamedKey::Escape;
    case XK_Delete:
    // The keypad symbols of this kind are what the keys give with Num Lock off; with it on they
    // give digits, which characterOfKeysym handles.
    case XK_KP_Delete: return NamedKey::ForwardDelete;
    case XK_Home:
    case XK_KP_Home: return NamedKey::Home;
    case XK_End:
    case XK_KP_End: return NamedKey::End;
    case XK_Prior:
    case XK_KP_Prior: return NamedKey::PageUp;
    case XK_Next:
    case XK_KP_Next: return NamedKey::PageDown;
    case XK_Left:
    case XK_KP_Left: return NamedKey::Left;
    case XK_Right:
    case XK_KP_Right: return NamedKey::Right;
    case XK_Up:
    case XK_KP_Up: return NamedKey::Up;
    case XK_Down:
    case XK_KP_Down: return NamedKey::Down;
    default: return kNoNamedKey;
    }
}

char32_t characterOfKeysym(unsigned long keysym) noexcept
{
    // In these two ranges the symbol's number equals the Latin-1 code. The gap from 0x7F to 0x9F
    // holds control codes and is left out.
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) {
        return static_cast<char32_t>(keysym);
    }
    // Unicode symbols carry the code point above an offset of 0x01000000: 0x010020AC gives 0x20AC,
    // the euro sign.
    if (keysym >= 0x01000100 && keysym <= 0x0110FFFF) {
        return static_cast<char32_t>(keysym - 0x01000000);
    }
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9) {
        return static_cast<char32_t>(U'0' + (keysym - XK_KP_0));
    }
    switch (keysym) {
    case XK_KP_Space: return U' ';
    case XK_KP_Multiply: return U'*';
    case XK_KP_Add: return U'+';
    case XK_KP_Subtract: return U'-';
    case XK_KP_Decimal: return U'.';
    case XK_KP_Divide: return U'/';
    case XK_KP_Equal: return U'=';
    case XK_EuroSign: return U'\u20AC';
    default: return 0;
    }
}

char32_t firstCodePoint(const char* utf8, int length) noexcept
{
    if (utf8 == nullptr || length <= 0) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
    const unsigned char lead = bytes[0];
    int extra = 0;
    char32_t value = 0;
    // The smallest value that needs this many bytes; it serves to reject overlong forms below.
    char32_t minimum = 0;
    if (lead < 0x80) {
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // The length includes the lead byte, so a three-byte character (extra 2) needs at least 3.
    // This keeps the loop inside the buffer.
    if (length <= extra) {
        return 0;
    }
    for (int i = 1; i <= extra; ++i) {
        if ((bytes[i] & 0xC0) != 0x80) {
            return 0;
        }
        // Each byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and then 0x20AC.
        value = (value << 6) | (bytes[i] & 0x3F);
    }
    // Rejects overlong forms, values past Unicode's end and surrogates: C1 81 would decode to
    // 0x41, below the minimum 0x80.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return value;
}

} // namespace kep::platform::x11
