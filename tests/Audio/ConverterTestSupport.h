#pragma once
// Converters made by their product tags in a test tree, and one-component parameter descriptions to
// call them with.

#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/VST/ModuleDescription.h"
#include "Core/ObjectTreeFixture.h"
#include "Core/TextTestSupport.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace glent::test {

// A description of one component on min..max with optional state names (long and short, parallel)
// and switch values.
inline void describeComponent(kep::CAudioParamInfo& info, double min, double max,
                              std::initializer_list<const char*> stateNames = {},
                              std::initializer_list<const char*> shortNames = {},
                              std::initializer_list<std::pair<double, const char*>> switches = {})
{
    info.minValues.add(min);
    info.maxValues.add(max);
    for (const char* name : stateNames) {
        kep::addText(info.stateNames, name);
    }
    for (const char* name : shortNames) {
        kep::addText(info.stateShortNames, name);
    }
    for (const auto& [value, name] : switches) {
        info.switchValues.add(value);
        kep::addText(info.switchNames, name);
    }
}

using Attributes = std::vector<std::pair<const char*, const char*>>;

class ConverterFixture : public ObjectTreeFixture {
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(kep::glentAudioCreators), nullptr);
    }

    // A converter of the shared tree made by tag with attributes, through its three init phases;
    // the first error of the phases goes to err (the caller frees it), or the test fails on it when
    // err is null. Null when the tag does not make a converter.
    kep::CAudioParamConverter* make(const char* tag, const Attributes& attributes = {}, kep::CError** err = nullptr)
    {
        kep::CObject* object = nullptr;
        kep::CError* error = shared->addChild(object, tag, "cvt", false);
        for (const auto& [name, value] : attributes) {
            if (error == nullptr) {
                error = object->setAttribute(name, value, false);
            }
        }
        if (error == nullptr) {
            error = object->init();
        }
        if (error == nullptr) {
            error = object->initTemplateChilds();
        }
        if (error == nullptr) {
            error = object->initChilds();
        }
        if (err != nullptr) {
            *err = error;
        } else {
            EXPECT_EQ(errorLines(error), std::vector<std::string>{});
            kep::freeError(error);
        }
        return dynamic_cast<kep::CAudioParamConverter*>(object);
    }

    // formatValue's text as a standard string.
    static std::string format(const kep::CAudioParamConverter& cvt, const kep::CAudioParamInfo& info,
                              std::int32_t kind, double v)
    {
        return lowBytes(cvt.formatValue(info, 0, nullptr, kind, v));
    }
};

// Format kinds by name, for the tables.
inline constexpr std::int32_t kFull = kep::CAudioParamConverter::kFormatFull;
inline constexpr std::int32_t kShort = kep::CAudioParamConverter::kFormatShort;
inline constexpr std::int32_t kNormal = kep::CAudioParamConverter::kFormatNormal;
inline constexpr std::int32_t kPrecise = kep::CAudioParamConverter::kFormatPrecise;

// One row of a parse table: text, expected plain value, expected ok.
struct ParseCase {
    const char* text;
    double value;
    bool ok;
};

// One row of a format table: plain value, kind, expected text.
struct FormatCase {
    double value;
    std::int32_t kind;
    const char* text;
};

// Runs a parse table through parseValue (clamped) or parseValueUnclamped.
inline void expectParses(const kep::CAudioParamConverter& cvt, const kep::CAudioParamInfo& info,
                         const std::vector<ParseCase>& cases, bool clamped)
{
    for (const ParseCase& c : cases) {
        bool ok = !c.ok;
        const double v = clamped ? cvt.parseValue(info, 0, c.text, &ok) : cvt.parseValueUnclamped(info, 0, c.text, &ok);
        EXPECT_DOUBLE_EQ(v, c.value) << '"' << c.text << '"' << (clamped ? " clamped" : " unclamped");
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"' << (clamped ? " clamped" : " unclamped");
    }
}

// Runs a format table.
inline void expectFormats(const kep::CAudioParamConverter& cvt, const kep::CAudioParamInfo& info,
                          const std::vector<FormatCase>& cases)
{
    for (const FormatCase& c : cases) {
        EXPECT_EQ(lowBytes(cvt.formatValue(info, 0, nullptr, c.kind, c.value)), c.text)
            << c.value << " kind " << c.kind;
    }
}

} // namespace glent::test
