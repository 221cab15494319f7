/*
 * Feeds fixed values to the X11 input helpers without a display connection: keysyms and UTF-8
 * bytes become characters, state bits and button numbers become the platform layer's own buttons
 * and modifiers. Both character helpers give 0 when there is no usable character.
 */
#include "Platform/X11/X11Input.h"

#include <X11/X.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace kep::platform;

TEST(X11Input, KeysymsWithoutAnInputMethodGiveTheirCharacters)
{
    // A Unicode keysym is 0x01000000 plus the code point, so 0x010020AC gives U+20AC. 0x0100D800 -
    // 1 gives U+D7FF, the last value before the surrogates, while 0x1FFFFFF would be 0xFFFFFF,
    // beyond U+10FFFF, and gives 0.
    const struct {
        unsigned long keysym;
        char32_t character;
    } cases[] = {
        {XK_a, U'a'},          {XK_A, U'A'},         {XK_adiaeresis, U'\u00E4'}, {0x010020AC, U'\u20AC'},
        {XK_KP_7, U'7'},       {XK_KP_Add, U'+'},    {XK_F1, 0},                 {XK_dead_acute, 0},
        {0x0100D800 - 1, 0xD7FF}, {0x1FFFFFF, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(x11::characterOfKeysym(c.keysym), c.character) << std::hex << c.keysym;
    }
}

TEST(X11Input, FirstCodePointOfMalformedUtf8IsNone)
{
    const struct {
        const char* text;
        char32_t expected;
    } cases[] = {
        {"c", U'c'},      {"\xC3\xA4x", U'\u00E4'}, {"\xF0\x9F\x8E\xB9", U'\U0001F3B9'},
        {"\xC3", 0},      {"\x80", 0},              {"\xC0\xAF", 0}, // overlong
        {"\xED\xA0\x80", 0},                                          // surrogate half
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(x11::firstCodePoint(c.text, int(std::strlen(c.text))), c.expected) << c.text;
    }
}

TEST(X11Input, StateBitsAndSideButtonsMakeTheHeldButtons)
{
    EXPECT_EQ(x11::heldButtons(Button1Mask | Button3Mask, 0), buttons::kLeft | buttons::kRight);
    // The X state mask has no bits for the side buttons, so they are passed in as the second
    // argument.
    EXPECT_EQ(x11::heldButtons(Button2Mask, buttons::kBack), buttons::kMiddle | buttons::kBack);
    EXPECT_EQ(x11::modifiersOf(ControlMask | Mod1Mask), (Modifiers{true, true, false}));
    EXPECT_EQ(x11::mapButton(8).button, MouseButton::Back);
    EXPECT_EQ(x11::mapButton(6).kind, x11::ButtonMapping::Kind::Ignored);
}

} // namespace
