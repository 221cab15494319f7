// The product's knobs in the in-process editor, over its own data: a drag of each knob is one host
// edit of its parameter and one undo step named after it, and a ctrl wheel notch on the reverb gain
// knob moves the dry gain knob with it.

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/VST/EditorTestSupport.h"
#include "Other/CParamInterfaceClient.h"
#include "UI/CHIDInfo.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CKnob.h"
#include "Vst3/hosting/HostComponentHandler.h"

#include <gtest/gtest.h>

#include <string>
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

    kep::CKnob* knobAt(const char* path) const { return dynamic_cast<kep::CKnob*>(root->findObject(kep::CString(path))); }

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

} // namespace
} // namespace glent::test
