// The host state block of a product instance: a state round trip between two instances, states a
// host may hand back damaged (refused with the instance unchanged), a host stream that fails while
// the state is saved, and the in-memory state forms with and without head.

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/VST/AudioWrapperTestSupport.h"
#include "Audio/VST/CInputStreamVST.h"
#include "Audio/VST/COutputStreamVST.h"
#include "Audio/VST/HostStreamTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/CZipStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using namespace kep;

// Saves an instance's state through an in-memory host stream, loads it into the same or a second
// instance and compares what is saved afterwards. The save and load helpers turn errors into
// lines, so an empty list means success, while unpack opens a block and pack wraps data in one,
// which lets a test damage the content under a valid header. Refusal tests keep the bytes saved
// before, try the load, save again and expect the same bytes. A block starts with 12 bytes: an id,
// the unpacked length and the checksum of that length.
class FrameState : public ProductFrameFixture {
protected:
    // A failed save is recorded with EXPECT, since gtest's ASSERT macros cannot be used in a
    // function that returns a value; the bytes written so far are still returned.
    static std::string save(CAudioWrapper& w)
    {
        Steinberg::MemoryStream host;
        COutputStreamVST out(host);
        EXPECT_EQ(takeLines(w.saveState(out)), std::vector<std::string>{});
        return host.bytes();
    }

    // Takes any host stream, so a test can pass one that fails or delivers in small pieces. The
    // lines are returned unchecked because some callers expect a refusal.
    static std::vector<std::string> load(CAudioWrapper& w, Steinberg::IBStream& host)
    {
        CInputStreamVST in(host);
        return takeLines(w.loadState(in));
    }

    static std::vector<std::string> load(CAudioWrapper& w, const std::string& bytes)
    {
        Steinberg::MemoryStream host(bytes);
        return load(w, host);
    }

    static CAudioParamEntry* param(CAudioWrapper& w, const char* shortName)
    {
        return w.getCollector()->getParam(concatString("plugin.modMain.", CString(shortName)));
    }

    static double value(CAudioWrapper& w, const char* shortName)
    {
        const CAudioParamStorage& values = param(w, shortName)->getValues();
        return values.getValues(0)[0];
    }

    static void set(CAudioWrapper& w, const char* shortName, double v)
    {
        param(w, shortName)->setValue(0, nullptr, nullptr, v);
    }

    // The preset data of a state block, and a block of preset data.
    static std::string unpack(const std::string& block)
    {
        // Reads with the preset id only, so a bank block passed here is a test failure, not
        // another way to get at the data.
        CMemoryReader in(block.data(), static_cast<std::int32_t>(block.size()));
        CBuffer<std::uint8_t> data;
        EXPECT_EQ(takeLines(in.readCompressedData(data, kBlockIdPreset)), std::vector<std::string>{});
        return std::string(data.data(), data.data() + data.size());
    }

    // The id, length and checksums are written afresh for whatever data comes in. A refusal of a
    // packed block therefore has to come from its content.
    static std::string pack(const std::string& data, std::uint32_t id = kBlockIdPreset)
    {
        CBuffer<std::uint8_t> bytes;
        bytes.alloc(static_cast<std::int32_t>(data.size()));
        std::copy(data.begin(), data.end(), bytes.data());
        CWriteSeqBuffer out;
        EXPECT_EQ(out.writeCompressedData(bytes, id), nullptr);
        // The block's size is known only after compression, so the string is sized from the
        // finished buffer and then filled.
        std::string block(static_cast<std::size_t>(out.getSize()), '\0');
        out.copyTo(block.data());
        return block;
    }

    // Runs init and then finishInit. The caller owns the instance, which therefore goes before the
    // fixture's TearDown, at the latest when the test body ends.
    std::unique_ptr<RecordingWrapper> makeSecondFrame()
    {
        auto second = std::make_unique<RecordingWrapper>();
        EXPECT_EQ(takeLines(second->init()), std::vector<std::string>{});
        second->finishInit();
        return second;
    }
};

TEST_F(FrameState, AStateRoundTripsIntoAnotherInstance)
{
    RecordingWrapper* a = makeFrame();
    a->getRegistry()->activateFactoryPreset(5);
    set(*a, "modReverb.room-size", 0.125);
    set(*a, "modReverb.drymute", 1.0); // persistent: kept by states, not by presets
    const std::string state = save(*a);
    ASSERT_GT(state.size(), 12u);
    EXPECT_EQ(state.substr(0, 4), "aprs");

    std::unique_ptr<RecordingWrapper> b = makeSecondFrame();
    // Shows that the second instance differs before the load, so the equalities below are the
    // load's doing.
    EXPECT_NE(save(*b), state);
    EXPECT_EQ(load(*b, state), std::vector<std::string>{});
    EXPECT_DOUBLE_EQ(value(*b, "modReverb.room-size"), 0.125);
    EXPECT_DOUBLE_EQ(value(*b, "modReverb.drymute"), 1.0);
    EXPECT_EQ(b->getRegistry()->getProgramName(0), a->getRegistry()->getProgramName(0));
    // Every parameter the state holds: the second instance now saves the same state.
    EXPECT_EQ(unpack(save(*b)), unpack(state));
    b.reset();
}

TEST_F(FrameState, ARefusedStateLeavesTheInstanceAsItWas)
{
    RecordingWrapper* w = makeFrame();
    w->getRegistry()->activateFactoryPreset(2);
    // The good state holds preset 2 and the instance then moves to preset 7, so a refused state
    // that was applied in part would show in the next save.
    const std::string good = save(*w);
    w->getRegistry()->activateFactoryPreset(7);
    const std::string before = save(*w);

    // A preset whose room size entry is cut short: well-formed as a block, damaged inside. Applied
    // in part it would have changed the entries before the damaged one.
    CAudioPreset preset;
    const std::string data = unpack(good);
    CMemoryReader in(data.data(), static_cast<std::int32_t>(data.size()));
    ASSERT_EQ(preset.load(in), nullptr);
    auto* room = preset.params.find("modReverb.room-size");
    ASSERT_NE(room, nullptr);
    // Shortens one entry's value and saves the preset again, so the entry is too short while the
    // preset around it is written by the regular code.
    room->value.resize(room->value.size() - 4);
    CWriteSeqBuffer damaged;
    ASSERT_EQ(preset.save(damaged), nullptr);
    std::string damagedData(static_cast<std::size_t>(damaged.getSize()), '\0');
    damaged.copyTo(damagedData.data());

    std::string badChecksum = good;
    // Byte 9 lies in bytes 8 to 11, the checksum of the length. One flipped bit there no longer
    // matches the untouched length.
    badChecksum[9] = static_cast<char>(badChecksum[9] ^ 0x01);
    std::string bank = good;
    // Only the id changes; length, checksum and payload stay valid, so the id alone must cause the
    // refusal.
    bank.replace(0, 4, "abnk");
    std::string foreign = data;
    // Four characters replace four, so nothing after the code moves. If the code were not in the
    // data, replace would throw for a position out of range.
    foreign.replace(foreign.find(GLENT_PLUGIN_CODE), 4, "DKIO");

    // A length of 2 GB or more, and one just above what a state may unpack to, each with its
    // checksum right, before a real payload.
    const auto withLength = [&good](std::uint32_t value) {
        // The length goes to offset 4 and the checksum over its four bytes to offset 8, so the
        // header check passes and the length itself has to be judged.
        std::string block = good;
        const std::uint32_t checksum = CZipStream::checksum(&value, 4);
        block.replace(4, 4, reinterpret_cast<const char*>(&value), 4);
        block.replace(8, 4, reinterpret_cast<const char*>(&checksum), 4);
        return block;
    };
    // 0xFFFFFFF0 is 4294967280 unsigned but -16 as a signed 32-bit number, so a signed comparison
    // with the limit would let it through.
    const std::string forgedLength = withLength(0xFFFFFFF0u);
    const std::string overLimit = withLength(CAudioPreset::kMaxUnpackedBytes + 1);

    struct Case {
        const char* what;
        std::string bytes;
        std::string message; // the start of the first line
    };
    // An empty message accepts any refusal text, because every string starts with the empty one.
    // The cases run on one instance, so each refusal must leave it fit for the next.
    for (const Case& c : std::vector<Case>{
             {"empty stream", "", "Host stream delivered 0 of 4 bytes."},
             {"bank block", bank, "Invalid ID encountered"},
             {"bad checksum", badChecksum, "Invalid CRC encountered"},
             {"forged length", forgedLength, "Invalid uncompressed length 4294967280"},
             {"over the limit", overLimit, "Uncompressed length 16777217 exceeds the limit of 16777216 bytes"},
             {"cut short", good.substr(0, good.size() / 2), ""},
             {"header only", good.substr(0, 12), ""},
             {"damaged entry", pack(damagedData), ""},
             {"another registry's preset", pack(foreign), "Incompatible preset."},
             {"not a preset", pack("not a preset"), ""}}) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> lines = load(*w, c.bytes);
        ASSERT_FALSE(lines.empty());
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix and leaves the rest of the line free.
        EXPECT_EQ(lines.front().rfind(c.message, 0), 0u) << lines.front();
        EXPECT_EQ(save(*w), before);
    }

    // The bytes are good and only the stream reports failure, so the refusal must come from the
    // stream's result.
    MisbehavingStream failing(good);
    failing.fail = true;
    EXPECT_FALSE(load(*w, failing).empty());
    EXPECT_EQ(save(*w), before);
    // The same bytes intact are taken.
    EXPECT_EQ(load(*w, good), std::vector<std::string>{});
    EXPECT_EQ(save(*w), good);
}

TEST_F(FrameState, NoDamagedCopyOfAStateIsTaken)
{
    RecordingWrapper* w = makeFrame();
    w->getRegistry()->activateFactoryPreset(3);
    const std::string good = save(*w);
    w->getRegistry()->activateFactoryPreset(8);
    const std::string before = save(*w);

    // Every single-bit flip of two bit positions in every byte, and every cut of 1 to 5 bytes: each
    // copy is refused and changes nothing, or is taken as exactly the state that was saved.
    std::vector<std::string> damaged;
    for (std::size_t at = 0; at < good.size(); ++at) {
        // The masks are 1 and 8, so the list holds two copies for each byte of the state, besides
        // the five cuts.
        for (const int bit : {0, 3}) {
            damaged.push_back(good);
            damaged.back()[at] = static_cast<char>(damaged.back()[at] ^ (1 << bit));
        }
    }
    for (std::size_t cut = 1; cut <= 5; ++cut) {
        damaged.push_back(good.substr(0, good.size() - cut));
    }
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        if (load(*w, damaged[i]).empty()) {
            // The unpacked data is compared, not the block: a flip that is accepted must not have
            // altered any of the content.
            EXPECT_EQ(unpack(save(*w)), unpack(good)) << "copy " << i;
            // An accepted copy has replaced the state, so the former one is loaded again; the next
            // refusal is measured against it. ASSERT ends the test if that fails, as later copies
            // would be judged from a wrong start.
            ASSERT_EQ(load(*w, before), std::vector<std::string>{});
        } else {
            ASSERT_EQ(save(*w), before) << "copy " << i;
        }
    }
}

TEST_F(FrameState, AStateHandedOverInPiecesIsTaken)
{
    RecordingWrapper* a = makeFrame();
    a->getRegistry()->activateFactoryPreset(5);
    const std::string state = save(*a);
    // Pieces of 1 and 3 bytes split the four-byte id, 7 ends one byte short of the length field's
    // end, and 4096 is more than the header needs at once.
    for (const Steinberg::int32 piece : {1, 3, 7, 4096}) {
        SCOPED_TRACE(piece);
        // A fresh instance for each size, so an earlier successful load cannot make a later one
        // look right.
        std::unique_ptr<RecordingWrapper> b = makeSecondFrame();
        MisbehavingStream host(state);
        host.maxRead = piece;
        EXPECT_EQ(load(*b, host), std::vector<std::string>{});
        EXPECT_EQ(save(*b), state);
    }
}

TEST_F(FrameState, AStateTheHostDoesNotTakeWhollyIsAnError)
{
    RecordingWrapper* w = makeFrame();
    const std::string state = save(*w);
    // Capacity 0 takes nothing, 10 ends inside the 12-byte header, and one less than the size
    // loses only the last byte, which a check of the first writes alone would miss.
    for (const Steinberg::int64 capacity : {Steinberg::int64{0}, Steinberg::int64{10},
                                            static_cast<Steinberg::int64>(state.size()) - 1}) {
        MisbehavingStream host;
        host.capacity = capacity;
        COutputStreamVST out(host);
        EXPECT_FALSE(takeLines(w->saveState(out)).empty()) << capacity;
    }
    MisbehavingStream failing;
    failing.fail = true;
    COutputStreamVST out(failing);
    EXPECT_FALSE(takeLines(w->saveState(out)).empty());
}

TEST_F(FrameState, InMemoryStatesCarryAPresetOrTheSessionBankWithOrWithoutHead)
{
    RecordingWrapper* a = makeFrame();
    a->getRegistry()->activateFactoryPreset(4);
    // Renames a program in the first instance, so that the bank form carries a name to be
    // recognised in the second.
    a->getRegistry()->renamePreset(3, "Renamed", nullptr);
    std::unique_ptr<RecordingWrapper> b = makeSecondFrame();

    for (const bool withHead : {false, true}) {
        SCOPED_TRACE(withHead);
        CBuffer<std::uint8_t> preset;
        ASSERT_EQ(takeLines(a->saveStateData(preset, false, withHead)), std::vector<std::string>{});
        CBuffer<std::uint8_t> bank;
        ASSERT_EQ(takeLines(a->saveStateData(bank, true, withHead)), std::vector<std::string>{});
        // With head, the block starts after 16 zero bytes; without, at offset 0. The same checks
        // then serve both forms.
        const std::int32_t skip = withHead ? 16 : 0;
        EXPECT_EQ(std::string(preset.data(), preset.data() + skip), std::string(static_cast<std::size_t>(skip), '\0'));
        EXPECT_EQ(std::string(preset.data() + skip, preset.data() + skip + 4), "aprs");
        EXPECT_EQ(std::string(bank.data() + skip, bank.data() + skip + 4), "abnk");

        // Each form is refused where the other is expected.
        EXPECT_FALSE(takeLines(b->loadStateData(preset.data(), preset.size(), true, withHead)).empty());
        EXPECT_FALSE(takeLines(b->loadStateData(bank.data(), bank.size(), false, withHead)).empty());

        EXPECT_EQ(takeLines(b->loadStateData(bank.data(), bank.size(), true, withHead)), std::vector<std::string>{});
        EXPECT_EQ(lowBytes(b->getRegistry()->getProgramName(3)), lowBytes(a->getRegistry()->getProgramName(3)));
        // The preset is loaded after the bank, so the final comparison of saved states covers the
        // current sound that the preset brings.
        EXPECT_EQ(takeLines(b->loadStateData(preset.data(), preset.size(), false, withHead)),
                  std::vector<std::string>{});
        EXPECT_EQ(unpack(save(*b)), unpack(save(*a)));
    }
    // A block that states more than a state may unpack to is refused before it is unpacked.
    for (const bool bankForm : {false, true}) {
        const std::uint32_t length = CAudioPreset::kMaxUnpackedBytes + 1;
        const std::uint32_t checksum = CZipStream::checksum(&length, 4);
        std::string block(bankForm ? "abnk" : "aprs");
        block.append(reinterpret_cast<const char*>(&length), 4).append(reinterpret_cast<const char*>(&checksum), 4);
        // Joins a forged header to the payload of a real block, whose own 12 header bytes are cut
        // off. Id and length checksum are right, so only the limit can produce the exact message
        // expected below.
        block += pack("x").substr(12);
        const std::vector<std::string> lines =
            takeLines(b->loadStateData(block.data(), static_cast<std::int32_t>(block.size()), bankForm, false));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "Uncompressed length 16777217 exceeds the limit of 16777216 bytes when reading "
                                 "compressed data.");
    }
    // With head, 16 bytes or fewer load nothing and are no error.
    const std::string before = save(*b);
    const std::uint8_t zeros[16] = {};
    EXPECT_EQ(takeLines(b->loadStateData(zeros, 16, false, true)), std::vector<std::string>{});
    // Without head the same 16 bytes are read as a block, and zeros are not a preset id, so this
    // is an error where the line above is not.
    EXPECT_EQ(takeLines(b->loadStateData(zeros, 16, false, false)).empty(), false);
    EXPECT_EQ(save(*b), before);
    b.reset();
}

} // namespace
} // namespace glent::test
