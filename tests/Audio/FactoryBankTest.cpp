// The embedded factory bank as the product ships it: its stream, its twenty presets and their
// entries, and the plug-in code it shares with the object data.

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/ParamStreamTestSupport.h"
#include "Core/CResourceReader.h"
#include "glentEmbeddedResources.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::lowBytes;
using glent::test::takeMessage;

// Checks the factory bank embedded in the program against fixed expectations. The fixture
// registers the embedded resources, the tests open the bank by its file name, and parseEntry
// unpacks single saved entries so that their names, types and values can be compared. The last
// test reads the configured object data instead and compares its codes with this constant, which
// also prefixes the preset names.
const std::string kCode = GLENT_PLUGIN_CODE;

class FactoryBank : public ::testing::Test {
protected:
    // The registration is static state that outlives the fixture object, so each test sets it up
    // anew and clears it afterwards.
    void SetUp() override { CResourceReader::registerResources(glentEmbeddedResources); }
    void TearDown() override { CResourceReader::clearResources(); }
};

// One entry's saved form split into its full name and a storage of the entry's type loaded from
// the rest; the test fails unless the whole value is consumed.
struct Entry {
    std::string fullName;
    CAudioParamStorage storage;
};

void parseEntry(const CBuffer<std::uint8_t>& value, std::int32_t dataType, Entry& entry)
{
    // A saved value starts with the entry's full name, and the storage data follows, so the name
    // must be read first. The ASSERT macros need a void function, which is why the result goes out
    // through a parameter; a failure leaves only this helper, not the calling test.
    CMemoryReader in(value.data(), value.size());
    CString fullName;
    ASSERT_EQ(takeMessage(in.readString(fullName)), "");
    entry.fullName = lowBytes(fullName);
    // The storage must have its data type before it loads, and the caller supplies that type.
    entry.storage.format(CAudioParamFormat{1, dataType, false, false});
    ASSERT_EQ(takeMessage(entry.storage.load(in)), "") << entry.fullName;
    // Bytes left over would mean that the wrong type was chosen or the layout has changed.
    EXPECT_EQ(in.position(), in.size()) << entry.fullName;
}

TEST_F(FactoryBank, TheResourceIsOneAbnkBlockOfTheExactBankStream)
{
    CResourceReader reader;
    ASSERT_EQ(takeMessage(reader.open("FactoryROM.cbf")), "");
    CBuffer<std::uint8_t> stream;
    ASSERT_EQ(takeMessage(reader.readCompressedData(stream, kBlockIdBank)), "");
    EXPECT_EQ(stream.size(), 50986);

    // The loaded bank writes the same bytes back.
    CAudioPresetBank bank;
    CMemoryReader in(stream.data(), stream.size());
    ASSERT_EQ(takeMessage(bank.load(in)), "");
    // The length is passed explicitly because binary data may contain zero bytes, which would end
    // a plain C string early.
    EXPECT_EQ(glent::test::savedBytes(bank),
              std::string(reinterpret_cast<const char*>(stream.data()), static_cast<std::size_t>(stream.size())));
}

TEST_F(FactoryBank, TwentyPresetsWithTheirEntriesAndValues)
{
    CAudioPresetBank bank;
    ASSERT_EQ(takeMessage(bank.loadFile("FactoryROM.cbf")), "");
    EXPECT_EQ(lowBytes(bank.name), "FactoryROM");
    ASSERT_EQ(bank.presets.count(), 20);
    EXPECT_EQ(lowBytes(bank.presets[0]->name), kCode + ":Default");
    EXPECT_EQ(lowBytes(bank.presets[19]->name), kCode + ":Bass Re-Cab");

    // Presets in this set hold 25 entries, one fewer than the full 26. Preset 13 is handled apart:
    // it lacks three entries, which are checked at the end of the test, and so has 23.
    const std::set<int> withoutComplexity{0, 3, 4, 6, 7, 9, 11, 15, 17, 19};
    // These keys hold strings; parseEntry reads the others as floats. A new string entry in the
    // bank has to be added here.
    const std::set<std::string> stringKeys{"instance-name", "io-params.group-names", "io-params.in-channel-names",
                                           "preset-name"};
    for (int i = 0; i < 20; ++i) {
        const CAudioPreset& preset = *bank.presets[i];
        const int expected = i == 13 ? 23 : (withoutComplexity.count(i) != 0 ? 25 : 26);
        EXPECT_EQ(preset.params.count(), expected) << i;
        for (const auto& node : preset.params) {
            const std::string key = lowBytes(node.key);
            Entry entry;
            parseEntry(node.value, stringKeys.count(key) != 0 ? kParamDataString : kParamDataFloat, entry);
            // A preset's map leaves out the "audio.modMain." prefix that the saved full name
            // carries.
            EXPECT_EQ(entry.fullName, "audio.modMain." + key);
            EXPECT_EQ(entry.storage.getGroupCount(), 1) << i << " " << key;
            if (key == "preset-name") {
                // The entry holds the bare name as string 1, while the preset's own name has the
                // code before it: "Default" against the code plus ":Default".
                EXPECT_EQ(kCode + ":" + lowBytes(entry.storage.getData().getString(1)), lowBytes(preset.name));
            }
        }
    }

    Entry groupNames;
    parseEntry(bank.presets[0]->params.find(CString("io-params.group-names"))->value, kParamDataString, groupNames);
    const std::vector<std::string> expectedNames{"STEREO", "G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"};
    ASSERT_EQ(groupNames.storage.getElementCount(0), 8);
    ASSERT_EQ(groupNames.storage.getData().count(), 8);
    // The string keys must run from 1 to 8 without gaps and in stored order, so key - 1 is the
    // index of the expected name.
    std::int32_t key = 1;
    for (const auto& item : groupNames.storage.getData().items()) {
        EXPECT_EQ(item.key, key);
        EXPECT_EQ(lowBytes(groupNames.storage.getData().getString(item.key)),
                  expectedNames[static_cast<std::size_t>(key - 1)]);
        ++key;
    }

    // A few plain values, and the entries preset 13 leaves out.
    const struct {
        int preset;
        const char* key;
        std::vector<double> values;
    } values[] = {
        {0, "modReverb.wetgain", {0.398107}}, {19, "modReverb.drygain", {0.416714}}, {19, "modReverb.variation", {5}},
        {10, "modReverb.complexity", {0}},    {0, "io-params.in-routing", {1, 2}},   {16, "modReverb.damp-mode", {2}},
    };
    // Values are compared exactly, element by element, so a row must list the whole first group.
    // Preset 10 stores a complexity of 0, which is not the same as having no entry.
    for (const auto& v : values) {
        Entry entry;
        const auto* node = bank.presets[v.preset]->params.find(CString(v.key));
        ASSERT_NE(node, nullptr) << v.key;
        parseEntry(node->value, kParamDataFloat, entry);
        const double* group = entry.storage.getValues(0);
        EXPECT_EQ(std::vector<double>(group, group + entry.storage.getElementCount(0)), v.values) << v.key;
    }
    for (const char* absent : {"modReverb.flip180", "modReverb.variation", "modReverb.complexity"}) {
        EXPECT_EQ(bank.presets[13]->params.find(CString(absent)), nullptr) << absent;
    }
}

// The value of the attribute written at text[at] as name="value".
std::string attributeValue(const std::string& text, std::size_t at)
{
    // The value lies between the first two double quotes from at on: in id="ab" the first quote is
    // at 3, so two characters are taken from 4. Both quotes must exist.
    const std::size_t first = text.find('"', at) + 1;
    return text.substr(first, text.find('"', first) - first);
}

// Every restore of a state that came from a factory preset compares the preset's registry id with
// the master registry's: the bank, the "project" object and the registry must name one code.
TEST_F(FactoryBank, TheObjectDataNamesTheSamePluginCode)
{
    const char* const configured = GLENT_BINARY_DIR "/data/SharedData.xml";
    const std::string xml = glent::test::readFile(configured);
    ASSERT_FALSE(xml.empty());
    EXPECT_EQ(xml.find("@GLENT_PLUGIN_CODE@"), std::string::npos) << "configured";

    int places = 0;
    // The leading blank keeps longer attribute names with the same ending from matching; at + 1
    // then steps over it to the name.
    for (std::size_t at = xml.find(" plugin-code=\""); at != std::string::npos;
         at = xml.find(" plugin-code=\"", at + 1)) {
        EXPECT_EQ(attributeValue(xml, at + 1), kCode) << "plugin-code";
        ++places;
    }
    for (std::size_t at = xml.find(" is-master=\"true\""); at != std::string::npos;
         at = xml.find(" is-master=\"true\"", at + 1)) {
        // The id may stand before or after is-master, so the search goes back to the element's "<"
        // and covers its whole start tag.
        const std::size_t open = xml.rfind('<', at);
        const std::string element = xml.substr(open, xml.find('>', at) - open);
        const std::size_t id = element.find(" id=\"");
        ASSERT_NE(id, std::string::npos) << element;
        EXPECT_EQ(attributeValue(element, id + 1), kCode) << "master registry id";
        ++places;
    }
    // Without this count both loops would pass on a file in which nothing matches.
    EXPECT_EQ(places, 2) << "the project's plug-in code and the master registry's id";
}

} // namespace
