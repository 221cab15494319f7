// The product's editor in-process, over its own data: it opens without broken links, each of the
// sixteen host parameters has exactly one control, a click or a choice on a control is one host
// edit of that parameter only and one undo step named after it, and a value the host sets moves
// the control without anything sent back.

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Core/CSharedAttribute.h"
#include "Other/CParamInterfaceClient.h"
#include "UI/CControlArray.h"
#include "UI/CParamBridge.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewStateSet.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CKnob.h"
#include "Vst3/hosting/HostComponentHandler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using Steinberg::IPtr;
using Steinberg::Vst::HostComponentHandler;
using EditorControlsKind = Steinberg::Vst::HostComponentHandler::Kind;

// One control of the main window and the host parameter it edits.
struct EditorControl {
    std::string path;     // of the control view, from the UI root
    std::int32_t index;   // host parameter
    // Borrowed from the editor's view tree, so it may be used only while that editor stays open;
    // the fixture never deletes it.
    kep::CView* view;
};

// Opens the editor headless for each test and gives the tests two sides to compare. controls()
// walks the view tree and ties each control to the host parameter it edits, while hostEdits() and
// undoTitles() show what a gesture sent to the host and to the undo history. The editor only moves
// on while the frame's run loop turns, so an expected effect is awaited with turnUntil() rather
// than checked right after the event.
class EditorControlsTest : public EditorTest {
protected:
    void SetUp() override
    {
        // The order matters: the base fixture comes first, then the view, and the handler is in
        // place before the editor is attached, so edits sent while it opens are recorded too. A
        // fatal failure in here keeps the test body from running, so the tests can rely on root
        // being set.
        EditorTest::SetUp();
        makeView();
        instance->setComponentHandler(handler.get());
        ASSERT_EQ(attachHeadless(), Steinberg::kResultTrue);
        // Painted twice: as it opens, then with the parameters' values.
        ASSERT_TRUE(turnUntil([&] { return parent.frames >= 2; })) << log->text();
        root = editor()->getUIRoot();
        ASSERT_NE(root, nullptr);
    }

    // Turns the frame's run loop until done() holds, for at most two seconds.
    template <typename Done>
    bool turnUntil(Done done)
    {
        // done() may be called many times, once per look at the condition, so a predicate that
        // consumes something, as hostEdits() does, must gather the results outside itself. The
        // result is false when the time runs out.
        return runUntil(2000, done);
    }

    // The host index of the parameter a bridge mirrors; -1 for none of the host's.
    std::int32_t hostIndexOf(const kep::CParamBridge* bridge) const
    {
        if (bridge == nullptr) {
            return -1;
        }
        // The link is by name: the bridge's "param" must equal the "param-name" of an entry in the
        // host's list.
        const kep::CString& param = bridge->getAttrString("param");
        kep::CAudioExtParamList* list = instance->getExtParamList();
        // The position in this list doubles as the host's parameter id; the tests cast it straight
        // to a ParamID. The first match wins.
        for (std::int32_t i = 0; i < list->count(); ++i) {
            if (list->getParam(i)->getAttrString("param-name") == param) {
                return i;
            }
        }
        return -1;
    }

    // The parameter a control view edits: a knob's, a button's activity parameter, a control
    // array's values; -1 for any other view.
    std::int32_t editedIndex(kep::CObject* object) const
    {
        // Stays null when the object is none of the three kinds or lacks the child looked for. The
        // cast below then gives null as well, so both cases end as -1.
        kep::CObject* param = nullptr;
        if (auto* knob = dynamic_cast<kep::CKnob*>(object)) {
            param = knob->getUIParam();
        } else if (dynamic_cast<kep::CButton*>(object) != nullptr) {
            param = object->findChild(kep::CString("ui-param-activity"));
        } else if (dynamic_cast<kep::CControlArray*>(object) != nullptr) {
            param = object->findChild(kep::CString("ui-param-values"));
        }
        // A parameter object that exists but has no bridge, or a bridge to something outside the
        // host's list, also gives -1 through hostIndexOf().
        auto* uiParam = dynamic_cast<kep::CUIParam*>(param);
        return uiParam != nullptr ? hostIndexOf(uiParam->getBridge()) : -1;
    }

    // Walks the tree depth first, a parent before its children, and appends to out without
    // clearing it.
    void collect(kep::CObject* object, std::vector<EditorControl>& out) const
    {
        const std::int32_t index = editedIndex(object);
        // Index 0 is a real host parameter, so only negative values are left out.
        if (index >= 0) {
            out.push_back({kep::CString::initNarrowCopy(object->getFullName()).data8(), index,
                           dynamic_cast<kep::CView*>(object)});
        }
        // The walk goes on below a match. A button inside a control array is therefore listed on
        // its own if it has a bridged activity parameter, and would then count as a second control
        // of that parameter.
        for (kep::CObject* child : object->getChildren()) {
            collect(child, out);
        }
    }

    std::vector<EditorControl> controls() const
    {
        std::vector<EditorControl> out;
        // The search starts at the main window, so controls elsewhere under the UI root are not
        // listed. The list is built anew on each call.
        collect(root->findObject(kep::CString("ui.main-window")), out);
        return out;
    }

    // The host edits since the last call, as "begin 3", "perform 3", "end 3".
    std::vector<std::string> hostEdits()
    {
        std::vector<std::string> out;
        for (const HostComponentHandler::Call& call : handler->calls()) {
            // Calls of other kinds get a null name and are left out of the result.
            const char* kind = call.kind == EditorControlsKind::BeginEdit     ? "begin"
                               : call.kind == EditorControlsKind::PerformEdit ? "perform"
                               : call.kind == EditorControlsKind::EndEdit     ? "end"
                                                                              : nullptr;
            if (kind != nullptr) {
                out.push_back(std::string(kind) + " " + std::to_string(call.id));
            }
        }
        // Clearing comes after the copy, and also drops the calls that were left out. Each edit is
        // thus returned by one call only, which lets a test call this once just to discard what
        // came before.
        handler->clear();
        return out;
    }

    const kep::CStringList& undoTitles() const
    {
        auto* client = dynamic_cast<kep::CParamInterfaceClient*>(root->findObject(kep::CString("ui.interface-client")));
        EXPECT_NE(client, nullptr);
        // This is the client's own list, not a copy, so its count changes as steps arrive. A test
        // that wants to see growth has to save the count before it acts.
        return client->undoHistoryTitles;
    }

    std::string visualName(std::int32_t index) const
    {
        // The definition's path is the parameter's name with its first six characters replaced by
        // "audio": a name "abcdef.x" would be looked up as "audio.x". The name must have at least
        // six characters, since substr throws beyond the end.
        const kep::CString& param = instance->getExtParamList()->getParam(index)->getAttrString("param-name");
        kep::CObject* definition = kep::CObject::getSharedRoot()->findObject(
            kep::CString(("audio" + std::string(kep::CString::initNarrowCopy(param).data8()).substr(6)).c_str()));
        // The result is empty when the shared tree has no such definition.
        return definition != nullptr ? kep::CString::initNarrowCopy(definition->getAttrString("visual-name")).data8()
                                     : std::string();
    }

    // adopt() takes over the reference that new created, so none is left over when the pointer
    // goes.
    IPtr<HostComponentHandler> handler = IPtr<HostComponentHandler>::adopt(new HostComponentHandler);
    // Null until SetUp() has attached the editor; owned by the editor, not by the fixture.
    kep::CObject* root = nullptr;
};

TEST_F(EditorControlsTest, TheEditorOpensWithoutBrokenLinksAndEachHostParameterHasOneControl)
{
    // These are fragments of log messages. SetUp() has already waited for two paintings, so the
    // log covers the opening and the first display of values.
    for (const char* broken : {"Target object not found", "NULL pointer usage", "Range not found", "does not exist",
                               "Creating CObject", "WRONG SLOT INDEX", "refers to a non-existent object"}) {
        EXPECT_EQ(log->text().find(broken), std::string::npos) << broken << "\n" << log->text();
    }
    // The paths are kept, not just counted, so that a failure names the controls that share a
    // parameter.
    std::map<std::int32_t, std::vector<std::string>> byIndex;
    for (const EditorControl& control : controls()) {
        byIndex[control.index].push_back(control.path);
    }
    const std::int32_t count = instance->getExtParamList()->count();
    ASSERT_EQ(count, 16);
    for (std::int32_t i = 0; i < count; ++i) {
        // Looking up an index without a control adds an empty list, so a parameter nobody edits is
        // reported with size 0 and no path.
        EXPECT_EQ(byIndex[i].size(), 1u) << "host parameter " << i << ": " << testing::PrintToString(byIndex[i]);
    }
    EXPECT_EQ(byIndex.size(), static_cast<std::size_t>(count));
}

// What a user does to the control that is not a knob: a click on a toggle, a choice from a
// selector's popup (the popup hands the chosen index to its opener). Returns false for a knob.
bool editorControlsAct(const EditorControl& control, std::int32_t choice)
{
    kep::CAttrMap args;
    if (auto* array = dynamic_cast<kep::CControlArray*>(control.view)) {
        // The leading dot makes the path relative to the array. The popup is never opened here:
        // the opener gets the same event that a popup list would send it.
        kep::CObject* opener = array->findObject(kep::CString(".object0.button"));
        EXPECT_NE(opener, nullptr) << control.path;
        if (opener == nullptr) {
            // The caller skips this control as it does a knob, but the failure above has already
            // been recorded.
            return false;
        }
        args.setInt("index", choice);
        // The error that an event returns is owned by the caller, and is freed here without being
        // looked at. A failed event shows up in the caller as edits that never arrive.
        kep::freeError(opener->runEvent(kep::CString("popup-result"), args));
        return true;
    }
    if (dynamic_cast<kep::CButton*>(control.view) != nullptr) {
        // A click needs both halves; choice has no meaning for a toggle.
        kep::freeError(control.view->runEvent(kep::CString("mouse-press"), args));
        kep::freeError(control.view->runEvent(kep::CString("mouse-release"), args));
        return true;
    }
    return false;
}

TEST_F(EditorControlsTest, AClickOrAChoiceIsOneEditOfItsParameterAndOneUndoStepNamedAfterIt)
{
    // Without this wait the history's first title could arrive during the first control's turn and
    // be counted as its undo step.
    ASSERT_TRUE(turnUntil([&] { return !undoTitles().isEmpty(); })) << "the history arrives";
    // Discards the edits made while the editor opened.
    hostEdits();
    for (const EditorControl& control : controls()) {
        SCOPED_TRACE(control.path);
        // Also the index of the title to come: with one title in the list, steps is 1 and the new
        // title is undoTitles()[1].
        const std::int32_t steps = undoTitles().count();
        // Item 1 differs from every selector's default item.
        if (!editorControlsAct(control, 1)) {
            continue; // knobs: their gestures are tested with the knob
        }
        // Lives outside the predicate because hostEdits() empties the handler at each look, and
        // one gesture may be spread over several turns of the loop.
        std::vector<std::string> edits;
        ASSERT_TRUE(turnUntil([&] {
            for (const std::string& e : hostEdits()) {
                edits.push_back(e);
            }
            // The closing edit and the undo title may arrive in different turns, so both are
            // awaited. The count is tested with > so that a second, unwanted step ends the wait
            // and is then reported by the exact check below.
            return !edits.empty() && edits.back().rfind("end ", 0) == 0 && undoTitles().count() > steps;
        })) << testing::PrintToString(edits);
        const std::string id = std::to_string(control.index);
        EXPECT_EQ(edits.front(), "begin " + id);
        EXPECT_EQ(edits.back(), "end " + id);
        // Looks at the edits between the first and the last. For "begin 3", "perform 3", "end 3"
        // that is index 1 alone; writing i + 1 < size keeps a list of one or two entries from
        // being read out of range.
        for (std::size_t i = 1; i + 1 < edits.size(); ++i) {
            EXPECT_EQ(edits[i], "perform " + id) << "one gesture, of this parameter only";
        }
        // At least one perform is required between begin and end; more are allowed.
        EXPECT_GE(edits.size(), 3u);
        ASSERT_EQ(undoTitles().count(), steps + 1) << "one undo step";
        const std::string title = kep::CString::initNarrowCopy(*undoTitles()[steps]).data8();
        // rfind with position 0 tests for a prefix, so the title may go on after the parameter's
        // name.
        EXPECT_EQ(title.rfind(visualName(control.index), 0), 0u) << title;
    }
}

TEST_F(EditorControlsTest, TheHostsValueMovesTheControlWithinAFewFramesAndNothingIsSentBack)
{
    auto* ambienceModes = dynamic_cast<kep::CValueList*>(root->findObject(kep::CString("ui.main-window.modes.fb-mode.array.values")));
    ASSERT_NE(ambienceModes, nullptr);
    EXPECT_EQ(ambienceModes->count(), 3) << "the reserved mode is not offered";
    // Starts from an empty record, so that an edit found later was caused by the host's writes.
    hostEdits();
    for (const EditorControl& control : controls()) {
        for (const double value : {0.0, 0.5, 1.0}) {
            SCOPED_TRACE(control.path + " at " + std::to_string(value));
            const auto id = static_cast<Steinberg::Vst::ParamID>(control.index);
            ASSERT_EQ(instance->setParamNormalized(id, value), Steinberg::kResultOk);
            // The comparisons use the value read back, not the one written. A parameter with seven
            // steps, for example, can only hold multiples of 1/6.
            const double shown = instance->getParamNormalized(id); // discrete values are rounded
            Steinberg::Vst::String128 text{};
            instance->getParamStringByValue(id, shown, text);
            std::string hostText;
            // The host's UTF-16 text is cut to one byte per character, which is enough for plain
            // ASCII titles; the loop relies on the closing zero.
            for (const Steinberg::Vst::TChar* c = text; *c != 0; ++c) {
                hostText += static_cast<char>(*c);
            }
            // Holds what the control showed at the last look, for the failure message.
            std::string seen;
            const bool moved = turnUntil([&] {
                if (auto* knob = dynamic_cast<kep::CKnob*>(control.view)) {
                    seen = std::to_string(knob->getValue());
                    // A knob shows the normalised value itself, so it can be compared as a number,
                    // with a small margin for rounding.
                    return std::abs(knob->getValue() - shown) < 1e-9;
                }
                if (auto* array = dynamic_cast<kep::CControlArray*>(control.view)) {
                    // A selector is compared by its displayed title, because an array of choices
                    // has no single normalised value to read here.
                    kep::CObject* object = array->findObject(kep::CString(".object0"));
                    seen = object != nullptr ? kep::CString::initNarrowCopy(object->getAttrString("object-value-title")).data8()
                                             : std::string("no object");
                    // The reserved ambience mode is not offered but shown by its name.
                    return seen == hostText;
                }
                // The plain cast is valid because editedIndex() accepts only knobs, buttons and
                // control arrays, and the first two branches have dealt with the others.
                auto* button = static_cast<kep::CButton*>(control.view);
                seen = button->isActive() ? "active" : "inactive";
                return button->isActive() == (shown >= 0.5);
            });
            EXPECT_TRUE(moved) << "shows " << seen << ", the host " << hostText << " (" << shown << ")";
            // A control that echoed the host's value would leave a begin, perform or end here. The
            // call also empties the record for the next value, where an echo that comes late would
            // be noticed.
            EXPECT_EQ(hostEdits(), std::vector<std::string>{});
        }
    }
}

TEST_F(EditorControlsTest, APressOnASelectorOpensItsPopupListAndAChoiceClosesIt)
{
    kep::CObject* opener = root->findObject(kep::CString("ui.main-window.modes.complexity.array.object0.button"));
    ASSERT_NE(opener, nullptr);
    // The popup is found as a child view of its opener. Null means closed, so the same lookup
    // serves to await both the opening and the closing.
    const auto popupWindow = [&]() -> kep::CObject* {
        for (kep::CObject* child : opener->getChildren()) {
            if (dynamic_cast<kep::CView*>(child) != nullptr && child->getAttrBool("is-popup-window")) {
                return child;
            }
        }
        return nullptr;
    };
    kep::CAttrMap args;
    // The pointer owns the returned error; null means that the event succeeded.
    kep::CErrorPtr pressed(opener->runEvent(kep::CString("mouse-press"), args));
    ASSERT_EQ(pressed, nullptr) << kep::errorToText(pressed.get()).data8();
    ASSERT_TRUE(turnUntil([&] { return popupWindow() != nullptr; })) << log->text();
    auto* list = dynamic_cast<kep::CTextView*>(popupWindow()->findObject(kep::CString(".list")));
    ASSERT_NE(list, nullptr);
    // Steps of two from 4 to 16: 4, 6, 8, 10, 12, 14, 16.
    EXPECT_EQ(list->getWrapper()->paragraphCount(), 7) << "complexity 4 to 16";
    auto* scroller = dynamic_cast<kep::CView*>(list->findObject(kep::CString(".scroller-v")));
    ASSERT_NE(scroller, nullptr);
    // A scroll bar with no state set at all counts as not shown.
    EXPECT_TRUE(scroller->getStates() == nullptr || !scroller->getStates()->isActive(kep::CString("shown")))
        << "seven rows fit: no scroll bar";
    // The popup already opened on the press, so the release only completes the click.
    kep::CErrorPtr released(opener->runEvent(kep::CString("mouse-release"), args));
    EXPECT_EQ(released, nullptr);

    // The list reports the choice to its opener, which closes the popup.
    args.setInt("index", 2);
    kep::CErrorPtr chosen(opener->runEvent(kep::CString("popup-result"), args));
    ASSERT_EQ(chosen, nullptr) << kep::errorToText(chosen.get()).data8();
    EXPECT_TRUE(turnUntil([&] { return popupWindow() == nullptr; }));
    // Index 2 of the seven choices is complexity 4 + 2 * 2 = 8, and its normalised value is 2 / (7
    // - 1). 15 is the position of the complexity parameter in the host's list.
    EXPECT_TRUE(turnUntil([&] { return instance->getParamNormalized(15) == 2.0 / 6.0; })) << "complexity 8";
    for (const char* broken : {"Target object not found", "NULL pointer usage", "does not exist", "Target not found"}) {
        EXPECT_EQ(log->text().find(broken), std::string::npos) << broken << "\n" << log->text();
    }
}

// The window a view opened (a child of the view), or null.
kep::CView* editorControlsPopupOf(kep::CObject* opener)
{
    // Only direct children are looked at. Asked for the preset button this gives the window of
    // banks; asked for the bank list it gives the window of programs opened from it.
    for (kep::CObject* child : opener->getChildren()) {
        auto* view = dynamic_cast<kep::CView*>(child);
        if (view != nullptr && child->getAttrBool("is-root-view")) {
            return view;
        }
    }
    return nullptr;
}

// The rows a popup list shows.
std::vector<std::string> editorControlsRows(kep::CTextView* list)
{
    std::vector<std::string> rows;
    // Rows keep the order of the paragraphs, so a position in the result is also the row number
    // that editorControlsClickRow() takes.
    for (std::int32_t i = 0; i < list->getWrapper()->paragraphCount(); ++i) {
        rows.emplace_back(kep::CString::initNarrowCopy(list->getWrapper()->paragraph(i).text).data8());
    }
    return rows;
}

// A click on row `row` of a popup list, as the pointer gives it.
void editorControlsClickRow(kep::CTextView* list, std::int32_t row)
{
    // Two units past the start of the row, so that the point does not fall on the border with the
    // row before.
    const double y = list->getWrapper()->paragraph(row).y + 2.0;
    // The order is that of a real pointer: it moves onto the row with the button up, then presses
    // and releases there.
    for (const char* event : {"mouse-move", "mouse-press", "mouse-release"}) {
        kep::CAttrMap args;
        args.setDouble("x", 10.0);
        args.setDouble("y", y);
        // The conversion to a string makes this a comparison of text; comparing the two pointers
        // would not be reliable.
        args.setInt("is-button-l", std::string(event) == "mouse-move" ? 0 : 1);
        kep::CErrorPtr err(list->runEvent(kep::CString(event), args));
        // A fatal failure only leaves this helper, not the test. That is why the callers wrap it
        // in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(err, nullptr) << event << ": " << kep::errorToText(err.get()).data8();
    }
}

TEST_F(EditorControlsTest, ThePresetButtonListsTheBanksAndAProgramChosenFromTheSessionBankBecomesCurrent)
{
    kep::CObject* button = root->findObject(kep::CString("ui.main-window.title-bar.presets"));
    ASSERT_NE(button, nullptr);
    // The first program must be current, or finding the fourth one current at the end would not
    // prove a change.
    ASSERT_EQ(instance->getParamNormalized(kep::CAudioWrapperVST3::kProgramParamId), 0.0);
    kep::CAttrMap args;
    kep::CErrorPtr pressed(button->runEvent(kep::CString("mouse-press"), args));
    ASSERT_EQ(pressed, nullptr) << kep::errorToText(pressed.get()).data8();
    ASSERT_TRUE(turnUntil([&] { return editorControlsPopupOf(button) != nullptr; })) << log->text();
    kep::CErrorPtr released(button->runEvent(kep::CString("mouse-release"), args));
    ASSERT_EQ(released, nullptr);

    auto* banks = dynamic_cast<kep::CTextView*>(editorControlsPopupOf(button)->findObject(kep::CString(".list")));
    ASSERT_NE(banks, nullptr);
    // The window can exist before its rows do. Two rows are awaited because entries 0 and 1 are
    // read next.
    ASSERT_TRUE(turnUntil([&] { return editorControlsRows(banks).size() >= 2; }));
    const std::vector<std::string> bankRows = editorControlsRows(banks);
    EXPECT_EQ(bankRows[0], "Session Bank");
    EXPECT_EQ(bankRows[1], "Factory ROM");

    // The session bank opens its programs beside it; the fourth is chosen.
    ASSERT_NO_FATAL_FAILURE(editorControlsClickRow(banks, 0));
    ASSERT_TRUE(turnUntil([&] { return editorControlsPopupOf(banks) != nullptr; })) << log->text();
    auto* programs = dynamic_cast<kep::CTextView*>(editorControlsPopupOf(banks)->findObject(kep::CString(".list")));
    ASSERT_NE(programs, nullptr);
    // The exact count matters for the value checked below: twenty programs make nineteen steps
    // between 0 and 1.
    ASSERT_TRUE(turnUntil([&] { return editorControlsRows(programs).size() == 20; }))
        << testing::PrintToString(editorControlsRows(programs));
    // Drops the edits made so far, so that what is read at the end belongs to the choice of a
    // program.
    hostEdits();
    ASSERT_NO_FATAL_FAILURE(editorControlsClickRow(programs, 3));
    EXPECT_TRUE(turnUntil([&] {
        // Row 3, counted from 0, is the fourth program: 3 / 19, about 0.158.
        return instance->getParamNormalized(kep::CAudioWrapperVST3::kProgramParamId) == 3.0 / 19.0;
    })) << "the fourth program is current";
    EXPECT_TRUE(turnUntil([&] { return editorControlsPopupOf(button) == nullptr; })) << "the choice closes the lists";
    const std::string program = std::to_string(kep::CAudioWrapperVST3::kProgramParamId);
    std::vector<std::string> programEdits;
    for (const std::string& edit : hostEdits()) {
        // Keeps the text after the space, so "perform 5" is compared as "5". Edits of other
        // parameters during the change are ignored; only those of the program parameter are
        // judged.
        if (edit.substr(edit.find(' ') + 1) == program) {
            programEdits.push_back(edit);
        }
    }
    // The whole sequence is compared, so a repeated perform or a second gesture fails.
    EXPECT_EQ(programEdits, (std::vector<std::string>{"begin " + program, "perform " + program, "end " + program}))
        << "one program change";
    for (const char* broken : {"Target object not found", "NULL pointer usage", "does not exist", "Target not found"}) {
        EXPECT_EQ(log->text().find(broken), std::string::npos) << broken << "\n" << log->text();
    }
}

// The main window's panels follow the global textures switch through the style: a grain over each
// panel and over the window's background while it is on, the panel's own tone alone when it is off.
TEST_F(EditorControlsTest, ThePanelTexturesFollowTheGlobalTexturesSwitch)
{
    // The order is that of the expected values: the window's background first, then the title bar
    // and the three other panels.
    const char* const textures[] = {"ui.main-window.overlay-texture", "ui.main-window.title-bar.overlay-texture",
                                    "ui.main-window.knobs.overlay-texture", "ui.main-window.modes.overlay-texture",
                                    "ui.main-window.output.overlay-texture"};
    auto* style = root->findObject(kep::CString("ui.style"));
    ASSERT_NE(style, nullptr);
    const auto opacities = [&] {
        std::vector<double> out;
        for (const char* path : textures) {
            auto* picture = dynamic_cast<kep::CView*>(root->findObject(kep::CString(path)));
            // -1 stands for a picture that was not found; it equals none of the expected
            // opacities, so a missing picture fails the comparison.
            out.push_back(picture != nullptr ? picture->getDrawOpacity() : -1.0);
        }
        return out;
    };
    // The palette's flat panels are on: a lighter grain over the panels than over the background.
    EXPECT_EQ(opacities(), (std::vector<double>{1.0, 0.75, 0.75, 0.75, 0.75}));

    auto* setting = dynamic_cast<kep::CSharedAttribute*>(root->findObject(kep::CString("ui.global-data.ui-textures")));
    ASSERT_NE(setting, nullptr);
    kep::CErrorPtr off(setting->setValue(kep::CString("false")));
    ASSERT_EQ(off, nullptr) << kep::errorToText(off.get()).data8();
    // The style takes up the new setting in a later turn of the loop, so the opacities are read
    // again at each look.
    EXPECT_TRUE(turnUntil([&] { return opacities() == std::vector<double>{0.0, 0.0, 0.0, 0.0, 0.0}; }))
        << testing::PrintToString(opacities());
    // Switching back on must restore the same five values, which shows that switching off lost
    // nothing.
    kep::CErrorPtr on(setting->setValue(kep::CString("true")));
    ASSERT_EQ(on, nullptr);
    EXPECT_TRUE(turnUntil([&] { return opacities() == std::vector<double>{1.0, 0.75, 0.75, 0.75, 0.75}; }))
        << testing::PrintToString(opacities());
}

// The main window's four panels and its title-bar buttons cast drop shadows: each lies below its
// owner and reaches past its right and bottom edges, and all of them follow the global shadows
// switch.
TEST_F(EditorControlsTest, TheDropShadowsFollowTheGlobalShadowsSwitch)
{
    auto* window = dynamic_cast<kep::CView*>(root->findObject(kep::CString("ui.main-window")));
    ASSERT_NE(window, nullptr);
    std::vector<kep::CView*> shadows;
    // A lambda cannot refer to itself by name, so it gets itself as an argument. The return type
    // has to be written out because the body calls the lambda before a type could be deduced.
    const auto collect = [&](auto&& self, kep::CObject* object) -> void {
        for (kep::CObject* child : object->getChildren()) {
            if (child->getName() == kep::CString("shadow") || child->getName() == kep::CString("shadow-near")) {
                if (auto* view = dynamic_cast<kep::CView*>(child)) {
                    shadows.push_back(view);
                }
            }
            // Goes on below each child, shadows included, since the buttons lie deeper in the tree
            // than the panels.
            self(self, child);
        }
    };
    collect(collect, window);
    // Four panels, and a soft and a near shadow under each of the nine title-bar buttons.
    ASSERT_EQ(shadows.size(), 4u + 2u * 9u);
    for (kep::CView* shadow : shadows) {
        // A shadow is a child of the view that casts it, which is why a lower z-index is needed to
        // put it underneath.
        auto* owner = dynamic_cast<kep::CView*>(shadow->getParent());
        ASSERT_NE(owner, nullptr);
        const std::string name = kep::CString::initNarrowCopy(shadow->getFullName()).data8();
        EXPECT_LT(shadow->getZIndex(), owner->getZIndex()) << name << " is drawn below its owner";
        const kep::CRectD& cast = shadow->getArea()->clipRect();
        const kep::CRectD& body = owner->getArea()->clipRect();
        // Right edges are compared, not widths: for an owner at x 10 with width 100, the shadow
        // must end beyond 110. The next line does the same for the bottom edges.
        EXPECT_GT(cast.x + cast.width, body.x + body.width) << name;
        EXPECT_GT(cast.y + cast.height, body.y + body.height) << name;
    }
    // Counts over the views collected once above, so it relies on the switch hiding the shadows
    // rather than removing them.
    const auto shown = [&] {
        std::size_t count = 0;
        for (kep::CView* shadow : shadows) {
            count += shadow->getArea()->isVisible() ? 1u : 0u;
        }
        return count;
    };
    EXPECT_EQ(shown(), shadows.size());

    auto* setting = dynamic_cast<kep::CSharedAttribute*>(root->findObject(kep::CString("ui.global-data.ui-shadows")));
    ASSERT_NE(setting, nullptr);
    kep::CErrorPtr off(setting->setValue(kep::CString("false")));
    ASSERT_EQ(off, nullptr) << kep::errorToText(off.get()).data8();
    // Waits for the count to reach zero, so a single shadow that ignores the switch fails the
    // test, and the message says how many were left.
    EXPECT_TRUE(turnUntil([&] { return shown() == 0; })) << shown() << " shadows still shown";
    kep::CErrorPtr on(setting->setValue(kep::CString("true")));
    ASSERT_EQ(on, nullptr) << kep::errorToText(on.get()).data8();
    EXPECT_TRUE(turnUntil([&] { return shown() == shadows.size(); })) << shown() << " shadows shown";
}

} // namespace
} // namespace glent::test
