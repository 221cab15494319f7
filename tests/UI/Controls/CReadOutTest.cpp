/*
 * Checks the readout views, from bare constructors up to a readout bound to a plug-in parameter.
 * The first group builds objects by hand and reads their start values, descriptors and creator
 * tags; the second registers classes whose handlers fail and looks at the error lines that come
 * out. The binding group puts a readout on element 0 of the room size, feeds it text, keys and
 * mouse events, and compares the parameter's value, the shown text, the undo messages and the host
 * edits. Reading the message and edit lists empties them, so set-up and several steps read them
 * once just to drop what is not under test.
 */
#include "UI/Controls/CReadOut.h"

#include "Audio/VST/ModuleDescription.h"
#include "UI/CHIDInfo.h"
#include "UI/CURLOpener.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/TextViewTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

namespace glent::test {
namespace {

// A readout whose "element" setter fails when asked to.
class FailingReadOut : public kep::CReadOut {
public:
    // Negative values fail and the others go on to the real setter, so one object can show both
    // outcomes: 2 is accepted, -1 gives the error.
    kep::CError* attrElement(const kep::CAttrValue& value) override
    {
        if (value.getInt() < 0) {
            return kep::makeError(nullptr, kep::CString("test"), 1, getFullName(), kep::CString("bad element"));
        }
        return kep::CReadOut::attrElement(value);
    }
};

// A last-check-date view whose "check" fails.
class FailingLastCheckDate : public kep::CLastCheckDate {
public:
    // Fails on every call and never runs the base check, so the error seen by the caller is this
    // one.
    kep::CError* onCheck() override
    {
        return kep::makeError(nullptr, kep::CString("test"), 1, getFullName(), kep::CString("check failed"));
    }
};

// How many lines of an error name the unit path (as "path(line)").
int traceLinesOf(const std::vector<std::string>& lines, const std::string& path)
{
    // A line counts once however often it holds the path. The appended "(" has to follow the path
    // directly, so "UI/Controls/CReadOut" matches "UI/Controls/CReadOut(12)" but not
    // "UI/Controls/CReadOutAlt(12)".
    int traces = 0;
    for (const std::string& line : lines) {
        traces += line.find(path + "(") != std::string::npos ? 1 : 0;
    }
    return traces;
}

// Adds the creators for the failing classes to the text view fixture, so that tests can build them
// by tag like the product's own views.
class ReadOutTest : public TextViewFixture {
protected:
    void SetUp() override
    {
        // The base fixture has to be up before the creators are registered, and a fatal failure in
        // either step keeps the test body from running.
        TextViewFixture::SetUp();
        // The failing classes borrow the descriptors of their base classes: the attribute and
        // event names stay the real ones, and the overrides are reached because the handlers are
        // virtual. The table is static, so it outlives this call, and it ends with an entry whose
        // creator is null.
        static const kep::CreatorEntry creators[] = {
            {"test:failing-readout", &kep::createObject<FailingReadOut>, &kep::CReadOut::describeClass},
            {"test:failing-last-check-date", &kep::createObject<FailingLastCheckDate>,
             &kep::CLastCheckDate::describeClass},
            {"ui:last-check-date", &kep::createObject<kep::CLastCheckDate>, &kep::CLastCheckDate::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
    }
};

// Constructs the view in memory that is filled with ones beforehand, so the zero, false and empty
// values expected below must come from the constructor and not from memory that happened to be
// zero.
TEST(ReadOutAltConstructionTest, ReusedBlockStartsFromTheConstructorsValues)
{
    // A plain byte array is only guaranteed an alignment of 1; placement new needs storage aligned
    // for the class.
    alignas(std::max_align_t) unsigned char block[sizeof(kep::CReadOutAlt)];
    std::memset(block, 0xFF, sizeof block);
    auto* alt = ::new (static_cast<void*>(block)) kep::CReadOutAlt();
    EXPECT_EQ(alt->getCursorPosition(), -1);
    EXPECT_EQ(alt->getSelectionStart(), -1);
    EXPECT_EQ(alt->getSelectionEnd(), -1);
    EXPECT_EQ(alt->getAlignmentH(), -1);
    EXPECT_EQ(alt->getAlignmentV(), -1);
    EXPECT_EQ(alt->getMaxParagraphLength(), -1);
    EXPECT_EQ(alt->getHistory().index, -1);
    EXPECT_EQ(alt->getHistory().snapshots.count(), 0);
    EXPECT_EQ(alt->getSavedHistory().index, -1);
    EXPECT_EQ(alt->getSavedHistory().snapshots.count(), 0);
    EXPECT_TRUE(alt->isCursorShown());
    EXPECT_TRUE(alt->getText().isEmpty());
    EXPECT_TRUE(alt->getTextAtEditStart().isEmpty());
    EXPECT_TRUE(alt->getTabGroupPath().isEmpty());
    EXPECT_TRUE(alt->getWordBreakChars().isEmpty());
    EXPECT_EQ(alt->getGlyphOffsetCount(), 0);
    EXPECT_FALSE(alt->isNamedMode());
    EXPECT_FALSE(alt->isHandlerActive());
    EXPECT_EQ(alt->getSlotCount(), 0);
    EXPECT_EQ(alt->getNextSlotIndex(), 0);
    // The block is a local array, so the object must not be deleted; the explicit destructor call
    // frees what its members own. The checks above are EXPECTs, which do not return on failure, so
    // this line is still reached.
    alt->~CReadOutAlt();
}

// Reads the defaults that the binding tests build on. Both disable flags start on, and the
// readout() helper sets neither of them, yet the inactive parameter test expects the view to be
// disabled.
TEST(ReadOutAltConstructionTest, NewReadOutStartsAtZero)
{
    std::unique_ptr<kep::CReadOut> readout(new kep::CReadOut());
    EXPECT_EQ(readout->getElementIndex(), 0);
    EXPECT_FALSE(readout->hasSharedAttribute());
    EXPECT_FALSE(readout->isParamDragDisabled());
    EXPECT_FALSE(readout->isNamedMode());
    EXPECT_TRUE(readout->disableIfAbsent);
    EXPECT_TRUE(readout->disableIfInactive);
    EXPECT_FALSE(readout->allowAbsent);
}

// Compares descriptors without creating a view. Every name of the plain view must be in the alt
// descriptor, three names and one event must not be, and the counts then fix how many names are
// the alt's own.
TEST(ReadOutAltConstructionTest, AltDescriptorHoldsTheViewsNamesAndNoneOfTheTextViews)
{
    kep::CObjectClassInfo alt;
    kep::CReadOutAlt::describeClass(alt);
    kep::CObjectClassInfo view;
    kep::CView::describeClass(view);
    kep::CObjectClassInfo text;
    kep::CTextView::describeClass(text);
    // The key is streamed into the message, so a failure tells which name is missing.
    for (auto* n = view.attrHandlers.first(); n != nullptr; n = view.attrHandlers.next(n)) {
        EXPECT_NE(alt.attrHandlers.find(n->key), nullptr) << n->key.data8();
    }
    for (auto* n = view.eventHandlers.first(); n != nullptr; n = view.eventHandlers.next(n)) {
        EXPECT_NE(alt.eventHandlers.find(n->key), nullptr) << n->key.data8();
    }
    for (const char* own : {"is-paragraph-selectable", "paragraph-spacing", "max-text-height"}) {
        EXPECT_EQ(alt.attrHandlers.find(kep::CString(own)), nullptr) << own;
    }
    EXPECT_EQ(alt.eventHandlers.find(kep::CString("text-source-update")), nullptr);
    // Since all the view's names were found above, this count means exactly six further
    // attributes, and the next line four further events. A new attribute or event of the alt view
    // changes these numbers; one added to the view does not, as long as the alt descriptor takes
    // it over.
    EXPECT_EQ(alt.attrHandlers.count(), view.attrHandlers.count() + 6);
    EXPECT_EQ(alt.eventHandlers.count(), view.eventHandlers.count() + 4);
}

// The object is made without a tag, a parent or attributes, so what is read here is the work of
// the constructors alone. The link to the URL opener must have no owner, no receiver and no names
// until something sets it up.
TEST(ReadOutAltConstructionTest, NewLastCheckDateStartsEmptyWithAnUnsetLink)
{
    std::unique_ptr<kep::CLastCheckDate> view(new kep::CLastCheckDate());
    EXPECT_TRUE(view->getLastCheckDate().isEmpty());
    EXPECT_TRUE(view->getTitleTemplate().isEmpty());
    const kep::CTarget<kep::CURLOpener*>& link = view->getUrlOpener();
    EXPECT_EQ(link.getOwner(), nullptr);
    EXPECT_EQ(link.getChangeReceiver(), nullptr);
    EXPECT_FALSE(link.isLogMissing());
    EXPECT_TRUE(link.getFixedTargetName().isEmpty());
    EXPECT_TRUE(link.getNameAttr().isEmpty());
    EXPECT_TRUE(link.getChangeEvent().isEmpty());
    EXPECT_EQ(link.getListenEvents().count(), 0);
}

TEST(ReadOutAltConstructionTest, ProductTagsCreateTheirClasses)
{
    using Check = bool (*)(kep::CObject*);
    // Each tag is paired with a cast to its class. The lambdas capture nothing, which lets them
    // convert to the plain function pointer type; dynamic_cast also accepts an object of a derived
    // class.
    const std::map<std::string, Check> expected = {
        {"ui:last-check-date", [](kep::CObject* o) { return dynamic_cast<kep::CLastCheckDate*>(o) != nullptr; }},
        {"ui:readout", [](kep::CObject* o) { return dynamic_cast<kep::CReadOut*>(o) != nullptr; }},
        {"ui:readout-alt", [](kep::CObject* o) { return dynamic_cast<kep::CReadOutAlt*>(o) != nullptr; }},
        {"ui:textview", [](kep::CObject* o) { return dynamic_cast<kep::CTextView*>(o) != nullptr; }},
    };
    std::map<std::string, int> found;
    // The product table has no length and is walked up to the entry with a null creator. Tags that
    // are not in the expected map are passed over without creating their objects.
    for (const kep::CreatorEntry* e = kep::glentUICreators; e->creator != nullptr; ++e) {
        const auto it = expected.find(e->tag);
        if (it != expected.end()) {
            std::unique_ptr<kep::CObject> object(e->creator());
            EXPECT_TRUE(it->second(object.get())) << e->tag;
            // Counting instead of setting a flag makes a tag that is listed twice fail as well.
            ++found[e->tag];
        }
    }
    for (const auto& [tag, check] : expected) {
        // Looking up a tag that never came by inserts a count of 0, so a missing tag fails here as
        // 0 against 1 and a doubled one as 2 against 1.
        EXPECT_EQ(found[tag], 1) << tag;
    }
}

// The error is raised with the unit "test", so a line that names the readout's path must have been
// added while the error was passed on. Exactly one is expected: none would mean that the call is
// not traced, two that it is traced twice.
TEST_F(ReadOutTest, FailingElementSetterGainsOneTraceLineOfTheReadOut)
{
    // A static_cast of a null pointer stays null, so the check on the next line still catches a
    // view that could not be made.
    auto* readout = static_cast<FailingReadOut*>(make(window, "r", {{"title", "1"}}, "test:failing-readout"));
    ASSERT_NE(readout, nullptr);
    // An accepted value first: it shows that the setter is reached and works, so the error that
    // follows is due to the value -1.
    EXPECT_TRUE(set(readout, "element", "2").empty());
    const std::vector<std::string> lines = set(readout, "element", "-1");
    EXPECT_EQ(traceLinesOf(lines, "UI/Controls/CReadOut"), 1);
    // The message itself stands first and the trace lines come after it.
    EXPECT_EQ(lines.front(), "bad element");
}

// The same rule for an event handler: the failing check is started through the "check" event, and
// the event's path through the view adds one trace line.
TEST_F(ReadOutTest, FailingCheckGainsOneTraceLineOfTheLastCheckDateView)
{
    kep::CObject* view = make(window, "d", {{"title", "never"}}, "test:failing-last-check-date");
    ASSERT_NE(view, nullptr);
    const std::vector<std::string> lines = takeLines(view->runEvent(kep::CString("check")));
    EXPECT_EQ(traceLinesOf(lines, "UI/Controls/CLastCheckDate"), 1);
    // Calling front() on an empty vector is undefined, so the test has to stop here when no error
    // came back.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "check failed");
}

// ---- the readout over a real instance ----

using ReadOutLines = std::vector<std::string>;

// Combines the parameter binding, text view, view and audio interface fixtures, and adds helpers
// that build a readout, feed it events and read back the undo steps it filed.
class ReadOutBindingTest
    : public ParamBindingFixtureOn<TextViewFixtureOn<ViewFixtureOn<AudioInterfaceFixture>>> {
protected:
    void SetUp() override
    {
        ParamBindingFixtureOn::SetUp();
        // A failed ASSERT in the base set-up returns from that function alone. Without this check
        // the code below would go on with a half-built fixture.
        if (HasFatalFailure()) {
            return;
        }
        static const kep::CreatorEntry creators[] = {
            {"ui:readout", &kep::createObject<kep::CReadOut>, &kep::CReadOut::describeClass},
            {"ui:ui-param-controller", &kep::createObject<kep::CUIParamController>,
             &kep::CUIParamController::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        // The product's controller template as far as a readout's controller needs it, and an edit
        // box whose text field is its child "readout".
        loadShared(R"(<root><template obj:name="ui:ui-param-controller">
            <ui:ui-param-controller interface-client="ui.interface-client" timer-tag="ui:update-timer"/></template>
            <template obj:name="test:readout-editbox"><test:view>
              <ui:textview obj:name="readout" font-name="shared::fonts.main"/></test:view></template></root>)");
        // These make the bridges that the tests name as "ui.room" and "ui.label".
        bridge("room", kBindRoom);
        bridge("label", kBindLabel);
        // Both lists are read and dropped, so that what the set-up sent is not taken for the work
        // of a test.
        messages();
        edits();
    }

    // A readout "ui.main.<name>" on element 0 of the room size, its drags disabled, as under the
    // product's knobs; attrs add to and override that.
    kep::CReadOut* readout(const char* name, const Attrs& attrs = {})
    {
        Attrs all{{"font-name", "shared::fonts.main"},
                  {"bridge", "ui.room"},
                  {"element", "0"},
                  {"ui-param-tag", "ui:ui-param"},
                  {"ui-param-controller-tag", "ui:ui-param-controller"},
                  {"needs-ui-param-controller", "true"},
                  {"is-vertical-controller", "true"},
                  {"is-ui-param-controller-drag-disabled", "true"},
                  {"update-fps", "0"}};
        // The caller's attributes go behind the defaults, where they win over an earlier entry of
        // the same name: {"element", "-1"} replaces the "0" above. Inserted in front, they would
        // be overridden themselves.
        all.insert(all.end(), attrs.begin(), attrs.end());
        auto* made = dynamic_cast<kep::CReadOut*>(build(window, NodeSpec{"ui:readout", name, all, {}}));
        // An EXPECT, because ASSERT needs a function that returns void. Callers get a null pointer
        // on failure and have to check it.
        EXPECT_NE(made, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        tick();
        messages(); // the controller's first undo record
        return made;
    }

    // What the edit box reports to its owner when it closes with text.
    static void enter(kep::CReadOut* view, const char* text)
    {
        // The event is run on the readout directly, so no edit box has to be open. Any error line
        // it returns fails the test and names the entered text.
        kep::CAttrMap args;
        args.setLiteral("text", kep::CString(text));
        args.setInt("paragraph-index", 0);
        args.setInt("is-cancelled", 0);
        EXPECT_EQ(takeLines(view->runEvent(kep::CString("editbox-text-changed"), args)), ReadOutLines{}) << text;
    }

    ProbeObject* listenTo(kep::CObject* view, const char* event)
    {
        // The event name also serves as the name of the probe object under "ui". Tests read the
        // probe's calls and clear them between steps.
        auto* listener = static_cast<ProbeObject*>(make(ui, event, {}, "test:probe"));
        listener->listenObject(view->getFullName(), kep::CString(event), kep::CString("probe"));
        return listener;
    }

    // The titles of the undo steps filed since the last call: the submit's title, else the one the
    // record was created with.
    ReadOutLines filedSteps()
    {
        // Turns the raw message lines into titles. A record's title is remembered under its id
        // when the create line comes by and looked up at the submit line. The map lives for one
        // call, so both lines have to be in the same batch if the submit carries no title of its
        // own.
        ReadOutLines out;
        std::map<std::string, std::string> titles;
        for (const std::string& line : messages()) {
            // Both prefixes are 16 characters long, so the id starts at 17 and runs to the next
            // space. For "create-undo-data A Room size change (1) 1 0" the space is found at 18
            // and the id is "A". A line without that space is skipped.
            const std::size_t idEnd = line.find(' ', 17);
            if (idEnd == std::string::npos) {
                continue;
            }
            const std::string id = line.substr(17, idEnd - 17);
            const std::string rest = line.substr(idEnd + 1);
            if (line.rfind("create-undo-data", 0) == 0) {
                // Cuts at the second space from the end: "Room size change (1) 1 0" becomes "Room
                // size change (1)". The title itself may hold spaces, so it cannot be split from
                // the front.
                titles[id] = rest.substr(0, rest.rfind(' ', rest.rfind(' ') - 1)); // without mergeable, merge id
            } else if (line.rfind("submit-undo-data", 0) == 0) {
                out.push_back(rest.empty() ? titles[id] : rest);
            }
        }
        return out;
    }

    static void mouseEvent(kep::CReadOut* view, const char* event, double y, double delta = 0.0)
    {
        // The pointer position goes into the HID info, while the event's own x and y stay at 5.
        // Over a drag it is therefore the HID y, such as 500 and then 480, that tells the
        // movement.
        kep::CHIDInfo* hid = view->getHIDInfo();
        ASSERT_NE(hid, nullptr);
        hid->x = hid->refX = 0;
        hid->y = hid->refY = y;
        kep::CAttrMap args;
        args.setDouble("x", 5.0);
        args.setDouble("y", 5.0);
        args.setInt("is-button-l", 1);
        args.setDouble("delta", delta);
        EXPECT_EQ(takeLines(view->runEvent(kep::CString(event), args)), ReadOutLines{}) << event;
    }

    // Reads the parameter's value and not the view's text, so a test can tell a written value from
    // one that is merely shown. Unchanged, it is 0.25.
    double room() { return values(kBindRoom)[0]; }
};

TEST_F(ReadOutBindingTest, EnteredTextIsWrittenAsOneUndoStepOnlyWhenItDiffers)
{
    kep::CReadOut* view = readout("r", {{"default-value", "0.75"}});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(texts(view), ReadOutLines{"0.25"});
    EXPECT_FALSE(view->isDisabled());
    ProbeObject* changes = listenTo(view, "text-changed");
    struct Case {
        const char* entered;
        ReadOutLines steps;
        double value;
        const char* shown;
        std::size_t textChanges; // the edit box passes on only a text that differs from the shown one
    };
    // The rows run in order on one view, and each starts from the value the row before left
    // behind: 0.25, 0.25, 0.5, 0.75. Moving or removing a row changes what the later ones prove.
    // In the last row the empty text differs from the shown "0.75", so a text change is reported,
    // yet the value is the same and no step is filed.
    const Case cases[] = {
        {"0.25", {}, 0.25, "0.25", 0},
        {"0.5", {"Room size change (1)"}, 0.5, "0.50", 1},
        {"", {"Room size change (1)"}, 0.75, "0.75", 1}, // the default value
        {"", {}, 0.75, "0.75", 1},                       // which is already shown
    };
    for (const Case& c : cases) {
        // Dropped here so that the count below belongs to this row alone.
        changes->calls.clear();
        enter(view, c.entered);
        tick();
        EXPECT_EQ(filedSteps(), c.steps) << c.entered;
        EXPECT_DOUBLE_EQ(room(), c.value) << c.entered;
        EXPECT_EQ(texts(view), ReadOutLines{c.shown}) << c.entered;
        EXPECT_EQ(changes->calls.size(), c.textChanges) << c.entered;
    }
}

// The readout's own line keeps as many characters as it shows, but a value entered through the edit
// box is read whole; a text parameter's readout keeps to its length.
TEST_F(ReadOutBindingTest, AValueEnteredLongerThanTheReadoutShowsIsReadWhole)
{
    kep::CReadOut* value = readout("value", {{"max-paragraph-length", "4"}});
    ASSERT_NE(value, nullptr);
    // Cut to four characters this would be read as 0.62. The parameter must get 0.625, and
    // rounding to two decimals for display then gives "0.63".
    enter(value, "0.625");
    tick();
    EXPECT_DOUBLE_EQ(room(), 0.625);
    EXPECT_EQ(texts(value), ReadOutLines{"0.63"});

    kep::CReadOut* text = readout("text", {{"bridge", "ui.label"}, {"max-paragraph-length", "4"}});
    ASSERT_NE(text, nullptr);
    // Five characters against a limit of four: for a text parameter the limit does apply, and
    // "Hell" is left.
    enter(text, "Hello");
    tick();
    EXPECT_EQ(texts(text), ReadOutLines{"Hell"});
}

// Goes the whole way a user goes: the edit is requested, the box opens, its field gets focus and
// keys, and losing the focus hands the text to the readout, which writes the parameter.
TEST_F(ReadOutBindingTest, TextTypedIntoTheEditBoxReachesTheParameter)
{
    kep::CReadOut* view = readout("r", {{"editbox-popup-tag", "test:readout-editbox"}, {"editbox-placement", "overlay"}});
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->beginParagraphEdit(0, false), nullptr);
    // The box opens at the readout's next area update.
    const kep::CRectD rect{0.0, 0.0, 60.0, 20.0};
    // The call returns an error object that the caller owns; wrapping it in CErrorPtr frees it.
    // The same pattern is used for the field below.
    kep::CErrorPtr opened(view->handleViewAreaUpdate(rect, rect));
    ASSERT_EQ(opened, nullptr) << kep::errorToText(opened.get()).data8();
    kep::CObject* box = view->findObject(view->getEditboxName());
    ASSERT_NE(box, nullptr);
    auto* field = dynamic_cast<kep::CTextView*>(box->findChild(kep::CString("readout")));
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(kep::CErrorPtr(field->handleViewAreaUpdate(rect, rect)), nullptr);
    kep::CAttrMap focus; // as the readout gives it when it opens the box
    focus.setInt("is-tab", 1);
    EXPECT_EQ(takeLines(field->runEvent(kep::CString("focus"), focus)), ReadOutLines{});
    // One key event per character. The cast to unsigned char keeps a character code from turning
    // negative where char is signed.
    for (const char c : std::string("0.6")) {
        kep::CAttrMap key;
        key.setInt("keycode", static_cast<unsigned char>(c));
        EXPECT_EQ(takeLines(field->runEvent(kep::CString("key-press"), key)), ReadOutLines{});
    }
    EXPECT_EQ(texts(field), ReadOutLines{"0.6"});
    // The blur ends the edit. The step, the value and the readout's text are compared after it and
    // a tick; the field held "0.6" as typed, while the readout shows it with two decimals as
    // "0.60".
    EXPECT_EQ(takeLines(field->runEvent(kep::CString("blur"))), ReadOutLines{});
    tick();
    EXPECT_EQ(filedSteps(), ReadOutLines{"Room size change (1)"});
    EXPECT_DOUBLE_EQ(room(), 0.6);
    EXPECT_EQ(texts(view), ReadOutLines{"0.60"});
}

TEST_F(ReadOutBindingTest, WithoutAnElementTheReadoutStaysDisabledShowsTheDefaultAndWritesNothing)
{
    // Both attributes override the helper's or add to it: the bridge to the room size stays, but
    // -1 selects no element of it.
    kep::CReadOut* view = readout("r", {{"element", "-1"}, {"default-value", "n/a"}});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getElementIndex(), -1);
    EXPECT_TRUE(view->isDisabled());
    EXPECT_EQ(texts(view), ReadOutLines{"n/a"});
    enter(view, "0.5");
    tick();
    // The entered "0.5" must leave no trace at all: not even an undo record is created, the
    // parameter keeps 0.25 and the default text stays.
    EXPECT_EQ(messages(), ReadOutLines{});
    EXPECT_DOUBLE_EQ(room(), 0.25);
    EXPECT_EQ(texts(view), ReadOutLines{"n/a"});

    // Setting the element later switches the view at once, in both directions: the checks follow
    // without a tick in between.
    EXPECT_EQ(set(view, "element", "0"), ReadOutLines{});
    EXPECT_FALSE(view->isDisabled());
    EXPECT_EQ(texts(view), ReadOutLines{"0.25"});
    EXPECT_EQ(set(view, "element", "-1"), ReadOutLines{});
    EXPECT_TRUE(view->isDisabled());
    EXPECT_EQ(texts(view), ReadOutLines{"n/a"});
}

TEST_F(ReadOutBindingTest, AnInactiveParameterDisablesTheReadoutUntilItIsBack)
{
    kep::CReadOut* view = readout("r");
    ASSERT_NE(view, nullptr);
    kep::CUIParam* param = view->getUIParam();
    ASSERT_NE(param, nullptr);
    // The bridge is taken from the parameter object and not from the view, so the view still holds
    // the same parameter, which has merely become inactive. Giving the bridge back must enable the
    // view again.
    EXPECT_EQ(set(param, "bridge", ""), ReadOutLines{});
    EXPECT_FALSE(param->isActive());
    EXPECT_TRUE(view->isDisabled());
    EXPECT_EQ(set(param, "bridge", "ui.room"), ReadOutLines{});
    EXPECT_TRUE(param->isActive());
    EXPECT_FALSE(view->isDisabled());
    EXPECT_EQ(texts(view), ReadOutLines{"0.25"});
}

TEST_F(ReadOutBindingTest, AnEmptyValueTextShowsTheDefaultBridgesValue)
{
    kep::CReadOut* view = readout("r", {{"bridge", "ui.label"}, {"bridge-def", "ui.room"}});
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->getUIParamDef(), nullptr);
    EXPECT_EQ(texts(view), ReadOutLines{"Init"});
    // With its own text empty, the readout falls back to the parameter of "bridge-def", here the
    // room size with 0.25. The view shows this after the next tick.
    view->getUIParam()->setValueText(0, kep::CString(""));
    tick();
    EXPECT_EQ(texts(view), ReadOutLines{"0.25"});
}

TEST_F(ReadOutBindingTest, WithoutBridgeOrSharedAttributeTheEnteredTextBecomesTheTitle)
{
    // The empty bridge overrides the helper's "ui.room". No parameter is made, and no controller
    // either, although the helper still asks for one.
    kep::CReadOut* view = readout("r", {{"bridge", ""}, {"title", "x"}});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->getUIParam(), nullptr);
    EXPECT_EQ(view->getController(), nullptr);
    EXPECT_FALSE(view->isDisabled());
    enter(view, "hello");
    EXPECT_EQ(texts(view), ReadOutLines{"hello"});
    // The text must land in the "title" attribute itself, and with no parameter behind the view no
    // undo message may be sent.
    EXPECT_EQ(lowBytes(view->getAttrString("title")), "hello");
    EXPECT_EQ(messages(), ReadOutLines{});
}

TEST_F(ReadOutBindingTest, DragsReachTheControllerOnlyWhenEnabledWheelNotchesAlways)
{
    kep::CReadOut* locked = readout("locked");
    ASSERT_NE(locked, nullptr);
    ASSERT_NE(locked->getController(), nullptr);
    mouseEvent(locked, "mouse-press", 500);
    EXPECT_FALSE(locked->getController()->isDragActive());
    mouseEvent(locked, "mouse-release", 500);
    // Drops what press and release may have sent, so that the first message read below comes from
    // the wheel.
    messages();
    mouseEvent(locked, "mouse-wheel", 500, 1.0);
    tick();
    EXPECT_NEAR(room(), 0.25 + 0.0316228, 1e-6) << "one notch at the default wheel precision";
    const ReadOutLines sent = messages();
    ASSERT_FALSE(sent.empty());
    // Skips the 16-character prefix and the id, whatever its length. The two numbers at the end
    // are the mergeable flag, 1, and the merge id, 0.
    EXPECT_EQ(sent.front().substr(sent.front().find(' ', 17) + 1), "Room size change (1) 1 0") << "mergeable";

    kep::CReadOut* dragged = readout("free", {{"is-ui-param-controller-drag-disabled", "false"}});
    ASSERT_NE(dragged, nullptr);
    // Taken after the wheel notch, so it is about 0.28 and no longer 0.25.
    const double before = room();
    mouseEvent(dragged, "mouse-press", 500);
    EXPECT_TRUE(dragged->getController()->isDragActive());
    mouseEvent(dragged, "mouse-move", 480);
    mouseEvent(dragged, "mouse-release", 480);
    tick();
    EXPECT_FALSE(dragged->getController()->isDragActive());
    EXPECT_GT(room(), before) << "moving up raises the value";
    // Press, move and release together file one step, not one for every event.
    EXPECT_EQ(filedSteps(), ReadOutLines{"Room size change (1)"});
}

TEST_F(ReadOutBindingTest, AReadoutClosedMidDragLeavesNoHostEditOpen)
{
    // The default bridge names the same parameter as the main one. Even so, the host must see a
    // single begin and a single end.
    kep::CReadOut* view = readout("r", {{"bridge-def", "ui.room"}, {"is-ui-param-controller-drag-disabled", "false"}});
    ASSERT_NE(view, nullptr);
    mouseEvent(view, "mouse-press", 500);
    mouseEvent(view, "mouse-move", 480);
    tick();
    EXPECT_EQ(edits(), ReadOutLines{"begin plugin.modMain.bind.room 0 0"});
    // No release is ever sent, so the readout's end has to close the edit that the press opened;
    // otherwise the host would keep waiting for it. The begin was read out above, which leaves
    // just the end in the list.
    view->destroy();
    tick();
    EXPECT_EQ(edits(), ReadOutLines{"end plugin.modMain.bind.room 0 0"});
}

} // namespace
} // namespace glent::test
