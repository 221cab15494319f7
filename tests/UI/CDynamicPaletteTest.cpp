/*
 * Drives a dynamic palette through its parameter and its colour attributes and checks what comes
 * out at the other end. Data written to the blob bridge is applied to the editable attributes of
 * the colours, their ramps are computed, and probes count the events sent. An edit of an attribute
 * goes the other way: it is stored in the parameter as an undo step, and the echo recomputes the
 * colours without storing them again. Messages and events gather up in the fixture, so a test
 * drains them before the action it measures.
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

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace glent::test {
namespace {

using PaletteLines = std::vector<std::string>;

// One record of the palette parameter's data.
struct PaletteRecord {
    std::string name;
    double brightness = 0.0;
    double contrast = 0.5;
    double opacity = 1.0;
    // Read as 0xRRGGBB, so 0x203040 becomes the attribute text 203040; -1 is no tone and becomes
    // the empty text.
    std::int32_t tone = -1;
    std::int32_t tone2 = -1;
    std::int32_t tone3 = -1;
};

// The data item of records (version 1, terminated); cut to its first cutAt bytes when given.
kep::CBuffer<std::uint8_t> paletteData(const std::vector<PaletteRecord>& records, std::uint32_t version = 1,
                                       std::int32_t cutAt = -1)
{
    kep::CWriteSeqBuffer out;
    EXPECT_EQ(out.writeValue(version), nullptr);
    for (const PaletteRecord& r : records) {
        // A record with an empty name would be read as the end mark, so records need a name.
        EXPECT_EQ(out.writeString(kep::CString(r.name.c_str())), nullptr);
        for (double d : {r.brightness, r.contrast, r.opacity}) {
            EXPECT_EQ(out.writeValue(d), nullptr);
        }
        for (std::int32_t t : {r.tone, r.tone2, r.tone3}) {
            EXPECT_EQ(out.writeValue(t), nullptr);
        }
    }
    EXPECT_EQ(out.writeString(kep::CString()), nullptr);
    kep::CBuffer<std::uint8_t> block;
    out.moveTo(block);
    // The default -1 keeps the whole block, while 0 is a real cut and leaves no bytes.
    if (cutAt >= 0) {
        block.resize(cutAt);
    }
    return block;
}

// The records of a data item ("name b c o tone tone2 tone3"), "(damaged)" at a bad field.
PaletteLines paletteRecords(const kep::CBuffer<std::uint8_t>& item)
{
    PaletteLines out;
    kep::CMemoryReader in(item.data(), item.size());
    std::uint32_t version = 0;
    // An empty item fails here too, as it has no version to read.
    if (in.readValue(version) != nullptr || version != 1) {
        return {"(damaged)"};
    }
    for (;;) {
        kep::CString name;
        double d[3] = {};
        std::int32_t t[3] = {};
        if (kep::CErrorPtr err{in.readString(name)}) {
            // The comma expression appends the mark and then returns the lines read so far, so the
            // good records before a cut stay visible.
            return out.push_back("(damaged)"), out;
        }
        if (name.isEmpty()) {
            return out;
        }
        for (double& x : d) {
            // Errors in the numbers are released without a mark; the loop reports damage at the
            // name.
            kep::freeError(in.readValue(x));
        }
        for (std::int32_t& x : t) {
            kep::freeError(in.readValue(x));
        }
        char line[160];
        // Tones print in decimal: 0x102030 is 16 * 65536 + 32 * 256 + 48 = 1056816. A line longer
        // than the buffer is cut by snprintf.
        std::snprintf(line, sizeof line, "%s %g %g %g %d %d %d", name.data8(), d[0], d[1], d[2], t[0], t[1], t[2]);
        out.push_back(line);
    }
}

// The palette "ui.colors" loaded as the product loads it, with its parameter on "Blob" (empty at
// first), its colour list "ui.colors.list" and:
//   Panel        tco, hoverable, with the copies PanelAlias and PanelAlias.PanelAlias2
//   Accent       bt, copies its defaults from Panel
//   Ghost        c, copies its defaults from a colour that does not exist
//   FlatPanels   e only (a switch)
//   Alarm        16 steps, not editable
// and probes counting "dynamic-palette-updated" (updated) and "palette-updated-from-param"
// (fromParam).
class DynamicPaletteTest : public ParamBindingFixture {
protected:
    // The letters of editable-features decide what the data may change: t tone, c contrast, o
    // opacity, b brightness, and e a switch that takes no values. Alarm has none of them. Groups
    // with a title become headings of the colour list, and the untitled one gives none.
    static constexpr const char* kPaletteXml = R"(<root>
      <ui:dynamic-palette obj:name="colors" color-list="ui.colors.list">
        <ui:ui-param obj:name="ui-param-palette" bridge="ui.blob-bridge"/>
        <ui:value-list-manual obj:name="list"/>
        <core:object obj:name="group-base" title="Base colors"/>
        <ui:dynamic-color obj:name="Panel" palette="ui.colors" title="Panel" editable-features="tco" tone="454545"
                          brightness="0" contrast="0.5" opacity="1" gradient-size="1" is-hoverable="true"
                          hover-brightness="6">
          <ui:dynamic-color obj:name="PanelAlias" palette="ui.colors" is-copy-parent-color="true">
            <ui:dynamic-color obj:name="PanelAlias2" palette="ui.colors" is-copy-parent-color="true"/>
          </ui:dynamic-color>
        </ui:dynamic-color>
        <ui:dynamic-color obj:name="Accent" palette="ui.colors" title="Accent" editable-features="bt"
                          copy-default-from="Panel" tone="aa3300" brightness="5" contrast="0.5" opacity="1"
                          gradient-size="1"/>
        <ui:dynamic-color obj:name="Ghost" palette="ui.colors" title="Ghost" editable-features="c"
                          copy-default-from="Nobody" tone="101010" contrast="0.25" opacity="1" gradient-size="1"/>
        <core:object obj:name="group-features" title="Visual features"/>
        <core:object obj:name="untitled"/>
        <ui:dynamic-color obj:name="FlatPanels" palette="ui.colors" editable-features="e" tone="808080"
                          brightness="60" contrast="0.5" opacity="1" gradient-size="1"/>
        <ui:dynamic-color obj:name="Alarm" palette="ui.colors" tone="ff0000" tone2="000000" contrast="0.5"
                          opacity="1" gradient-size="16"/>
      </ui:dynamic-palette></root>)";

    void SetUp() override
    {
        ParamBindingFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        static const kep::CreatorEntry creators[] = {
            {"ui:dynamic-color", &kep::createObject<kep::CDynamicColor>, &kep::CDynamicColor::describeClass},
            {"ui:value-list-manual", &kep::createObject<kep::CValueList>, &kep::CValueList::describeClass},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(registerMissingCreators(creators), nullptr);
        blob = bridge("blob-bridge", kBindBlob);
        // The probes listen by path before ui.colors exists, so events sent during loading are
        // counted as well.
        updated = static_cast<ProbeObject*>(add(ui, "updated-probe", "test:probe"));
        fromParam = static_cast<ProbeObject*>(add(ui, "from-param-probe", "test:probe"));
        updated->listenObject(kep::CString("ui.colors"), kep::CString("dynamic-palette-updated"), kep::CString("probe"));
        fromParam->listenObject(kep::CString("ui.colors"), kep::CString("palette-updated-from-param"),
                                kep::CString("probe"));
        ASSERT_EQ(loadXmlText(ui, kPaletteXml, dir), PaletteLines{});
        colors = dynamic_cast<kep::CDynamicPalette*>(ui->findObject(kep::CString("ui.colors")));
        ASSERT_NE(colors, nullptr);
        // Drops the messages of loading, so that a test counts its own.
        messages();
    }

    kep::CDynamicColor* colour(const char* name) const
    {
        const auto* node = colors->getColors().find(kep::CString(name));
        // Null for an unknown name; attr() dereferences the result, so it takes names from the XML
        // alone.
        return node != nullptr ? node->value : nullptr;
    }
    std::string attr(const char* name, const char* attribute) const
    {
        return lowBytes(colour(name)->getAttrString(attribute));
    }
    // Writes the palette parameter as a host or a preset would, and lets the echo arrive.
    void writeData(kep::CBuffer<std::uint8_t> block)
    {
        blob->setDataItem(0, 0, 0, block);
        tick();
    }
    // The events since the last call: "updated" and "from-param" counts.
    std::pair<std::size_t, std::size_t> events()
    {
        // The counts are taken before the lists are cleared, which makes each call start a new
        // interval.
        const std::pair<std::size_t, std::size_t> n{updated->calls.size(), fromParam->calls.size()};
        updated->calls.clear();
        fromParam->calls.clear();
        return n;
    }
    PaletteLines storedRecords() { return paletteRecords(blob->getDataItem(0, 0, 0)); }
    static int countLines(const PaletteLines& lines, const std::string& prefix)
    {
        // rfind with position 0 can match at the start alone, so the prefix is not found further
        // inside a line.
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    TempDir dir;
    kep::CParamBridge* blob = nullptr;
    kep::CDynamicPalette* colors = nullptr;
    ProbeObject* updated = nullptr;
    ProbeObject* fromParam = nullptr;
};

TEST_F(DynamicPaletteTest, EmptyDataComputesNothingAndLeavesTheGreyStandIn)
{
    EXPECT_EQ(colors->getPaletteParam() != nullptr, true) << "the parameter is usable";
    EXPECT_EQ(events(), (std::pair<std::size_t, std::size_t>{0, 0}));
    const kep::CColor* panel = colors->findColor(kep::CString("Panel"), 0.0);
    EXPECT_EQ(panel->changeCount(), 0);
    // 64 shows that nothing was computed: the tone 454545 from the XML would give 69, which is
    // 0x45.
    EXPECT_EQ(std::vector<int>(panel->entry(255), panel->entry(255) + 4), (std::vector<int>{64, 64, 64, 255}));
    EXPECT_FALSE(colors->isCacheDirty());

    // No bytes at all, not even a version. Such a write must leave the colours alone instead of
    // restoring their defaults.
    writeData(kep::CBuffer<std::uint8_t>());
    EXPECT_EQ(panel->changeCount(), 0) << "0 bytes change nothing";
    EXPECT_EQ(events().first, 0u) << "and send nothing";
}

TEST_F(DynamicPaletteTest, NamesHoverNamesAndCopiesFindTheirRampsAndOthersTheDefault)
{
    // Needed first, because the ramps stay uncomputed while the parameter is empty.
    writeData(paletteData({{"Panel", 0, 0.5, 1, 0x454545, -1, -1}}));
    const kep::CDynamicColorData* panel = colour("Panel")->getData();
    const kep::CDynamicColorData* alarm = colour("Alarm")->getData();
    struct Case {
        const char* name;
        double x;
        const kep::CColor* expected;
    };
    // PanelAlias2 leads to PanelAlias and from there to Panel. The position 1.0 picks the last of
    // Alarm's 16 steps, index 15. Alarm is not hoverable, so its hover name yields the ordinary
    // step instead of a miss.
    const Case cases[] = {
        {"Panel", 0.0, panel->getStep(0)},       {"Panel_Hover", 0.0, panel->getHover()},
        {"PanelAlias2", 0.0, panel->getStep(0)}, {"PanelAlias2_Hover", 0.0, panel->getHover()},
        {"Alarm", 1.0, alarm->getStep(15)},      {"Alarm_Hover", 1.0, alarm->getStep(15)},
    };
    for (const Case& c : cases) {
        // Compares addresses: an alias must share the ramp of its source, not hold an equal copy.
        EXPECT_EQ(colors->findColor(kep::CString(c.name), c.x), c.expected) << c.name;
    }
    EXPECT_EQ(panel->getStep(0)->entry(255)[0], 69) << "computed from tone 454545";

    // Handed to the palette by setColor; the test does not delete it.
    kep::CColor* plain = new kep::CColor();
    plain->buildLinearRamp(1, 2, 3);
    colors->setColor(kep::CString("Plain"), plain);
    EXPECT_EQ(colors->findColor(kep::CString("Plain"), 0.0), plain) << "plain colours are still found";

    LogCapture log;
    // Each miss logs its own line, even for a name already missed, and gives the default colour,
    // not null.
    EXPECT_EQ(colors->findColor(kep::CString("Nope"), 0.0), colors->getDefaultColor());
    EXPECT_EQ(colors->findColor(kep::CString("Nope"), 0.0), colors->getDefaultColor());
    EXPECT_EQ(log.text(), "Color not found: 'Nope' // ui.colors\nColor not found: 'Nope' // ui.colors\n");
    // The default is grey 69, a different colour from the grey 64 of a ramp not yet computed.
    const std::uint8_t* full = colors->getDefaultColor()->entry(255);
    EXPECT_EQ(std::vector<int>(full, full + 3), (std::vector<int>{69, 69, 69}));
}

TEST_F(DynamicPaletteTest, DataAppliesEditableValuesAndRestoresTheColoursItLacks)
{
    // Records touch just what their colour lets users edit: Panel (tco) ignores brightness 2, and
    // Accent (bt) ignores contrast 0.1. A record with an unknown name is passed over.
    writeData(paletteData({{"Panel", 2, 0.6, 0.9, 0x203040, 0x111111, 0x222222},
                           {"Accent", 9, 0.1, 0.1, 0x010203, -1, -1},
                           {"FlatPanels", 0, 0, 0, 0, 0, 0},
                           {"Unknown", 1, 1, 1, 1, 1, 1}}));
    EXPECT_EQ(attr("Panel", "tone"), "203040");
    EXPECT_EQ(colour("Panel")->getAttrDouble("contrast"), 0.6);
    EXPECT_EQ(attr("Panel", "tone2"), "") << "tone2 and tone3 are never applied";
    EXPECT_EQ(colour("Accent")->getAttrDouble("brightness"), 9.0);
    EXPECT_EQ(colour("Accent")->getAttrDouble("contrast"), 0.5) << "not editable";
    EXPECT_EQ(attr("Accent", "tone"), "010203");
    EXPECT_TRUE(colour("FlatPanels")->isSeenInPaletteData());
    EXPECT_EQ(colour("FlatPanels")->getAttrDouble("brightness"), 60.0) << "a switch alone takes nothing";
    EXPECT_EQ(colour("Ghost")->getAttrDouble("contrast"), 0.25) << "own initial value: Nobody is no colour";
    EXPECT_GE(events().first, 1u);
    EXPECT_EQ(colour("Panel")->getData()->getTone(), 0x203040);

    // Accent now lacks a record: it takes Panel's current values (brightness 0, not its own 5);
    // Panel's tone -1 is the empty text.
    writeData(paletteData({{"Panel", 3, 0.6, 0.9, -1, -1, -1}, {"Ghost", 0, 0.75, 0, 0, 0, 0}}));
    EXPECT_EQ(attr("Panel", "tone"), "");
    EXPECT_EQ(colour("Panel")->getData()->getTone(), -1);
    // The 3 of the record was ignored, so Panel still has the 0 of the XML, and that 0 is what
    // Accent copies below.
    EXPECT_EQ(colour("Panel")->getAttrDouble("brightness"), 0.0) << "not editable";
    EXPECT_EQ(colour("Accent")->getAttrDouble("brightness"), 0.0);
    EXPECT_EQ(attr("Accent", "tone"), "");
    EXPECT_EQ(colour("Ghost")->getAttrDouble("contrast"), 0.75);

    // Another version applies nothing: every editable colour goes back to its defaults, but the
    // switch keeps what the style set.
    ASSERT_EQ(set(colour("FlatPanels"), "brightness", "-5"), PaletteLines{});
    // The version decides: with 2 in front the record of Panel is not applied, so 445566 and 0.6
    // must not show up.
    writeData(paletteData({{"Panel", 7, 0.6, 0.9, 0x445566, -1, -1}}, 2));
    EXPECT_EQ(attr("Panel", "tone"), "454545");
    EXPECT_EQ(colour("Panel")->getAttrDouble("contrast"), 0.5);
    EXPECT_EQ(colour("Ghost")->getAttrDouble("contrast"), 0.25);
    EXPECT_EQ(colour("FlatPanels")->getAttrDouble("brightness"), -5.0) << "a switch is never restored";
    // The switch is read from the sign of its brightness: 60 is positive and -5 is not.
    EXPECT_FALSE(colour("FlatPanels")->isBrightnessPositive());
}

TEST_F(DynamicPaletteTest, AnEditIsOneUndoStepAndReachesTheViewsAndThePicker)
{
    writeData(paletteData({{"Panel", 0, 0.5, 1, 0x454545, -1, -1}}));
    // Drains what the preparing write caused; the counts below belong to the edit.
    events();
    messages();
    ASSERT_EQ(set(colour("Panel"), "tone", "102030"), PaletteLines{});
    const PaletteLines sent = messages();
    EXPECT_EQ(countLines(sent, "create-undo-data"), 1) << ::testing::PrintToString(sent);
    EXPECT_EQ(countLines(sent, "submit-undo-data"), 1) << ::testing::PrintToString(sent);
    EXPECT_EQ(countLines(sent, "change-param"), 1) << ::testing::PrintToString(sent);
    tick();
    // The edit itself, then the recomputation from the parameter's own copy and its echo.
    const auto [views, picker] = events();
    EXPECT_GE(views, 2u);
    EXPECT_GE(picker, 1u);
    // If the echo were stored again, one edit would file further undo steps, and parameter and
    // palette could keep answering each other.
    EXPECT_EQ(countLines(messages(), "create-undo-data"), 0) << "recomputing stores nothing";
    EXPECT_TRUE(colors->isCacheDirty());
    // Every name that leads to a colour with editable values (PanelAlias to Panel; PanelAlias2 to
    // PanelAlias, which has none); never the switch FlatPanels. Accent, missing from the data, took
    // Panel's values.
    EXPECT_EQ(storedRecords(), (PaletteLines{"Accent 0 0.5 1 4539717 -1 -1", "Ghost 0 0.25 1 1052688 -1 -1",
                                             "Panel 0 0.5 1 1056816 -1 -1", "PanelAlias 0 0.5 1 1056816 -1 -1"}));
    EXPECT_EQ(colour("Panel")->getData()->getTone(), 0x102030);
}

TEST_F(DynamicPaletteTest, DamagedDataAppliesTheGoodRecordsAndEditingGoesOn)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Ghost is bad in the middle and Accent follows it, which shows that dropping one record does
    // not stop the reading.
    const std::vector<PaletteRecord> records = {{"Panel", 1, 0.5, 1, 0x405060, -1, -1},
                                                {"Ghost", 0, nan, 1, 0, -1, -1},
                                                {"Accent", 4, 0.5, 1, 0x010101, -1, -1},
                                                {"FlatPanels", 0, 0.5, 1, 0, -1, -1}};
    const kep::CBuffer<std::uint8_t> whole = paletteData(records);
    LogCapture log;
    // The numbers of a record take 3 * 8 + 3 * 4 = 36 bytes, so a cut of 10 bytes cannot reach
    // past the last record, FlatPanels, into Accent.
    writeData(paletteData(records, 1, whole.size() - 10));
    EXPECT_EQ(attr("Panel", "tone"), "405060");
    EXPECT_EQ(colour("Accent")->getAttrDouble("brightness"), 4.0);
    EXPECT_EQ(colour("Ghost")->getAttrDouble("contrast"), 0.25) << "the record that is not finite is dropped";
    EXPECT_FALSE(colors->isComputing());
    EXPECT_NE(log.text().find("not finite"), std::string::npos) << log.text();

    // Computes from the same cut item again, called directly so that its error comes back as the
    // result.
    kep::CErrorPtr err(colors->computeColors());
    EXPECT_NE(err, nullptr) << "the cut item is reported";
    for (const char* name : {"Panel", "Accent", "Ghost", "Alarm"}) {
        // A failed run must leave no colour with its updates switched off.
        EXPECT_TRUE(colour(name)->isUpdatesEnabled()) << name;
        const kep::CColor* step = colour(name)->getData()->getStep(0);
        EXPECT_TRUE(std::isfinite(step->opacity())) << name;
    }
    messages();
    // Brightness is not among Panel's editable tco, yet setting it still writes the parameter.
    ASSERT_EQ(set(colour("Panel"), "brightness", "2"), PaletteLines{});
    EXPECT_EQ(countLines(messages(), "change-param"), 1) << "editing still reaches the parameter";
}

TEST_F(DynamicPaletteTest, TheListOffersEditableColoursUnderUnavailableHeadings)
{
    const auto* list = dynamic_cast<kep::CValueList*>(ui->findObject(kep::CString("ui.colors.list")));
    ASSERT_NE(list, nullptr);
    // An entry is the shown text, a semicolon and the colour's name, in the order of the XML. The
    // aliases, the switch FlatPanels, Alarm without editable features and the untitled group are
    // absent. N/A marks the headings.
    EXPECT_EQ(toStrings(list->getFullValues()),
              (PaletteLines{"[N/A][IMG=is.button#Color:Invisible] [B]Base colors[/B][IMG=is.button#IconCMD:Invisible]",
                            "[IMG=is.button#Color:Panel] Panel;Panel", "[IMG=is.button#Color:Accent] Accent;Accent",
                            "[IMG=is.button#Color:Ghost] Ghost;Ghost",
                            "[N/A][IMG=is.button#Color:Invisible] [B]Visual features[/B]"
                            "[IMG=is.button#IconCMD:Invisible]"}));
}

TEST_F(DynamicPaletteTest, AWriteBeforeThePaletteIsLoadedFilesNoUndoStep)
{
    kep::CObject* early = build(ui, {"ui:dynamic-palette",
                                     "early",
                                     {},
                                     {{"ui:ui-param", "ui-param-palette", {{"bridge", "ui.blob-bridge"}}, {}},
                                      {"ui:dynamic-color",
                                       "Ink",
                                       {{"palette", "ui.early"}, {"editable-features", "t"}, {"tone", "0a0b0c"},
                                        {"gradient-size", "1"}},
                                       {}}}});
    ASSERT_NE(early, nullptr) << ::testing::PrintToString(errorLines(lastError.get()));
    auto* palette = static_cast<kep::CDynamicPalette*>(early);
    // build() leaves the palette short of init state 4, the condition this test depends on; a
    // loaded palette files an undo step, as the edit test shows.
    ASSERT_LT(palette->getInitState(), 4);
    messages();
    ASSERT_EQ(palette->storeParamValues(), nullptr);
    const PaletteLines sent = messages();
    EXPECT_EQ(countLines(sent, "create-undo-data"), 0) << ::testing::PrintToString(sent);
    // The value still goes out once; just the undo step is left out.
    EXPECT_EQ(countLines(sent, "change-param -"), 1) << ::testing::PrintToString(sent);
    tick();
    // 658188 is 0x0a0b0c. Brightness, contrast and opacity are 0 because the description sets none
    // of them. The fixture's own palette uses the same bridge, and none of its colours are in the
    // item.
    EXPECT_EQ(storedRecords(), (PaletteLines{"Ink 0 0 0 658188 -1 -1"}));
}

TEST_F(DynamicPaletteTest, APaletteWithoutParameterOrListStartsAndFindsPlainColours)
{
    LogCapture log;
    kep::CObject* bare = make(ui, "bare", {}, "ui:dynamic-palette");
    ASSERT_NE(bare, nullptr) << ::testing::PrintToString(errorLines(lastError.get()));
    auto* palette = static_cast<kep::CDynamicPalette*>(bare);
    EXPECT_EQ(palette->getPaletteParam(), nullptr);
    EXPECT_EQ(palette->computeColors(), nullptr);
    EXPECT_NE(log.text().find("Dynamic palette init time 1: "), std::string::npos);
    // The elapsed seconds vary, so the text before and after the number is matched separately.
    EXPECT_NE(log.text().find(" s // ui.bare\n"), std::string::npos);
}

// Two colours in different groups may carry the same own name: the first keeps the data it draws
// from, the second gets data of its own, and the log names the clash. Once the first goes, the
// name's data is free for the next colour of that name.
TEST_F(DynamicPaletteTest, ASecondColourOfANameNeverTakesTheFirstOnesData)
{
    LogCapture log;
    const auto twin = [&](const char* group, const char* steps) {
        // A holder per call, because the twins share their own name and differ in their path.
        kep::CObject* holder = make(colors, group, {}, "core:object");
        return static_cast<kep::CDynamicColor*>(make(holder, "Twin",
                                                     {{"palette", "ui.colors"},
                                                      {"tone", "102030"},
                                                      {"contrast", "0.5"},
                                                      {"opacity", "1"},
                                                      {"gradient-size", steps}},
                                                     "ui:dynamic-color"));
    };
    kep::CDynamicColor* first = twin("a", "1");
    ASSERT_NE(first, nullptr);
    const kep::CDynamicColorData* firstData = first->getData();
    // 4 steps do not fit the first colour's data; 1 step would fit it exactly, and the data must
    // still not be shared.
    for (const char* steps : {"4", "1"}) {
        SCOPED_TRACE(steps);
        kep::CDynamicColor* second = twin(steps[0] == '4' ? "b" : "c", steps);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->getData(), firstData);
        EXPECT_EQ(colors->getColorDataMap().find(kep::CString("Twin"))->value, firstData) << "the cached entry";
        EXPECT_NE(second->getData(), firstData);
        EXPECT_EQ(second->getData()->getStepCount(), std::atoi(steps));
    }
    EXPECT_NE(log.text().find("Two colors are named 'Twin'; the later one is not cached // ui.colors\n"),
              std::string::npos)
        << log.text();
    first->setUpdatesEnabled(true);
    // The first colour still updates after both newcomers, and its data keeps the single step it
    // was made with.
    EXPECT_EQ(first->update(), nullptr);
    EXPECT_EQ(firstData->getStepCount(), 1);

    first->destroy();
    // The twins in b and c still exist but keep their own data; the entry goes to the next colour
    // created under the name.
    kep::CDynamicColor* next = twin("d", "4");
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(colors->getColorDataMap().find(kep::CString("Twin"))->value, next->getData()) << "the name is free";
}

} // namespace
} // namespace glent::test
