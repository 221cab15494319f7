#pragma once
// A plug-in instance's parameter side in a test tree: "plugin" with its "audio-env" and
// "param-collector" (env "^audio-env") under the instance root, definitions of every data type in
// the shared tree, and recording stand-ins for what the entries call: update listeners, undo
// steps, filters and preset registries.

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistryBase.h"
#include "Audio/CAudioParamSourceListener.h"
#include "Audio/CAudioParamUndoRecorder.h"
#include "Audio/CAudioParamUpdate.h"
#include "Audio/ParamDefTestSupport.h"
#include "Core/AppDataTestSupport.h"
#include "Core/CUpdateListener.h"
#include "Platform/MainLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace glent::test {

// One write seen by a listener: source, group, offset, count, replacing, values.
struct SeenChange {
    const void* source = nullptr;
    std::int32_t group = 0;
    std::int32_t offset = 0;
    std::int32_t count = 0;
    bool replacing = false;
    std::vector<double> values;
};

inline SeenChange seen(const kep::CAudioParamChange& c)
{
    SeenChange s{c.source, c.group, c.elementOffset, c.elementCount, c.isReplacing, {}};
    const std::int32_t n = c.elementCount * c.format.valuesPerElement();
    if (c.values != nullptr && n > 0) {
        s.values.assign(c.values, c.values + n);
    }
    return s;
}

// Listens to one entry's writes through the collector's notifier; log gets a tag per call when
// given (to see the order of listeners and filters).
class RecordingListener : public kep::CUpdateListener {
public:
    RecordingListener(kep::CAudioParamCollector* collector, kep::CAudioParamEntry* entry,
                      std::vector<std::string>* log = nullptr)
        : log_(log)
    {
        listen(collector, entry);
    }
    ~RecordingListener() override { listen(nullptr, nullptr); }

    void notify(const kep::CUpdateRecord* record) override
    {
        const auto* update = static_cast<const kep::CAudioParamUpdate*>(record);
        changes.push_back(seen(*update->change));
        if (log_ != nullptr) {
            log_->push_back("listener");
        }
        if (onChange) {
            onChange(*update);
        }
    }

    std::vector<SeenChange> changes;
    std::function<void(const kep::CAudioParamUpdate&)> onChange;

private:
    std::vector<std::string>* log_;
};

// An undo step that records which groups of which parameters it saw, before and after.
class RecordingUndo : public kep::CAudioParamUndoRecorder {
public:
    void recordBefore(const kep::CString& name, std::int32_t group, const kep::CAudioParamStorage&, bool) override
    {
        calls.push_back("before " + lowBytes(name) + " " + std::to_string(group));
    }
    void recordAfter(const kep::CString& name, std::int32_t group, const kep::CAudioParamStorage&, bool) override
    {
        calls.push_back("after " + lowBytes(name) + " " + std::to_string(group));
    }
    std::vector<std::string> calls;
};

// A filter that records the changes it is run for.
class RecordingFilter : public kep::CAudioParamSourceListener {
public:
    explicit RecordingFilter(std::vector<std::string>* log = nullptr) : log_(log) {}
    void onSourceChange(kep::CAudioParamLock&, const kep::CAudioParamChange& change,
                        kep::CAudioParamChangeContext& context) override
    {
        changes.push_back(seen(change));
        immediate.push_back(context.immediate);
        if (log_ != nullptr) {
            log_->push_back("filter");
        }
    }
    std::vector<SeenChange> changes;
    std::vector<bool> immediate;

private:
    std::vector<std::string>* log_;
};

// A preset registry stand-in: an object of the tree with a hierarchy, that claims the names
// under it and records what it was offered and asked.
class FakeRegistry : public kep::CObject, public kep::CAudioParamRegistryBase {
public:
    bool claimParam(const kep::CString& name, kep::CAudioParamEntry* entry) override
    {
        offered.push_back(lowBytes(name));
        if (!name.startsWith(prefix)) {
            return false;
        }
        entry->addRegistry(this);
        return true;
    }
    void applyFirstProgram() override { ++firstPrograms; }
    void onSelectorChange(const kep::CAudioParamChange& change, kep::CAudioParamChangeContext&) override
    {
        selectorChanges.push_back(seen(change));
        if (log != nullptr) {
            log->push_back("registry");
        }
    }
    const kep::CString& getHierarchyPrefix() const override { return prefix; }
    const kep::CString& getRegistryName() const override { return getFullName(); }
    bool isEnumerated() const override { return enumerated; }
    bool isGlobalParamStorable() const override { return globalStorable; }
    kep::CAudioParamEntry* getPresetNameParam() const override { return presetName; }

    kep::CString prefix;
    bool enumerated = false;
    bool globalStorable = false;
    kep::CAudioParamEntry* presetName = nullptr;
    std::vector<std::string> offered;
    std::vector<SeenChange> selectorChanges;
    int firstPrograms = 0;
    std::vector<std::string>* log = nullptr;
};

class ParamCollectorFixture : public ParamDefFixture {
protected:
    void SetUp() override
    {
        appData = std::make_unique<AppDataEnvironment>();
        kep::CAppData::initStores(AppDataEnvironment::kVendor, AppDataEnvironment::kGroup, AppDataEnvironment::kProduct);
        ParamDefFixture::SetUp();
        loadShared(R"(<root><core:object obj:name="defs">
            <audio:param obj:name="gain" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="-100" max-values="100" def-values="1.5" is-storable="true"/>
            <audio:param obj:name="pair" element-size="2" converter="shared::audio.paramcvt.real"
                         converter2="shared::audio.paramcvt.real" min-values="-100 -100" max-values="100 100"
                         def-values="1 2,3 4;5 6;7 8"/>
            <audio:param obj:name="name" element-size="1" data-type="string"
                         converter="shared::audio.paramcvt.text" def-values="Init,Second" is-persistent="true"/>
            <audio:param obj:name="blob" element-size="1" data-type="raw"
                         converter="shared::audio.paramcvt.text" def-values="x"/>
            <audio:param obj:name="global" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="10" def-values="0" is-global="true"/>
          </core:object></root>)", audio);
        plugin = add(root, "plugin");
        env = static_cast<kep::CAudioEnv*>(add(plugin, "audio-env", "audio:audio-env"));
        collector = makeCollector(plugin);
    }

    void TearDown() override
    {
        ParamDefFixture::TearDown();
        kep::platform::MainLoop::instance().pump(); // loads queued for shared parameters now gone
        appData.reset();
    }

    // A collector under parent whose env is "^audio-env", initialised.
    static kep::CAudioParamCollector* makeCollector(kep::CObject* parent)
    {
        kep::CObject* object = nullptr;
        kep::CError* err = parent->addChild(object, "audio:param-collector", "param-collector", false);
        if (err == nullptr) {
            err = object->setAttribute("env", "^audio-env", false);
        }
        if (err == nullptr) {
            err = object->init();
        }
        if (err == nullptr) {
            err = object->initTemplateChilds();
        }
        if (err == nullptr) {
            err = object->initChilds();
        }
        EXPECT_EQ(takeLines(err), std::vector<std::string>{});
        return dynamic_cast<kep::CAudioParamCollector*>(object);
    }

    // The description of "shared::audio.defs.<name>".
    const kep::CAudioParamInfo* def(const char* name)
    {
        auto* d = dynamic_cast<kep::CAudioParamDef*>(audio->findObject(kep::concatString(".defs.", kep::CString(name))));
        EXPECT_NE(d, nullptr) << name;
        return d != nullptr ? &d->getInfo() : nullptr;
    }

    // The entry of name with the description of the definition of the same name installed.
    kep::CAudioParamEntry* entryWith(const char* name, const char* definition)
    {
        kep::CAudioParamEntry* entry = collector->getParam(name);
        kep::CAudioParamChangeContext context;
        entry->setInfo(def(definition), nullptr, context);
        return entry;
    }

    // Group g's values of a storage.
    static std::vector<double> groupValues(const kep::CAudioParamStorage& s, std::int32_t g)
    {
        if (g >= s.getGroupCount()) {
            return {};
        }
        const std::int32_t n = s.getElementCount(g) * s.getFormat().valuesPerElement();
        return std::vector<double>(s.getValues(g), s.getValues(g) + n);
    }

    // Detaches the pending changes and applies them as the audio thread does (the list is freed by
    // a later write).
    void runSubBlock()
    {
        // As the frame does: the audio thread never waits for the lock.
        kep::CAudioParamChangeList* list = collector->tryDetachPendingChanges();
        collector->applyPendingChanges(list);
        collector->retireChanges(list);
    }

    // The number of pending records.
    int pendingCount()
    {
        kep::CAudioParamChangeList* list = collector->detachPendingChanges();
        int n = 0;
        for (auto* r = list != nullptr ? list->head() : nullptr; r != nullptr; r = r->next) {
            ++n;
        }
        kep::CAudioParamChangeList* back = list;
        collector->mergeChanges(back);
        delete back;
        return n;
    }

    // A float change of group g from offset with values (which must outlive the change).
    static kep::CAudioParamChange floatChange(const kep::CAudioParamInfo* info, std::int32_t g, std::int32_t offset,
                                              const std::vector<double>& values, bool replacing = false)
    {
        kep::CAudioParamChange c;
        c.group = g;
        c.elementOffset = offset;
        c.elementCount = static_cast<std::int32_t>(values.size()) / info->format.elementSize;
        c.isReplacing = replacing;
        c.format = info->format;
        c.values = values.data();
        return c;
    }

    std::unique_ptr<AppDataEnvironment> appData; // stores, lock stripes and the log
    kep::CObject* plugin = nullptr;
    kep::CAudioEnv* env = nullptr;
    kep::CAudioParamCollector* collector = nullptr;
};

} // namespace glent::test
