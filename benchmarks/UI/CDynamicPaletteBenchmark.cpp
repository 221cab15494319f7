// An editor start of the palette with 150 one-step colours: the palette's init (which reads the
// palette cache), the colours' init and the computation of every colour. The close, which writes
// the cache when a computation changed anything, is not timed. "cached:0" starts without a cache, so
// every colour converts its 256 entries through CIELAB; "cached:1" starts from the cache that an
// earlier start wrote, so every computation finds its inputs unchanged. The cache is read from the
// local application data store in a temporary preferences folder (its bytes stay in the store's
// memory after the first read, as for a second editor in the same host).

#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CUpdateNotifier.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "ViewBenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kPaletteBenchColours = 150;

// The local application data store over an empty temporary preferences folder, for its lifetime.
class PaletteBenchStore {
public:
    PaletteBenchStore()
    {
        char pattern[] = "/tmp/glent-bench-XXXXXX";
        folder_ = mkdtemp(pattern) != nullptr ? pattern : "";
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            old_ = old;
            hadOld_ = true;
        }
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        kep::CUpdateNotifier::initLockStripes();
        kep::CAppData::initStores("Drovask", "Audio Plug-Ins", "Glent");
    }
    ~PaletteBenchStore()
    {
        kep::CAppData::finalizeStores();
        kep::CUpdateNotifier::finalizeLockStripes();
        if (hadOld_) {
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        } else {
            unsetenv("XDG_CONFIG_HOME");
        }
        std::error_code ignored;
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    PaletteBenchStore(const PaletteBenchStore&) = delete;
    PaletteBenchStore& operator=(const PaletteBenchStore&) = delete;

    bool ok() const { return !folder_.empty(); }

private:
    std::string folder_;
    std::string old_;
    bool hadOld_ = false;
};

class PaletteBenchTree : public glent::bench::EditorTree {
public:
    static const kep::CreatorEntry* creators()
    {
        static const kep::CreatorEntry entries[] = {
            {"ui:dynamic-color", &kep::createObject<kep::CDynamicColor>, &kep::CDynamicColor::describeClass},
            {"", nullptr, nullptr},
        };
        return entries;
    }
    PaletteBenchTree() : EditorTree(creators(), "100", "100") {}

    // One start of the palette "ui.colors"; false when a phase failed.
    bool start()
    {
        kep::CObject* ui = palette->getParent();
        kep::CObject* colors = nullptr;
        kep::CErrorPtr err{ui->addChild(colors, kep::CString("ui:dynamic-palette"), kep::CString("colors"), false)};
        if (!err) {
            err.reset(colors->init());
        }
        if (!err) {
            err.reset(colors->initTemplateChilds());
        }
        auto* made = static_cast<kep::CDynamicPalette*>(colors);
        for (int i = 0; i < kPaletteBenchColours && !err; ++i) {
            const std::string name = "Colour" + std::to_string(i);
            const kep::CString tone = kep::formatHexColor((i * 0x010305) & 0xffffff);
            kep::CObject* colour = glent::bench::make(colors, "ui:dynamic-color", name.c_str(),
                                                      {{"palette", "ui.colors"},
                                                       {"tone", tone.data8()},
                                                       {"brightness", "2"},
                                                       {"contrast", "0.5"},
                                                       {"opacity", "1"},
                                                       {"gradient-size", "1"}});
            err.reset(colour->getInitState() < 3 ? kep::makeError(nullptr, kep::CString("bench"), __LINE__) : nullptr);
        }
        if (!err) {
            err.reset(colors->initChilds());
        }
        // Without the audio side there is no palette parameter: every colour is computed as the
        // parameter's recomputation computes it.
        for (const auto& node : made->getColors()) {
            node.value->setUpdatesEnabled(true);
            if (!err) {
                err.reset(node.value->update());
            }
        }
        return !err;
    }
    void close()
    {
        if (kep::CObject* colors = palette->getParent()->findChild(kep::CString("colors"))) {
            colors->destroy();
        }
    }
};

void BM_DynamicPaletteStart(benchmark::State& state)
{
    const bool cached = state.range(0) != 0;
    PaletteBenchStore store;
    PaletteBenchTree tree;
    const bool first = store.ok() && tree.start();
    tree.close();
    if (!first) {
        state.SkipWithError("the palette did not start");
        return;
    }
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            kep::CAppData::localStore()->save(kep::CString(kep::CDynamicPalette::kCacheKey),
                                              kep::CBuffer<std::uint8_t>(), nullptr, kep::kBlockIdData);
            state.ResumeTiming();
        }
        const bool started = tree.start();
        state.PauseTiming();
        tree.close();
        state.ResumeTiming();
        if (!started) {
            state.SkipWithError("the palette did not start");
            return;
        }
    }
}
BENCHMARK(BM_DynamicPaletteStart)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
