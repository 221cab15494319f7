// The three-way merge of user-bank lists: what this window changed and what another process stored
// meanwhile both survive, banks and presets alike.

#include "UI/CUserBankMerge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kep::CAudioPresetBank;
using kep::CObjArray;
using kep::CUserBankMerge;

// "Name:a,b" is a bank Name with the presets a and b ("Name:" has none); a preset written "a=v"
// holds the entry "room" with the value v.
void fill(CObjArray<CAudioPresetBank>& banks, const std::vector<std::string>& specs)
{
    // Earlier content is dropped first, so after the call the list holds exactly what specs
    // describe.
    banks.clear();
    for (const std::string& spec : specs) {
        // Every spec needs its colon. Without one, find gives npos, colon + 1 wraps to 0, and the
        // whole text would be read both as the bank name and as its presets.
        const std::size_t colon = spec.find(':');
        CAudioPresetBank* bank = banks.addNew();
        bank->name = kep::CString(spec.substr(0, colon).c_str());
        std::string rest = spec.substr(colon + 1);
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            const std::string preset = rest.substr(0, comma);
            // The last preset has no comma, so rest must be emptied here. With npos, comma + 1
            // would wrap to 0 and the loop would read the same preset forever. "a,b" is consumed
            // as a, then b, then ends.
            rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
            const std::size_t equals = preset.find('=');
            kep::CAudioPreset* made = bank->addPreset();
            made->name = kep::CString(preset.substr(0, equals).c_str());
            // A preset without "=" gets no "room" entry at all, which specsOf prints back as the
            // bare name.
            if (equals != std::string::npos) {
                const std::string value = preset.substr(equals + 1);
                kep::CBuffer<std::uint8_t>& bytes = made->params.findOrInsert(kep::CString("room"))->value;
                // The characters are stored as raw bytes with no terminating zero, so a reader has
                // to take the length from size().
                bytes.alloc(static_cast<std::int32_t>(value.size()));
                std::copy(value.begin(), value.end(), bytes.data());
            }
        }
    }
}

// The inverse of fill: a bank A with preset a holding 1 and a plain preset b comes back as
// "A:a=1,b". One comparison of the resulting vectors thus checks names, values and order together.
std::vector<std::string> specsOf(const CObjArray<CAudioPresetBank>& banks)
{
    std::vector<std::string> out;
    for (const CAudioPresetBank* bank : banks) {
        std::string spec = std::string(bank->name.data8()) + ":";
        for (std::int32_t i = 0; i < bank->presets.count(); ++i) {
            const kep::CAudioPreset& preset = *bank->presets[i];
            spec += (i > 0 ? "," : "") + std::string(preset.name.data8());
            if (const auto* room = preset.params.find(kep::CString("room"))) {
                // The entry's value is a byte buffer without a terminator, so the string is built
                // from a begin and end pointer.
                spec += "=" + std::string(room->value.data(), room->value.data() + room->value.size());
            }
        }
        out.push_back(spec);
    }
    return out;
}

// Each row gives the common starting point, the two changed versions and the exact result. A
// deletion loses against a change to the same bank, and a preset changed on both sides is kept
// twice, with theirs first: a=1 turned into a=2 and a=3 gives "a=3,a=2".
TEST(CUserBankMerge, KeepsWhatEitherSideChanged)
{
    struct Case {
        const char* what;
        std::vector<std::string> base;
        std::vector<std::string> ours;
        std::vector<std::string> theirs;
        std::vector<std::string> merged;
    };
    const Case cases[] = {
        {"only ours changed", {"A:a", "B:"}, {"A:a", "B:", "New:"}, {"A:a", "B:"}, {"A:a", "B:", "New:"}},
        {"only theirs changed", {"A:a", "B:"}, {"A:a", "B:"}, {"B:", "A:a"}, {"B:", "A:a"}},
        {"both added a bank at the end", {"A:a"}, {"A:a", "Bank:"}, {"A:a", "X:x"}, {"A:a", "X:x", "Bank:"}},
        {"both added banks in different places", {"A:", "B:"}, {"N1:", "A:", "B:"}, {"A:", "B:", "N2:"},
         {"N1:", "A:", "B:", "N2:"}},
        {"nothing stored before", {}, {"Mine:m"}, {"Theirs:t"}, {"Theirs:t", "Mine:m"}},
        {"each deleted another bank", {"A:", "B:", "C:"}, {"A:", "C:"}, {"A:", "B:"}, {"A:"}},
        {"both made the same change", {"A:a"}, {"A:a,b"}, {"A:a,b"}, {"A:a,b"}},
        {"one bank: a rename here, a preset added there", {"A:a"}, {"Renamed:a"}, {"A:a,t"}, {"Renamed:a,t"}},
        {"one bank: presets added on both sides", {"A:a,b"}, {"A:a,b,m"}, {"A:t,a,b"}, {"A:t,a,b,m"}},
        {"one bank: a preset deleted here, another changed there", {"A:a=1,b=1"}, {"A:b=1"}, {"A:a=1,b=2"},
         {"A:b=2"}},
        {"one bank: the same preset changed on both sides", {"A:a=1"}, {"A:a=2"}, {"A:a=3"}, {"A:a=3,a=2"}},
        {"a bank deleted here but changed there stays changed", {"A:", "B:b"}, {"A:"}, {"A:", "B:b,t"},
         {"A:", "B:b,t"}},
        {"a bank changed here but deleted there stays changed", {"A:", "B:b"}, {"A:", "B:b,m"}, {"A:"},
         {"A:", "B:b,m"}},
        {"presets sorted here, a bank added there", {"A:c,b,a", "B:"}, {"A:a,b,c", "B:"}, {"A:c,b,a", "B:", "X:"},
         {"A:a,b,c", "B:", "X:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CObjArray<CAudioPresetBank> base;
        CObjArray<CAudioPresetBank> ours;
        CObjArray<CAudioPresetBank> theirs;
        CObjArray<CAudioPresetBank> merged;
        fill(base, c.base);
        fill(ours, c.ours);
        fill(theirs, c.theirs);
        // The output starts with a bank that no input holds, so the comparison fails if merge adds
        // to its output instead of replacing it.
        fill(merged, {"stale:"});
        CUserBankMerge::merge(base, ours, theirs, merged);
        EXPECT_EQ(specsOf(merged), c.merged);
    }
}

// The last argument settles just the name that both sides changed. B is renamed by theirs alone,
// so it becomes "TheirB" in both rows, and the added preset m survives whichever name A ends up
// with.
TEST(CUserBankMerge, ABankBothRenamedTakesTheNewerName)
{
    struct Case {
        bool theirsNewer;
        std::vector<std::string> merged;
    };
    // Ours renamed A and added a preset to it; theirs renamed A and B. Only the name gives way.
    const Case cases[] = {
        {false, {"Ours:a,m", "TheirB:"}},
        {true, {"TheirA:a,m", "TheirB:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theirsNewer ? "theirs newer" : "ours newer");
        CObjArray<CAudioPresetBank> base;
        CObjArray<CAudioPresetBank> ours;
        CObjArray<CAudioPresetBank> theirs;
        CObjArray<CAudioPresetBank> merged;
        fill(base, {"A:a", "B:"});
        fill(ours, {"Ours:a,m", "B:"});
        fill(theirs, {"TheirA:a", "TheirB:"});
        // The lists are the same for both rows, so a difference in the result can come from the
        // flag alone.
        CUserBankMerge::merge(base, ours, theirs, merged, c.theirsNewer);
        EXPECT_EQ(specsOf(merged), c.merged);
    }
}

} // namespace
