#pragma once
// Parameter filters over a test instance: float definitions, declarations made by tag, and
// runtime filters built from them as the process graph builds them (full names given).

#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamFilter.h"
#include "Audio/CAudioParamFilterDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/ParamCollectorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace glent::test {

class ParamFilterFixture : public ParamCollectorFixture {
protected:
    void SetUp() override
    {
        ParamCollectorFixture::SetUp();
        loadShared(R"(<root><core:object obj:name="filterdefs">
            <audio:param obj:name="level" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="-1000" max-values="1000" def-values="1" is-storable="true"/>
            <audio:param obj:name="groups" element-size="1" converter="shared::audio.paramcvt.real"
                         min-values="-1000" max-values="1000" def-values="1;2;3"/>
          </core:object></root>)", audio);
        decls = add(audio, "decls");
    }

    void TearDown() override
    {
        filters.clear(); // detached before the collector goes
        ParamCollectorFixture::TearDown();
    }

    // The entry name with the definition of the same name under "filterdefs" installed.
    kep::CAudioParamEntry* param(const std::string& name, const char* definition = "level")
    {
        kep::CAudioParamEntry* entry = collector->getParam(name.c_str());
        auto* d = dynamic_cast<kep::CAudioParamDef*>(
            audio->findObject(kep::concatString(".filterdefs.", kep::CString(definition))));
        kep::CAudioParamChangeContext context;
        entry->setInfo(&d->getInfo(), nullptr, context);
        return entry;
    }

    // A declaration made by tag with attributes; its first error line goes to error.
    kep::CAudioParamFilterDef* declare(const char* tag, const Attributes& attributes, std::string* error = nullptr)
    {
        std::vector<std::string> lines;
        auto* def = makeDef<kep::CAudioParamFilterDef>(tag, ("decl" + std::to_string(declCount_++)).c_str(),
                                                       attributes, lines, {}, decls);
        if (error != nullptr) {
            *error = lines.empty() ? std::string() : lines[0];
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{});
        }
        return def;
    }

    // Creates, initialises and attaches the filter of def over the declared names (taken as full
    // names); the filter stays alive until the fixture ends. Error lines of init or attach go to
    // lines; the filter is then kept unattached.
    kep::CAudioParamFilter* build(kep::CAudioParamFilterDef* def, std::vector<std::string>* lines = nullptr)
    {
        kep::CAudioParamFilter* filter = def->createFilter();
        filters.emplace_back(filter);
        kep::CError* err = filter->init(def, collector, def->getSourceNames(), def->getDestinationNames());
        if (err == nullptr) {
            err = filter->attach();
        }
        const std::vector<std::string> got = takeLines(err);
        if (lines != nullptr) {
            *lines = got;
        } else {
            EXPECT_EQ(got, std::vector<std::string>{});
        }
        return filter;
    }

    // Group g's values of an entry.
    static std::vector<double> values(kep::CAudioParamEntry* entry, std::int32_t g = 0)
    {
        return groupValues(entry->getValues(), g);
    }

    kep::CObject* decls = nullptr;
    std::vector<std::unique_ptr<kep::CAudioParamFilter>> filters;

private:
    int declCount_ = 0;
};

} // namespace glent::test
