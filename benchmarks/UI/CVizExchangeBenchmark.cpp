// One "viz-data" batch of 64 meter records (2 channels x 32 bands) read by the visualisation
// exchange and handed to a level meter listener inside a meter view: the editor's per-frame meter
// cost.

#include "Audio/CAudioVizDataMeter.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CVizExchange.h"
#include "ViewBenchmarkSupport.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A view that also serves as the owner its listeners report to. The base class finishes its
// children first and an error there ends the call, so listeners are connected only to a view that
// came up completely.
class VizExchangeBenchOwner : public kep::CView, public kep::CLevelMeterListenerOwner {
public:
    kep::CError* initChilds() override
    {
        if (kep::CError* err = kep::CView::initChilds()) {
            return err;
        }
        return initListeners(this);
    }
};

// Builds the bytes onVizData reads: the batch time in 8 bytes, the record count in 4, the name
// "meter", one envelope per record and a closing 32-bit zero. This order must stay in step with
// the reader.
std::string vizExchangeBenchBody(std::int32_t records)
{
    kep::CWriteSeqBuffer out;
    kep::CWriteSeqBuffer scratch;
    const double batchTime = 1.0;
    kep::freeError(out.write(&batchTime, 8));
    kep::freeError(out.write(&records, 4));
    kep::freeError(out.writeString(kep::CString("meter")));
    for (std::int32_t i = 0; i < records; ++i) {
        kep::CAudioVizDataMeter record;
        // Channels alternate within a band: record 5 is channel 1, element 2, level 0.006 and peak
        // 0.012. 64 records fill elements 0 to 31 of both channels.
        record.channel = i % 2;
        record.element = i / 2;
        record.level = 0.001 * (i + 1);
        record.peak = 0.002 * (i + 1);
        kep::freeError(kep::CAudioVizData::writeEnvelope(out, record, scratch));
    }
    const std::int32_t end = 0;
    kep::freeError(out.write(&end, 4));
    // The string is sized first because copyTo writes straight into its storage.
    std::string bytes(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(bytes.data());
    return bytes;
}

void BM_VizExchangeMeterBatch(benchmark::State& state)
{
    // The "bench:timer" entry is a plain object that the exchange is told to use through its
    // "timer-tag". Batches are handed over by direct calls in the loop, so no tick is needed.
    static const kep::CreatorEntry creators[] = {
        {"ui:viz-exchange", &kep::createObject<kep::CVizExchange>, &kep::CVizExchange::describeClass},
        {"ui:level-meter-listener", &kep::createObject<kep::CLevelMeterListener>,
         &kep::CLevelMeterListener::describeClass},
        {"bench:level-meter", &kep::createObject<VizExchangeBenchOwner>, &kep::CView::describeClass},
        {"bench:timer", &kep::createObject<kep::CObject>, &kep::describeObject},
        {"", nullptr, nullptr},
    };
    glent::bench::EditorTree tree(creators, "200", "100");
    kep::CObject* ui = tree.root->findObject(kep::CString("ui"));
    // No interface client: init reports it, the exchange still delivers what it reads.
    auto* exchange = static_cast<kep::CVizExchange*>(
        glent::bench::make(ui, "ui:viz-exchange", "viz-exchange", {{"timer-tag", "bench:timer"}, {"fps", "40"}}));
    kep::CObject* meter = nullptr;
    // The meter goes through its init phases by hand and not through make, because the listener
    // has to be added before initChilds, which is where the owner connects its listeners.
    kep::freeError(tree.window->addChild(meter, kep::CString("bench:level-meter"), kep::CString("meter"), false));
    kep::freeError(meter->setAttribute(kep::CString("combo-mode"), kep::CString("max"), false));
    kep::freeError(meter->setAttribute(kep::CString("combo-mode-peak"), kep::CString("max"), false));
    kep::freeError(meter->init());
    kep::freeError(meter->initTemplateChilds());
    // The "viz-name" must equal the name written into the batch, which is what ties the records to
    // this listener.
    glent::bench::make(meter, "ui:level-meter-listener", "listener", {{"viz-name", "meter"}});
    kep::freeError(meter->initChilds());

    const std::string body = vizExchangeBenchBody(static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state) {
        // Reading uses up the reader, so each iteration wraps the same bytes in a new one; the
        // batch itself is built only once.
        kep::CMemoryReader in(body.data(), static_cast<std::int32_t>(body.size()));
        kep::freeError(exchange->onVizData(in));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VizExchangeMeterBatch)->Arg(64);

} // namespace
