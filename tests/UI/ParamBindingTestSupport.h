#pragma once
// Views bound to the parameters of a real instance: the fixture of the binding layer's tests and of
// every parameter-bound control's.
//
// One root holds the instance and the editor. The instance is the registry test instance
// ("plugin": its audio interface base, registries and parameters, AudioInterfaceFixture) plus the
// parameters below; the editor is the view fixture's "ui" with the window root view "ui.main" and,
// as in the product, the connector "ui.interface-client-connector" (polled at 40 per second on the
// fixture's fake clock) and the client "ui.interface-client" ("audio:interface-client").
//
//   ParamBindingFixture        views (ViewFixture's API: make, build, view, set, window, ...)
//   ParamBindingWindowFixture  whole windows (WindowFixture's API: openWindow, backend, ...)
//   ParamBindingFixtureOn<V>   the same over any view fixture V whose tree comes from
//                              AudioInterfaceFixture (TextViewFixtureOn<...> for text views)
//
// What a test uses:
//   client, connector      the editor's interface client and its connector
//   tick()                 one poll period with every posted call run: the base's answers (value
//                          echoes, undo history) reach the editor
//   messages()             what the editor sent the base since the last call, one line each, undo
//                          records numbered #1, #2 ... in order of appearance and "-" for none:
//                            "listen-param <name>"       "unlisten-param"
//                            "change-param <undo> <group> <first> <count> <is-replacing>: <values>"
//                            "reset-param <undo> <group> <element> <use-first-element>"
//                            "create-undo-data #n <title> <mergeable> <merge id>"
//                            "submit-undo-data #n <title>"   "remove-undo-data #n"
//                          (values of string and raw parameters are item keys), and the registry
//                          requests of preset windows, without their listen ids:
//                            "listen-registry <name>"   "unlisten-registry"
//                            "set-current-program <index>"   "activate-factory-preset <index>"
//                            "rename-preset <index> <name>"   "activate-preset <group> <name>"
//                            "request-preset <request> <factory> <index> <group>"
//                            "request-bank <request> <factory>"
//   edits()                host edit gestures since the last call: "begin <param> <group>
//                          <element>", "end <param> <group> <element>"
//   values(name, group)    the instance's values of one group (all components, element by element)
//   entry(name)            the instance's parameter entry
//   The parameters, by full name (all groups of a float parameter default to the same values):
//     kBindPair   "Pair", two float components (0..1 and -10..10), one group of two elements
//                 (0.5 1, 0.25 2)
//     kBindRoom   "Room size", one float component 0..1, eight groups of one element (0.25)
//     kBindMode   "Mode", enumerated Hall, Plate, Room (0..2, default 0), single group
//     kBindLabel  "Label", a string ("Init"), single group
//     kBindBlob   "Blob", raw bytes (default: an empty item), single group
//     kBindSpan   "Span", one float component whose minimum 10 lies above its maximum 2 (5), single
//                 group
//   The registry instance's own parameters ("plugin.modMain.<name>", AudioInterfaceFixture) are
//   there too; group names come from none, so groups are named 1 to 8.
//
//   bridge(name, param)    a "ui:param-bridge" "ui.<name>" on the editor's client, listening to the
//                          parameter param (a full name), with the base's answer delivered
//   RecordingParamOwner    "test:param-owner": a view owning UI parameters that records what its
//                          update handler passes on (direct and named mode; see the class)
//
// Creators registered here: "ui:param-bridge", "ui:param-group-selector", "ui:ui-param",
// "test:param-owner".

#include "Audio/AudioInterfaceTestSupport.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/ViewTestSupport.h"
#include "UI/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace glent::test {

inline constexpr const char* kBindPair = "plugin.modMain.bind.pair";
inline constexpr const char* kBindRoom = "plugin.modMain.bind.room";
inline constexpr const char* kBindMode = "plugin.modMain.bind.mode";
inline constexpr const char* kBindLabel = "plugin.modMain.bind.label";
inline constexpr const char* kBindBlob = "plugin.modMain.bind.blob";
inline constexpr const char* kBindSpan = "plugin.modMain.bind.span";

// An element value whose component 0 is a (the others 0).
inline kep::UIValue uiValueOf(double a)
{
    kep::UIValue v;
    v[0] = a;
    return v;
}

// The instance's base, writing one line per message that an editor sends about parameters and
// undo records (the format is ParamBindingFixtureOn's messages()).
class BindingRecordingBase : public kep::CAudioInterfaceBase {
public:
    kep::CError* onListenParam() override
    {
        peek([&](kep::CMemoryReader& in) {
            kep::CString name;
            return in.readString(name) == nullptr ? "listen-param " + lowBytes(name) : std::string();
        });
        return CAudioInterfaceBase::onListenParam();
    }
    kep::CError* onUnlistenParam() override
    {
        lines.push_back("unlisten-param");
        return CAudioInterfaceBase::onUnlistenParam();
    }
    kep::CError* onChangeParam() override
    {
        peek([&](kep::CMemoryReader& in) {
            std::int32_t listenId = 0;
            std::int32_t undoId = 0;
            kep::CAudioParamChangeBuffer buffer;
            kep::CAudioParamChange c;
            if (in.read(&listenId, 4) != nullptr || in.read(&undoId, 4) != nullptr ||
                c.load(buffer, in, nullptr) != nullptr) {
                return std::string("change-param (unreadable)");
            }
            std::ostringstream text;
            text << "change-param " << undoName(undoId) << ' ' << c.group << ' ' << c.elementOffset << ' '
                 << c.elementCount << ' ' << (c.isReplacing ? 1 : 0) << ':';
            const std::int32_t n = c.elementCount * c.format.valuesPerElement();
            for (std::int32_t i = 0; i < n && c.values != nullptr; ++i) {
                text << ' ' << c.values[i];
            }
            return text.str();
        });
        return CAudioInterfaceBase::onChangeParam();
    }
    kep::CError* onResetParam() override
    {
        peek([&](kep::CMemoryReader& in) {
            std::int32_t v[5] = {};
            for (std::int32_t& x : v) {
                if (in.read(&x, 4) != nullptr) {
                    return std::string("reset-param (unreadable)");
                }
            }
            return "reset-param " + undoName(v[3]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]) + " " +
                   std::to_string(v[4]);
        });
        return CAudioInterfaceBase::onResetParam();
    }
    kep::CError* onCreateUndoData() override
    {
        peek([&](kep::CMemoryReader& in) {
            std::int32_t undoId = 0;
            kep::CString title;
            std::int32_t mergeable = 0;
            std::int32_t mergeId = 0;
            if (in.read(&undoId, 4) != nullptr || in.readString(title) != nullptr || in.read(&mergeable, 4) != nullptr ||
                in.read(&mergeId, 4) != nullptr) {
                return std::string("create-undo-data (unreadable)");
            }
            return "create-undo-data " + undoName(undoId) + " " + lowBytes(title) + " " + std::to_string(mergeable) +
                   " " + std::to_string(mergeId);
        });
        return CAudioInterfaceBase::onCreateUndoData();
    }
    kep::CError* onSubmitUndoData() override
    {
        peek([&](kep::CMemoryReader& in) {
            std::int32_t undoId = 0;
            kep::CString title;
            if (in.read(&undoId, 4) != nullptr || in.readString(title) != nullptr) {
                return std::string("submit-undo-data (unreadable)");
            }
            return "submit-undo-data " + undoName(undoId) + " " + lowBytes(title);
        });
        return CAudioInterfaceBase::onSubmitUndoData();
    }
    kep::CError* onRemoveUndoData() override
    {
        peek([&](kep::CMemoryReader& in) {
            std::int32_t undoId = 0;
            return in.read(&undoId, 4) == nullptr ? "remove-undo-data " + undoName(undoId)
                                                  : std::string("remove-undo-data (unreadable)");
        });
        return CAudioInterfaceBase::onRemoveUndoData();
    }

    kep::CError* onListenRegistry() override
    {
        peek([&](kep::CMemoryReader& in) {
            kep::CString name;
            return in.readString(name) == nullptr ? "listen-registry " + lowBytes(name) : std::string();
        });
        return CAudioInterfaceBase::onListenRegistry();
    }
    kep::CError* onUnlistenRegistry() override
    {
        lines.push_back("unlisten-registry");
        return CAudioInterfaceBase::onUnlistenRegistry();
    }
    kep::CError* onSetCurrentProgram() override
    {
        peekInts("set-current-program", 1);
        return CAudioInterfaceBase::onSetCurrentProgram();
    }
    kep::CError* onActivateFactoryPreset() override
    {
        peekInts("activate-factory-preset", 1);
        return CAudioInterfaceBase::onActivateFactoryPreset();
    }
    kep::CError* onRequestPreset() override
    {
        peekInts("request-preset", 4);
        return CAudioInterfaceBase::onRequestPreset();
    }
    kep::CError* onRequestBank() override
    {
        peekInts("request-bank", 2);
        return CAudioInterfaceBase::onRequestBank();
    }
    kep::CError* onRenamePreset() override
    {
        peekIntAndString("rename-preset");
        return CAudioInterfaceBase::onRenamePreset();
    }
    // The preset record starts with its name.
    kep::CError* onActivatePreset() override
    {
        peekIntAndString("activate-preset");
        return CAudioInterfaceBase::onActivatePreset();
    }

    std::vector<std::string> lines;

private:
    // "<event> <n int32 values after the listen id>".
    void peekInts(const char* event, int n)
    {
        peek([&](kep::CMemoryReader& in) {
            std::int32_t listenId = 0;
            std::string line = event;
            if (in.read(&listenId, 4) != nullptr) {
                return line + " (unreadable)";
            }
            for (int i = 0; i < n; ++i) {
                std::int32_t v = 0;
                if (in.read(&v, 4) != nullptr) {
                    return line + " (unreadable)";
                }
                line += " " + std::to_string(v);
            }
            return line;
        });
    }

    // "<event> <int32 after the listen id> <string>".
    void peekIntAndString(const char* event)
    {
        peek([&](kep::CMemoryReader& in) {
            std::int32_t v[2] = {};
            kep::CString text;
            if (in.read(v, 8) != nullptr || in.readString(text) != nullptr) {
                return std::string(event) + " (unreadable)";
            }
            return std::string(event) + " " + std::to_string(v[1]) + " " + lowBytes(text);
        });
    }

    // Reads the message's arguments with describe and puts the reader back for the real handler.
    template <typename Describe>
    void peek(Describe describe)
    {
        kep::CMemoryReader& in = getMessageReader();
        std::int64_t position = 0;
        if (in.getPosition(position) != nullptr) {
            lines.push_back("(unreadable message)");
            return;
        }
        lines.push_back(describe(in));
        kep::freeError(in.setPosition(position));
    }
    // "#n" for the n-th undo id seen, "-" for none.
    std::string undoName(std::int32_t undoId)
    {
        if (undoId == -1) {
            return "-";
        }
        const auto [it, added] = undoNumbers.emplace(undoId, static_cast<int>(undoNumbers.size()) + 1);
        return "#" + std::to_string(it->second);
    }

    std::map<std::int32_t, int> undoNumbers;
};

// A view that owns UI parameters (tag "test:param-owner") and records what reaches it, one line per
// call in calls: direct mode "registered <name>", "activated <name>", "deactivated <name>",
// "changed <name> <first> <count>"; named mode "activity <0|1>" and "changed #<slot> <name> <first>
// <count>". Its init declares the slots listed in "slots" ("<path>" or "<path>!" for a required
// one, separated by ","), and "allow-absent", "keep-if-absent" and "keep-if-inactive" (bools) set
// allowAbsent and clear disableIfAbsent and disableIfInactive. Its initChilds checks the activity
// once, so slots that no UI parameter fills count too.
class RecordingParamOwner : public kep::CView, public kep::CUIParamUpdateHandler {
public:
    using kep::CView::operator new;
    using kep::CView::operator delete;

    kep::CError* init() override
    {
        if (kep::CError* err = kep::CView::init()) {
            return err;
        }
        allowAbsent = getAttrBool("allow-absent");
        disableIfAbsent = !getAttrBool("keep-if-absent");
        disableIfInactive = !getAttrBool("keep-if-inactive");
        kep::CStringList slots;
        getAttrString("slots").split(slots, U',', true, true);
        for (std::int32_t i = 0; i < slots.count(); ++i) {
            std::string path = lowBytes(*slots[i]);
            const bool required = !path.empty() && path.back() == '!';
            if (required) {
                path.pop_back();
            }
            registerUIParam(kep::CString(path.c_str()), required);
        }
        return nullptr;
    }
    kep::CError* initChilds() override
    {
        if (kep::CError* err = kep::CView::initChilds()) {
            return err;
        }
        return isNamedMode() ? checkUIParamActivity() : nullptr;
    }
    void onUIParamRegistered(kep::CUIParam* param) override { note("registered", param); }
    void onUIParamActivated(kep::CUIParam* param) override { note("activated", param); }
    void onUIParamDeactivated(kep::CUIParam* param) override { note("deactivated", param); }
    kep::CError* onUIParamChanged(kep::CUIParam* param, std::int32_t first, std::int32_t count) override
    {
        note("changed", param, " " + std::to_string(first) + " " + std::to_string(count));
        return nullptr;
    }
    kep::CError* onUIParamChangedById(const kep::UIParamChange& change) override
    {
        calls.push_back("changed #" + std::to_string(change.slotIndex) + " " + lowBytes(change.param->getName()) +
                        " " + std::to_string(change.first) + " " + std::to_string(change.count));
        return nullptr;
    }
    kep::CError* onUIParamActivityChanged(bool active) override
    {
        calls.push_back(std::string("activity ") + (active ? "1" : "0"));
        return nullptr;
    }

    // The calls since the last take.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

    std::vector<std::string> calls;

private:
    void note(const char* what, kep::CUIParam* param, const std::string& more = {})
    {
        calls.push_back(std::string(what) + " " + lowBytes(param->getName()) + more);
    }
};

template <class ViewBase>
class ParamBindingFixtureOn : public ViewBase {
protected:
    using ViewBase::audio;
    using ViewBase::tick;
    using ViewBase::param;
    using ViewBase::provider;
    using ViewBase::root;
    using ViewBase::ui;

    void SetUp() override
    {
        ViewBase::SetUp();
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        static const kep::CreatorEntry creators[] = {
            {"ui:param-bridge", &kep::createObject<kep::CParamBridge>, &kep::CParamBridge::describeClass},
            {"ui:param-group-selector", &kep::createObject<kep::CParamGroupSelector>,
             &kep::CParamGroupSelector::describeClass},
            {"ui:ui-param", &kep::createObject<kep::CUIParam>, &kep::CUIParam::describeClass},
            {"test:param-owner", &kep::createObject<RecordingParamOwner>, &kep::CView::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        this->audioBase->setDataProvider(&provider);
        kep::CObject* modMain = audio->findObject(kep::CString(".modMain"));
        ASSERT_NE(modMain, nullptr);
        this->loadShared(R"(<root><core:object obj:name="bind">
            <audio:param obj:name="pair" element-size="2" converter="shared::audio.paramcvt.real"
                         converter2="shared::audio.paramcvt.real" min-values="0 -10" max-values="1 10"
                         def-values="0.5 1,0.25 2" visual-name="Pair" is-storable="true"/>
            <audio:param obj:name="room" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="1" def-values="0.25;0.25;0.25;0.25;0.25;0.25;0.25;0.25"
                         visual-name="Room size" is-storable="true"/>
            <audio:param obj:name="mode" element-size="1" converter="shared::audio.paramcvt.enum"
                         min-values="0" max-values="2" def-values="0" state-names="Hall;Plate;Room"
                         visual-name="Mode" is-single-group="true" is-storable="true"/>
            <audio:param obj:name="label" element-size="1" data-type="string"
                         converter="shared::audio.paramcvt.text" def-values="Init" visual-name="Label"
                         is-single-group="true" is-storable="true"/>
            <audio:param obj:name="blob" element-size="1" data-type="raw" converter="shared::audio.paramcvt.text"
                         def-values="x" visual-name="Blob" is-single-group="true" is-storable="true"/>
            <audio:param obj:name="span" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="10" max-values="2" def-values="5" visual-name="Span"
                         is-single-group="true" is-storable="true"/>
          </core:object></root>)",
                          modMain);
        for (const char* name : {"pair", "room", "mode", "label", "blob", "span"}) {
            param(std::string("bind.") + name);
        }
        ASSERT_EQ(root->setAttrPointer(kep::CString("BaseConnectorRootPtr"), &this->audioRoot, true), nullptr);
        EditorTree editor;
        connectEditor(editor, ui, kAudioClientTag);
        connector = editor.connector;
        client = dynamic_cast<kep::CAudioInterfaceClient*>(editor.client);
        ASSERT_NE(client, nullptr);
        tick();
        messages();
        edits();
    }

    void TearDown() override
    {
        // The editor closes before the instance goes, as in a host.
        if (ui != nullptr) {
            ui->destroy();
            ui = nullptr;
            this->window = nullptr;
        }
        ViewBase::TearDown();
    }

    kep::CAudioInterfaceBase* makeAudioBase() override
    {
        static const kep::CreatorEntry creators[] = {
            {"test:binding-recording-base", &kep::createObject<BindingRecordingBase>,
             &kep::CAudioInterfaceBase::describeClass},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        recordingBase = this->template makeAudioBaseAs<BindingRecordingBase>("test:binding-recording-base");
        return recordingBase;
    }

    kep::CParamBridge* bridge(const char* name, const char* param)
    {
        auto* made = static_cast<kep::CParamBridge*>(
            this->make(ui, name, {{"interface-client", "ui.interface-client"}, {"param", param}}, "ui:param-bridge"));
        tick();
        return made;
    }

    // What the editor sent the base since the last call.
    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        out.swap(recordingBase->lines);
        return out;
    }

    // The host edit gestures since the last call.
    std::vector<std::string> edits()
    {
        std::vector<std::string> out;
        out.swap(provider.calls);
        return out;
    }

    kep::CAudioParamEntry* entry(const std::string& fullName)
    {
        return this->collector->getParam(kep::CString(fullName.c_str()));
    }

    // The instance's values of one group, every component of every element in order.
    std::vector<double> values(const std::string& fullName, std::int32_t group = 0)
    {
        return ViewBase::groupValues(entry(fullName)->getValues(), group);
    }

    kep::CAudioInterfaceClient* client = nullptr;
    kep::CParamInterfaceClientConnectorUni* connector = nullptr;
    BindingRecordingBase* recordingBase = nullptr;
};

class ParamBindingFixture : public ParamBindingFixtureOn<ViewFixtureOn<AudioInterfaceFixture>> {};
class ParamBindingWindowFixture : public ParamBindingFixtureOn<WindowFixtureOn<AudioInterfaceFixture>> {};

} // namespace glent::test
