#pragma once
// A plug-in instance's visualisation side in a test tree: the parameter fixture's "plugin" with a
// visualisation collector beside its "audio-env" and "param-collector", the enable definition and
// two parameter definitions for the export parameters in the shared tree, the first-sub-block
// hand-over of the plug-in frame, and a reader of "viz-data" bodies.

#include "Audio/CAudioVizCollector.h"

#include "Audio/CAudioVizDataMeter.h"
#include "Audio/ParamCollectorTestSupport.h"
#include "Audio/ParamStreamTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace glent::test {

inline constexpr const char* kMeterName = "plugin.modMain.modMeterOut";

// One record of a parsed "viz-data" body.
struct SeenRecord {
    std::string name;
    std::int32_t slot;
    double time;
    double level;
};

struct VizBody {
    double hostTime = 0.0;
    std::vector<std::int32_t> blockCounts;
    std::vector<SeenRecord> records;
};

// The definition "audio.param-enable-viz" that every enable parameter takes (loaded into the shared
// "audio" object).
inline constexpr const char* kEnableVizDefinition =
    R"(<audio:param obj:name="param-enable-viz" element-size="1" converter="shared::audio.paramcvt.real"
                   min-values="0" max-values="1" def-values="0" is-single-group="true"
                   is-single-element="true" is-global="true"/>)";

// A <root> fragment with the enable definition and more.
inline std::string withEnableVizDefinition(const char* more)
{
    std::ostringstream xml;
    xml << "<root>" << kEnableVizDefinition << more << "</root>";
    return xml.str();
}

// What the plug-in frame does at the first sub-block of a processing call: the audio thread takes
// the editors' listen changes, unless another thread holds the environment's lock this instant
// (the frame never waits for it; they are taken up at a later call).
inline void frameProcessingCall(kep::CAudioVizCollector* viz, kep::CAudioEnv* environment)
{
    kep::CAudioVizCollector::CPendingListens* list = nullptr;
    bool rebind = false;
    if (environment->lock.tryLock()) {
        viz->takePendingChangesLocked(list, rebind);
        environment->lock.unlock();
    }
    viz->applyPendingChanges(list, rebind);
    viz->retirePendingListens(list);
}

class VizCollectorFixture : public ParamCollectorFixture {
protected:
    void SetUp() override
    {
        ParamCollectorFixture::SetUp();
        kep::CAudioVizSlotManager::initStatics();
        loadShared(withEnableVizDefinition(R"(
            <audio:param obj:name="vizslot" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="48" def-values="0"/>
            <audio:param obj:name="viztext" element-size="1" data-type="string"
                         converter="shared::audio.paramcvt.text" def-values=""/>)"),
                   audio);
    }

    void TearDown() override
    {
        ParamCollectorFixture::TearDown();
        kep::CAudioVizSlotManager::finalizeStatics();
    }

    // A collector under parent ("env" and "param-collector" beside it) with extra attributes.
    kep::CAudioVizCollector* makeViz(kep::CObject* parent, const Attributes& attributes = {})
    {
        kep::CObject* object = nullptr;
        kep::CError* err = parent->addChild(object, "audio:viz-collector", "viz-collector", false);
        const Attributes all[] = {{{"env", "^audio-env"}, {"param-collector", "^param-collector"}}, attributes};
        for (const auto& list : all) {
            for (const auto& [name, value] : list) {
                if (err == nullptr) {
                    err = object->setAttribute(name, value, false);
                }
            }
        }
        if (err == nullptr) {
            err = object->init();
        }
        EXPECT_EQ(takeLines(err), std::vector<std::string>{});
        return dynamic_cast<kep::CAudioVizCollector*>(object);
    }

    kep::CAudioVizCollector* makeExportViz(kep::CObject* parent)
    {
        return makeViz(parent, {{"export-slot-param", "plugin.modMain.export-slot"},
                                {"export-opt-param1", "plugin.modMain.opt1"},
                                {"export-opt-param2", "plugin.modMain.opt2"}});
    }

    // A processing call, then the main thread's completion of the enable writes it made.
    void processingCall(kep::CAudioVizCollector* viz, kep::CAudioEnv* environment)
    {
        frameProcessingCall(viz, environment);
        collector->audioWrites().complete();
    }

    // Element 0 of the enable parameter of name; -1 while it holds no value.
    double enableValue(const char* name)
    {
        const kep::CAudioParamStorage& values =
            collector->getParam(kep::CString::initConcat(kep::CString(name), "-enable"))->getValues();
        return values.getGroupCount() > 0 && values.getElementCount(0) > 0 ? values.getValues(0)[0] : -1.0;
    }

    static kep::CAudioVizData* meter(double level, std::int32_t group = 0, double time = 0.0)
    {
        auto* record = new kep::CAudioVizDataMeter();
        record->level = level;
        record->group = group;
        record->time = time;
        return record;
    }

    static std::string bytesOf(kep::CWriteSeqBuffer& out)
    {
        std::string bytes(static_cast<std::size_t>(out.getSize()), '\0');
        out.copyTo(bytes.data());
        return bytes;
    }

    static std::string writeBody(kep::CAudioVizCollector* viz, double rate = 30.0)
    {
        kep::CWriteSeqBuffer out;
        EXPECT_EQ(takeLines(viz->writeVizData(out, rate)), std::vector<std::string>{});
        return bytesOf(out);
    }

    // Parses a "viz-data" body as an editor does.
    static VizBody parse(const std::string& bytes)
    {
        VizBody body;
        kep::CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        EXPECT_EQ(reader.readValue(body.hostTime), nullptr);
        for (;;) {
            std::int32_t count = 0;
            EXPECT_EQ(reader.readValue(count), nullptr);
            if (count == 0) {
                break;
            }
            body.blockCounts.push_back(count);
            kep::CString name;
            EXPECT_EQ(reader.readString(name), nullptr);
            for (std::int32_t i = 0; i < count; ++i) {
                kep::CAudioVizData* record = nullptr;
                EXPECT_EQ(takeLines(kep::CAudioVizData::createFromStream(reader, record)), std::vector<std::string>{});
                std::unique_ptr<kep::CAudioVizData> owned(record);
                auto* m = dynamic_cast<kep::CAudioVizDataMeter*>(record);
                if (m == nullptr) {
                    ADD_FAILURE() << "not a meter record";
                    return body;
                }
                body.records.push_back({lowBytes(name), m->slot, m->time, m->level});
            }
        }
        EXPECT_EQ(reader.position(), reader.size()) << "nothing after the terminator";
        return body;
    }

    // The entry of name with the definition "shared::audio.<definition>" installed.
    kep::CAudioParamEntry* entryWithViz(const char* name, const char* definition)
    {
        auto* d =
            dynamic_cast<kep::CAudioParamDef*>(audio->findObject(kep::concatString(".", kep::CString(definition))));
        EXPECT_NE(d, nullptr) << definition;
        kep::CAudioParamEntry* entry = collector->getParam(name);
        kep::CAudioParamChangeContext context;
        entry->setInfo(d != nullptr ? &d->getInfo() : nullptr, nullptr, context);
        return entry;
    }

    // Sets a float parameter's group g element 0, with the slot-number definition.
    void setSlotParam(const char* name, std::int32_t g, double value)
    {
        kep::CAudioParamEntry* entry = entryWithViz(name, "vizslot");
        const std::vector<double> values{value};
        kep::CAudioParamChange change = floatChange(entry->getInfo(), g, 0, values, true);
        kep::CAudioParamChangeContext context;
        entry->applyChange(change, nullptr, context);
    }

    void setText(const char* name, std::int32_t element, const char* text)
    {
        kep::CAudioParamEntry* entry = entryWithViz(name, "viztext");
        kep::CAudioParamChangeContext context;
        entry->setString(0, element, text, nullptr, nullptr, context);
    }

    static std::string exportNames(kep::CAudioVizCollector* viz)
    {
        kep::CWriteSeqBuffer out;
        EXPECT_EQ(takeLines(viz->writeExportSlotNames(out)), std::vector<std::string>{});
        return bytesOf(out);
    }
};

} // namespace glent::test
