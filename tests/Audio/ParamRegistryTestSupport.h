/*
 * Builds a small parameter tree in memory so that preset code can be run without a real plugin
 * instance. Definitions are loaded under the "audio" branch, while the live entries and the
 * registries work on full names under "plugin"; the remap attribute and the entry helper bridge
 * the two. Edits go in through the collector's entries, and presets travel as plain byte strings
 * that can be acquired, compared, parsed and activated again. A full instance is made in a fixed
 * order: undo history, registries, parameters, then binding.
 */
#pragma once
// Preset registries over a test instance: definitions for the keys of the embedded factory bank
// (and a routing and a colour branch) under "shared::audio.modMain", the instance's undo history
// at "plugin.interface-base", the product's three registries made by tag, and helpers that set,
// read and stream parameter values.

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioRoutingInfoProvider.h"
#include "Audio/ParamCollectorTestSupport.h"
#include "Audio/ParamStreamTestSupport.h"
#include "Audio/ParamUndoTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {

// A named string rather than a temporary, so the pointer that makeMaster takes from it with
// c_str() stays valid for the whole test.
inline const std::string kMasterId = GLENT_PLUGIN_CODE;

// Records the routing updates a registry asks for.
class RecordingRoutingProvider : public kep::CAudioRoutingInfoProvider {
public:
    // Does no routing itself. Each call appends one entry to both vectors, so the same index in
    // steps and lists belongs to the same call, and the size of either is the number of calls.
    void updateRouting(kep::CAudioParamUndoRecorder* step, kep::CAudioParamChangeList* changes) override
    {
        // Only the pointers are kept, null included. Compare them for identity; the objects may be
        // gone once the registry's call has returned.
        steps.push_back(step);
        lists.push_back(changes);
    }
    std::vector<kep::CAudioParamUndoRecorder*> steps;
    std::vector<kep::CAudioParamChangeList*> lists;
};

// Counts a registry's notices and keeps their sources.
class RegistryNoticeListener : public kep::CUpdateListener {
public:
    // Registration lasts as long as this object: the constructor starts it and the destructor
    // replaces it with null, so the scope of the listener decides which notices are counted.
    explicit RegistryNoticeListener(kep::CAudioParamRegistry* registry) { listen(registry, nullptr); }
    ~RegistryNoticeListener() override { listen(nullptr, nullptr); }
    // The source is kept as a bare address, good for comparing with an expected object. Repeated
    // notices from one source are kept as repeated entries, so sources.size() is the count.
    void notify(const kep::CUpdateRecord* record) override { sources.push_back(record->source); }
    std::vector<const void*> sources;
};

// Tests either call makeInstance for everything or pick single make functions. In the second case
// the undo history should come before the registries, because they refer to it by path.
class ParamRegistryFixture : public ParamCollectorFixture {
protected:
    void SetUp() override
    {
        ParamCollectorFixture::SetUp();
        // Must follow the base set-up, which prepares the plain descriptor, and precede makeUndo,
        // which adds its child by the tag registered here.
        registerParamUndoTestCreator();
        // The storage flags differ on purpose of coverage: within modReverb, room-size and higain
        // are storable but drymute is persistent, and the colour branch is global. Changing a flag
        // or a default here changes what the preset tests see. A new definition also needs its
        // name in makeParams to be live at instance start.
        loadShared(R"(<root><core:object obj:name="modMain">
            <audio:param obj:name="preset-name" element-size="1" data-type="string"
                         converter="shared::audio.paramcvt.text" def-values="Default" is-storable="true"/>
            <audio:param obj:name="instance-name" element-size="1" data-type="string"
                         converter="shared::audio.paramcvt.text" def-values="Inst" is-persistent="true"/>
            <audio:param obj:name="groupsel" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="7" def-values="0" is-persistent="true"/>
            <audio:param obj:name="bypass-enable" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="0" max-values="1" def-values="0" is-storable="true"/>
            <core:object obj:name="modReverb">
              <audio:param obj:name="room-size" element-size="1" converter="shared::audio.paramcvt.real"
                           min-values="0" max-values="1" def-values="0.25" is-storable="true"/>
              <audio:param obj:name="higain" element-size="1" converter="shared::audio.paramcvt.real"
                           min-values="0.1" max-values="4" def-values="1" is-storable="true"/>
              <audio:param obj:name="drymute" element-size="1" converter="shared::audio.paramcvt.real"
                           min-values="0" max-values="1" def-values="0" is-persistent="true"/>
            </core:object>
            <core:object obj:name="io-params">
              <audio:param obj:name="group-names" element-size="1" data-type="string"
                           converter="shared::audio.paramcvt.text" def-values="1,2,3,4,5,6,7,8" is-storable="true"/>
              <audio:param obj:name="ms-pairs" element-size="1" converter="shared::audio.paramcvt.real"
                           min-values="0" max-values="1" def-values="0" is-storable="true"/>
            </core:object>
            <core:object obj:name="uicolor-params">
              <audio:param obj:name="mode-name" element-size="1" data-type="string"
                           converter="shared::audio.paramcvt.text" def-values="Classic" is-global="true"/>
              <audio:param obj:name="hue" element-size="1" converter="shared::audio.paramcvt.real"
                           min-values="0" max-values="360" def-values="120" is-global="true"/>
            </core:object>
          </core:object></root>)",
                   audio);
    }

    // The instance's undo history ("plugin.interface-base").
    CountingParamUndo* makeUndo() { return undo = makeParamUndo(plugin, collector); }

    // A registry "name" under plugin made by tag with attributes; the first error's lines go to
    // lines when given, else the test fails on them.
    kep::CAudioParamRegistry* makeRegistry(const char* name, const Attributes& attributes,
                                           std::vector<std::string>* lines = nullptr)
    {
        std::vector<std::string> got;
        auto* registry = makeDef<kep::CAudioParamRegistry>("audio:param-registry", name, attributes, got, {}, plugin);
        // The caller's vector is overwritten even when there was no error, so an empty result
        // means success and lines from an earlier call do not linger.
        if (lines != nullptr) {
            *lines = got;
        } else {
            EXPECT_EQ(got, std::vector<std::string>{});
        }
        return registry;
    }

    // The attributes every product registry shares.
    static Attributes common(Attributes more)
    {
        // The remap pairs the two trees: the entry "plugin.modMain.groupsel" goes with the
        // definition "audio.modMain.groupsel", the same pairing that param makes by hand.
        Attributes all = {{"group-names-param", "plugin.modMain.io-params.group-names"},
                          {"def-name-remap", "plugin=audio"},
                          {"param-undo", "^interface-base"},
                          {"param-collector", "^param-collector"}};
        // The specific attributes are appended after the shared ones. Nothing is replaced, so a
        // name present in both would be listed twice.
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }

    kep::CAudioParamRegistry* makeMaster(const char* file = "FactoryROM.cbf")
    {
        // The hierarchy "plugin.modMain" is a prefix of the routing and colour hierarchies, so
        // their parameters lie below the master's root too. Of the three registries, only this one
        // gets a file and is-master.
        return master = makeRegistry("param-registry",
                                     common({{"hierarchy", "plugin.modMain"},
                                             {"id", kMasterId.c_str()},
                                             {"is-master", "true"},
                                             {"file", file},
                                             {"preset-name-param", "plugin.modMain.preset-name"},
                                             {"preset-naming", "Master preset"}}));
    }

    kep::CAudioParamRegistry* makeRouting()
    {
        // No preset-name-param is given, as the io-params branch defines no parameter for a preset
        // name.
        return routing = makeRegistry("param-registry-io", common({{"hierarchy", "plugin.modMain.io-params"},
                                                                   {"id", "DKIO"},
                                                                   {"preset-naming", "Routing preset"}}));
    }

    kep::CAudioParamRegistry* makeColours()
    {
        // Both parameters of this branch are declared is-global and not is-storable, hence
        // is-global-param-storable, which the other two registries leave unset.
        return colours = makeRegistry("param-registry-uicolor",
                                      common({{"hierarchy", "plugin.modMain.uicolor-params"},
                                              {"id", "DKUS"},
                                              {"preset-name-param", "plugin.modMain.uicolor-params.mode-name"},
                                              {"preset-naming", "UI color preset"},
                                              {"is-global-param-storable", "true"}}));
    }

    // Every test parameter, live with its description, as the process graph makes them.
    void makeParams()
    {
        // These names must match the definitions loaded in SetUp, with dots for nesting, since
        // param looks each of them up there.
        for (const char* name : {"preset-name", "instance-name", "groupsel", "bypass-enable", "modReverb.room-size",
                                 "modReverb.higain", "modReverb.drymute", "io-params.group-names",
                                 "io-params.ms-pairs", "uicolor-params.mode-name", "uicolor-params.hue"}) {
            // The returned entry is not needed; the call is made for its effect of installing the
            // description.
            param(name);
        }
    }

    // The undo history, the three registries and the parameters, bound as at instance start.
    void makeInstance(const char* file = "FactoryROM.cbf")
    {
        // The registries name the history as "^interface-base", so it is put in the tree before
        // they are made.
        makeUndo();
        makeMaster(file);
        makeRouting();
        makeColours();
        makeParams();
        // Comes last, when both the registries and the described entries exist to be bound.
        collector->bindParams();
    }

    // The entry "plugin.modMain.<shortName>" with the description of "audio.modMain.<shortName>".
    kep::CAudioParamEntry* param(const std::string& shortName)
    {
        kep::CAudioParamEntry* entry = collector->getParam(("plugin.modMain." + shortName).c_str());
        // The description is installed on first use only, so later calls return the entry without
        // disturbing its current values.
        if (entry->getInfo() == nullptr) {
            auto* d = dynamic_cast<kep::CAudioParamDef*>(audio->findObject((".modMain." + shortName).c_str()));
            EXPECT_NE(d, nullptr) << shortName;
            kep::CAudioParamChangeContext context;
            entry->setInfo(&d->getInfo(), nullptr, context);
        }
        return entry;
    }

    // Group 0, element 0 of a float parameter (NaN when absent).
    double value(const std::string& shortName, std::int32_t group = 0)
    {
        const std::vector<double> v = groupValues(param(shortName)->getValues(), group);
        // NaN is unequal to every number, itself included, so an equality check on an absent value
        // fails instead of passing by chance.
        return v.empty() ? std::nan("") : v[0];
    }

    std::string text(const std::string& shortName, std::int32_t group = 0, std::int32_t element = 0)
    {
        return lowBytes(param(shortName)->getString(group, element));
    }

    // A user edit of group 0 of a float parameter, recorded in step when given.
    void set(const std::string& shortName, double v, kep::CAudioParamUndoRecorder* step = nullptr)
    {
        kep::CAudioParamEntry* entry = param(shortName);
        // A change carries a pointer to its values, as savedFloat shows, so they sit in a named
        // vector that outlives applyChange.
        const std::vector<double> values{v};
        kep::CAudioParamChangeContext context;
        // With a null step the edit is applied without being recorded for undo.
        context.undo = step;
        entry->applyChange(floatChange(entry->getInfo(), 0, 0, values), nullptr, context);
    }

    // Writes element 0 of group 0, the same place that text reads by default.
    void setText(const std::string& shortName, const std::string& t, kep::CAudioParamUndoRecorder* step = nullptr)
    {
        kep::CAudioParamChangeContext context;
        context.undo = step;
        param(shortName)->setString(0, 0, t.c_str(), nullptr, nullptr, context);
    }

    // A preset stream (what acquirePreset writes and activatePreset reads).
    static std::string presetBytes(const kep::CAudioPreset& preset) { return savedBytes(preset); }

    // A preset stream read back.
    static kep::CAudioPreset presetOf(const std::string& bytes)
    {
        kep::CAudioPreset preset;
        // A failed load marks the test as failed but does not stop it; the preset is still
        // returned in whatever state the load left it.
        EXPECT_EQ(loadMessage(preset, bytes), "");
        return preset;
    }

    // What acquirePreset writes (the test fails on an error).
    static std::string acquire(kep::CAudioParamRegistry* registry, bool fromRom = false, std::int32_t index = -1,
                               std::int32_t group = -1)
    {
        kep::CWriteSeqBuffer out;
        EXPECT_EQ(takeLines(registry->acquirePreset(fromRom, index, group, out)), std::vector<std::string>{});
        // Sized from the stream after writing, so the copy fits exactly and zero bytes inside the
        // preset are preserved.
        std::string bytes(static_cast<std::size_t>(out.getSize()), '\0');
        out.copyTo(bytes.data());
        return bytes;
    }

    // activatePreset over bytes; the error's lines (empty on success).
    static std::vector<std::string> activate(kep::CAudioParamRegistry* registry, const std::string& bytes,
                                             bool applyPersistent = false, std::int32_t group = -1)
    {
        // The reader works on the caller's bytes, which outlive the call, and the length is passed
        // explicitly because the data may contain zeros.
        kep::CMemoryReader in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        return takeLines(registry->activatePreset(in, applyPersistent, group));
    }

public:
    // Group 0's values of a saved entry (the name, then a float storage data set).
    static std::vector<double> savedValues(const kep::CBuffer<std::uint8_t>& saved)
    {
        kep::CMemoryReader in(saved.data(), saved.size());
        // The name is read only to move the reader on to the storage data that follows it; its
        // text is not checked.
        kep::CString name;
        EXPECT_EQ(in.readString(name), nullptr);
        kep::CAudioParamFormat format;
        format.elementSize = 1;
        kep::CAudioParamStorage storage;
        // The storage gets its one-element format before loading, matching the way savedFloat
        // prepares its own.
        storage.format(format);
        EXPECT_EQ(takeLines(storage.load(in)), std::vector<std::string>{});
        return groupValues(storage, 0);
    }

    // The saved form of a float parameter holding values in group 0 (definition name "n").
    static kep::CBuffer<std::uint8_t> savedFloat(const std::vector<double>& values)
    {
        kep::CAudioParamFormat format;
        format.elementSize = 1;
        kep::CAudioParamStorage storage;
        storage.format(format);
        kep::CAudioParamChange change;
        change.group = 0;
        // For {0.5, 2} the change covers two elements of group 0, and savedValues gives the same
        // two numbers back.
        change.elementCount = static_cast<std::int32_t>(values.size());
        change.format = format;
        change.values = values.data();
        // The change only points at the caller's vector, so it is applied here, before the
        // function returns.
        storage.applyChange(change);
        kep::CWriteSeqBuffer out;
        // The name goes first, then the storage; savedValues depends on this order.
        EXPECT_EQ(out.writeString("n"), nullptr);
        EXPECT_EQ(storage.save(out), nullptr);
        kep::CBuffer<std::uint8_t> bytes;
        out.moveTo(bytes);
        return bytes;
    }

protected:
    // Null until the matching make function has run, and pointing at the latest object if it runs
    // again. The fixture does not delete these objects itself.
    CountingParamUndo* undo = nullptr;
    kep::CAudioParamRegistry* master = nullptr;
    kep::CAudioParamRegistry* routing = nullptr;
    kep::CAudioParamRegistry* colours = nullptr;
};

} // namespace glent::test
