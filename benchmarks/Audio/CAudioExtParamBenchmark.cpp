// Host-visible parameters on the paths a host drives: an automation write (the host's audio
// thread, between sub-blocks) and a write made elsewhere that reaches the host as a notice.

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/CUpdateNotifier.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace {

using namespace kep;

class CountingBridge : public CAudioExtParamHostBridge {
public:
    void onParamChanged(std::int32_t, double value) override
    {
        ++calls;
        last = value;
    }
    std::int64_t calls = 0;
    double last = 0.0;
};

// A percent parameter (0 to 100 %, default 25 %) of one instance's collector, bound to a
// host-visible parameter with a bridge attached, for the scope of one benchmark.
class ExtParamScope {
public:
    ExtParamScope()
    {
        CObjectClassInfo::initPlain();
        CUpdateNotifier::initLockStripes();
        static const CreatorEntry table[] = {
            {"audio:audio-env", &createObject<CAudioEnv>, &describeObject},
            {"audio:cvt-percent", &createObject<CAudioParamConverterPercent>, &describeObject},
            {"audio:ext-param", &createObject<CAudioExtParam>, &describeObject},
            {"audio:param", &createObject<CAudioParamDef>, &describeObject},
            {"audio:param-collector", &createObject<CAudioParamCollector>, &describeObject},
            {"core:object", &createObject<CObject>, &describeObject},
            {"", nullptr, nullptr},
        };
        freeError(CObjectClassInfo::registerCreators(table));
        shared_ = new CObject();
        shared_->initAsRoot(nullptr);
        CObject::setSharedRoot(shared_);
        root_ = new CObject();
        root_->initAsRoot(new CObjectEventRegistry());

        make(shared_, "audio:cvt-percent", "percent", {{"label", "%"}});
        auto* def = dynamic_cast<CAudioParamDef*>(make(shared_, "audio:param", "room",
                                                       {{"element-size", "1"},
                                                        {"converter", "shared::percent"},
                                                        {"min-values", "0"},
                                                        {"max-values", "100"},
                                                        {"def-values", "25"}}));
        CObject* plugin = make(root_, "core:object", "plugin", {});
        make(plugin, "audio:audio-env", "audio-env", {});
        collector = dynamic_cast<CAudioParamCollector*>(
            make(plugin, "audio:param-collector", "param-collector", {{"env", "^audio-env"}}));
        CAudioParamChangeContext context;
        entry = collector->getParam("plugin.room");
        entry->setInfo(&def->getInfo(), nullptr, context);
        param = dynamic_cast<CAudioExtParam*>(make(plugin, "audio:ext-param", "ext-param",
                                                   {{"param-collector", "plugin.param-collector"},
                                                    {"ext-name", "RoomSiz"},
                                                    {"param-name", "plugin.room"}}));
        param->attachHost(1, &bridge);
    }
    ~ExtParamScope()
    {
        root_->destroy();
        CObject::setSharedRoot(nullptr);
        shared_->destroy();
        CObjectClassInfo::releaseAll();
        CUpdateNotifier::finalizeLockStripes();
    }
    ExtParamScope(const ExtParamScope&) = delete;
    ExtParamScope& operator=(const ExtParamScope&) = delete;

    CAudioParamCollector* collector = nullptr;
    CAudioParamEntry* entry = nullptr;
    CAudioExtParam* param = nullptr;
    CountingBridge bridge;

private:
    // A child made by tag with its attributes and its three init phases.
    static CObject* make(CObject* parent, const char* tag, const char* name,
                         std::initializer_list<std::pair<const char*, const char*>> attributes)
    {
        CObject* object = nullptr;
        freeError(parent->addChild(object, tag, name, false));
        for (const auto& [attr, value] : attributes) {
            freeError(object->setAttribute(attr, value, false));
        }
        freeError(object->init());
        freeError(object->initTemplateChilds());
        freeError(object->initChilds());
        return object;
    }

    CObject* shared_ = nullptr;
    CObject* root_ = nullptr;
};

constexpr int kPoints = 256;

// Host automation: kPoints normalised values written in turn (no notice goes back).
void BM_ExtParamSetNormalized(benchmark::State& state)
{
    ExtParamScope scope;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            scope.param->setNormalized(i * (1.0 / (kPoints - 1)));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_ExtParamSetNormalized);

// A write made elsewhere (an editor, a preset): kPoints plain values, each refreshing the cached
// value and delivering one notice to the host after the write's lock is released.
void BM_ExtParamNoticeOfAnotherWrite(benchmark::State& state)
{
    ExtParamScope scope;
    for (auto _ : state) {
        for (int i = 0; i < kPoints; ++i) {
            scope.entry->setValue(0, nullptr, nullptr, i * (1.0 / (kPoints - 1)));
        }
    }
    benchmark::DoNotOptimize(scope.bridge.last);
    state.SetItemsProcessed(state.iterations() * kPoints);
    state.counters["notices"] = static_cast<double>(scope.bridge.calls);
}
BENCHMARK(BM_ExtParamNoticeOfAnotherWrite);

} // namespace
