/*
 * Drives a popup keyboard on behalf of an input field, entirely through events and attributes.
 * open keeps the popup's name in a window attribute, which is how the next open finds the keyboard
 * to close. press translates a key's text to a key code and runs it on the field as an ordinary
 * key press.
 */
#include "UI/CVirtualKeyboard.h"

#include "Core/CError.h"
#include "UI/CView.h"
#include "UI/KeyCode.h"

namespace kep {

namespace {

constexpr const char* kCVirtualKeyboardSourcePath = "UI/CVirtualKeyboard";

} // namespace

CError* CVirtualKeyboard::open(CView* field, CObject* window)
{
    if (window != nullptr) {
        const CString& last = window->getAttrString("last-virtual-keyboard");
        if (!last.isEmpty()) {
            // The stored name may refer to a popup that no longer exists; then there is nothing to
            // close and opening goes on.
            if (CObject* keyboard = field->findObject(last)) {
                if (CError* err = keyboard->runEvent(CString("close-window"))) {
                    return makeError(err, kCVirtualKeyboardSourcePath, __LINE__, field->getFullName());
                }
            }
        }
    }
    CAttrMap args;
    args.setLiteral("popup-tag", field->getAttrString("virtual-keyboard-tag"));
    args.setInt("is-popup-toggle-always-create", 1);
    args.setLiteral("window-alignment", CString("bottom-local-center"));
    if (CError* err = field->runEvent(CString("popup-toggle"), args)) {
        return makeError(err, kCVirtualKeyboardSourcePath, __LINE__, field->getFullName());
    }
    // Recorded only after the popup event succeeded. Without a popup an empty name is stored,
    // which makes the next open skip the closing step.
    if (window != nullptr) {
        const CString* popup = field->getLocalPopupWindow();
        if (CError* err =
                window->setAttributeLiteral(CString("last-virtual-keyboard"), popup != nullptr ? *popup : CString(), true)) {
            return makeError(err, kCVirtualKeyboardSourcePath, __LINE__, field->getFullName());
        }
    }
    return nullptr;
}

CError* CVirtualKeyboard::press(CView* field, CAttrMap& args)
{
    const CString& key = args.getString("key");
    if (key.isEmpty()) {
        return nullptr;
    }
    CObject* capsButton = field->findObject(args.getString("caps-button"));
    const bool caps = capsButton != nullptr && capsButton->getAttrBool("is-active");
    std::int32_t code = -1;
    // The named keys are matched as whole words first; otherwise "Tab" would fall to the last
    // branch and type "t".
    if (key == "OK") {
        code = kKeyReturn;
    } else if (key == "Cancel") {
        code = kKeyEscape;
    } else if (key == "Bkspace") {
        code = kKeyBackspace;
    } else if (key == "Tab") {
        code = kKeyTab;
    } else if (key == "CAPS") {
        if (capsButton != nullptr) {
            if (CError* err = capsButton->setAttrInt(CString("is-active"), caps ? 0 : 1, true)) {
                return makeError(err, kCVirtualKeyboardSourcePath, __LINE__, field->getFullName());
            }
            return nullptr;
        }
    } else {
        code = static_cast<std::int32_t>(key.charAt(0));
        // With caps off, "A" (65) becomes 65 + 32 = 97, "a"; digits and other characters pass
        // unchanged.
        if (!caps && code >= 'A' && code <= 'Z') {
            code += 'a' - 'A';
        }
    }
    CAttrMap keyPress;
    keyPress.setInt("is-ctrl", 0);
    // Shift stays 0 even for capitals, since the letter's case is already in the key code.
    keyPress.setInt("is-shift", 0);
    keyPress.setInt("keycode", code);
    if (CError* err = field->runEvent(CString("key-press"), keyPress)) {
        return makeError(err, kCVirtualKeyboardSourcePath, __LINE__, field->getFullName());
    }
    return nullptr;
}

} // namespace kep
