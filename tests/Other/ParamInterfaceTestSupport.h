#pragma once
// An instance and editors wired as the product wires them, for the transport's tests: the instance
// root holds "plugin" with the base connector, a parameter collector and a recording base; each editor is a root of its
// own with the editor's thread context ("ui", a CStdEventBridge), the client connector polled by a
// "core:timer" and a recording client. The editor's root names the instance's root through
// "BaseConnectorRootPtr". Both ends record the messages they receive: "note" (int32, string) and
// "fail" (returns an error).

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamCollector.h"
#include "Core/AppDataTestSupport.h"
#include "Core/CTimerQueued.h"
#include "Core/EventTestSupport.h"
#include "Core/ObjectTreeFixture.h"
#include "Other/CParamInterfaceBase.h"
#include "Other/CParamInterfaceBaseConnectorUni.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/CParamInterfaceClientConnectorUni.h"
#include "Other/CParamInterfaceMessage.h"
#include "Platform/Clock.h"
#include "Platform/MainLoop.h"
#include "UI/CStdEventBridge.h"
#include "UI/CUIEventBridge.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <cstring>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace glent::test {

// Text from UTF-8 bytes (utf8 of AppDataTestSupport.h goes back).
inline kep::CString fromUtf8(const char* bytes)
{
    kep::CString s;
    kep::decodeUtf8(s, bytes, static_cast<int>(std::strlen(bytes)));
    return s;
}


// What a receiver saw: "<value>:<text>" per "note", in order, with the thread of each.
struct NoteLog {
    std::vector<std::string> notes;
    std::vector<std::thread::id> threads;

    kep::CError* read(kep::CMemoryReader& reader)
    {
        std::int32_t value = 0;
        kep::CString text;
        if (kep::CError* err = reader.read(&value, sizeof value)) {
            return err;
        }
        if (kep::CError* err = reader.readString(text)) {
            return err;
        }
        notes.push_back(std::to_string(value) + ":" + utf8(text));
        threads.push_back(std::this_thread::get_id());
        return nullptr;
    }
};

inline kep::CError* failure(const char* where)
{
    return kep::makeError(nullptr, where, 1, kep::emptyString, "@kepstr_test_fail Asked to fail.");
}

class RecordingBase : public kep::CParamInterfaceBase {
public:
    static void describeClass(kep::CObjectClassInfo& info)
    {
        CParamInterfaceBase::describeClass(info);
        info.addEvent<&RecordingBase::onNote>("note");
        info.addEvent<&RecordingBase::onFail>("fail");
    }
    kep::CError* onNote() { return log.read(getMessageReader()); }
    kep::CError* onFail() { return failure("test/RecordingBase"); }

    NoteLog log;
};

class RecordingClient : public kep::CParamInterfaceClient {
public:
    static void describeClass(kep::CObjectClassInfo& info)
    {
        CParamInterfaceClient::describeClass(info);
        info.addEvent<&RecordingClient::onNote>("note");
        info.addEvent<&RecordingClient::onFail>("fail");
    }
    kep::CError* onNote()
    {
        kep::CError* err = log.read(getMessageReader());
        if (err == nullptr && afterNote) {
            afterNote();
        }
        return err;
    }
    kep::CError* onFail() { return failure("test/RecordingClient"); }

    NoteLog log;
    std::function<void()> afterNote; // runs after each note was read
};

// "note" with value and text (UTF-8).
inline kep::CParamInterfaceBlock noteBlock(std::int32_t value, const char* text, const char* event = "note")
{
    kep::CParamInterfaceMessage message(event);
    message.writeInt32(value).writeString(fromUtf8(text));
    kep::CParamInterfaceBlock block;
    EXPECT_TRUE(message.moveTo(block));
    return block;
}

// Runs main-loop turns until no posted call is left.
inline void pumpAll()
{
    while (kep::platform::MainLoop::instance().hasPostedCalls()) {
        kep::platform::MainLoop::instance().pump();
    }
}

// A child made by tag with creation attributes; its init must succeed.
template <typename T>
T* createTagged(kep::CObject* parent, const char* tag, const char* name,
                std::vector<std::pair<const char*, const char*>> attributes)
{
    kep::CAttrMap map;
    for (const auto& [key, value] : attributes) {
        map.setFromString(key, value);
    }
    T* child = nullptr;
    kep::CError* err = parent->createChild(child, tag, name, false, &map);
    EXPECT_EQ(err, nullptr) << (err != nullptr ? str(*err->lines[0]) : "");
    kep::freeError(err);
    return child;
}

// What an editor's tree is made of: the editor's thread context, the poll timer and the client
// connector (the client's tag comes from the test).
inline const kep::CreatorEntry kEditorCreators[] = {
    {"core:timer", &kep::createObject<kep::CTimerQueued>, &kep::CTimerQueued::describeClass},
    {"other:param-interface-client-connector-uni", &kep::createObject<kep::CParamInterfaceClientConnectorUni>,
     &kep::CParamInterfaceClientConnectorUni::describeClass},
    {"ui:ui-event-bridge", &kep::createObject<kep::CStdEventBridge>, &kep::describeObject},
    {"", nullptr, nullptr},
};

struct EditorTree {
    kep::CObject* root = nullptr;
    kep::CParamInterfaceClientConnectorUni* connector = nullptr;
    kep::CObject* client = nullptr;
};

// Gives an editor's "ui" object (below a root whose "BaseConnectorRootPtr" names the instance's
// root) the connector "interface-client-connector", polled at 40 per second, and the client
// "interface-client" made by clientTag with extra attributes; both go to editor.
inline void connectEditor(EditorTree& editor, kep::CObject* ui, const char* clientTag,
                          std::vector<std::pair<const char*, const char*>> clientAttributes = {})
{
    editor.connector = createTagged<kep::CParamInterfaceClientConnectorUni>(
        ui, "other:param-interface-client-connector-uni", "interface-client-connector",
        {{"timer-tag", "core:timer"}, {"base-connector", "plugin.interface-base-connector"}, {"fps", "40"}});
    clientAttributes.emplace_back("client-connector", "^interface-client-connector");
    editor.client = createTagged<kep::CObject>(ui, clientTag, "interface-client", clientAttributes);
}

// Opens an editor as the editor's data does: a root of its own naming *audioRoot through
// "BaseConnectorRootPtr", "ui" (the thread context), the connector polled at 40 per second, then
// the client "interface-client" made by clientTag with extra attributes.
inline EditorTree openEditorTree(kep::CObject** audioRoot, const char* clientTag,
                                 std::vector<std::pair<const char*, const char*>> clientAttributes = {})
{
    EditorTree editor;
    editor.root = new kep::CObject();
    editor.root->initAsRoot(new kep::CObjectEventRegistry());
    editor.root->setAttrPointer("BaseConnectorRootPtr", audioRoot, true);
    kep::CObject* ui = nullptr;
    kep::CError* err = editor.root->addChild(ui, "ui:ui-event-bridge", "ui", false);
    if (err == nullptr) {
        err = runInitPhases(ui);
    }
    EXPECT_EQ(takeLines(err), std::vector<std::string>{});
    connectEditor(editor, ui, clientTag, std::move(clientAttributes));
    return editor;
}

class ParamInterfaceFixture : public ObjectTreeFixture {
protected:
    struct Editor {
        kep::CObject* root = nullptr;
        kep::CParamInterfaceClientConnectorUni* connector = nullptr;
        RecordingClient* client = nullptr;
    };

    static constexpr std::uint64_t kPollPeriodNanos = 25'000'000; // "fps" 40

    void SetUp() override
    {
        pumpAll(); // calls another test left behind find nothing
        kep::CUIEventBridge::initRegistry();
        ObjectTreeFixture::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"audio:audio-env", &kep::createObject<kep::CAudioEnv>, &kep::describeObject},
            {"audio:param-collector", &kep::createObject<kep::CAudioParamCollector>, &kep::describeObject},
            {"other:param-interface-base-connector-uni", &kep::createObject<kep::CParamInterfaceBaseConnectorUni>,
             &kep::describeObject},
            {"test:interface-base", &kep::createObject<RecordingBase>, &RecordingBase::describeClass},
            {"test:interface-client", &kep::createObject<RecordingClient>, &RecordingClient::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(kEditorCreators), nullptr);
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        plugin = add(root, "plugin");
        baseConnector = static_cast<kep::CParamInterfaceBaseConnectorUni*>(
            add(plugin, "interface-base-connector", "other:param-interface-base-connector-uni"));
        add(plugin, "audio-env", "audio:audio-env");
        create<kep::CAudioParamCollector>(plugin, "audio:param-collector", "param-collector", {{"env", "^audio-env"}});
        base = create<RecordingBase>(plugin, "test:interface-base", "interface-base",
                                     {{"base-connector", "^interface-base-connector"},
                                      {"param-collector", "^param-collector"}});
        audioRoot = root;
    }

    void TearDown() override
    {
        for (Editor& editor : editors) {
            if (editor.root != nullptr) {
                editor.root->destroy();
            }
        }
        ObjectTreeFixture::TearDown();
        kep::CUIEventBridge::finalizeRegistry();
        pumpAll();
    }

    template <typename T>
    static T* create(kep::CObject* parent, const char* tag, const char* name,
                     std::vector<std::pair<const char*, const char*>> attributes)
    {
        return createTagged<T>(parent, tag, name, std::move(attributes));
    }

    // Opens an editor as the editor's data does: context, connector, then client.
    Editor& openEditor()
    {
        Editor& editor = editors.emplace_back();
        const EditorTree tree = openEditorTree(&audioRoot, "test:interface-client");
        editor.root = tree.root;
        editor.connector = tree.connector;
        editor.client = dynamic_cast<RecordingClient*>(tree.client);
        // The client's init asks for the undo history; the transport's tests do not look at the
        // answer.
        kep::CParamInterfaceBlock answer;
        while (baseConnector->popMessage(editor.connector->getClientId(), answer)) {
        }
        return editor;
    }

    static void closeEditor(Editor& editor)
    {
        editor.root->destroy();
        editor.root = nullptr;
        editor.connector = nullptr;
        editor.client = nullptr;
    }

    // One period of the poll timer, with every call it posted delivered.
    void tick()
    {
        clock.advance(kPollPeriodNanos);
        kep::platform::MainLoop::instance().pump();
        pumpAll();
    }

    kep::platform::FakeClock clock;
    kep::CObject* plugin = nullptr;
    kep::CObject* audioRoot = nullptr; // the variable "BaseConnectorRootPtr" points to
    kep::CParamInterfaceBaseConnectorUni* baseConnector = nullptr;
    RecordingBase* base = nullptr;
    std::deque<Editor> editors;
};

} // namespace glent::test
