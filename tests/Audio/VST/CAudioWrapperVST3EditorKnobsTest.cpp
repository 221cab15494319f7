// The product's knobs in the in-process editor, over its own data: a drag of each knob is one host
// edit of its parameter and one undo step named after it, and a ctrl wheel notch on the reverb gain
// knob moves the dry gain knob with it. The value readout under each knob, through the headless
// back-end's pointer and keys: a click opens its edit box, a typed value and Return are one edit and
// one undo step, Escape leaves the value; a paste enters the clipboard's text as the value. While a value
// is typed, the edit box shows over the readout with the typed text and the cursor, at UI scale 1 and 1.5.

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/VST/EditorClickSupport.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Core/CClipboard.h"
#include "Core/CError.h"
#include "Other/CParamInterfaceClient.h"
#include "Platform/HeadlessWindowBackend.h"
#include "UI/CHIDInfo.h"
#include "UI/CParamBridge.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CReadOut.h"
#include "host/GoldenPictureSupport.h"
#include "Vst3/hosting/HostComponentHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace glent::test {
namespace {

using EditorKnobsKind = Steinberg::Vst::HostComponentHandler::Kind;

class EditorKnobsTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        makeView();
        instance->setComponentHandler(handler.get());
        ASSERT_EQ(attachHeadless(), Steinberg::kResultTrue);
        ASSERT_TRUE(runUntil(2000, [&] { return parent.frames >= 2; }));
        root = editor()->getUIRoot();
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(runUntil(2000, [&] { return !undoTitles().isEmpty(); })) << "the history arrives";
    }

    const kep::CStringList& undoTitles() const
    {
        auto* client = dynamic_cast<kep::CParamInterfaceClient*>(root->findObject(kep::CString("ui.interface-client")));
        EXPECT_NE(client, nullptr);
        return client->undoHistoryTitles;
    }

    // The host's edits since the last call, as "begin <id>", "perform <id>" and "end <id>".
    std::vector<std::string> hostEdits()
    {
        std::vector<std::string> out;
        for (const auto& call : handler->calls()) {
            const char* kind = call.kind == EditorKnobsKind::BeginEdit     ? "begin "
                               : call.kind == EditorKnobsKind::PerformEdit ? "perform "
                               : call.kind == EditorKnobsKind::EndEdit     ? "end "
                                                                           : nullptr;
            if (kind != nullptr) {
                out.push_back(kind + std::to_string(call.id));
            }
        }
        handler->clear();
        return out;
    }

    std::int32_t hostIndexOf(const kep::CKnob* knob) const
    {
        const kep::CParamBridge* bridge = knob->getUIParam() != nullptr ? knob->getUIParam()->getBridge() : nullptr;
        kep::CAudioExtParamList* list = instance->getExtParamList();
        for (std::int32_t i = 0; bridge != nullptr && i < list->count(); ++i) {
            if (list->getParam(i)->getAttrString("param-name") == bridge->getAttrString("param")) {
                return i;
            }
        }
        return -1;
    }

    void collect(kep::CObject* object, std::vector<kep::CKnob*>& out) const
    {
        if (auto* knob = dynamic_cast<kep::CKnob*>(object)) {
            out.push_back(knob);
        }
        for (kep::CObject* child : object->getChildren()) {
            collect(child, out);
        }
    }

    kep::CKnob* knobAt(const char* path) const
    {
        return dynamic_cast<kep::CKnob*>(root->findObject(kep::CString(path)));
    }

    // A mouse event at the knob's centre; the pointer's reference position (what drags measure) is
    // dy points above where it was at the press.
    static void send(kep::CKnob* knob, const char* event, double dy = 0, const char* flag = nullptr)
    {
        kep::CHIDInfo* hid = knob->getHIDInfo();
        ASSERT_NE(hid, nullptr);
        hid->y = hid->refY = 500 - dy;
        hid->x = hid->refX = 500;
        kep::CAttrMap args;
        args.setDouble("x", knob->getCenterX());
        args.setDouble("y", knob->getCenterY());
        args.setInt("button", 76);
        args.setInt("is-button-l", std::string(event) == "mouse-release" ? 0 : 1);
        if (flag != nullptr) {
            args.setInt(flag, 1);
        }
        EXPECT_EQ(knob->runEvent(kep::CString(event), args), nullptr) << event;
    }

    // Waits for the end of a host edit and the undo step after it, then expects one begin/end pair
    // of index with changes of index only between, and steps + 1 undo steps.
    void expectOneEditAndOneUndoStep(std::int32_t index, std::int32_t steps)
    {
        std::vector<std::string> edits;
        ASSERT_TRUE(runUntil(2000, [&] {
            for (const std::string& e : hostEdits()) {
                edits.push_back(e);
            }
            return !edits.empty() && edits.back().rfind("end ", 0) == 0 && undoTitles().count() > steps;
        })) << testing::PrintToString(edits);
        const std::string id = std::to_string(index);
        EXPECT_EQ(edits.front(), "begin " + id);
        EXPECT_EQ(edits.back(), "end " + id);
        for (std::size_t i = 1; i + 1 < edits.size(); ++i) {
            EXPECT_EQ(edits[i], "perform " + id) << "one gesture, of this parameter only";
        }
        EXPECT_EQ(undoTitles().count(), steps + 1) << "one undo step";
    }

    // The value readout of a knob cell of the main window ("room-size", "wetknob", ...) and its knob.
    kep::CReadOut* readoutOf(const char* cell) const
    {
        return dynamic_cast<kep::CReadOut*>(
            findViewEndingIn(root->findObject(kep::CString("ui.main-window")), std::string(cell) + ".readout"));
    }
    kep::CKnob* knobOf(const kep::CReadOut* readout) const
    {
        return dynamic_cast<kep::CKnob*>(readout->findObject(kep::CString("^knob-base")));
    }

    static std::string titleOf(const kep::CView* view) { return view->getAttrString("title").data8(); }
    static kep::CObject* editBoxOf(kep::CView* readout)
    {
        return readout->findObject(kep::CString(".temp-editbox.readout"));
    }

    // A left click on readout as the pointer gives it, then the turns until its edit box is open.
    bool openEditBox(kep::CView* readout)
    {
        EditorClicks(editor()->getBackend(), editorLoop.get(), editor()->getRenderer()).click(readout);
        return runUntil(3000, [&] { return editBoxOf(readout) != nullptr; });
    }

    // Types text and then key into the main window, where an open edit box has the key focus.
    void type(const std::u32string& text, kep::platform::NamedKey key)
    {
        EditorClicks(editor()->getBackend(), editorLoop.get(), editor()->getRenderer()).type(editor()->getRenderer(), text, key);
    }

    Steinberg::IPtr<Steinberg::Vst::HostComponentHandler> handler =
        Steinberg::IPtr<Steinberg::Vst::HostComponentHandler>::adopt(new Steinberg::Vst::HostComponentHandler);
    kep::CObject* root = nullptr;
};

TEST_F(EditorKnobsTest, ADragOfEachKnobIsOneEditOfItsParameterAndOneUndoStep)
{
    std::vector<kep::CKnob*> knobs;
    collect(root->findObject(kep::CString("ui.main-window")), knobs);
    ASSERT_EQ(knobs.size(), 9u);
    hostEdits();
    for (kep::CKnob* knob : knobs) {
        SCOPED_TRACE(kep::CString::initNarrowCopy(knob->getFullName()).data8());
        if (!knob->isEnabled()) {
            continue; // the dry gain knob while dry is muted
        }
        const std::int32_t index = hostIndexOf(knob);
        ASSERT_GE(index, 0);
        const std::int32_t steps = undoTitles().count();
        const double before = knob->getUIParam()->getValue(0)[0];
        // Downwards for a knob at its top.
        const double dy = before > 0.5 ? -40 : 40;
        send(knob, "mouse-press");
        EXPECT_EQ(knob->getDragMode(), 1);
        send(knob, "mouse-move", dy / 2);
        send(knob, "mouse-move", dy);
        send(knob, "mouse-release", dy);
        EXPECT_NE(knob->getUIParam()->getValue(0)[0], before) << "the knob moved its parameter";
        expectOneEditAndOneUndoStep(index, steps);
    }
}

TEST_F(EditorKnobsTest, ACtrlWheelNotchOnTheReverbGainMovesTheDryGainToo)
{
    kep::CKnob* wet = knobAt("ui.main-window.knobs.row2.wetknob.knob-base");
    kep::CKnob* dry = knobAt("ui.main-window.knobs.row2.dryknob.knob-base");
    ASSERT_NE(wet, nullptr);
    ASSERT_NE(dry, nullptr);
    wet->resolveLinkedKnobs();
    dry->resolveLinkedKnobs();
    EXPECT_EQ(wet->getLinkedKnobCount(), 1);
    EXPECT_EQ(dry->getLinkedKnobCount(), 1);
    const double wetBefore = wet->getUIParam()->getValue(0)[0];
    const double dryBefore = dry->getUIParam()->getValue(0)[0];
    kep::CAttrMap args;
    args.setInt("delta", -1);
    args.setInt("is-ctrl", 1);
    EXPECT_EQ(wet->runEvent(kep::CString("mouse-wheel"), args), nullptr);
    EXPECT_LT(wet->getUIParam()->getValue(0)[0], wetBefore);
    EXPECT_LT(dry->getUIParam()->getValue(0)[0], dryBefore);
}

// Each knob's value readout: a click opens its edit box, a typed number and Return are one begin/end
// pair of the knob's parameter only and one undo step, and the readout then shows the parsed value.
TEST_F(EditorKnobsTest, AClickOnAReadoutOpensItsEditBoxAndATypedValueIsOneEditAndOneUndoStep)
{
    std::vector<kep::CKnob*> knobs;
    collect(root->findObject(kep::CString("ui.main-window")), knobs);
    ASSERT_EQ(knobs.size(), 9u);
    for (kep::CKnob* knob : knobs) {
        SCOPED_TRACE(kep::CString::initNarrowCopy(knob->getFullName()).data8());
        auto* readout = dynamic_cast<kep::CReadOut*>(knob->findObject(kep::CString("^readout")));
        ASSERT_NE(readout, nullptr);
        const std::string before = titleOf(readout);
        const std::int32_t steps = undoTitles().count();
        hostEdits();

        ASSERT_TRUE(openEditBox(readout)) << "a single click opens the edit box";
        type(U"1", kep::platform::NamedKey::Return);
        expectOneEditAndOneUndoStep(hostIndexOf(knob), steps);
        EXPECT_EQ(editBoxOf(readout), nullptr) << "Return closes the edit box";
        EXPECT_TRUE(runUntil(2000, [&] { return titleOf(readout) != before; }))
            << "the readout shows the new value: " << titleOf(readout);
    }
}

// Room size: "75" and Return make it 75; Escape after typing leaves the value and files nothing.
TEST_F(EditorKnobsTest, ReturnInAReadoutsEditBoxSetsTheTypedValueAndEscapeLeavesIt)
{
    kep::CReadOut* readout = readoutOf("room-size");
    ASSERT_NE(readout, nullptr);
    ASSERT_TRUE(runUntil(2000, [&] { return titleOf(readout) == "50.0"; })) << titleOf(readout);
    const std::int32_t index = hostIndexOf(knobOf(readout));
    hostEdits();
    const std::int32_t steps = undoTitles().count();

    ASSERT_TRUE(openEditBox(readout));
    type(U"75", kep::platform::NamedKey::Return);
    EXPECT_TRUE(runUntil(2000, [&] { return titleOf(readout) == "75.0"; })) << titleOf(readout);
    expectOneEditAndOneUndoStep(index, steps);

    editorLoop->runFor(450); // a second click within the double-click time would be a double click
    ASSERT_TRUE(openEditBox(readout));
    type(U"33", kep::platform::NamedKey::Escape);
    EXPECT_TRUE(runUntil(2000, [&] { return editBoxOf(readout) == nullptr; })) << "Escape closes the edit box";
    editorLoop->runFor(300);
    EXPECT_EQ(titleOf(readout), "75.0");
    EXPECT_TRUE(hostEdits().empty()) << "Escape edits nothing";
    EXPECT_EQ(undoTitles().count(), steps + 1);
}

// A value entered in a readout's edit box, typed or pasted there, is read whole, with the unit the
// readout's values are given in: "1e3" is 1000 (then the range's most), a kilohertz value with its
// "k" or "kHz" is that value, and so are "-6 dB" and "15 ms". A text that is no number of the readout
// ("4k0" in a percentage, "8k5") leaves the value as it was, never the number that the characters
// around what it cannot read would make.
TEST_F(EditorKnobsTest, AValueEnteredInAReadoutsEditBoxIsReadWholeOrLeavesTheValue)
{
    struct EnteredCase {
        const char* readout;
        const char32_t* text;
        bool isPasted;     // with Ctrl+V, else typed
        const char* shown; // null: the value stays and nothing is written
    };
    // A readout's next case comes after another readout's, so that no two clicks make a double click.
    constexpr EnteredCase kEnteredCases[] = {
        {"room-size", U"1e3", false, "100.0"}, {"damp-hi", U"8k5", false, nullptr},
        {"room-size", U"4e1", false, "40.0"},  {"damp-hi", U"2.5 kHz", false, "2.50k"},
        {"room-size", U"4k0", false, nullptr}, {"damp-hi", U"8.5k", false, "8.50k"},
        {"room-size", U"1e3", true, "100.0"},  {"damp-hi", U"8K", false, "8.00k"},
        {"room-size", U"4k0", true, nullptr},  {"damp-lo", U"0.2k", false, "200"},
        {"damp-hi", U"8k5", true, nullptr},    {"damp-lo", U"8.5 kHz", true, "500"},
        {"damp-hi", U"3000", false, "3.00k"},  {"wetknob", U"-6 dB", false, "-6.0"},
        {"predelay", U"15 ms", false, "15.0"}, {"stereo", U"1,5e1", false, "15.0"},
    };
    auto* backend = dynamic_cast<kep::platform::HeadlessWindowBackend*>(editor()->getBackend());
    ASSERT_NE(backend, nullptr);
    for (const EnteredCase& c : kEnteredCases) {
        const std::string entered = kep::CString::initNarrowCopy(kep::CString::initWideText(c.text)).data8();
        SCOPED_TRACE(std::string(c.readout) + (c.isPasted ? " pasted " : " typed ") + entered);
        kep::CReadOut* readout = readoutOf(c.readout);
        ASSERT_NE(readout, nullptr);
        ASSERT_TRUE(runUntil(2000, [&] { return !titleOf(readout).empty(); }));
        const std::string before = titleOf(readout);
        hostEdits();
        ASSERT_TRUE(openEditBox(readout));
        if (c.isPasted) {
            kep::CClipboard::setText(kep::CString::initWideText(c.text));
            backend->setModifiers({false, true, false});
            type(U"v", kep::platform::NamedKey::None);
            backend->setModifiers({});
            type(U"", kep::platform::NamedKey::Return);
        } else {
            type(c.text, kep::platform::NamedKey::Return);
        }
        EXPECT_TRUE(runUntil(2000, [&] { return editBoxOf(readout) == nullptr; })) << "Return closes the edit box";
        if (c.shown == nullptr) {
            editorLoop->runFor(200);
            EXPECT_TRUE(hostEdits().empty()) << "nothing is written";
            EXPECT_EQ(titleOf(readout), before);
        } else {
            EXPECT_TRUE(runUntil(2000, [&] { return titleOf(readout) == c.shown; })) << titleOf(readout);
        }
    }
}

// Every value a readout shows, typed back with its unit after a blank as the host shows the unit
// ("-48.0 dB", "21.0 kHz" for "21.0k"), shows whole in the edit box and is taken: each knob's most
// and least value, and values users type with their unit between ("-12.5 dB"). A text longer than
// the edit box holds stops at the box's end, where the user sees it, and one that is then no value
// leaves the value.
TEST_F(EditorKnobsTest, EveryValueAReadoutShowsTypedBackWithItsUnitIsTaken)
{
    struct TypedCase {
        kep::CReadOut* readout;
        std::string text;  // ASCII
        std::string shown; // empty: the value stays
    };
    std::vector<kep::CKnob*> knobs;
    collect(root->findObject(kep::CString("ui.main-window")), knobs);
    ASSERT_EQ(knobs.size(), 9u);
    std::vector<TypedCase> cases;
    // The most first, where no knob starts, so that every case changes the value it types.
    for (const double normalised : {1.0, 0.0}) {
        for (kep::CKnob* knob : knobs) {
            const kep::CParamBridge* bridge = knob->getUIParam()->getBridge();
            ASSERT_NE(bridge, nullptr);
            const std::string shown = bridge->plainToText(0, bridge->toPlain(0, normalised), 0).data8();
            const std::int32_t index = hostIndexOf(knob);
            ASSERT_GE(index, 0);
            const std::string unit = instance->getExtParamList()->getParam(index)->getUnitLabel().data8();
            ASSERT_FALSE(shown.empty());
            ASSERT_FALSE(unit.empty());
            const std::string typed =
                shown.back() == 'k' ? shown.substr(0, shown.size() - 1) + " k" + unit : shown + " " + unit;
            cases.push_back({dynamic_cast<kep::CReadOut*>(knob->findObject(kep::CString("^readout"))), typed, shown});
        }
    }
    cases.push_back({readoutOf("wetknob"), "-12.5 dB", "-12.5"});
    cases.push_back({readoutOf("damp-hi"), "12.5 kHz", "12.5k"});
    cases.push_back({readoutOf("predelay"), "150.5 ms", "151"}); // whole milliseconds from 100 on
    cases.push_back({readoutOf("wetknob"), "-6.0 dB, not -12", ""});

    const kep::CReadOut* last = nullptr;
    for (const TypedCase& c : cases) {
        const std::string& text = c.text;
        SCOPED_TRACE(text);
        ASSERT_NE(c.readout, nullptr);
        if (c.readout == last) {
            editorLoop->runFor(450); // a second click within the double-click time would be a double click
        }
        last = c.readout;
        ASSERT_TRUE(runUntil(2000, [&] { return !titleOf(c.readout).empty(); }));
        const std::string before = titleOf(c.readout);
        hostEdits();
        ASSERT_TRUE(openEditBox(c.readout));
        type(std::u32string(text.begin(), text.end()), kep::platform::NamedKey::None);
        auto* box = dynamic_cast<kep::CTextView*>(editBoxOf(c.readout));
        ASSERT_NE(box, nullptr);
        const std::string inBox = box->getWrapper()->paragraph(0).text.data8();
        if (c.shown.empty()) {
            EXPECT_TRUE(!inBox.empty() && inBox.size() < text.size() && text.rfind(inBox, 0) == 0)
                << "the box holds the text's start: " << inBox;
        } else {
            EXPECT_EQ(inBox, text) << "the box shows the text whole";
        }
        type(U"", kep::platform::NamedKey::Return);
        EXPECT_TRUE(runUntil(2000, [&] { return editBoxOf(c.readout) == nullptr; })) << "Return closes the edit box";
        if (c.shown.empty()) {
            editorLoop->runFor(200);
            EXPECT_TRUE(hostEdits().empty()) << "nothing is written";
            EXPECT_EQ(titleOf(c.readout), before);
        } else {
            EXPECT_TRUE(runUntil(2000, [&] { return titleOf(c.readout) == c.shown; })) << titleOf(c.readout);
        }
    }
}

// A message that opens while a value is typed takes the keyboard: the typed value is entered, as
// when the field is left otherwise, and Return then closes the message.
TEST_F(EditorKnobsTest, AMessageThatOpensWhileAValueIsTypedEntersItAndReturnClosesTheMessage)
{
    kep::CReadOut* readout = readoutOf("room-size");
    ASSERT_NE(readout, nullptr);
    ASSERT_TRUE(runUntil(2000, [&] { return titleOf(readout) == "50.0"; })) << titleOf(readout);
    ASSERT_TRUE(openEditBox(readout));
    type(U"75", kep::platform::NamedKey::None);
    auto* mainWindow = dynamic_cast<kep::CView*>(root->findObject(kep::CString("ui.main-window")));
    ASSERT_NE(mainWindow, nullptr);
    ASSERT_TRUE(mainWindow->showErrors(kep::makeError(nullptr, kep::CString("test"), 1, kep::CString(),
                                                      kep::CString("Something to tell.")),
                                       kep::CString("Note"), false));
    ASSERT_NE(waitForPopup(mainWindow, "ui:win-error-message"), nullptr);
    EXPECT_TRUE(runUntil(2000, [&] { return titleOf(readout) == "75.0"; })) << titleOf(readout);
    EXPECT_EQ(editBoxOf(readout), nullptr);

    auto* backend = dynamic_cast<kep::platform::HeadlessWindowBackend*>(editor()->getBackend());
    ASSERT_NE(backend, nullptr);
    const kep::platform::ViewId holder = backend->keyView();
    ASSERT_NE(holder, 0u) << "the message holds the keyboard";
    backend->keyDown(holder, kep::platform::NamedKey::Return);
    backend->keyUp(holder);
    EXPECT_TRUE(runUntil(2000, [&] { return popupOf(mainWindow, "ui:win-error-message") == nullptr; }))
        << "Return closes the message";
}

// Tab in a readout's edit box enters the typed value and moves on to the next knob's edit box.
TEST_F(EditorKnobsTest, TabInAReadoutsEditBoxEntersTheValueAndOpensTheNextKnobsEditBox)
{
    kep::CReadOut* roomSize = readoutOf("room-size");
    kep::CReadOut* ambience = readoutOf("ambience");
    ASSERT_NE(roomSize, nullptr);
    ASSERT_NE(ambience, nullptr);
    hostEdits();
    const std::int32_t steps = undoTitles().count();
    ASSERT_TRUE(openEditBox(roomSize));
    type(U"2", kep::platform::NamedKey::Tab);
    expectOneEditAndOneUndoStep(hostIndexOf(knobOf(roomSize)), steps);
    EXPECT_TRUE(runUntil(2000, [&] { return titleOf(roomSize) == "2.0"; })) << titleOf(roomSize);
    EXPECT_EQ(editBoxOf(roomSize), nullptr);
    EXPECT_TRUE(runUntil(2000, [&] { return editBoxOf(ambience) != nullptr; })) << "the next knob's edit box opens";
}

// What the copy/paste label's Paste sends to a readout that takes no typing in place: the clipboard's
// text is read whole, with the readout's unit, as an entered value is, as one edit; a text that is
// no number of the readout changes nothing.
TEST_F(EditorKnobsTest, APasteOnAReadoutEntersTheClipboardsTextAsItsValue)
{
    struct PasteCase {
        const char* readout;
        const char* clipboard;
        const char* shown; // null: the value stays and nothing is written
    };
    constexpr PasteCase kPasteCases[] = {
        {"room-size", "abc", nullptr},     // nothing a value can hold
        {"room-size", "12,5", "12.5"},     // a comma for the decimal point
        {"room-size", "-5", "0.0"},        // below the range: its least value
        {"room-size", "33 %", "33.0"},     // with the unit
        {"room-size", "4e1", "40.0"},      // read whole, exponent and all
        {"room-size", "1e3", "100.0"},     // above the range: its most value
        {"room-size", "4k0", nullptr},     // no number of a percentage
        {"room-size", " 7.5\t", "7.5"},    // blanks around the number
        {"room-size", "12\n34", nullptr},  // two lines are no number
        {"room-size", "10000e-3", "10.0"}, // longer than the readout shows, still read whole
        {"damp-hi", "8.5 kHz", "8.50k"},   // a frequency as hosts write it
        {"damp-hi", "8k5", nullptr},       // no number of a frequency
        {"wetknob", "-12.5 dB", "-12.5"},  // with the unit, longer than the readout shows
        {"predelay", "1.5 s", nullptr},    // seconds are not the milliseconds it shows
    };
    for (const PasteCase& c : kPasteCases) {
        SCOPED_TRACE(std::string(c.readout) + " \"" + c.clipboard + "\"");
        kep::CReadOut* readout = readoutOf(c.readout);
        ASSERT_NE(readout, nullptr);
        ASSERT_TRUE(runUntil(2000, [&] { return !titleOf(readout).empty(); }));
        const std::string before = titleOf(readout);
        const std::int32_t index = hostIndexOf(knobOf(readout));
        hostEdits();
        const std::int32_t steps = undoTitles().count();
        kep::CClipboard::setText(kep::CString(c.clipboard));
        kep::CErrorPtr err(readout->runEvent(kep::CString("paste")));
        ASSERT_EQ(err, nullptr) << kep::errorToText(err.get()).data8();
        if (c.shown != nullptr) {
            EXPECT_TRUE(runUntil(1000, [&] { return titleOf(readout) == c.shown; })) << titleOf(readout);
            expectOneEditAndOneUndoStep(index, steps);
        } else {
            editorLoop->runFor(200);
            EXPECT_EQ(titleOf(readout), before);
            EXPECT_TRUE(hostEdits().empty());
            EXPECT_EQ(undoTitles().count(), steps);
        }
        EXPECT_NE(readout->getWrapper()->isReadOnly, 0) << "typing in place stays refused";
    }
}

// A value typed into a readout shows as the user types it: the click opens the edit box over the
// readout, and the box, the typed text and the cursor after it are drawn, at UI scale 1 and 1.5
// (the knob's cell against its reference picture).
class EditorReadoutPictureTest : public EditorTest {
protected:
    // The main window's pixels inside box (window pixels), as the host's view holds them.
    Picture pictureOf(const kep::CRectD& box) const
    {
        const int left = static_cast<int>(box.x);
        const int top = static_cast<int>(box.y);
        const int width = std::min(static_cast<int>(box.width), parent.width - left);
        const int height = std::min(static_cast<int>(box.height), parent.height - top);
        std::vector<std::uint8_t> out;
        for (int y = top; y < top + height; ++y) {
            const auto row = pixels.begin() + (static_cast<std::ptrdiff_t>(y) * parent.width + left) * 4;
            out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(width) * 4);
        }
        return pictureOfPixels(width, height, out);
    }
};

TEST_F(EditorReadoutPictureTest, TypingIntoAReadoutShowsTheEditBoxItsTextAndItsCursor)
{
    const std::pair<const char*, const char*> scales[] = {{"1.0", "ReadoutEditBox100"}, {"1.5", "ReadoutEditBox150"}};
    for (const auto& [scale, golden] : scales) {
        SCOPED_TRACE(scale);
        ASSERT_NO_FATAL_FAILURE(openAtScale(scale, 2));
        kep::CView* main = editor()->getRenderer()->getRootView();
        auto* readout = dynamic_cast<kep::CReadOut*>(findViewEndingIn(main, "room-size.readout"));
        ASSERT_NE(readout, nullptr);
        ASSERT_TRUE(runUntil(2000, [&] { return readout->getAttrString("title") == kep::CString("50.0"); }));
        // The cursor blinks; a long blink period keeps it in the phase a key starts, shown.
        kep::CObject* blink = editor()->getRenderer()->findChild(kep::CString("cursor-timer"));
        ASSERT_NE(blink, nullptr);
        ASSERT_EQ(kep::CErrorPtr(blink->setAttribute(kep::CString("interval"), kep::CString("1000"), true)), nullptr);

        EditorClicks clicks(editor()->getBackend(), editorLoop.get(), editor()->getRenderer());
        clicks.click(readout);
        kep::CView* box = nullptr;
        ASSERT_TRUE(runUntil(3000, [&] {
            box = dynamic_cast<kep::CView*>(readout->findObject(kep::CString(".temp-editbox")));
            return box != nullptr;
        })) << "the click opens the edit box";
        clicks.type(editor()->getRenderer(), U"75");
        auto* field = dynamic_cast<kep::CTextView*>(box->findObject(kep::CString(".readout")));
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(runUntil(2000, [&] {
            return field->getWrapper()->paragraphCount() == 1 &&
                   field->getWrapper()->paragraph(0).text == kep::CString("75");
        })) << "the typed text is the box's";
        editorLoop->runFor(100);

        // The box has a size and lies on the readout, where the readout's own text was.
        const kep::CRectD& at = box->getArea()->totalRect();
        const kep::CRectD& under = readout->getArea()->totalRect();
        double textWidth = 0.0;
        double textHeight = 0.0;
        field->getWrapper()->getTextSize(textWidth, textHeight);
        EXPECT_GT(textWidth, 0.0);
        EXPECT_GE(at.width, textWidth) << "wide enough for the text";
        EXPECT_GE(at.height, textHeight) << "high enough for the text";
        EXPECT_TRUE(at.x >= under.x && at.x + at.width <= under.x + under.width && at.y >= under.y &&
                    at.y + at.height <= under.y + under.height + 1)
            << at.x << "," << at.y << " " << at.width << "x" << at.height << " over " << under.x << "," << under.y
            << " " << under.width << "x" << under.height;
        auto* cell = dynamic_cast<kep::CView*>(readout->findObject(kep::CString("^")));
        ASSERT_NE(cell, nullptr);
        expectGoldenPicture(pictureOf(cell->getArea()->totalRect()), std::string(GLENT_SOURCE_DIR) + "/tests/Audio/VST/data",
                            golden);

        clicks.type(editor()->getRenderer(), U"", kep::platform::NamedKey::Escape);
        closeEditor();
    }
}

} // namespace
} // namespace glent::test
