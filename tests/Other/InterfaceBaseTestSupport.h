#pragma once
// An instance's interface base over the preset-registry test instance: "plugin" holds the base
// connector and the base as "interface-base" (so the registries file their undo steps into it), the
// three registries and the parameters. Clients are plain ids registered with the base connector
// (no editor): the tests send client messages straight to the base connector, as a client
// connector does, and read what the base queued for each id.
//
// The base class is chosen by the tag given to makeBase; "test:edit-recording-base" records the
// host edit gestures it is asked to open and close.

#include "Audio/CAudioParamChangeBuffer.h"
#include "Audio/ParamRegistryTestSupport.h"
#include "Other/CParamInterfaceBase.h"
#include "Other/CParamInterfaceBaseConnectorUni.h"
#include "Other/CParamInterfaceMessage.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace glent::test {

// Records the host edit gestures: "begin <param> <group> <element> (<elements in the group>)".
class EditRecordingBase : public kep::CParamInterfaceBase {
public:
    void beginParamEdit(kep::CAudioParamEntry* entry, std::int32_t group, std::int32_t element) override
    {
        const kep::CAudioParamStorage& values = entry->getValues();
        const std::int32_t count = group < values.getGroupCount() ? values.getElementCount(group) : 0;
        edits.push_back("begin " + lowBytes(entry->getName()) + " " + std::to_string(group) + " " +
                        std::to_string(element) + " (" + std::to_string(count) + ")");
    }
    void endParamEdit(kep::CAudioParamEntry* entry, std::int32_t group, std::int32_t element) override
    {
        edits.push_back("end " + lowBytes(entry->getName()) + " " + std::to_string(group) + " " +
                        std::to_string(element));
    }
    // The unlisten messages in order of arrival, with their ids.
    kep::CError* onUnlistenParam() override
    {
        note("unlisten-param");
        return CParamInterfaceBase::onUnlistenParam();
    }
    kep::CError* onUnlistenRegistry() override
    {
        note("unlisten-registry");
        return CParamInterfaceBase::onUnlistenRegistry();
    }

    std::vector<std::string> edits;
    std::vector<std::string> unlistens;

private:
    // Peeks at the message's first argument.
    void note(const char* event)
    {
        std::int32_t id = 0;
        std::int64_t position = 0;
        kep::CMemoryReader& in = getMessageReader();
        if (in.getPosition(position) == nullptr && in.read(&id, 4) == nullptr && in.setPosition(position) == nullptr) {
            unlistens.push_back(std::string(event) + " " + std::to_string(id));
        }
    }
};

// One message a client received: its event name, and a reader positioned after it.
struct Received {
    std::string name;
    std::shared_ptr<std::string> bytes;
    std::shared_ptr<kep::CMemoryReader> in;

    std::int32_t i32()
    {
        std::int32_t v = 0;
        EXPECT_EQ(in->read(&v, 4), nullptr) << name;
        return v;
    }
    double f64()
    {
        double v = 0;
        EXPECT_EQ(in->read(&v, 8), nullptr) << name;
        return v;
    }
    std::string str()
    {
        kep::CString s;
        EXPECT_EQ(in->readString(s), nullptr) << name;
        return lowBytes(s);
    }
    std::vector<std::string> strings(std::int32_t n)
    {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < n; ++i) {
            out.push_back(str());
        }
        return out;
    }
    // A CAudioParamChange: "<group> <offset> <count> [values]".
    std::string change()
    {
        kep::CAudioParamChangeBuffer buffer;
        kep::CAudioParamChange c;
        EXPECT_EQ(c.load(buffer, *in, nullptr), nullptr) << name;
        std::ostringstream text;
        text << c.group << ' ' << c.elementOffset << ' ' << c.elementCount;
        const std::int32_t n = c.elementCount * c.format.valuesPerElement();
        for (std::int32_t i = 0; i < n && c.values != nullptr; ++i) {
            text << ' ' << c.values[i];
        }
        return text.str();
    }
    bool atEnd()
    {
        std::int64_t position = 0;
        EXPECT_EQ(in->getPosition(position), nullptr);
        return position == static_cast<std::int64_t>(bytes->size());
    }
};

inline const char* kEditRecordingBaseTag = "test:edit-recording-base";

class InterfaceBaseFixture : public ParamRegistryFixture {
protected:
    void SetUp() override
    {
        ParamRegistryFixture::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"other:param-interface-base-connector-uni", &kep::createObject<kep::CParamInterfaceBaseConnectorUni>,
             &kep::describeObject},
            {kEditRecordingBaseTag, &kep::createObject<EditRecordingBase>, &kep::CParamInterfaceBase::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        baseConnector = static_cast<kep::CParamInterfaceBaseConnectorUni*>(
            add(plugin, "interface-base-connector", "other:param-interface-base-connector-uni"));
    }

    void TearDown() override
    {
        for (std::int32_t id = 0; id <= baseConnector->getLastClientId(); ++id) {
            baseConnector->unregisterClient(id);
        }
        ParamRegistryFixture::TearDown();
    }

    // The base "plugin.interface-base" made by tag (with its init phases), then the registries and
    // parameters bound as at instance start when withRegistries.
    template <typename T = EditRecordingBase>
    T* makeBase(const char* tag = kEditRecordingBaseTag, bool withRegistries = true, Attributes more = {})
    {
        Attributes attributes = {{"base-connector", "^interface-base-connector"},
                                 {"param-collector", "^param-collector"},
                                 {"undo-count-max", "32"}};
        attributes.insert(attributes.end(), more.begin(), more.end());
        std::vector<std::string> lines;
        T* made = makeDef<T>(tag, "interface-base", attributes, lines, {}, plugin);
        EXPECT_EQ(lines, std::vector<std::string>{});
        base = made;
        if (withRegistries) {
            makeMaster();
            makeRouting();
            makeColours();
            makeParams();
            collector->bindParams();
        }
        return made;
    }

    // A client id as the in-process connector gives them (0, 1, ...), without an editor.
    std::int32_t addClient() { return baseConnector->registerClient(nullptr); }

    // Sends one client message to the base; the error's lines (empty on success).
    std::vector<std::string> send(kep::CParamInterfaceMessage& message)
    {
        kep::CParamInterfaceBlock block;
        EXPECT_TRUE(message.moveTo(block));
        return sendBytes(std::string(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(block.size())));
    }
    std::vector<std::string> sendBytes(const std::string& bytes)
    {
        kep::CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        return takeLines(baseConnector->processClientData(reader));
    }

    // Everything queued for a client, oldest first, taken out of its queue.
    std::vector<Received> take(std::int32_t clientId)
    {
        std::vector<Received> out;
        kep::CParamInterfaceBlock block;
        while (baseConnector->popMessage(clientId, block)) {
            Received r;
            r.bytes = std::make_shared<std::string>(reinterpret_cast<const char*>(block.data()),
                                                    static_cast<std::size_t>(block.size()));
            r.in = std::make_shared<kep::CMemoryReader>(r.bytes->data(), static_cast<std::int32_t>(r.bytes->size()));
            r.name = r.str();
            out.push_back(r);
        }
        return out;
    }
    std::vector<std::string> names(std::int32_t clientId)
    {
        std::vector<std::string> out;
        for (const Received& r : take(clientId)) {
            out.push_back(r.name);
        }
        return out;
    }

    // Messages of the client events.
    static std::unique_ptr<kep::CParamInterfaceMessage> msg(const char* event)
    {
        return std::make_unique<kep::CParamInterfaceMessage>(event);
    }
    std::vector<std::string> listenParam(const std::string& name, std::int32_t listenId)
    {
        auto m = msg("listen-param");
        m->writeString(name.c_str()).writeInt32(listenId);
        return send(*m);
    }
    std::vector<std::string> changeParam(std::int32_t listenId, std::int32_t undoId, const kep::CAudioParamChange& change)
    {
        auto m = msg("change-param");
        m->writeInt32(listenId).writeInt32(undoId);
        m->addResult(change.save(m->stream()));
        return send(*m);
    }
    std::vector<std::string> createUndo(std::int32_t undoId, const char* name, bool mergeable = false,
                                        std::int32_t mergeId = -1)
    {
        auto m = msg("create-undo-data");
        m->writeInt32(undoId).writeString(name).writeFlag(mergeable).writeInt32(mergeId);
        return send(*m);
    }
    std::vector<std::string> submitUndo(std::int32_t undoId, const char* name = "")
    {
        auto m = msg("submit-undo-data");
        m->writeInt32(undoId).writeString(name);
        return send(*m);
    }
    // A message of an event whose arguments are int32 values only.
    std::vector<std::string> sendInts(const char* event, std::initializer_list<std::int32_t> values)
    {
        auto m = msg(event);
        for (std::int32_t v : values) {
            m->writeInt32(v);
        }
        return send(*m);
    }
    std::vector<std::string> listenRegistry(kep::CAudioParamRegistry* registry, std::int32_t listenId)
    {
        auto m = msg("listen-registry");
        m->writeString(registry != nullptr ? registry->getFullName() : kep::CString("plugin.nothing"))
            .writeInt32(listenId);
        return send(*m);
    }

    // A float change of the entry's group g from offset (values must outlive it).
    static kep::CAudioParamChange change(kep::CAudioParamEntry* entry, std::int32_t g, std::int32_t offset,
                                         const std::vector<double>& values)
    {
        return floatChange(entry->getInfo(), g, offset, values);
    }

    kep::CParamInterfaceBaseConnectorUni* baseConnector = nullptr;
    kep::CParamInterfaceBase* base = nullptr;
};

} // namespace glent::test
