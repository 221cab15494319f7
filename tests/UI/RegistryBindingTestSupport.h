#pragma once
// The binding fixture (ParamBindingFixture) with a base that also records the default-preset, A/B
// and undo-position requests, for the preset and history controls. requests() takes those and the
// registry requests that the binding base records out of its lines, one line each, in order:
//   "listen-registry <registry>"      "unlisten-registry"
//   "set-current-program <index>"     "rename-preset <index> <name>"
//   "set-default-preset <preset name>"
//   "activate-default-preset"         "exchange-shadow-preset"   "update-shadow-preset"
//   "set-undo-history-pos <position>"
// The base handles each request as usual after recording it. The product's control creators are
// registered; runOk runs an event that must succeed.

#include "Audio/CAudioPreset.h"
#include "Audio/VST/ModuleDescription.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CInputStream.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/ParamBindingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {

class RegistryRecordingBase : public BindingRecordingBase {
public:
    kep::CError* onSetDefaultPreset() override
    {
        recordAfterId("set-default-preset", [](kep::CMemoryReader& in) {
            kep::CAudioPreset preset;
            kep::CErrorPtr err(preset.load(in));
            return err == nullptr ? " " + lowBytes(preset.name) : std::string(" ?");
        });
        return BindingRecordingBase::onSetDefaultPreset();
    }
    kep::CError* onActivateDefaultPreset() override
    {
        lines.push_back("activate-default-preset");
        return BindingRecordingBase::onActivateDefaultPreset();
    }
    kep::CError* onExchangeShadowPreset() override
    {
        lines.push_back("exchange-shadow-preset");
        return BindingRecordingBase::onExchangeShadowPreset();
    }
    kep::CError* onUpdateShadowPreset() override
    {
        lines.push_back("update-shadow-preset");
        return BindingRecordingBase::onUpdateShadowPreset();
    }
    kep::CError* onSetUndoHistoryPos() override
    {
        record([](kep::CMemoryReader& in) {
            std::int32_t position = 0;
            return in.read(&position, 4) == nullptr ? "set-undo-history-pos " + std::to_string(position)
                                                    : std::string("set-undo-history-pos ?");
        });
        return BindingRecordingBase::onSetUndoHistoryPos();
    }

private:
    // Reads the message's arguments with describe and puts the reader back for the real handler.
    template <typename Describe>
    void record(Describe describe)
    {
        kep::CMemoryReader& in = getMessageReader();
        std::int64_t position = 0;
        if (in.getPosition(position) != nullptr) {
            lines.push_back("(unreadable request)");
            return;
        }
        lines.push_back(describe(in));
        kep::freeError(in.setPosition(position));
    }
    // The same for a request whose first argument is the listen id, which is skipped.
    template <typename Describe>
    void recordAfterId(const char* event, Describe describe)
    {
        record([&](kep::CMemoryReader& in) {
            std::int32_t listenId = 0;
            return in.read(&listenId, 4) == nullptr ? event + describe(in) : std::string(event) + " ?";
        });
    }
};

class RegistryBindingFixture : public ParamBindingFixture {
protected:
    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        ASSERT_EQ(registerMissingCreators(kep::glentPlainCreators), nullptr);
        ASSERT_EQ(registerMissingCreators(kep::glentUICreators), nullptr);
        requests();
    }

    kep::CAudioInterfaceBase* makeAudioBase() override
    {
        static const kep::CreatorEntry creators[] = {
            {"test:registry-recording-base", &kep::createObject<RegistryRecordingBase>,
             &kep::CAudioInterfaceBase::describeClass},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        registryBase = makeAudioBaseAs<RegistryRecordingBase>("test:registry-recording-base");
        recordingBase = registryBase;
        return registryBase;
    }

    // The registry and undo-position requests since the last call; the other lines stay for
    // messages().
    std::vector<std::string> requests()
    {
        static const char* const kinds[] = {"listen-registry",         "unlisten-registry",      "set-current-program",
                                            "rename-preset",           "set-default-preset",     "activate-default-preset",
                                            "exchange-shadow-preset",  "update-shadow-preset",   "set-undo-history-pos"};
        std::vector<std::string> out;
        std::vector<std::string> others;
        for (const std::string& line : registryBase->lines) {
            const std::string kind = line.substr(0, line.find(' '));
            bool isRequest = false;
            for (const char* k : kinds) {
                isRequest = isRequest || kind == k;
            }
            (isRequest ? out : others).push_back(line);
        }
        registryBase->lines.swap(others);
        return out;
    }

    // Runs event on object, expecting no error.
    static void runOk(kep::CObject* object, const char* event)
    {
        EXPECT_EQ(takeLines(object->runEvent(kep::CString(event))), std::vector<std::string>{}) << event;
    }

    // The instance's current state as a preset named name ("<registry id>:<display name>").
    kep::CAudioPreset capture(const std::string& name)
    {
        kep::CAudioPreset preset;
        master->capturePreset(preset, -1);
        preset.name = kep::CString(name.c_str());
        return preset;
    }

    // Saves bytes as the stored default preset, as the preset manager's "Set as Default" does.
    static void storeDefaultBytes(const std::string& bytes)
    {
        kep::CBuffer<std::uint8_t> data;
        data.alloc(static_cast<std::int32_t>(bytes.size()));
        std::memcpy(data.data(), bytes.data(), bytes.size());
        kep::CAppData::localStore()->save(kep::CString("default-preset"), data, nullptr, kep::kBlockIdPreset);
    }
    static void storeDefault(const kep::CAudioPreset& preset)
    {
        kep::CWriteSeqBuffer buffer;
        ASSERT_EQ(preset.save(buffer), nullptr);
        std::string bytes(static_cast<std::size_t>(buffer.getSize()), '\0');
        buffer.copyTo(bytes.data());
        storeDefaultBytes(bytes);
    }

    RegistryRecordingBase* registryBase = nullptr;
};

} // namespace glent::test
