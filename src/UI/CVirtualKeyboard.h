#pragma once
// The field's side of the virtual keyboard popup, shared by text views and single-line fields:
// opening it below the field (one keyboard per window) and turning its keys into key presses.
// UI thread only.

#include "Core/CAttrMap.h"

namespace kep {

struct CError;
class CObject;
class CView;

class CVirtualKeyboard {
public:
    CVirtualKeyboard() = delete;

    // Closes the keyboard last opened in window ("last-virtual-keyboard"; window may be null),
    // opens field's popup of its "virtual-keyboard-tag" below it and records that popup window as
    // the window's last keyboard.
    static CError* open(CView* field, CObject* window);
    // A key of the popup (args "key", the key's text, and "caps-button", the path of its caps
    // button) run as "key-press" on field: "OK", "Cancel", "Bkspace" and "Tab" as Return,
    // Escape, Backspace and Tab; "CAPS" toggles the caps button's "is-active" and types nothing
    // (without a button it presses the ignored code -1); any other key its first character, "A"
    // to "Z" lowered unless the caps button is active. An empty key does nothing.
    static CError* press(CView* field, CAttrMap& args);
};

} // namespace kep
