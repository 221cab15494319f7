#pragma once
// Editors with interface clients connected to the interface base of the registry test instance
// (InterfaceBaseFixture): each editor is a root of its own with its thread context, its client
// connector polled by a "core:timer" under a fake clock, and a client made by the tag the test
// chooses ("test:param-interface-client" is a plain CParamInterfaceClient). Recording listeners
// stand in for the editor's parameter bridges and preset controls.

#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/CParamInterfaceParamListener.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "Other/InterfaceBaseTestSupport.h"
#include "Other/ParamInterfaceTestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace glent::test {

// Records "info <has-info>" and "change <group> <offset> <count> <values...>".
class RecordingParamListener : public kep::CParamInterfaceParamListener {
public:
    kep::CError* onUpdateParamInfo(kep::CInputStream& in) override
    {
        std::int32_t hasInfo = 0;
        if (kep::CError* err = in.read(&hasInfo, 4)) {
            return err;
        }
        if (hasInfo != 0) {
            kep::CAudioParamInfo info;
            if (kep::CError* err = info.load(in)) {
                return err;
            }
        }
        calls.push_back("info " + std::to_string(hasInfo));
        return nullptr;
    }
    void onUpdateParam(const kep::CAudioParamChange& c) override
    {
        std::ostringstream text;
        text << "change " << c.group << ' ' << c.elementOffset << ' ' << c.elementCount;
        for (std::int32_t i = 0; c.values != nullptr && i < c.elementCount * c.format.valuesPerElement(); ++i) {
            text << ' ' << c.values[i];
        }
        calls.push_back(text.str());
    }
    std::vector<std::string> calls;
};

// Implements only what it must: the other operations keep their defaults.
class MinimalRegistryListener : public kep::CParamInterfaceRegistryListener {
public:
    void onRegistryListened() override { ++listened; }
    int listened = 0;
};

// Records every call: "listened", "names <factory> <id> <current> <count>", "preset <request> <name>",
// "bank <request> <count>".
class RecordingRegistryListener : public kep::CParamInterfaceRegistryListener {
public:
    void onRegistryListened() override { calls.push_back("listened"); }
    void onUpdateRegistry(bool factory, const kep::CString& id, const kep::CStringList& names,
                          std::int32_t current) override
    {
        calls.push_back("names " + std::to_string(factory ? 1 : 0) + " " + lowBytes(id) + " " +
                        std::to_string(current) + " " + std::to_string(names.count()));
    }
    kep::CError* onRegistryPreset(std::int32_t requestId, const kep::CAudioPreset& preset) override
    {
        calls.push_back("preset " + std::to_string(requestId) + " " + lowBytes(preset.name));
        return nullptr;
    }
    kep::CError* onRegistryBank(std::int32_t requestId, const kep::CAudioPresetBank& bank) override
    {
        calls.push_back("bank " + std::to_string(requestId) + " " + std::to_string(bank.presets.count()));
        return nullptr;
    }
    std::vector<std::string> calls;
};

inline constexpr const char* kPlainClientTag = "test:param-interface-client";

class InterfaceClientFixture : public InterfaceBaseFixture {
protected:
    static constexpr std::uint64_t kPollPeriodNanos = 25'000'000; // "fps" 40

    void SetUp() override
    {
        pumpAll();
        kep::CUIEventBridge::initRegistry();
        InterfaceBaseFixture::SetUp();
        static const kep::CreatorEntry creators[] = {
            {kPlainClientTag, &kep::createObject<kep::CParamInterfaceClient>, &kep::CParamInterfaceClient::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(kEditorCreators), nullptr);
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        audioRoot = root;
    }

    void TearDown() override
    {
        for (EditorTree& editor : editors) {
            if (editor.root != nullptr) {
                editor.root->destroy();
            }
        }
        InterfaceBaseFixture::TearDown();
        kep::CUIEventBridge::finalizeRegistry();
        pumpAll();
    }

    // An editor whose client is made by tag (with extra attributes); the client's object.
    template <typename T = kep::CParamInterfaceClient>
    T* openEditor(const char* tag = kPlainClientTag, std::vector<std::pair<const char*, const char*>> attributes = {})
    {
        editors.push_back(openEditorTree(&audioRoot, tag, std::move(attributes)));
        T* client = dynamic_cast<T*>(editors.back().client);
        EXPECT_NE(client, nullptr);
        return client;
    }

    // One period of the poll timer, with every call it posted delivered.
    void tick()
    {
        clock.advance(kPollPeriodNanos);
        kep::platform::MainLoop::instance().pump();
        pumpAll();
    }

    kep::platform::FakeClock clock;
    kep::CObject* audioRoot = nullptr; // the variable "BaseConnectorRootPtr" points to
    std::deque<EditorTree> editors;
};

} // namespace glent::test
