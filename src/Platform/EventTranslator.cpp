/*
 * Maps raw pointer, key, drop and paint input to window events made of named values. State is
 * touched only on the pointer path: the click series, one press count per button slot and the move
 * flag. A press extends or restarts the series and stores its count under its button; the release
 * reads that count back and clears it, so raw events have to be passed in the order they happened.
 * Key, drop and paint events depend on their arguments alone.
 */
#include "Platform/EventTranslator.h"

#include <cmath>

namespace kep::platform {

namespace {

// held is the mask the caller wants reported: the wheel and moves pass the buttons held before the
// event, presses and releases the mask with their own change applied. Only left and right get a
// flag.
void addButtonsAndModifiers(WindowEvent& event, std::uint32_t held, const Modifiers& modifiers, Point position)
{
    event.addFlag("is-button-l", (held & buttons::kLeft) != 0);
    event.addFlag("is-button-r", (held & buttons::kRight) != 0);
    event.addFlag("is-alt", modifiers.alt);
    event.addFlag("is-ctrl", modifiers.ctrl);
    event.addFlag("is-shift", modifiers.shift);
    event.add("x", position.x);
    event.add("y", position.y);
}

} // namespace

// Index into the five entries of pressCount_. None falls through to 0, which is also Left's index,
// so callers must turn None away first; mouse() returns on a zero bit before it gets here.
std::size_t EventTranslator::slot(MouseButton button) noexcept
{
    switch (button) {
    case MouseButton::Left:
        return 0;
    case MouseButton::Right:
        return 1;
    case MouseButton::Middle:
        return 2;
    case MouseButton::Back:
        return 3;
    case MouseButton::Forward:
        return 4;
    case MouseButton::None:
        break;
    }
    return 0;
}

std::optional<WindowEvent> EventTranslator::mouse(const RawMouseEvent& raw)
{
    using Action = RawMouseEvent::Action;
    const std::uint32_t bit = buttonBit(raw.button);

    switch (raw.action) {
    case Action::Wheel: {
        if (!(std::fabs(raw.wheelDeltaY) >= 0.01)) { // also drops NaN
            return std::nullopt;
        }
        WindowEvent event(WindowEvent::Kind::MouseWheel);
        // Only the direction survives: distances of 0.5 and 12.0 both give 1, and -0.02 gives -1.
        // Zero cannot reach this line, as the threshold above has dropped it.
        event.add("delta", std::int64_t{raw.wheelDeltaY > 0.0 ? 1 : -1});
        addButtonsAndModifiers(event, raw.buttonsBefore, raw.modifiers, raw.position);
        return event;
    }
    case Action::Move: {
        if (raw.buttonsBefore == 0 && !tracksMoves_) {
            return std::nullopt; // drags always arrive, plain moves only while the pointer is inside
        }
        WindowEvent event(WindowEvent::Kind::MouseMove);
        addButtonsAndModifiers(event, raw.buttonsBefore, raw.modifiers, raw.position);
        return event;
    }
    case Action::Press:
    case Action::Release:
        break;
    }

    if (bit == 0) {
        return std::nullopt;
    }
    const bool down = raw.action == Action::Press;
    std::int64_t clicks = 1;
    if (down) {
        // The times are unsigned, so the order test must come before the subtraction, which would
        // otherwise wrap to a huge value for an earlier time. Each press is compared with the one
        // before it, not with the first: presses at 0, 300 and 600 ms in one place count 1, 2, 3,
        // and one at 1100 ms starts again at 1. Both limits are inclusive.
        const bool continues = seriesCount_ > 0 && raw.button == seriesButton_ &&
                               raw.timeNanos >= seriesTime_ && raw.timeNanos - seriesTime_ <= kClickSeriesNanos &&
                               std::fabs(raw.position.x - seriesPosition_.x) <= kClickSeriesDistance &&
                               std::fabs(raw.position.y - seriesPosition_.y) <= kClickSeriesDistance;
        seriesCount_ = continues ? seriesCount_ + 1 : 1;
        seriesButton_ = raw.button;
        seriesPosition_ = raw.position;
        seriesTime_ = raw.timeNanos;
        clicks = seriesCount_;
        // Kept per button because another button's press restarts the series: after a left press
        // with count 2 and then a right press, the left release still reports 2.
        pressCount_[slot(raw.button)] = clicks;
    } else {
        // A release repeats its press's count; one whose press we never saw counts as a single click.
        std::int64_t& pressed = pressCount_[slot(raw.button)];
        clicks = pressed > 0 ? pressed : 1;
        // Cleared so that a second release without a new press counts as a single click instead of
        // repeating the old count.
        pressed = 0;
    }
    // The raw mask predates the event, so a left press with nothing held reports left as held, and
    // its release reports it as not held.
    const std::uint32_t heldAfter = down ? (raw.buttonsBefore | bit) : (raw.buttonsBefore & ~bit);

    const bool side = raw.button == MouseButton::Back || raw.button == MouseButton::Forward;
    WindowEvent event(side ? WindowEvent::Kind::MouseXButton : WindowEvent::Kind::MouseButton);
    // The enumerator's own value is sent, so renumbering MouseButton would change what receivers
    // get.
    event.add("button", std::int64_t{static_cast<std::int32_t>(raw.button)});
    event.addFlag("is-button-down", down);
    event.addFlag("is-double-click", clicks % 2 == 0);
    addButtonsAndModifiers(event, heldAfter, raw.modifiers, raw.position);
    if (side) {
        event.add("xbutton", std::int64_t{raw.button == MouseButton::Forward ? 1 : 2});
    }
    return event;
}

WindowEvent EventTranslator::mouseExit()
{
    // The click series and press counts stay, so a button released after the exit still repeats
    // its press's count.
    tracksMoves_ = false;
    return WindowEvent(WindowEvent::Kind::MouseExit);
}

// A named key wins over its character: Return that also carries a carriage return gives 0xE006,
// not 13.
std::int64_t EventTranslator::keyCode(NamedKey key, char32_t character) noexcept
{
    switch (key) {
    case NamedKey::Backspace:
        return 0xE004;
    case NamedKey::Tab:
        return 0xE005;
    case NamedKey::Return:
    case NamedKey::KeypadEnter:
        return 0xE006;
    case NamedKey::Escape:
        return 0xE001;
    case NamedKey::ForwardDelete:
        return 0xE003;
    case NamedKey::Home:
        return 0xE007;
    case NamedKey::End:
        return 0xE008;
    case NamedKey::PageUp:
        return 0xE009;
    case NamedKey::PageDown:
        return 0xE00A;
    case NamedKey::Left:
        return 0xE00B;
    case NamedKey::Right:
        return 0xE00C;
    case NamedKey::Up:
        return 0xE00D;
    case NamedKey::Down:
        return 0xE00E;
    case NamedKey::None:
        break;
    }
    // Surrogate halves and values beyond Unicode are no characters.
    if (character == 0 || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
        return 0;
    }
    return static_cast<std::int64_t>(character);
}

std::optional<WindowEvent> EventTranslator::key(const RawKeyEvent& raw)
{
    const std::int64_t code = keyCode(raw.key, raw.character);
    if (code == 0) {
        return std::nullopt;
    }
    WindowEvent event(WindowEvent::Kind::KeyPress);
    event.addFlag("is-alt", raw.modifiers.alt);
    event.addFlag("is-ctrl", raw.modifiers.ctrl);
    event.addFlag("is-shift", raw.modifiers.shift);
    event.add("keycode", code);
    return event;
}

EventTranslator::KeyRoute EventTranslator::routeKey(bool hasHolder, bool holderHasView) noexcept
{
    if (!hasHolder) {
        return KeyRoute::Host;
    }
    return holderHasView ? KeyRoute::Deliver : KeyRoute::Drop;
}

WindowEvent EventTranslator::dropFiles(const std::vector<std::string>& paths, Point pointer)
{
    WindowEvent event(WindowEvent::Kind::DropFiles);
    // Names are decimal indexes in list order: two paths give "0" and "1" with a count of 2, and
    // an empty list gives only a count of 0 and the position.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        event.add(std::to_string(i), std::string(paths[i]));
    }
    event.add("count", static_cast<std::int64_t>(paths.size()));
    event.add("x", pointer.x);
    event.add("y", pointer.y);
    return event;
}

WindowEvent EventTranslator::paint(const Rect& rect)
{
    WindowEvent event(WindowEvent::Kind::Paint);
    event.add("x", rect.x);
    event.add("y", rect.y);
    event.add("width", rect.width);
    event.add("height", rect.height);
    return event;
}

} // namespace kep::platform
