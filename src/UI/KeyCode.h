#pragma once
// The framework's key codes of key-press events: codes 1 to kKeyLastChar are characters (code
// points), the codes from 0xE001 up are the special keys and the editing commands the window makes
// from Ctrl with A, X, C, V, Z and Y.

#include <cstdint>

namespace kep {

enum KeyCode : std::int32_t {
    kKeyLastChar = 0xDFFF,
    kKeyEscape = 0xE001,
    kKeyDelete = 0xE003,
    kKeyBackspace = 0xE004,
    kKeyTab = 0xE005,
    kKeyReturn = 0xE006,
    kKeyHome = 0xE007,
    kKeyEnd = 0xE008,
    kKeyPageUp = 0xE009,
    kKeyPageDown = 0xE00A,
    kKeyLeft = 0xE00B,
    kKeyRight = 0xE00C,
    kKeyUp = 0xE00D,
    kKeyDown = 0xE00E,
    kKeySelectAll = 0xE014,
    kKeyCut = 0xE015,
    kKeyCopy = 0xE016,
    kKeyPaste = 0xE017,
    kKeyUndo = 0xE018,
    kKeyRedo = 0xE019
};

} // namespace kep
