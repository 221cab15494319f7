#pragma once
// Meter records and "viz-data" bodies as the audio side writes them, and a visualisation listener
// that records what the exchange hands it.

#include "Audio/CAudioVizDataMeter.h"
#include "Core/TextTestSupport.h"
#include "Core/COutputStream.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CVizListener.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace glent::test {

struct VizMeterSpec {
    std::int32_t channel = 0;
    std::int32_t group = 0;
    std::int32_t band = 0;
    double time = 0.0;
    double level = 0.0;
    double peak = 0.0;
    std::int32_t slot = -1;
};

inline kep::CAudioVizDataMeter* makeVizMeter(const VizMeterSpec& spec)
{
    auto* record = new kep::CAudioVizDataMeter();
    record->channel = spec.channel;
    record->group = spec.group;
    record->element = spec.band;
    record->time = spec.time;
    record->level = spec.level;
    record->peak = spec.peak;
    record->slot = spec.slot;
    return record;
}

// One name's records of a "viz-data" body; a record of another kind goes in as its envelope.
struct VizBlock {
    std::string name;
    std::vector<VizMeterSpec> meters;
    bool withPlainRecord = false; // a kind-2 record first, which the editor skips
};

// Writes a "viz-data" body: batch time, each block (count, name, records), then count 0.
inline void writeVizBody(kep::COutputStream& out, double batchTime, const std::vector<VizBlock>& blocks)
{
    kep::CWriteSeqBuffer scratch;
    EXPECT_EQ(out.write(&batchTime, 8), nullptr);
    for (const VizBlock& block : blocks) {
        const std::int32_t count = static_cast<std::int32_t>(block.meters.size()) + (block.withPlainRecord ? 1 : 0);
        EXPECT_EQ(out.write(&count, 4), nullptr);
        EXPECT_EQ(out.writeString(kep::CString(block.name.c_str())), nullptr);
        if (block.withPlainRecord) {
            kep::CAudioVizData plain;
            EXPECT_EQ(kep::CAudioVizData::writeEnvelope(out, plain, scratch), nullptr);
        }
        for (const VizMeterSpec& spec : block.meters) {
            kep::CAudioVizDataMeter* record = makeVizMeter(spec);
            EXPECT_EQ(kep::CAudioVizData::writeEnvelope(out, *record, scratch), nullptr);
            kep::CAudioVizData::release(record);
        }
    }
    const std::int32_t end = 0;
    EXPECT_EQ(out.write(&end, 4), nullptr);
}

// Records "reset" and "<name> ch<channel> g<group> b<band> t<time> l<level> s<slot>".
class RecordingVizListener : public kep::CVizListener {
public:
    void onVizReset() override { calls.push_back("reset"); }
    void onVizData(const kep::CString& vizName, const kep::CAudioVizData& record) override
    {
        std::ostringstream text;
        text << lowBytes(vizName) << " ch" << record.channel << " g" << record.group << " b" << record.element
             << " t" << record.time;
        if (const auto* meter = dynamic_cast<const kep::CAudioVizDataMeter*>(&record)) {
            text << " l" << meter->level;
        }
        text << " s" << record.slot;
        calls.push_back(text.str());
    }
    // The calls since the last take.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    std::vector<std::string> calls;
};

} // namespace glent::test
