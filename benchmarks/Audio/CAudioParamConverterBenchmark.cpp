// Converters on the paths hosts drive: normalised automation values to plain values (audio thread),
// plain values to host texts and typed texts back (main thread). One benchmark per path over the
// kinds, with one converter of each kind made by tag in a shared root.

#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"

#include <benchmark/benchmark.h>

#include <array>

namespace {

using namespace kep;

struct Kind {
    const char* tag;
    const char* attribute; // one attribute the kind needs, as name and value
    const char* value;
    double min;
    double max;
    const char* typed; // a text a user types
};

// Gain in factors of -60 to +12 dB, frequency 20 Hz to 20 kHz, time 0 to 2 s in ms, a 7-way selector.
constexpr std::array<Kind, 4> kKinds = {{
    {"audio:cvt-gain", "decimals", "1", 0.001, 3.981071705534973, "-6.5"},
    {"audio:cvt-freq", "scale-power", "1.0", 20.0, 20000.0, "2.5k"},
    {"audio:cvt-time", "scale", "0.001", 0.0, 2.0, "150"},
    {"audio:cvt-enum", "state-names", "4;6;8;10;12;14;16", 0.0, 6.0, "12"},
}};

// The four kinds made in a shared root for the scope of one benchmark.
class ConverterScope {
public:
    explicit ConverterScope(const Kind& kind)
    {
        CObjectClassInfo::initPlain();
        static const CreatorEntry table[] = {
            {"audio:cvt-enum", &createObject<CAudioParamConverterEnum>, &CAudioParamConverterEnum::describeClass},
            {"audio:cvt-freq", &createObject<CAudioParamConverterFreq>, &describeObject},
            {"audio:cvt-gain", &createObject<CAudioParamConverterGain>, &describeObject},
            {"audio:cvt-time", &createObject<CAudioParamConverterTime>, &describeObject},
            {"", nullptr, nullptr},
        };
        freeError(CObjectClassInfo::registerCreators(table));
        shared_ = new CObject();
        shared_->initAsRoot(nullptr);
        CObject::setSharedRoot(shared_);
        CObject* object = nullptr;
        freeError(shared_->addChild(object, kind.tag, "cvt", false));
        freeError(object->setAttribute(kind.attribute, kind.value, true));
        freeError(object->init());
        freeError(object->initTemplateChilds());
        freeError(object->initChilds());
        converter = dynamic_cast<CAudioParamConverter*>(object);
        info.minValues.add(kind.min);
        info.maxValues.add(kind.max);
    }
    ~ConverterScope()
    {
        CObject::setSharedRoot(nullptr);
        shared_->destroy();
        CObjectClassInfo::releaseAll();
    }
    ConverterScope(const ConverterScope&) = delete;
    ConverterScope& operator=(const ConverterScope&) = delete;

    CAudioParamConverter* converter = nullptr;
    CAudioParamInfo info;

private:
    CObject* shared_ = nullptr;
};

constexpr int kConverterPoints = 256;

// Automation: kConverterPoints normalised values across the range to plain values. Argument: kind index.
void BM_ConverterFromNormalized(benchmark::State& state)
{
    const Kind& kind = kKinds[static_cast<std::size_t>(state.range(0))];
    ConverterScope scope(kind);
    state.SetLabel(kind.tag);
    for (auto _ : state) {
        for (int i = 0; i < kConverterPoints; ++i) {
            benchmark::DoNotOptimize(scope.converter->fromNormalized(scope.info, 0, i * (1.0 / (kConverterPoints - 1))));
        }
    }
    state.SetItemsProcessed(state.iterations() * kConverterPoints);
}
BENCHMARK(BM_ConverterFromNormalized)->DenseRange(0, kKinds.size() - 1);

// Host texts: kConverterPoints plain values across the range to normal-kind texts. Argument: kind index.
void BM_ConverterFormatValue(benchmark::State& state)
{
    const Kind& kind = kKinds[static_cast<std::size_t>(state.range(0))];
    ConverterScope scope(kind);
    state.SetLabel(kind.tag);
    for (auto _ : state) {
        for (int i = 0; i < kConverterPoints; ++i) {
            const double v = scope.converter->fromNormalized(scope.info, 0, i * (1.0 / (kConverterPoints - 1)));
            CString text = scope.converter->formatValue(scope.info, 0, nullptr, CAudioParamConverter::kFormatNormal, v);
            benchmark::DoNotOptimize(text);
        }
    }
    state.SetItemsProcessed(state.iterations() * kConverterPoints);
}
BENCHMARK(BM_ConverterFormatValue)->DenseRange(0, kKinds.size() - 1);

// Typed texts: one typed text parsed and limited to the range. Argument: kind index.
void BM_ConverterParseValue(benchmark::State& state)
{
    const Kind& kind = kKinds[static_cast<std::size_t>(state.range(0))];
    ConverterScope scope(kind);
    const CString typed(kind.typed);
    state.SetLabel(kind.tag);
    for (auto _ : state) {
        bool ok = false;
        benchmark::DoNotOptimize(scope.converter->parseValue(scope.info, 0, typed, &ok));
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_ConverterParseValue)->DenseRange(0, kKinds.size() - 1);

} // namespace
