/*
 * Checks how the palette's computed colour ramps survive a close and a reopening by way of a cache
 * file. A test opens a palette from XML, may change a tone through the parameter, closes the
 * palette and reads the file back as a map from colour name to step count. The parameter bridge
 * belongs to the fixture and outlives the palette, so a reopened palette meets the same parameter
 * data. Opening uses the cache and closing writes it when the palette is dirty, so a test has to
 * close before it looks at the file.
 */
#include "UI/CDynamicPalette.h"

#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/LogCapture.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/ParamBindingTestSupport.h"
#include "UI/ValueListTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace glent::test {
namespace {

// The step counts by name of a cache payload; {"(damaged)": -1} when it does not read.
std::map<std::string, int> paletteCacheSteps(const std::string& payload)
{
    kep::CMemoryReader in(payload.data(), static_cast<std::int32_t>(payload.size()));
    std::uint32_t version = 0;
    std::int32_t count = 0;
    std::map<std::string, int> out;
    // A null return means that the read worked. The version is checked before the count is read,
    // so a payload of another layout never has its count interpreted.
    if (in.readValue(version) != nullptr || version != 2 || in.readValue(count) != nullptr) {
        return {{"(damaged)", -1}};
    }
    for (std::int32_t i = 0; i < count; ++i) {
        kep::CString name;
        kep::CDynamicColorData data(0, false);
        if (kep::CErrorPtr err{in.readString(name)}) {
            return {{"(damaged)", -1}};
        }
        if (kep::CErrorPtr err{data.read(in)}) {
            return {{"(damaged)", -1}};
        }
        // A repeated name would keep the last count. The map sorts its keys, so Alarm comes before
        // Panel whatever the order in the file.
        out[lowBytes(name)] = data.getStepCount();
    }
    return out;
}

// The palette "ui.colors" over the parameter "Blob", loaded and destroyed as editors open and close,
// with the cache in the fixture's temporary application data folder: Panel (tco, hoverable) and
// Alarm (a gradient of alarmSteps).
class DynamicPaletteCacheTest : public ParamBindingWindowFixture {
protected:
    void SetUp() override
    {
        ParamBindingWindowFixture::SetUp();
        // A fatal failure in the base SetUp leaves just that function, so it is tested here before
        // its objects are used.
        if (HasFatalFailure()) {
            return;
        }
        static const kep::CreatorEntry creators[] = {
            {"ui:dynamic-color", &kep::createObject<kep::CDynamicColor>, &kep::CDynamicColor::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        // Must exist before open(), whose XML names it as ui.blob-bridge.
        blob = bridge("blob-bridge", kBindBlob);
    }

    // The step count is spliced between two raw strings, so open(3) after open(4) differs in
    // Alarm's gradient alone. Errors are reported with EXPECT, because ASSERT cannot be used in a
    // function that returns a value; callers test the pointer.
    kep::CDynamicPalette* open(int alarmSteps = 4)
    {
        const std::string xml = R"(<root><ui:dynamic-palette obj:name="colors">
            <ui:ui-param obj:name="ui-param-palette" bridge="ui.blob-bridge"/>
            <ui:dynamic-color obj:name="Panel" palette="ui.colors" editable-features="tco" tone="454545"
                              contrast="0.5" opacity="1" gradient-size="1" is-hoverable="true" hover-brightness="6"/>
            <ui:dynamic-color obj:name="Alarm" palette="ui.colors" tone="ff0000" tone2="000000" contrast="0.5"
                              opacity="1" gradient-size=")" +
                                std::to_string(alarmSteps) + R"("/></ui:dynamic-palette></root>)";
        EXPECT_EQ(loadXmlText(ui, xml, dir), std::vector<std::string>{});
        colors = dynamic_cast<kep::CDynamicPalette*>(ui->findObject(kep::CString("ui.colors")));
        return colors;
    }
    void close()
    {
        colors->destroy();
        colors = nullptr;
    }
    // The user's colour values: Panel's tone.
    void writeTone(std::int32_t tone)
    {
        // One record: version 1, the name, brightness 0, contrast 0.5, opacity 1, three tones with
        // -1 for none, then an empty name as the end mark.
        kep::CWriteSeqBuffer out;
        kep::freeError(out.writeValue(std::uint32_t{1}));
        kep::freeError(out.writeString(kep::CString("Panel")));
        for (double d : {0.0, 0.5, 1.0}) {
            kep::freeError(out.writeValue(d));
        }
        for (std::int32_t t : {tone, -1, -1}) {
            kep::freeError(out.writeValue(t));
        }
        kep::freeError(out.writeString(kep::CString()));
        kep::CBuffer<std::uint8_t> block;
        out.moveTo(block);
        blob->setDataItem(0, 0, 0, block);
        tick();
    }
    // In the store's own folder (the audio fixture points the preferences elsewhere than appData).
    std::string cachePath() const
    {
        return utf8(kep::CAppData::localStore()->getPrimaryFolder()) + kep::CDynamicPalette::kCacheKey;
    }
    std::map<std::string, int> cachedSteps() const
    {
        const std::optional<std::string> payload = readItemFile(cachePath(), kep::kBlockIdData);
        // "(none)" keeps a file without payload apart from a damaged one and from a cache without
        // records, which gives an empty map.
        return payload ? paletteCacheSteps(*payload) : std::map<std::string, int>{{"(none)", 0}};
    }
    const kep::CColor* step(const char* name, double x = 0.0)
    {
        return colors->findColor(kep::CString(name), x);
    }

    TempDir dir;
    kep::CParamBridge* blob = nullptr;
    kep::CDynamicPalette* colors = nullptr;
};

TEST_F(DynamicPaletteCacheTest, ChangesAreWrittenOnceAtCloseAndAReloadRecomputesNothing)
{
    ASSERT_NE(open(), nullptr);
    writeTone(0x203040);
    writeTone(0x304050);
    EXPECT_TRUE(colors->isCacheDirty());
    EXPECT_FALSE(std::filesystem::exists(cachePath())) << "nothing is written before the close";
    // A copy, since close() destroys the palette before the comparison.
    const std::vector<std::uint8_t> ramp(step("Panel")->ramp(), step("Panel")->ramp() + kep::kColorRampBytes);
    close();
    EXPECT_EQ(cachedSteps(), (std::map<std::string, int>{{"Alarm", 4}, {"Panel", 1}}));

    ASSERT_NE(open(), nullptr);
    // Zero recomputations alone could also mean a ramp that was never filled; the byte comparison
    // that follows shows that the contents are those of tone 304050.
    EXPECT_EQ(step("Panel")->changeCount(), 0) << "the cached ramp is used as it is";
    EXPECT_EQ(std::vector<std::uint8_t>(step("Panel")->ramp(), step("Panel")->ramp() + kep::kColorRampBytes), ramp);
    EXPECT_EQ(step("Alarm", 1.0)->changeCount(), 0);
    EXPECT_NE(step("Panel_Hover")->ramp(), nullptr);
    EXPECT_FALSE(colors->isCacheDirty());
    // Removed while the palette is open, so a write at close would make the file reappear.
    std::filesystem::remove(cachePath());
    close();
    EXPECT_FALSE(std::filesystem::exists(cachePath())) << "an unchanged run writes nothing";
}

TEST_F(DynamicPaletteCacheTest, ACachedRecordOfAnotherGradientSizeIsReplacedAndComputed)
{
    ASSERT_NE(open(4), nullptr);
    writeTone(0x203040);
    close();
    ASSERT_NE(open(3), nullptr);
    const kep::CDynamicColorData* alarm = colors->getColorDataMap().find(kep::CString("Alarm"))->value;
    ASSERT_EQ(alarm->getStepCount(), 3);
    // The record of 4 steps does not fit the 3 now asked for, so the ramp is computed, while
    // Panel's record is still used as it is.
    EXPECT_EQ(alarm->getStep(2)->changeCount(), 1);
    EXPECT_EQ(step("Panel")->changeCount(), 0);
    close();
    EXPECT_EQ(cachedSteps(), (std::map<std::string, int>{{"Alarm", 3}, {"Panel", 1}}));
}

TEST_F(DynamicPaletteCacheTest, ADamagedCacheIsLoggedDroppedAndRewrittenWithoutFailingTheStart)
{
    // A valid cache of one colour, to damage.
    kep::CDynamicColorData data(1, true);
    data.compute(0x454545, -1, -1, 0.0, 0.5, 1.0, 6.0);
    kep::CWriteSeqBuffer out;
    kep::freeError(out.writeValue(std::uint32_t{2}));
    kep::freeError(out.writeValue(std::int32_t{1}));
    kep::freeError(out.writeString(kep::CString("Panel")));
    kep::freeError(data.write(out));
    std::string valid(static_cast<std::size_t>(out.getSize()), '\0');
    out.copyTo(valid.data());
    // Overwrites bytes 4 to 7, where the count follows the four bytes of the version; the record
    // itself stays valid.
    const auto withCount = [&](std::int32_t count) {
        std::string bytes = valid;
        std::memcpy(bytes.data() + 4, &count, 4);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string payload;
        // True for payloads that must be logged and rewritten; false for one that is ignored
        // without a message and does not make the palette dirty.
        bool damaged;
    };
    const Case cases[] = {
        {"cut inside a ramp", valid.substr(0, valid.size() - 100), true},
        {"a negative count", withCount(-1), true},
        {"a count beyond the bytes", withCount(1000000), true},
        {"another version", "\x03\0\0\0" + valid.substr(4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(cachePath());
        putFile(cachePath(), itemFile(c.payload, kep::kBlockIdData));
        LogCapture log;
        // The store read the file again, as at the next start of the host.
        kep::CBuffer<std::uint8_t> reread;
        // The contents of reread are not looked at; the call is made for its effect on the store
        // and must come before open().
        kep::CAppData::localStore()->load(kep::CString(kep::CDynamicPalette::kCacheKey), reread, kep::kBlockIdData,
                                          true);
        ASSERT_NE(open(), nullptr);
        EXPECT_EQ(colors->isCacheDirty(), c.damaged);
        EXPECT_EQ(log.text().find("The palette cache is damaged") != std::string::npos, c.damaged) << log.text();
        EXPECT_EQ(colors->getColorDataMap().count(), 2) << "only the colours' own data";
        close();
        // A damaged cache was rewritten; one of another version was left as it was (unreadable here).
        EXPECT_EQ(cachedSteps().begin()->first, c.damaged ? "Alarm" : "(damaged)");
    }
}

} // namespace
} // namespace glent::test
