// The description's data set (version 1) and its building steps: byte-exact round trips through a
// fresh info in the same shared tree, refused versions, damaged data sets, converter paths that do
// not resolve, min/max parsing and state names.

#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamInfo.h"

#include "Audio/ParamDefTestSupport.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/ParamStreamTestSupport.h"
#include "Core/AppDataTestSupport.h"
#include "Core/CMemoryReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

// Saves parameter descriptions to bytes, loads them back and compares both sides, then feeds in
// changed, cut and forged bytes to see which loads fail. The fixture loads three definitions into
// a shared tree, and infoOf hands out the description of one of them by name. The tests turn it
// into bytes with savedBytes and read those through loadMessage or loadOwned. State names are also
// parsed straight from text, and a derived fixture adds app data stores so that texts starting
// with '@' can name a stored list.
class ParamInfoDataSet : public ParamDefFixture {
protected:
    void SetUp() override
    {
        ParamDefFixture::SetUp();
        // The three definitions differ on purpose: pan has two converters and switch values, mode
        // has state names with one short name given, and label holds text data.
        loadShared(R"(<root><core:object obj:name="modMain">
            <audio:param obj:name="pan" element-size="2" converter="shared::audio.paramcvt.real"
                         converter2="shared::audio.paramcvt.gain" min-values="-1 -60" max-values="1 6"
                         def-values="0 -6,0.5 0;1 2" is-single-group="true" switch-values="0,1" switch-names="C,R"
                         visual-name="Pan" is-storable="true"/>
            <audio:param obj:name="mode" element-size="1" converter="shared::audio.paramcvt.enum" min-values="0"
                         max-values="2" def-values="1" state-names="Off;Lo-shelf|Lo-shlf;Highshelf" is-global="true"/>
            <audio:param obj:name="label" element-size="1" data-type="string" is-single-element="true"
                         converter="shared::audio.paramcvt.text" def-values="a b,c;d" is-persistent="true"/>
          </core:object></root>)", audio);
    }

    // A missing definition is recorded as a failure but does not stop the test. The fallback info
    // is static, so the returned reference stays valid after the call.
    const CAudioParamInfo& infoOf(const char* name)
    {
        auto* def = dynamic_cast<CAudioParamDef*>(shared->findObject(concatString("audio.modMain.", CString(name))));
        EXPECT_NE(def, nullptr) << name;
        static CAudioParamInfo empty;
        return def != nullptr ? def->getInfo() : empty;
    }
};

TEST_F(ParamInfoDataSet, RoundTripsByteForByteWithTheSameConverters)
{
    // The loop covers a numeric, a state and a text parameter, since each fills different parts of
    // the data set.
    for (const char* name : {"pan", "mode", "label"}) {
        const CAudioParamInfo& original = infoOf(name);
        const std::string bytes = savedBytes(original);
        CAudioParamInfo copy;
        ASSERT_EQ(loadMessage(copy, bytes), "") << name;
        // Saving the copy again compares everything the data set holds in one step. The checks
        // after it name single fields, so that a failure points at the part that differs.
        EXPECT_EQ(savedBytes(copy), bytes) << name;
        EXPECT_EQ(copy.format, original.format) << name;
        EXPECT_EQ(lowBytes(copy.name), lowBytes(original.name));
        EXPECT_EQ(copy.isGlobal, original.isGlobal);
        EXPECT_EQ(copy.isStorable, original.isStorable);
        EXPECT_EQ(copy.isPersistent, original.isPersistent);
        // Equal counts are required before the loop, because it uses one index for both lists.
        ASSERT_EQ(copy.converters.count(), original.converters.count()) << name;
        for (std::int32_t c = 0; c < copy.converters.count(); ++c) {
            EXPECT_EQ(copy.converters[c], original.converters[c]) << name << " component " << c;
        }
        // The default values are the loaded first group.
        const CAudioParamStorage& defs = copy.defValues;
        ASSERT_GE(defs.getGroupCount(), 1);
        // The defaults must fill exactly one group, elements times values per element. This also
        // keeps the index below in range for both arrays.
        ASSERT_EQ(defs.getDefaultCount(), defs.getElementCount(0) * defs.getFormat().valuesPerElement());
        for (std::int32_t i = 0; i < defs.getDefaultCount(); ++i) {
            EXPECT_EQ(defs.getDefaultValues()[i], defs.getValues(0)[i]) << name;
        }
    }
    // The parts the three definitions carry beside the format, spelled out once.
    const CAudioParamInfo& mode = infoOf("mode");
    // The leading word is the version. The converter path is followed by its minimum 0 and maximum
    // 2, then come the state count 3 and the names as pairs of long and short. A state without a
    // short name gets the first seven characters of the long one, so Highshelf gives Highshe while
    // Off stays whole. The default values are appended from their own save, so their inner layout
    // is not fixed here.
    const std::string expected = Bytes()
                                     .i32(1).i32(1).i32(0).i32(0)
                                     .str("").str("audio.modMain.mode").str("")
                                     .i32(1).i32(0).i32(0).i32(0)
                                     .str("shared::audio.paramcvt.enum").f64(0.0).f64(2.0)
                                     .i32(3).str("Off").str("Off").str("Lo-shelf").str("Lo-shlf").str("Highshelf").str("Highshe")
                                     .i32(0)
                                     .add(savedBytes(mode.defValues, -1))
                                     .text;
    EXPECT_EQ(savedBytes(mode), expected);
}

TEST_F(ParamInfoDataSet, AnotherVersionIsRefusedAndChangesNothing)
{
    std::string bytes = savedBytes(infoOf("mode"));
    // Words are stored with the low byte first, so changing byte 0 turns version 1 into version 2.
    bytes[0] = 2;
    CAudioParamInfo info;
    // A name set before the load shows whether the version is checked before any field is
    // overwritten.
    info.name = "kept";
    EXPECT_EQ(loadMessage(info, bytes), "Unsupported data set version 2.");
    EXPECT_EQ(lowBytes(info.name), "kept");
    EXPECT_EQ(info.format.elementSize, 0);
}

TEST_F(ParamInfoDataSet, EveryTruncationFailsAndLoadOwnedDropsTheInfo)
{
    for (const char* name : {"pan", "label"}) {
        const std::string bytes = savedBytes(infoOf(name));
        // Each length from 0 to one byte short of the whole is tried, so the data also ends inside
        // words, texts and values.
        for (std::size_t n = 0; n < bytes.size(); ++n) {
            // The pointer starts null, so loadOwned has to create the info itself and must leave
            // null behind when the load fails.
            CAudioParamInfo* owned = nullptr;
            CMemoryReader in(bytes.data(), static_cast<std::int32_t>(n));
            CErrorPtr err(CAudioParamInfo::loadOwned(owned, in));
            EXPECT_NE(err, nullptr) << name << " cut at " << n;
            EXPECT_EQ(owned, nullptr);
        }
        CAudioParamInfo* owned = nullptr;
        // The whole data must load, which shows that the failures above come from the cuts and not
        // from the data.
        CMemoryReader in(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        ASSERT_EQ(CAudioParamInfo::loadOwned(owned, in), nullptr);
        ASSERT_NE(owned, nullptr);
        // A second data set goes into the same info.
        const std::string other = savedBytes(infoOf("mode"));
        // With a pointer that is not null, loadOwned fills the existing info, so the address must
        // stay the same while the content becomes that of mode.
        CAudioParamInfo* before = owned;
        CMemoryReader again(other.data(), static_cast<std::int32_t>(other.size()));
        ASSERT_EQ(CAudioParamInfo::loadOwned(owned, again), nullptr);
        EXPECT_EQ(owned, before);
        EXPECT_EQ(lowBytes(owned->name), "audio.modMain.mode");
        // The info created by loadOwned belongs to the caller.
        delete owned;
    }
}

TEST_F(ParamInfoDataSet, ForgedCountsAndUnknownConvertersFail)
{
    const CAudioParamInfo& mode = infoOf("mode");
    // Saving needs only the path of a converter, so an info whose path leads nowhere can still be
    // written. The failure comes when loading looks the path up.
    CAudioParamInfo unresolved;
    unresolved.format = mode.format;
    addText(unresolved.converterNames, "shared::audio.paramcvt.missing");
    // One minimum and one maximum go with the one converter name, so that the data set is complete
    // apart from the converter.
    unresolved.minValues.add(0.0);
    unresolved.maxValues.add(1.0);
    unresolved.defValues.format(mode.format);
    CAudioParamInfo info;
    EXPECT_EQ(loadMessage(info, savedBytes(unresolved)),
              "Audio parameter converter 'shared::audio.paramcvt.missing' not found.");

    // A state count far beyond the bytes left fails before anything is reserved for it.
    std::string bytes = savedBytes(mode);
    // The states of mode number three. The plain words before that count are 0 or 1, so the first
    // match is the count itself. The explicit length 4 is needed because the literal contains zero
    // bytes.
    const std::size_t stateCountAt = bytes.find(std::string("\x03\0\0\0", 4));
    ASSERT_NE(stateCountAt, std::string::npos);
    // The new count is 2147483647, the largest positive 32-bit value, so a test for negative
    // counts alone would let it pass.
    bytes.replace(stateCountAt, 4, std::string("\xff\xff\xff\x7f", 4));
    CAudioParamInfo forged;
    EXPECT_NE(loadMessage(forged, bytes), "");
}

TEST_F(ParamInfoDataSet, StateNameLists)
{
    struct Case {
        const char* text;
        std::vector<std::string> names;
        std::vector<std::string> shortNames;
    };
    // A semicolon separates states and a bar separates the long from the short name. Spaces around
    // both are dropped and short names end after seven characters, so "Bee long name" gives "Bee
    // lon". A blank part between semicolons is a state with an empty name, but nothing after the
    // last semicolon adds no state. A bar in first place is part of the long name.
    const Case cases[] = {
        {"Off;Peaking;Lo-shelf|Lo-shlf;Hi-shelf|Hi-shlf;Lo-pass;Hi-pass",
         {"Off", "Peaking", "Lo-shelf", "Hi-shelf", "Lo-pass", "Hi-pass"},
         {"Off", "Peaking", "Lo-shlf", "Hi-shlf", "Lo-pass", "Hi-pass"}},
        {"1X;2X;3X", {"1X", "2X", "3X"}, {"1X", "2X", "3X"}},
        {" Spacious ; A | Bee long name ; ;", {"Spacious", "A", ""}, {"Spaciou", "Bee lon", ""}},
        {"|", {"|"}, {""}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        ASSERT_EQ(info.parseStateNames(audio, c.text), nullptr) << c.text;
        std::vector<std::string> names;
        std::vector<std::string> shortNames;
        // The two lists run in parallel, one short name for each long name, so one index serves
        // both.
        for (std::int32_t i = 0; i < info.stateNames.count(); ++i) {
            names.push_back(lowBytes(*info.stateNames[i]));
            shortNames.push_back(lowBytes(*info.stateShortNames[i]));
        }
        EXPECT_EQ(names, c.names) << c.text;
        EXPECT_EQ(shortNames, c.shortNames) << c.text;
    }
}

} // namespace

namespace {

using namespace kep;
using namespace glent::test;

// Combines the parameter definitions with app data stores, so that a test can put a name list in a
// file and parse a text that refers to it.
class StoredStateNames : public ParamInfoDataSet, public AppDataEnvironment {
protected:
    void SetUp() override
    {
        ParamInfoDataSet::SetUp();
        CAppData::initStores(kVendor, kGroup, kProduct);
    }

    // An "alst" item: the has-list word, then a bank whose presets carry the names.
    static std::string listItem(std::int32_t hasList, const std::vector<const char*>& presetNames)
    {
        CAudioPresetBank bank;
        bank.name = "states";
        for (const char* name : presetNames) {
            bank.addPreset()->name = name;
        }
        return itemFile(Bytes().i32(hasList).add(savedBytes(bank)).text, kBlockIdPresetList);
    }

    // Parses the text in a fresh info and returns the long and the short names. Without an error
    // pointer, error lines fail the test. With one, the first and last lines are joined by " | ",
    // and the result is empty on success.
    std::pair<std::vector<std::string>, std::vector<std::string>> namesOf(const char* text, std::string* error = nullptr)
    {
        CAudioParamInfo info;
        const std::vector<std::string> lines = takeLines(info.parseStateNames(audio, text));
        if (error != nullptr) {
            *error = lines.empty() ? "" : lines.front() + " | " + lines.back();
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{}) << text;
        }
        std::pair<std::vector<std::string>, std::vector<std::string>> out;
        for (std::int32_t i = 0; i < info.stateNames.count(); ++i) {
            out.first.push_back(lowBytes(*info.stateNames[i]));
            out.second.push_back(lowBytes(*info.stateShortNames[i]));
        }
        return out;
    }
};

TEST_F(StoredStateNames, ReadFromTheLocalOrTheGlobalStore)
{
    // The part up to the colon is dropped, and a preset name without a colon is kept whole. Inside
    // a preset name the semicolon separates long from short, so "3: Room ; Small room " gives
    // "Room" and "Small r".
    putFile(localFolder() + "modes", listItem(1, {"1:Hall", "2:Cathedral long", "3: Room ; Small room ", "Plain", "5:"}));
    // The same item name with other content in the global folder shows which store was read:
    // "@modes" takes the local one, "@/modes" the global one.
    putFile(globalFolder() + "modes", listItem(1, {"g:Global"}));
    const auto local = namesOf("@modes");
    EXPECT_EQ(local.first, (std::vector<std::string>{"Hall", "Cathedral long", "Room", "Plain", ""}));
    EXPECT_EQ(local.second, (std::vector<std::string>{"Hall", "Cathedr", "Small r", "Plain", ""}));
    EXPECT_EQ(namesOf("@/modes").first, std::vector<std::string>{"Global"});

    // With a has-list word of 0 the preset that follows is ignored, and the empty result is not an
    // error.
    putFile(localFolder() + "none", listItem(0, {"1:ignored"}));
    EXPECT_TRUE(namesOf("@none").first.empty());
}

TEST_F(StoredStateNames, MissingOrDamagedDataFails)
{
    std::string error;
    namesOf("@/absent", &error);
    // Searching backwards from position 0 tests for a prefix. It ends at the opening bracket, so
    // the position that follows in the message is not fixed.
    EXPECT_EQ(error.rfind("No state names data available in '@/absent'. | Audio/CAudioParamInfo( ", 0), 0u) << error;
    // The last nine characters are the context, taken from the audio info passed to
    // parseStateNames.
    EXPECT_EQ(error.substr(error.size() - 9), " // audio") << error;
    // The item announces a list, but only the word 100 stands where the bank should begin, so the
    // bank cannot be read.
    putFile(localFolder() + "cut", itemFile(Bytes().i32(1).i32(100).text, kBlockIdPresetList));
    namesOf("@cut", &error);
    EXPECT_NE(error, "");
    EXPECT_NE(error.find(" // audio"), std::string::npos) << error;
}

} // namespace
