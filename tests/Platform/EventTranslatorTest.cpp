/*
 * Pins down how raw key and mouse input becomes a window event, or no event at all. Key
 * translation is called on the class itself and depends on no earlier input, while mouse
 * translation goes through an EventTranslator object, because a press is judged against the press
 * before it. The click cases therefore replay press, release and second press in that order on one
 * object. Tables hold the values on both sides of each limit.
 */
#include "Platform/EventTranslator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using kep::platform::EventTranslator;
using kep::platform::MouseButton;
using kep::platform::NamedKey;
using kep::platform::Point;
using kep::platform::RawKeyEvent;
using kep::platform::RawMouseEvent;
using kep::platform::WindowEvent;

TEST(EventTranslator, KeyCodesOfNamedKeysAndCharacters)
{
    struct Case {
        NamedKey key;
        char32_t character;
        // Code 0 marks input without an event: keyCode() has to return 0 for it and key() an empty
        // optional.
        std::int64_t code;
    };
    // A named key wins over its character, so Backspace with 0x08 gives 0xE004 and not 8. Return
    // and KeypadEnter share 0xE006. With NamedKey::None the character's own code point is the
    // code.
    const Case cases[] = {
        {NamedKey::Backspace, 0x08, 0xE004},  {NamedKey::Tab, U'\t', 0xE005},
        {NamedKey::Return, U'\r', 0xE006},    {NamedKey::KeypadEnter, 0x03, 0xE006},
        {NamedKey::Escape, 0x1B, 0xE001},     {NamedKey::ForwardDelete, 0x7F, 0xE003},
        {NamedKey::Home, 0, 0xE007},          {NamedKey::End, 0, 0xE008},
        {NamedKey::PageUp, 0, 0xE009},        {NamedKey::PageDown, 0, 0xE00A},
        {NamedKey::Left, 0, 0xE00B},          {NamedKey::Right, 0, 0xE00C},
        {NamedKey::Up, 0, 0xE00D},            {NamedKey::Down, 0, 0xE00E},
        {NamedKey::None, U'a', 97},           {NamedKey::None, U'\u00e9', 0xE9},
        {NamedKey::None, U'\U0001F600', 0x1F600}, // travels whole, not as a surrogate half
        {NamedKey::None, 0, 0},               // a dead key: no text, no table entry
        {NamedKey::None, 0xD83D, 0},          // a lone surrogate half is no character
        {NamedKey::None, 0x110000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.character));
        EXPECT_EQ(EventTranslator::keyCode(c.key, c.character), c.code);
        const auto event = EventTranslator::key(RawKeyEvent{c.key, c.character, {}});
        ASSERT_EQ(event.has_value(), c.code != 0);
        if (event) {
            EXPECT_EQ(event->name(), "key-press");
            EXPECT_EQ(event->number("keycode"), static_cast<double>(c.code));
        }
    }
}

TEST(EventTranslator, KeyPressCarriesModifiersAsFlags)
{
    // The modifier fields stand in the order alt, ctrl, shift. The held ctrl leaves the character
    // alone: the code stays 99, that of U'c'.
    const auto event = EventTranslator::key(RawKeyEvent{NamedKey::None, U'c', {true, true, false}});
    ASSERT_TRUE(event);
    const std::vector<WindowEvent::Arg> expected = {
        {"is-alt", std::int64_t{1}}, {"is-ctrl", std::int64_t{1}}, {"is-shift", std::int64_t{0}},
        {"keycode", std::int64_t{99}}};
    EXPECT_EQ(event->args, expected);
}

TEST(EventTranslator, WheelSendsOnlyTheSignOfDistancesFromOneHundredth)
{
    struct Case {
        double dy;
        int delta; // 0: nothing sent
    };
    // Exactly 0.01 counts, 0.005 does not, and NaN sends nothing. Size is lost on the way: -3.2
    // gives -1 and infinity gives 1.
    const Case cases[] = {{0.005, 0},  {-0.005, 0}, {0.0, 0},  {std::nan(""), 0}, {0.01, 1},
                          {-0.01, -1}, {-3.2, -1},  {2.0, 1}, {std::numeric_limits<double>::infinity(), 1}};
    EventTranslator translator;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dy);
        RawMouseEvent raw;
        raw.action = RawMouseEvent::Action::Wheel;
        raw.wheelDeltaY = c.dy;
        const auto event = translator.mouse(raw);
        ASSERT_EQ(event.has_value(), c.delta != 0);
        if (event) {
            EXPECT_EQ(event->name(), "mouse-wheel");
            EXPECT_EQ(event->number("delta"), c.delta);
        }
    }
}

// The count of a press after a first press of the left button at (100, 100), time 0.
TEST(EventTranslator, ClickSeriesNeedTheSameButtonSoonAndNearby)
{
    struct Case {
        const char* what;
        MouseButton button;
        Point position;
        std::uint64_t time;
        bool continues;
    };
    // The last moment that continues a series is 400 ms after the first press; one nanosecond more
    // ends it. Distance is taken per axis: (104, 96) is 4 off on both and passes, though about 5.7
    // away in a straight line, while 4.5 on one axis alone is too far.
    const Case cases[] = {
        {"quick and near", MouseButton::Left, {104, 96}, 400'000'000, true},
        {"too late", MouseButton::Left, {100, 100}, 400'000'001, false},
        {"too far", MouseButton::Left, {104.5, 100}, 1, false},
        {"other button", MouseButton::Right, {100, 100}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A translator remembers the last press, so a shared one would let the row before decide
        // this row's count.
        EventTranslator translator;
        RawMouseEvent press;
        press.action = RawMouseEvent::Action::Press;
        press.button = MouseButton::Left;
        press.position = {100, 100};
        ASSERT_TRUE(translator.mouse(press));
        RawMouseEvent release = press;
        release.action = RawMouseEvent::Action::Release;
        // The translator is told which buttons were held before the event, so a release has to
        // list its own button here.
        release.buttonsBefore = kep::platform::buttons::kLeft;
        ASSERT_TRUE(translator.mouse(release));

        RawMouseEvent second = press;
        second.button = c.button;
        second.position = c.position;
        second.timeNanos = c.time;
        const auto event = translator.mouse(second);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->number("is-double-click"), c.continues ? 1 : 0);
    }
}

TEST(EventTranslator, ReleaseWithoutASeenPressCountsAsASingleClick)
{
    EventTranslator translator;
    RawMouseEvent release;
    release.action = RawMouseEvent::Action::Release;
    release.button = MouseButton::Right;
    release.buttonsBefore = kep::platform::buttons::kRight;
    const auto event = translator.mouse(release);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->number("is-double-click"), 0);
    // Right was held before the event, yet the flag is 0: the flags give the buttons as they are
    // after it.
    EXPECT_EQ(event->number("is-button-r"), 0);

    RawMouseEvent none = release;
    none.button = MouseButton::None;
    EXPECT_FALSE(translator.mouse(none)) << "a press or release of no button reports nothing";
}

} // namespace
