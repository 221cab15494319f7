// The knob's gestures end to end: raw presses, moves, wheel turns and modifiers on a headless native
// view pass the platform's translation and the window's input dispatch and reach knobs bound to the
// parameters of a real instance, whose base records the undo steps and the host's edit gestures.

#include "UI/Controls/CKnob.h"

#include "UI/CGlobalSettings.h"
#include "UI/CViewArea.h"
#include "UI/CViewStateSet.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControlTestSupport.h"
#include "UI/InputTestSupport.h"
#include "UI/ParamBindingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using kep::CKnob;
using kep::platform::Modifiers;
using kep::platform::MouseButton;
using kep::platform::Point;
using KnobGestureLines = std::vector<std::string>;

constexpr double kKnobGestureScreenX = 100; // the window's top left on the screen
constexpr double kKnobGestureScreenY = 300;
// The first flag is alt and the second is ctrl, as these two constants use them.
constexpr Modifiers kKnobGestureCtrl{false, true, false};
constexpr Modifiers kKnobGestureAlt{true, false, false};

// What one gesture sent the base: its "submit-undo-data" lines, the records its writes and resets
// used, the titles of the records it created, and the host edits.
struct KnobGestureStep {
    KnobGestureLines submits;
    // Record names such as "#3". As a set it has one element exactly when all writes of the
    // gesture went into one record.
    std::set<std::string> records;
    // Maps a record's name to the title it was created with, for steps that are filed without a
    // title.
    std::map<std::string, std::string> created;
    int resets = 0;
    KnobGestureLines edits;
};

// Puts knobs on real parameters in a window that takes raw input. A test sets values with setDb(),
// plays a gesture with pressAt(), pointerTo() and release(), and then checks step(). Since
// messages() and edits() hand out what came since their last call, the helpers empty both, so that
// step() holds just the gesture.
class KnobGestureTest : public ControlFixtureOn<InputFixtureOn<ParamBindingWindowFixture>> {
protected:
    void SetUp() override
    {
        ControlFixtureOn::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // wet and dry: dB, one value per audio group; mono: a single-group parameter; showall: the
        // switch that makes gestures collect every active group.
        loadShared(R"(<root><core:object obj:name="knobg">
            <audio:param obj:name="wet" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="-60" max-values="12" def-values="0;0;0;0;0;0;0;0" visual-name="Wet"
                         is-storable="true"/>
            <audio:param obj:name="dry" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="-60" max-values="12" def-values="0;0;0;0;0;0;0;0" visual-name="Dry"
                         is-storable="true"/>
            <audio:param obj:name="mono" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="-60" max-values="12" def-values="0" visual-name="Mono" is-single-group="true"
                         is-storable="true"/>
            <audio:param obj:name="showall" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="1" def-values="1" visual-name="Show all" is-single-group="true"
                         is-storable="true"/></core:object></root>)",
                   audio->findObject(kep::CString(".modMain")));
        // Each parameter gets a bridge of the same short name, so a knob refers to it as "ui.wet".
        for (const char* name : {"wet", "dry", "mono", "showall"}) {
            param(std::string("knobg.") + name);
            bridge(name, (std::string("plugin.modMain.knobg.") + name).c_str());
        }
        auto* active = static_cast<kep::CValueList*>(make(ui, "active", {}, "ui:value-list-manual"));
        ASSERT_NE(active, nullptr);
        kep::CStringList items;
        // These entries count groups from 1, while setDb() and dB() count from 0: active are
        // groups 0, 1 and 2 there, and 3 is not.
        for (const char* text : {"1;1", "2;2", "3;3"}) {
            items.add(kep::CString(text));
        }
        ASSERT_EQ(active->setValues(items), nullptr);
        // Group index 0 is the shown group, which undo titles name as "(1)".
        ASSERT_NE(make(ui, "groupsel",
                       {{"interface-client", "ui.interface-client"}, {"group-index", "0"}, {"active-groups-list", "ui.active"}},
                       "ui:param-group-selector"),
                  nullptr);
        // Tests switch radialKnobMode and showKnobLabels directly on this object between cases.
        settings = dynamic_cast<kep::CGlobalSettings*>(make(
            ui, "global-settings",
            {{"drag-precision", "1"}, {"mouse-wheel-precision", "0.5"}, {"shift-key-precision", "0.5"}},
            "ui:global-settings"));
        ASSERT_NE(settings, nullptr);
        win = inputWindow("w", kKnobGestureScreenX, kKnobGestureScreenY, 400, 200);
        ASSERT_NE(win, nullptr);
        // Lets the setup's traffic arrive and throws it away, so it is not counted with the first
        // gesture.
        tick();
        messages();
        edits();
    }

    // A knob template "ui.w.<name>" at window point (x, 40): the 64 x 64 knob "knob-base" (centre
    // in its middle, radii 16 and 24 px, the product's zones) on bridge "ui.<param>", with its UI
    // parameter, controller and multichange display, plus more attributes.
    CKnob* knob(const char* name, const char* param, int x, Attrs more = {})
    {
        // The radii are fractions of the 64 px size: 0.25 gives 16 px and 0.375 gives 24 px. The
        // dial runs from 0.89 through the wrap at 1 to 0.60, a span of 0.71, and leaves 0.60 to
        // 0.89 as the dead zone.
        Attrs attrs{{"placement", "overlay"},
                    {"center-x", "0.5"},
                    {"center-y", "0.5"},
                    {"inner-radius", "0.25"},
                    {"outer-radius", "0.375"},
                    {"zone-start", "0.89"},
                    {"zone-end", "0.60"},
                    {"width", "64"},
                    {"height", "64"},
                    {"is-intercepting", "true"},
                    {"multichange-display", ".multichange-display"},
                    {"show-all-channels-bridge", "ui.showall"}};
        // Extra attributes go last because a test may repeat one from above to override it, as
        // "loose" does with "is-intercepting".
        attrs.insert(attrs.end(), more.begin(), more.end());
        const NodeSpec display{"ui:multichange-display",
                               "multichange-display",
                               {{"placement", "overlay"},
                                {"width", "60"},
                                {"height", "20"},
                                {"has-view-states", "true"},
                                {"owner-path", "^"},
                                {"ui-param-controller-path", "^ui-param-controller"},
                                {"active-audio-groups", "ui.active"},
                                {"multichange-item-tag", "ui:multichange-display-item"}},
                               {{"ui:view", "items", {}, {}}}};
        // The outer view carries the given name and the knob inside is always "knob-base", so a
        // link path such as "^dry" names the neighbouring template.
        const NodeSpec spec{
            "ui:view",
            name,
            {{"placement", "overlay"}, {"width", "64"}, {"height", "64"}, {"outer-border", "L" + std::to_string(x) + " T40"}},
            {{"ui:knob",
              "knob-base",
              attrs,
              {{"ui:ui-param", "ui-param", {{"bridge", std::string("ui.") + param}, {"group-selector", "ui.groupsel"}}, {}},
               {"ui:ui-param-controller",
                "ui-param-controller",
                {{"ui-param", "^ui-param"},
                 {"interface-client", "ui.interface-client"},
                 {"is-vertical", "true"},
                 {"sensitivity", "1.0"},
                 {"active-audio-groups", "ui.active"}},
                {}},
               display}}}};
        kep::CObject* made = build(win->getRootView(), spec);
        EXPECT_NE(made, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        // The layout has to run before the first press, since screenOf() works from the knob's
        // laid-out rectangle.
        relayout(win);
        tick();
        messages();
        edits();
        return made != nullptr ? dynamic_cast<CKnob*>(made->findChild(kep::CString("knob-base"))) : nullptr;
    }

    // The screen point of knob pixel (x, y) (pixels from the knob's top left).
    static Point screenOf(const CKnob* k, double x, double y)
    {
        // The rectangle is in window points, so the window's place on the screen is added: the
        // centre (32, 32) of a knob at x 20 is screen point (152, 372).
        const kep::CRectD& r = k->getTotalRect();
        return Point{kKnobGestureScreenX + r.x + x, kKnobGestureScreenY + r.y + y};
    }
    void pointerTo(const CKnob* k, double x, double y)
    {
        const Point p = screenOf(k, x, y);
        moveTo(win, p.x, p.y);
    }
    // Presses at knob pixel (x, y) with mods held; the modifiers stay until the next call.
    void pressAt(const CKnob* k, double x, double y, Modifiers mods = {}, MouseButton b = MouseButton::Left)
    {
        // Set before the pointer moves, so that the press already finds the keys down.
        backend.setModifiers(mods);
        pointerTo(k, x, y);
        press(win, b);
    }
    // A press far from the last one, so that the next press at a knob starts a new click series.
    void newClickSeries()
    {
        backend.setModifiers({});
        moveTo(win, kKnobGestureScreenX + 390, kKnobGestureScreenY + 190);
        press(win);
        release(win);
    }

    // Group -1 reads the shown group, which is group 0 in these tests.
    double dB(const CKnob* k, std::int32_t group = -1) const { return k->getUIParam()->getPlainValue(0, group)[0]; }
    void setDb(const char* bridgeName, std::int32_t group, double value)
    {
        auto* b = dynamic_cast<kep::CParamBridge*>(ui->findChild(kep::CString(bridgeName)));
        ASSERT_NE(b, nullptr);
        // Goes through the bridge and not the knob, so no gesture is involved. The tick brings the
        // value to the knobs, and the write is then dropped from the record.
        b->setPlainValue(group, 0, uiValueOf(value));
        tick();
        messages();
        edits();
    }
    // The dB change per pixel of a knob whose drag runs.
    static double dbPerPixel(const CKnob* k) { return k->getController()->getDragInfo().getSpeed() * 72.0; }

    // What the base saw since the last call, as one gesture.
    KnobGestureStep step()
    {
        KnobGestureStep s;
        for (const std::string& line : messages()) {
            // Picks the word after n spaces: word(1) of "change-param #3 ..." is "#3". For the
            // last word find() gives npos, and substr() cuts the huge length at the end of the
            // line. The line must have at least n spaces, since npos + 1 is 0 and would lead back
            // to the start.
            const auto word = [&](std::size_t n) {
                std::size_t at = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    at = line.find(' ', at) + 1;
                }
                return line.substr(at, line.find(' ', at) - at);
            };
            if (line.rfind("submit-undo-data", 0) == 0) {
                s.submits.push_back(line);
            } else if (line.rfind("create-undo-data", 0) == 0) {
                // "create-undo-data #n <title> <mergeable> <merge id>"
                const std::size_t end = line.rfind(' ', line.rfind(' ') - 1);
                // Index 17 is where "#n" starts, after the 16 letters of the command and a space.
                // The title lies between the space after "#n" and the last space but one, so it
                // may contain spaces itself: "create-undo-data #4 Wet change 0 0" gives "Wet
                // change".
                const std::size_t begin = line.find(' ', 17) + 1;
                // With an empty title the two spaces touch, begin equals end, and the result is an
                // empty string.
                s.created[word(1)] = begin < end ? line.substr(begin, end - begin) : std::string();
            } else if (line.rfind("change-param", 0) == 0 || line.rfind("reset-param", 0) == 0) {
                s.records.insert(word(1));
                s.resets += line.rfind("reset-param", 0) == 0 ? 1 : 0;
            }
        }
        s.edits = edits();
        return s;
    }
    // Exactly one undo step, titled title (when filed, else when created), holding every write, and
    // host edits that begin and end for each parameter named.
    void expectOneStep(const KnobGestureStep& s, const std::string& title, const std::vector<std::string>& params)
    {
        // ASSERT, because front() below needs an element.
        ASSERT_EQ(s.submits.size(), 1u) << ::testing::PrintToString(s.submits);
        const std::string& submit = s.submits.front();
        // "submit-undo-data " also has 17 characters. In "submit-undo-data #2 Wet change (1)" the
        // record is "#2" and the title starts at 18 + 2 = 20.
        const std::string record = submit.substr(17, submit.find(' ', 17) - 17);
        // Without a title the line ends right after the record, at 19 in that example. The min
        // keeps the start within the string, as substr() throws beyond its end.
        std::string filed = submit.substr(std::min(submit.size(), 18 + record.size()));
        if (filed.empty() && s.created.count(record) != 0) {
            filed = s.created.at(record);
        }
        EXPECT_EQ(filed, title) << submit;
        EXPECT_EQ(s.records, std::set<std::string>{record}) << "every write in the step's record";
        // Multisets keep the number of edits per parameter, so two begins with one end are
        // noticed. The order in which the edits came is not compared.
        std::multiset<std::string> begun;
        std::multiset<std::string> ended;
        for (const std::string& e : s.edits) {
            // The parameter's path is the second word of the edit line.
            const std::string name = e.substr(e.find(' ') + 1, e.find(' ', e.find(' ') + 1) - e.find(' ') - 1);
            (e.rfind("begin", 0) == 0 ? begun : ended).insert(name);
        }
        std::multiset<std::string> expected;
        for (const std::string& p : params) {
            expected.insert("plugin.modMain.knobg." + p);
        }
        EXPECT_EQ(begun, ended) << ::testing::PrintToString(s.edits);
        // Names are compared once each, since a parameter may be edited in several groups during
        // one gesture.
        std::set<std::string> named(begun.begin(), begun.end());
        EXPECT_EQ(named, std::set<std::string>(expected.begin(), expected.end())) << ::testing::PrintToString(s.edits);
    }

    static bool displayShown(CKnob* k)
    {
        auto* d = dynamic_cast<kep::CMultiChangeDisplay*>(k->findChild(kep::CString("multichange-display")));
        // Being shown and having the state "show" are separate things, and both have to hold.
        return d != nullptr && d->isShown() && d->getStates() != nullptr && d->getStates()->isActive(kep::CString("show"));
    }
    static double displayOffset(CKnob* k)
    {
        auto* d = dynamic_cast<kep::CMultiChangeDisplay*>(k->findChild(kep::CString("multichange-display")));
        return d != nullptr ? d->getOffsetY() : 0.0;
    }

    // Belongs to the tree under ui; a change to a field applies to the next press.
    kep::CGlobalSettings* settings = nullptr;
    RecordingRenderer* win = nullptr;
};

TEST_F(KnobGestureTest, PressZonesPickTheGestureAndRadialValuesFollowTheAngle)
{
    CKnob* k = knob("room", "wet", 20);
    ASSERT_NE(k, nullptr);
    // Mode 0 is no gesture, 1 a relative drag and 2 a radial one, where the value follows the
    // pointer's angle.
    struct Case {
        const char* name;
        bool radial;
        double dx; // the press, pixels from the centre (32, 32)
        double dy;
        std::int32_t mode;
        double value; // normalised after the press; < 0: unchanged
    };
    const double ring = 20.0; // between the inner (16) and the outer (24) radius
    // Positions on the dial count a full turn as 1 with 0.5 pointing right, and y grows downwards.
    // Position 0.70 is therefore 0.2 of a turn, 72 degrees, clockwise from the right.
    const double a70 = (0.70 - 0.5) * 2.0 * 3.14159265358979323846;
    // A press at exactly 24 px is already outside. Straight right is 0.5, which lies 0.11 + 0.5 =
    // 0.61 after the zone start, hence 0.61 / 0.71. Straight down is 0.75, past the dead zone's
    // middle at 0.745, so it snaps to the start and gives 0; 0.70 lies before the middle and gives
    // 1.
    const Case cases[] = {
        {"exactly on the outer radius", false, 24.0, 0.0, 0, -1},
        {"on the outer radius, radial", true, 0.0, -24.0, 0, -1},
        {"at the centre, radial", true, 0.0, 0.0, 1, -1},
        {"inside the inner radius, radial", true, 15.0, 0.0, 1, -1},
        {"in the ring", false, ring, 0.0, 1, -1},
        {"straight right, radial", true, ring, 0.0, 2, 0.61 / 0.71},
        {"straight down, radial: the dead zone's start side", true, 0.0, ring, 2, 0.0},
        {"a = 0.70, radial: the dead zone's end side", true, ring * std::cos(a70), ring * std::sin(a70), 2, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->radialKnobMode = c.radial;
        // -24 dB lies 36 dB above the minimum, the 36 / 72 expected when the press changes
        // nothing.
        setDb("wet", 0, -24.0);
        newClickSeries();
        const int hides = backend.hideCursorCalls();
        // Counted before the press, because the backend's counters run on through all cases.
        const std::size_t warps = backend.warps().size();
        pressAt(k, 32 + c.dx, 32 + c.dy);
        EXPECT_EQ(k->getDragMode(), c.mode);
        // Read before any movement: a radial press sets the value at once, a relative one waits
        // for the pointer.
        const double before = k->getUIParam()->getValue(0)[0];
        EXPECT_NEAR(before, c.value < 0 ? 36.0 / 72.0 : c.value, 1e-4);
        // The move gives a press in mode 0 the chance to change something, which it must not.
        pointerTo(k, 32 + c.dx, 32 + c.dy - 10);
        release(win);
        EXPECT_EQ(k->getDragMode(), 0);
        if (c.mode == 2) {
            EXPECT_EQ(backend.hideCursorCalls(), hides) << "a radial drag keeps the cursor";
            EXPECT_EQ(backend.warps().size(), warps) << "and never warps it";
        } else if (c.mode == 0) {
            EXPECT_DOUBLE_EQ(dB(k), -24.0) << "no gesture, no change";
            EXPECT_TRUE(step().submits.empty());
        }
        // Empties the record for the next case, whichever branch ran.
        step();
    }
}

TEST_F(KnobGestureTest, ARelativeDragHidesTheCursorOnceAndPutsItBackWhereTheKnobIsNow)
{
    CKnob* k = knob("room", "wet", 20);
    ASSERT_NE(k, nullptr);
    setDb("wet", 0, -24.0);
    // The second round moves the panel by 30 points in mid-drag, so a put-back to the old screen
    // position would fail.
    for (const double shift : {0.0, 30.0}) {
        SCOPED_TRACE(shift);
        newClickSeries();
        const int hides = backend.hideCursorCalls();
        const int shows = backend.showCursorCalls();
        // The value is not reset between the rounds, so each round counts from what it finds.
        const double start = dB(k);
        pressAt(k, 32, 20);
        const double perPixel = dbPerPixel(k);
        const Point pressed = screenOf(k, 32, 20);
        // Two moves, from y 20 to 10 and on to 0, make 20 pixels; the cursor must still be hidden
        // only once.
        pointerTo(k, 32, 10);
        pointerTo(k, 32, 0);
        EXPECT_NEAR(dB(k), start + 20 * perPixel, 1e-9) << "moving up raises the value";
        EXPECT_TRUE(backend.isCursorHidden());
        if (shift != 0.0) {
            // The panel under the knob moves while the button is held.
            kep::CView* templateView = k->getParentView();
            // The template was placed with a left border of 20, so this moves it by exactly shift.
            templateView->getArea()->setOuterBorderLeft(20 + shift);
            relayout(win);
        }
        release(win);
        EXPECT_FALSE(backend.isCursorHidden());
        EXPECT_EQ(backend.hideCursorCalls() - hides, 1);
        EXPECT_EQ(backend.showCursorCalls() - shows, 1);
        ASSERT_FALSE(backend.warps().empty());
        EXPECT_EQ(backend.warps().back(), (Point{pressed.x + shift, pressed.y})) << "the press point, moved with the knob";
        expectOneStep(step(), "Wet change (1)", {"wet"});
    }
}

TEST_F(KnobGestureTest, LinkedKnobsFollowByTheSameDisplayChange)
{
    CKnob* dry = knob("dry", "dry", 120);
    // The inversion is meant for the right button. Ctrl turns the link on for the left button, and
    // for the right one it cancels the inversion.
    CKnob* wet = knob("wet", "wet", 20, {{"linked-knob", "^dry"}, {"is-link-inversed", "true"}});
    ASSERT_NE(dry, nullptr);
    ASSERT_NE(wet, nullptr);
    struct Case {
        const char* name;
        MouseButton button;
        Modifiers mods;
        double dryDirection; // dry's change per unit of wet's
    };
    const Case cases[] = {
        {"right drag: inverted", MouseButton::Right, {}, -1.0},
        {"right drag with ctrl at the press: the inversion cancelled", MouseButton::Right, kKnobGestureCtrl, 1.0},
        {"left drag with ctrl: no inversion for the left button", MouseButton::Left, kKnobGestureCtrl, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setDb("wet", 0, -24.0);
        setDb("dry", 0, -30.0);
        newClickSeries();
        const int hides = backend.hideCursorCalls();
        const int shows = backend.showCursorCalls();
        const std::size_t warps = backend.warps().size();
        pressAt(wet, 32, 20, c.mods, c.button);
        EXPECT_TRUE(wet->areLinksActive());
        // The press goes to wet alone; dry enters the drag through the link.
        EXPECT_EQ(dry->getDragMode(), 1) << "the linked knob follows in the leader's mode";
        pointerTo(wet, 32, 12);
        pointerTo(wet, 32, 4);
        const double change = dB(wet) + 24.0;
        EXPECT_GT(change, 0.0);
        // The link carries the change and not the value: if wet rises by 4 dB, dry ends at -34
        // when inverted and at -26 otherwise.
        EXPECT_NEAR(dB(dry), -30.0 + c.dryDirection * change, 1e-9);
        release(win, c.button);
        EXPECT_EQ(dry->getDragMode(), 0);
        // The writes to both parameters are in one undo record under the leader's title, while the
        // host sees edits for each.
        expectOneStep(step(), "Wet change (1)", {"wet", "dry"});
        // The follower neither hides, shows nor puts back the cursor.
        EXPECT_EQ(backend.hideCursorCalls() - hides, 1);
        EXPECT_EQ(backend.showCursorCalls() - shows, 1);
        EXPECT_EQ(backend.warps().size() - warps, 1u);
        EXPECT_EQ(backend.warps().back(), screenOf(wet, 32, 20));
    }
}

TEST_F(KnobGestureTest, CtrlReleasedMidDragStopsTheLinkAndCtrlAgainRestartsFromThere)
{
    CKnob* dry = knob("dry", "dry", 120);
    CKnob* wet = knob("wet", "wet", 20, {{"linked-knob", "^dry"}});
    ASSERT_NE(wet, nullptr);
    // The two start at different values, so a follower that copied the leader would be noticed.
    setDb("wet", 0, -24.0);
    setDb("dry", 0, -30.0);
    pressAt(wet, 32, 30, kKnobGestureCtrl);
    // Read once for the whole drag: toggling ctrl does not change the speed.
    const double perPixel = dbPerPixel(wet);
    pointerTo(wet, 32, 20);
    EXPECT_NEAR(dB(dry), -30.0 + 10 * perPixel, 1e-9);
    // Changing the modifiers sends no event by itself; the knob notices at the next move.
    backend.setModifiers({});
    pointerTo(wet, 32, 10);
    EXPECT_FALSE(wet->areLinksActive());
    // The leader carries on over the full 20 pixels while the link is off.
    EXPECT_NEAR(dB(wet), -24.0 + 20 * perPixel, 1e-9);
    EXPECT_NEAR(dB(dry), -30.0 + 10 * perPixel, 1e-9) << "stopped where it was";
    backend.setModifiers(kKnobGestureCtrl);
    pointerTo(wet, 32, 5);
    // The snapshot is taken at the move that finds ctrl down again, before that move's step.
    EXPECT_NEAR(dB(dry), -30.0 + 15 * perPixel, 1e-9) << "the 10 points without ctrl are not followed";
    // In the end wet has moved 30 pixels and dry 20: ten before the pause and ten after it.
    pointerTo(wet, 32, 0);
    EXPECT_NEAR(dB(wet), -24.0 + 30 * perPixel, 1e-9);
    EXPECT_NEAR(dB(dry), -30.0 + 20 * perPixel, 1e-9);
    release(win);
    // Pausing the link does not split the gesture; both parameters are still in a single undo
    // step.
    expectOneStep(step(), "Wet change (1)", {"wet", "dry"});
}

TEST_F(KnobGestureTest, AltMovesEveryActiveGroupByTheSameChangeAndShowsTheDisplay)
{
    CKnob* wet = knob("wet", "wet", 20);
    CKnob* mono = knob("mono", "mono", 120);
    ASSERT_NE(mono, nullptr);
    // The labels change where the display sits, with an offset of -62 or -50, but nothing about
    // the values.
    for (const bool labels : {true, false}) {
        SCOPED_TRACE(labels);
        settings->showKnobLabels = labels;
        setDb("wet", 0, -24.0);
        // Different starting values tell an equal change from an equal result. Group 1 has 18 dB
        // left up to the maximum of 12, so the short drag does not run into the limit.
        setDb("wet", 1, -6.0);
        setDb("wet", 2, -40.0);
        setDb("wet", 3, -50.0);
        newClickSeries();
        pressAt(wet, 32, 30, kKnobGestureAlt);
        EXPECT_TRUE(displayShown(wet));
        EXPECT_EQ(displayOffset(wet), labels ? -62.0 : -50.0);
        pointerTo(wet, 32, 20);
        pointerTo(wet, 32, 12);
        const double change = dB(wet, 0) + 24.0;
        EXPECT_GT(change, 0.0);
        EXPECT_NEAR(dB(wet, 1), -6.0 + change, 1e-9);
        EXPECT_NEAR(dB(wet, 2), -40.0 + change, 1e-9);
        EXPECT_DOUBLE_EQ(dB(wet, 3), -50.0) << "group 4 is not active";
        release(win);
        EXPECT_FALSE(displayShown(wet));
        // The title names just the shown group, although the drag wrote three.
        expectOneStep(step(), "Wet change (1)", {"wet"});
    }

    newClickSeries();
    pressAt(mono, 32, 30, kKnobGestureAlt);
    EXPECT_FALSE(displayShown(mono)) << "a single-group parameter has nothing to show";
    pointerTo(mono, 32, 20);
    EXPECT_GT(dB(mono), 0.0);
    release(win);
    // A single-group parameter has no group number in its title.
    expectOneStep(step(), "Mono change", {"mono"});
}

TEST_F(KnobGestureTest, ResetsWheelStepsAndAdjustmentsAreOneStepEach)
{
    CKnob* dry = knob("dry", "dry", 120);
    CKnob* wet = knob("wet", "wet", 20, {{"linked-knob", "^dry"}});
    CKnob* self = knob("self", "mono", 220, {{"linked-knob", "^self"}});
    ASSERT_NE(self, nullptr);
    // Resolves the links right away, as no gesture on this knob would have done it before the
    // count is read.
    self->resolveLinkedKnobs();
    EXPECT_EQ(self->getLinkedKnobCount(), 0) << "a knob linked to itself has no link";

    // Double clicks: plain resets the knob, ctrl its links too.
    for (const bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl);
        setDb("wet", 0, -24.0);
        setDb("dry", 0, -30.0);
        // Starts a fresh series, so the first press below counts as a single click and only the
        // second as a double click.
        newClickSeries();
        const Modifiers mods = ctrl ? kKnobGestureCtrl : Modifiers{};
        pressAt(wet, 32, 30, mods);
        release(win);
        // The first click's messages are dropped; the resets have to come from the second one
        // alone.
        step();
        pressAt(wet, 32, 30, mods);
        release(win);
        const KnobGestureStep resets = step();
        EXPECT_EQ(resets.resets, ctrl ? 2 : 1);
        // Resets reach the host without edit gestures.
        expectOneStep(resets, "Wet change (1)", {});
        tick(); // the base's values come back
        // 0 dB is the default value of both parameters.
        EXPECT_DOUBLE_EQ(dB(wet), 0.0);
        EXPECT_DOUBLE_EQ(dB(dry), ctrl ? 0.0 : -30.0);
    }

    // Wheel notches: ctrl moves the links by a step of their own.
    for (const bool ctrl : {false, true}) {
        SCOPED_TRACE(ctrl);
        setDb("wet", 0, -24.0);
        setDb("dry", 0, -30.0);
        backend.setModifiers(ctrl ? kKnobGestureCtrl : Modifiers{});
        pointerTo(wet, 32, 32);
        // One notch without any press is a finished gesture, so the undo step is there without a
        // release.
        backend.scrollWheel(nativeView(win), 1.0);
        const double notch = dB(wet) + 24.0;
        EXPECT_GT(notch, 0.0);
        EXPECT_NEAR(dB(dry), ctrl ? -30.0 + notch : -30.0, 1e-9);
        expectOneStep(step(), "Wet change (1)", ctrl ? std::vector<std::string>{"wet", "dry"} : std::vector<std::string>{"wet"});
    }

    // "adjust-value" lowers the shown groups by delta display units.
    struct Adjust {
        const char* delta;
        double change;
    };
    // The delta is subtracted, so "-2" raises the value. A comma is read as the decimal sign. Text
    // that is no number, zero, infinity and a number too large for a double all leave the values
    // alone.
    const Adjust adjusts[] = {{"1,5", -1.5}, {"-2", 2.0}, {"x", 0.0}, {"0", 0.0}, {"inf", 0.0}, {"1e999", 0.0}};
    for (const Adjust& a : adjusts) {
        SCOPED_TRACE(a.delta);
        setDb("wet", 0, -24.0);
        setDb("wet", 1, -6.0);
        kep::CAttrMap args;
        args.setLiteral("delta", kep::CString(a.delta));
        EXPECT_TRUE(takeLines(wet->runEvent(kep::CString("adjust-value"), args)).empty());
        EXPECT_NEAR(dB(wet, 0), -24.0 + a.change, 1e-9);
        EXPECT_NEAR(dB(wet, 1), -6.0 + a.change, 1e-9);
        if (a.change == 0.0) {
            // Nothing at all may be sent: even an empty undo step would show up in the user's
            // history.
            EXPECT_TRUE(messages().empty());
            edits();
        } else {
            // Unlike a drag, this names all three active groups in the title.
            expectOneStep(step(), "Wet change (1, 2, 3)", {"wet"});
        }
    }
}

TEST_F(KnobGestureTest, ALostReleaseEndsTheGestureAsAReleaseWould)
{
    CKnob* wet = knob("wet", "wet", 20);
    // The cases where the button goes up over another view use this knob, which does not
    // intercept; the other two use "wet", which does.
    CKnob* loose = knob("loose", "dry", 120, {{"is-intercepting", "false"}});
    kep::CView* elsewhere = at(win->getRootView(), "elsewhere", 300, 40, 40, 40);
    ASSERT_NE(elsewhere, nullptr);
    relayout(win);
    enum class Loss { CancelLeft, CancelRight, ButtonGone, PressAgain };
    struct Case {
        const char* name;
        Loss loss;
    };
    const Case cases[] = {
        {"released over another view", Loss::CancelLeft},
        {"right button released over another view", Loss::CancelRight},
        {"a move without the button held", Loss::ButtonGone},
        {"a press while the gesture runs", Loss::PressAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool cancel = c.loss == Loss::CancelLeft || c.loss == Loss::CancelRight;
        CKnob* k = cancel ? loose : wet;
        const MouseButton b = c.loss == Loss::CancelRight ? MouseButton::Right : MouseButton::Left;
        newClickSeries();
        const int shows = backend.showCursorCalls();
        // Alt brings up the display, so each case can also check that it goes away.
        pressAt(k, 32, 30, kKnobGestureAlt, b);
        pointerTo(k, 32, 20);
        pointerTo(k, 32, 10);
        EXPECT_TRUE(displayShown(k));
        EXPECT_TRUE(backend.isCursorHidden());
        switch (c.loss) {
        case Loss::CancelLeft:
        case Loss::CancelRight:
            // The centre of "elsewhere": 300 + 20 and 40 + 20 from the window's corner.
            moveTo(win, kKnobGestureScreenX + 320, kKnobGestureScreenY + 60);
            release(win, b);
            break;
        case Loss::ButtonGone:
            // No release is delivered; the next move finds no button down, and that has to end the
            // drag.
            backend.setPressedButtons(0);
            pointerTo(k, 32, 5);
            break;
        case Loss::PressAgain:
            // Far from the first press: a click series would reset instead.
            backend.setModifiers({});
            // (5, 5) is about 38 px from the centre, outside the outer radius of 24. The press
            // ends the old gesture and starts none, so the mode below is 0.
            pressAt(k, 5, 5);
            break;
        }
        EXPECT_EQ(k->getDragMode(), 0);
        EXPECT_FALSE(displayShown(k));
        EXPECT_FALSE(backend.isCursorHidden());
        EXPECT_EQ(backend.showCursorCalls() - shows, 1);
        expectOneStep(step(), k == wet ? "Wet change (1)" : "Dry change (1)", {k == wet ? "wet" : "dry"});
        if (c.loss == Loss::PressAgain) {
            // The button of the second press is still down and has to come up before the next
            // case.
            release(win);
            step();
        }
        backend.setPressedButtons(0);
    }
}

TEST_F(KnobGestureTest, WithWarpsRefusedTheValueFollowsOnlyThePointersRealMovement)
{
    CKnob* k = knob("wet", "wet", 20);
    backend.refuseWarps(true);
    // A low start leaves 62 dB up to the maximum, so the long drag is not cut off by the range.
    setDb("wet", 0, -50.0);
    // The window's top is 300 points below the screen's: the drag leaves it upwards and comes within
    // the wrap margin (70) of the screen's top edge, where the wrap is refused.
    pressAt(k, 32, 30);
    const double perPixel = dbPerPixel(k);
    // The press is at screen y 300 + 40 + 30 = 370.
    const Point pressed = screenOf(k, 32, 30);
    const std::size_t warps = backend.warps().size();
    // The stops at 60 and 50 lie inside the margin, so wraps are asked for there while the pointer
    // really stays.
    for (double y : {200.0, 100.0, 60.0, 50.0}) {
        moveTo(win, pressed.x, y);
    }
    EXPECT_GT(backend.warps().size(), warps) << "the wraps were asked for";
    // 370 - 50 = 320 pixels of real movement. Counting a refused wrap as done would add a jump
    // that the pointer never made.
    EXPECT_NEAR(dB(k), -50.0 + (pressed.y - 50.0) * perPixel, 1e-9);
    release(win);
    EXPECT_EQ(backend.warps().back(), pressed) << "the put-back was asked for too";
    step();

    // The put-back was refused as well: the next drag counts from where the pointer really is.
    const double before = dB(k);
    // Moves the pointer away and clicks there, so the next press is not taken as a double click,
    // which would reset the value.
    newClickSeries();
    pressAt(k, 32, 30);
    moveTo(win, pressed.x, pressed.y - 10);
    // Ten real pixels give ten pixels of change; an offset kept from the refused put-back would
    // show here.
    EXPECT_NEAR(dB(k), before + 10 * perPixel, 1e-9);
    release(win);
}

} // namespace
} // namespace glent::test
