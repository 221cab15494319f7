// The host's view of the product's parameters: one VST3 parameter per host-visible parameter and
// the program-change parameter over the Session Bank, on the product's own parameter data.

#include "Audio/CAudioExtParam.h"
#include "Audio/ParamRegistryTestSupport.h"
#include "Audio/ProductPluginFixture.h"
#include "Audio/VST/CAudioWrapperVST3Parameter.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Vst3/StringConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

namespace glent::test {
namespace {

using namespace kep;
using namespace Steinberg;
using namespace Steinberg::Vst;

std::string text(const String128 s)
{
    return StringConvert::toUtf8(s, 128);
}

class VST3Parameters : public ProductPluginFixture {
protected:
    CAudioExtParamList* list()
    {
        return dynamic_cast<CAudioExtParamList*>(plugin->findObject(".ext-param-list"));
    }
};

TEST_F(VST3Parameters, EachHostParameterCarriesItsTitleUnitsDefaultAndFlags)
{
    CAudioExtParamList* params = list();
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->count(), 16);
    for (std::int32_t i = 0; i < params->count(); ++i) {
        CAudioExtParam* ext = params->getParam(i);
        auto p = IPtr<CAudioWrapperVST3Parameter>::adopt(new CAudioWrapperVST3Parameter(ext, static_cast<ParamID>(i)));
        const ParameterInfo& info = p->getInfo();
        SCOPED_TRACE(lowBytes(ext->getExtName()));
        EXPECT_EQ(info.id, static_cast<ParamID>(i));
        EXPECT_EQ(text(info.title), lowBytes(ext->getExtName()));
        EXPECT_EQ(text(info.units), lowBytes(ext->getUnitLabel()));
        EXPECT_EQ(text(info.shortTitle), "");
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_DOUBLE_EQ(info.defaultNormalizedValue, ext->getCachedNormalized());
        EXPECT_DOUBLE_EQ(p->getNormalized(), ext->getCachedNormalized());
        const bool bypass = i == params->findBypassIndex();
        EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | (bypass ? ParameterInfo::kIsBypass : 0));
        EXPECT_EQ(info.stepCount, bypass ? 1 : 0);
    }
}

TEST_F(VST3Parameters, HostValuesWriteTheElementAndTextsRoundTrip)
{
    CAudioExtParam* room = list()->getParam(1);
    auto p = IPtr<CAudioWrapperVST3Parameter>::adopt(new CAudioWrapperVST3Parameter(room, 1));
    EXPECT_TRUE(p->setNormalized(0.25));
    EXPECT_DOUBLE_EQ(room->getCachedNormalized(), 0.25);
    // The same value again writes nothing: the element keeps a value written behind the host's back.
    room->setNormalized(0.5);
    EXPECT_FALSE(p->setNormalized(0.25));
    EXPECT_DOUBLE_EQ(room->getCachedNormalized(), 0.5);
    EXPECT_TRUE(p->setNormalized(0.3));
    EXPECT_DOUBLE_EQ(room->getCachedNormalized(), 0.3);

    String128 shown{};
    p->toString(0.25, shown);
    EXPECT_EQ(text(shown), lowBytes(room->normalizedToText(0.25)));
    ParamValue parsed = -1;
    EXPECT_TRUE(p->fromString(shown, parsed));
    EXPECT_NEAR(parsed, 0.25, 1e-3);

    // Text that is no value gives the default; a surrogate pair is read as one character.
    const char16_t garbage[] = {u'x', 0xD83C, 0xDFB5, u'y', 0};
    EXPECT_TRUE(p->fromString(garbage, parsed));
    EXPECT_DOUBLE_EQ(parsed, room->getDefaultNormalized());

    // An internal change is stored without a write back; NaN is ignored.
    p->storeNormalized(0.75);
    EXPECT_DOUBLE_EQ(p->getNormalized(), 0.75);
    EXPECT_DOUBLE_EQ(room->getCachedNormalized(), 0.3);
    p->storeNormalized(std::nan(""));
    EXPECT_DOUBLE_EQ(p->getNormalized(), 0.75);
}

TEST_F(VST3Parameters, ProgramParameterSelectsSessionBankProgramsByNormalisedValue)
{
    const int owner = 0;
    auto p = IPtr<CAudioWrapperVST3ProgramParameter>::adopt(new CAudioWrapperVST3ProgramParameter(999, master, &owner));
    const ParameterInfo& info = p->getInfo();
    EXPECT_EQ(info.id, 999u);
    EXPECT_EQ(text(info.title), "Program");
    EXPECT_EQ(info.flags, 32776);
    ASSERT_EQ(p->getProgramCount(), 20);
    EXPECT_EQ(info.stepCount, 19);
    EXPECT_EQ(info.defaultNormalizedValue, 0.);
    EXPECT_DOUBLE_EQ(p->toNormalized(5), 5.0 / 19.0);
    EXPECT_EQ(p->programOf(0.5), 10); // 9.5 rounds away from zero
    EXPECT_EQ(p->programOf(5.0 / 19.0), 5);
    // Values a host may ask texts for: out of range is clamped, NaN names no program.
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, std::int32_t> outside[] = {
        {std::nan(""), -1}, {inf, 19}, {-inf, 0}, {1e308, 19}, {-1e308, 0}, {1.5, 19}, {-0.25, 0}};
    for (const auto& [value, program] : outside) {
        EXPECT_EQ(p->programOf(value), program) << value;
        String128 name{};
        p->toString(value, name);
        EXPECT_EQ(text(name).empty(), program < 0) << value;
    }

    RegistryNoticeListener notices(master);
    EXPECT_TRUE(p->setNormalized(p->toNormalized(7)));
    EXPECT_EQ(master->getCurrentProgram(), 7);
    ASSERT_FALSE(notices.sources.empty());
    EXPECT_EQ(notices.sources.back(), &owner) << "the change names the frame as its source";

    for (std::int32_t program : {0, 7, 19}) {
        String128 name{};
        p->toString(p->toNormalized(program), name);
        kep::CString before;
        kep::CString after;
        master->getProgramName(program).splitAtColon(before, after);
        EXPECT_EQ(text(name), lowBytes(after)) << program;
        EXPECT_FALSE(text(name).empty()) << program;
        EXPECT_EQ(text(name).find(':'), std::string::npos) << program;
    }
    ParamValue value = 0;
    EXPECT_FALSE(p->fromString(u"anything", value));
}

TEST_F(VST3Parameters, SingleProgramConvertsWithoutDividingByZero)
{
    // The routing registry is no master: it lists no programs, which the parameter takes as one.
    auto* routing = dynamic_cast<CAudioParamRegistry*>(plugin->findObject(".param-registry-io"));
    ASSERT_NE(routing, nullptr);
    auto p = IPtr<CAudioWrapperVST3ProgramParameter>::adopt(new CAudioWrapperVST3ProgramParameter(999, routing, nullptr));
    EXPECT_EQ(p->getProgramCount(), 1);
    EXPECT_EQ(p->getInfo().stepCount, 0);
    EXPECT_EQ(p->toNormalized(0), 0.);
    EXPECT_EQ(p->toPlain(1.0), 0.);
    EXPECT_EQ(p->programOf(1.0), 0);
    EXPECT_EQ(p->getNormalized(), 0.);
}

} // namespace
} // namespace glent::test
