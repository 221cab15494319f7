// Visualisation records: payload layouts per kind, envelopes, skipping of unknown kinds, refusal of
// counts that do not fit the stream, clones and reference counts.

#include "Audio/CAudioVizData.h"
#include "Audio/CAudioVizDataInfo.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/CAudioVizDataVScope.h"
#include "Audio/ParamStreamTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace kep;
using glent::test::Bytes;
using glent::test::takeMessage;

// Gives the bytes of the record's own fields without the kind and size that precede them in an
// envelope, so layouts can be checked by themselves. The string is sized from the finished buffer
// before copyTo fills it.
std::string payloadOf(const CAudioVizData& record)
{
    CWriteSeqBuffer out;
    CErrorPtr err(record.write(out));
    EXPECT_EQ(err, nullptr);
    std::string bytes(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(bytes.data());
    return bytes;
}

// Gives the full stream form, which is the kind, the payload size and then the payload. The
// scratch buffer must come back empty, because a caller passes the same one for record after
// record and leftover bytes would end up in the next envelope.
std::string envelopeOf(const CAudioVizData& record)
{
    CWriteSeqBuffer out;
    CWriteSeqBuffer scratch;
    CErrorPtr err(CAudioVizData::writeEnvelope(out, record, scratch));
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(scratch.getSize(), 0) << "scratch cleared for the next record";
    std::string bytes(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(bytes.data());
    return bytes;
}

// The fields that open the payload of each kind, in stream order. They take 4 + 4 + 4 + 8 + 4 = 24
// bytes, the base for the sizes expected below.
Bytes common(std::int32_t channel, std::int32_t group, std::int32_t element, double time, std::int32_t slot)
{
    Bytes b;
    b.i32(channel).i32(group).i32(element).f64(time).i32(slot);
    return b;
}

// Reads one envelope from bytes; out keeps what it held on failure.
std::string readEnvelope(const std::string& bytes, CAudioVizData*& out, std::int32_t* consumed = nullptr)
{
    // The returned message is empty on success. On success the caller owns what out points to; on
    // failure it still owns whatever it passed in.
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    std::string message = takeMessage(CAudioVizData::createFromStream(reader, out));
    // Taken whether or not the read succeeded, so a test can see where the next envelope would
    // start.
    if (consumed != nullptr) {
        *consumed = reader.position();
    }
    return message;
}

// A meter adds two doubles to the 24 common bytes, giving a payload of 40, and the envelope puts
// two 32-bit numbers in front of it. Comparing with hand-built bytes catches a swapped field that
// a round trip alone would miss.
TEST(CAudioVizData, MeterPayloadAndEnvelopeAreByteExactAndReadBack)
{
    CAudioVizDataMeter meter;
    meter.channel = 1;
    meter.time = 2.5;
    meter.level = 0.25;
    meter.peak = 0.75;
    const std::string payload = payloadOf(meter);
    EXPECT_EQ(payload.size(), 40u);
    EXPECT_EQ(payload, common(1, 0, 0, 2.5, -1).f64(0.25).f64(0.75).text);
    const std::string envelope = envelopeOf(meter);
    EXPECT_EQ(envelope, Bytes().i32(0).i32(40).add(payload).text);

    CAudioVizData* out = nullptr;
    EXPECT_EQ(readEnvelope(envelope, out), "");
    std::unique_ptr<CAudioVizData> owned(out);
    // The cast proves that the reader chose the class from the kind number; comparing kind alone
    // would not show which type was created.
    auto* back = dynamic_cast<CAudioVizDataMeter*>(out);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->kind, 0);
    EXPECT_EQ(back->channel, 1);
    EXPECT_EQ(back->slot, -1);
    EXPECT_EQ(back->time, 2.5);
    EXPECT_EQ(back->level, 0.25);
    EXPECT_EQ(back->peak, 0.75);
    EXPECT_EQ(back->refCount, 1);
}

TEST(CAudioVizData, PayloadSizesOfInfoSpectrumAndScope)
{
    CAudioVizDataInfo info;
    // An empty text still writes its 4-byte length, so the size is 24 + 4 + 4 = 32.
    EXPECT_EQ(payloadOf(info).size(), 32u);
    info.text = "gain";
    info.value = 7;
    EXPECT_EQ(payloadOf(info), common(0, 0, 0, 0.0, -1).str("gain").i32(7).text);

    CAudioVizDataSpectrum spectrum;
    EXPECT_EQ(payloadOf(spectrum).size(), 56u);
    // Nine values are one more than fit inside the record, which forces separate storage. The
    // payload grows by 9 * 8 bytes, from 56 to 128.
    for (int i = 0; i < 9; ++i) {
        spectrum.values.add(i * 0.5);
    }
    EXPECT_FALSE(spectrum.values.isInline()) << "more than 8 values live outside the record";
    EXPECT_EQ(payloadOf(spectrum).size(), 128u);

    CAudioVizDataVScope scope;
    // A grid of size n takes n * n cells. Sizes 3 and 2 therefore need 9 + 4 = 13 cells, and the
    // second grid starts at cell 9.
    scope.gridSizes.add(3);
    scope.gridSizes.add(2);
    // Must follow the grid sizes, since it derives the starts from them and here also gives the
    // cells their count.
    scope.updateLayout(true);
    EXPECT_EQ(scope.cells.count(), 13);
    ASSERT_EQ(scope.channelStarts.count(), 2);
    EXPECT_EQ(scope.channelStarts[0], 0);
    EXPECT_EQ(scope.channelStarts[1], 9);
    EXPECT_EQ(scope.layoutSizes[1], 2);
    // The 32 bytes are the common fields plus the counts of cells and grids; each cell and each
    // grid size then takes 4 more.
    EXPECT_EQ(payloadOf(scope).size(), 32u + 4 * 13 + 4 * 2);
}

TEST(CAudioVizData, EveryKindRoundTripsThroughItsEnvelope)
{
    CAudioVizDataInfo info;
    info.text = "\xc3\xa9t\xc3\xa9"; // UTF-8 travels as it is
    info.value = -3;
    info.group = 5;
    CAudioVizDataSpectrum spectrum;
    spectrum.values.add(1.5);
    spectrum.values.add(-2.0);
    spectrum.a = 3.0;
    spectrum.b = 4;
    spectrum.c = 5;
    spectrum.d = 6.0;
    spectrum.e = 7;
    CAudioVizDataVScope scope;
    // Grids of 1 and 2 give 1 + 4 = 5 cells, so cell 4, set below, is the last one and a copy that
    // stops short would lose it.
    scope.gridSizes.add(1);
    scope.gridSizes.add(2);
    scope.updateLayout(true);
    scope.cells[4] = 0.5f;

    for (const CAudioVizData* record : std::initializer_list<const CAudioVizData*>{&info, &spectrum, &scope}) {
        const std::string envelope = envelopeOf(*record);
        CAudioVizData* out = nullptr;
        std::int32_t consumed = 0;
        EXPECT_EQ(readEnvelope(envelope, out, &consumed), "") << record->kind;
        std::unique_ptr<CAudioVizData> owned(out);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->kind, record->kind);
        // Reading has to stop exactly at the end of the envelope, or the next record in a stream
        // would be read from the wrong place.
        EXPECT_EQ(consumed, static_cast<std::int32_t>(envelope.size()));
        EXPECT_EQ(envelopeOf(*out), envelope) << "the record read writes the same bytes";
    }
    // The scope is read again because its channel starts are not part of the payload, so the byte
    // comparison above cannot tell whether they were rebuilt.
    CAudioVizData* out = nullptr;
    EXPECT_EQ(readEnvelope(envelopeOf(scope), out), "");
    std::unique_ptr<CAudioVizData> owned(out);
    auto* back = dynamic_cast<CAudioVizDataVScope*>(out);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->channelStarts[1], 1) << "layout rebuilt after reading";
    EXPECT_EQ(back->cells[4], 0.5f) << "cells kept, not reallocated";
}

// Kind 2 is the plain record, which clone can make but the stream reader does not. A skip still
// counts as success and moves past 4 + 4 + 12 = 20 bytes, leaving "tail" unread. The 12 payload
// bytes are too few for the common fields, so the skip must rely on the size alone.
TEST(CAudioVizData, KindsNotMadeHereAreSkippedAndClearTheOutput)
{
    for (const std::int32_t kind : {7, 2}) {
        const std::string bytes = Bytes().i32(kind).i32(12).add(std::string(12, 'x')).add("tail").text;
        // Starts with a live record to show that a skip replaces it with null. Other pointers to
        // that record are dangling afterwards.
        CAudioVizData* out = new CAudioVizDataMeter();
        std::int32_t consumed = 0;
        EXPECT_EQ(readEnvelope(bytes, out, &consumed), "") << kind;
        EXPECT_EQ(out, nullptr) << "what out held is deleted (the leak checker sees it)";
        EXPECT_EQ(consumed, 20);
    }
}

TEST(CAudioVizData, BrokenEnvelopesFailAndLeaveTheOutputAsItWas)
{
    // A valid meter envelope of 8 + 40 = 48 bytes, which the first case shortens to 47.
    const std::string meter = envelopeOf(CAudioVizDataMeter());
    // Each case breaks one length or count. A spectrum count of 1000 would need 8000 bytes that
    // are not there. In the oversized grid case, three cells are sent as 12 zero bytes, but one
    // grid of size 2 needs four.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"payload cut short", meter.substr(0, meter.size() - 1)},
        {"no size", Bytes().i32(0).text},
        {"skipped size beyond the end", Bytes().i32(7).i32(100).add("abc").text},
        {"negative skipped size", Bytes().i32(7).i32(-4).text},
        {"spectrum count beyond the end", Bytes().i32(3).i32(56).add(common(0, 0, 0, 0, -1).text).i32(1000).text},
        {"negative spectrum count", Bytes().i32(3).i32(56).add(common(0, 0, 0, 0, -1).text).i32(-1).text},
        {"negative cell count", Bytes().i32(4).i32(32).add(common(0, 0, 0, 0, -1).text).i32(-2).text},
        {"grids larger than the cells",
         Bytes().i32(4).i32(44).add(common(0, 0, 0, 0, -1).text).i32(3).f64(0).raw("\0\0\0\0", 4).i32(1).i32(2).text},
        {"negative grid size", Bytes().i32(4).i32(36).add(common(0, 0, 0, 0, -1).text).i32(0).i32(1).i32(-1).text},
        {"info text longer than the stream allows",
         Bytes().i32(1).i32(32).add(common(0, 0, 0, 0, -1).text).i32(70000).text},
    };
    for (const auto& c : cases) {
        // Held through a second pointer so that the test can see that out was neither replaced nor
        // cleared. Ownership stays with the caller on failure, hence the delete below.
        auto* held = new CAudioVizDataInfo();
        CAudioVizData* out = held;
        EXPECT_NE(readEnvelope(c.bytes, out), "") << c.what;
        EXPECT_EQ(out, held) << c.what;
        delete held;
    }
}

TEST(CAudioVizData, CountsFromAStreamThatCannotTellItsSizeAreBounded)
{
    // That many doubles would take about 16 GiB. The stream cannot report what remains, so the
    // count has to be refused without comparing it with the bytes left.
    const std::string bytes = Bytes().i32(3).i32(56).add(common(0, 0, 0, 0, -1).text).i32(0x7fffffff).text;
    glent::test::UnsizedInput input(bytes);
    CAudioVizData* out = nullptr;
    EXPECT_NE(takeMessage(CAudioVizData::createFromStream(input, out)), "");
    EXPECT_EQ(out, nullptr);
}

TEST(CAudioVizData, ClonesCopyContentAndStartWithOneReference)
{
    CAudioVizDataMeter meter;
    meter.channel = 2;
    meter.group = 3;
    meter.element = 4;
    meter.time = 1.25;
    meter.slot = 6;
    meter.level = 0.5;
    meter.peak = 0.9;
    // A shared original must not pass its count on, because nobody else holds the copy yet. The
    // count is not in the payload, so it is checked separately from the envelope.
    meter.refCount = 3;
    std::unique_ptr<CAudioVizData> copy(CAudioVizData::clone(meter));
    EXPECT_EQ(copy->refCount, 1);
    EXPECT_EQ(copy->next, nullptr);
    EXPECT_EQ(envelopeOf(*copy), envelopeOf(meter));

    CAudioVizDataSpectrum spectrum;
    // Twelve values lie outside the record, so the clone needs storage of its own; sharing it
    // would free it twice when both are destroyed.
    for (int i = 0; i < 12; ++i) {
        spectrum.values.add(i);
    }
    spectrum.e = 9;
    std::unique_ptr<CAudioVizData> spectrumCopy(CAudioVizData::clone(spectrum));
    EXPECT_EQ(envelopeOf(*spectrumCopy), envelopeOf(spectrum));

    CAudioVizDataVScope scope;
    scope.gridSizes.add(2);
    scope.updateLayout(true);
    // The last of the 2 * 2 cells.
    scope.cells[3] = 1.0f;
    std::unique_ptr<CAudioVizData> scopeCopy(CAudioVizData::clone(scope));
    EXPECT_EQ(envelopeOf(*scopeCopy), envelopeOf(scope));

    // A plain record and one of an unknown kind become plain kind-2 records of the common fields.
    for (const std::int32_t kind : {2, 9}) {
        CAudioVizData plain;
        plain.kind = kind;
        plain.channel = 1;
        plain.group = 2;
        plain.element = 3;
        plain.time = 4.0;
        plain.slot = 5;
        std::unique_ptr<CAudioVizData> c(CAudioVizData::clone(plain));
        EXPECT_EQ(c->kind, 2);
        EXPECT_EQ(payloadOf(*c), common(1, 2, 3, 4.0, 5).text);
    }
}

// The count goes 3, 2, 1 through release and then dropRef. With one reference left, dropRef
// returns true without deleting, so the record is still valid and the caller must delete it, here
// through release. Passing null to release is accepted.
TEST(CAudioVizData, ReleaseDecrementsSharedRecordsAndDeletesTheLast)
{
    auto* record = new CAudioVizDataMeter();
    record->refCount = 3;
    CAudioVizData::release(record);
    EXPECT_EQ(record->refCount, 2);
    EXPECT_FALSE(record->dropRef());
    EXPECT_EQ(record->refCount, 1);
    EXPECT_TRUE(record->dropRef()) << "the last holder deletes";
    CAudioVizData::release(record); // deletes; the leak checker would see it otherwise
    CAudioVizData::release(nullptr);
}

TEST(CAudioVizData, MetersShowTheSameWhenTheirLevelsMatchToAHundredthOfADecibelOrBothLieBelowTheFloor)
{
    // Level and peak are judged separately, and a difference in either one makes the meters
    // differ. The cases place the floor between 9e-7 and 2e-6, and the tolerance between 0.0009
    // and 0.017 dB.
    struct Case {
        double level1, peak1, level2, peak2;
        bool same;
    };
    const double noise = 1.4e-13; // about -137 dB: a processor's anti-denormal noise
    const Case cases[] = {
        {0.5, 0.7, 0.5, 0.7, true},
        {noise, 3.8e-13, 1.3e-13, 3.9e-13, true}, // both below the floor: silence
        {0.0, 0.0, noise, 0.0, true},
        {9e-7, 0.0, 0.0, 0.0, true},  // -121 dB: below the floor
        {2e-6, 0.0, 0.0, 0.0, false},
        {0.5, 0.7, 0.5 * 1.0001, 0.7, true}, // 0.0009 dB
        {0.5, 0.7, 0.5 * 1.002, 0.7, false}, // 0.017 dB
        {0.5, 0.7, 0.5, 0.8, false},
    };
    for (const Case& c : cases) {
        kep::CAudioVizDataMeter a;
        kep::CAudioVizDataMeter b;
        a.level = c.level1;
        a.peak = c.peak1;
        b.level = c.level2;
        b.peak = c.peak2;
        EXPECT_EQ(a.sameValues(b), c.same) << c.level1 << " " << c.peak1 << " / " << c.level2 << " " << c.peak2;
        // Asked both ways round, since the answer must not depend on which record came first.
        EXPECT_EQ(b.sameValues(a), c.same);
    }
    // All levels are equal here, so only the channel can make the answer false.
    kep::CAudioVizDataMeter a;
    kep::CAudioVizDataMeter other;
    other.channel = 1;
    EXPECT_FALSE(a.sameValues(other)) << "another source";
    // Even two identical base records count as different, so a kind without its own comparison is
    // not mistaken for a repeat.
    kep::CAudioVizData plain;
    kep::CAudioVizData plain2;
    EXPECT_FALSE(plain.sameValues(plain2)) << "a kind that does not say is always new";
}

} // namespace
