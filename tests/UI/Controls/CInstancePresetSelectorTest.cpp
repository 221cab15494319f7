// The instance preset selector over a real instance: it follows the Session Bank of the master
// registry ("plugin.param-registry", twenty programs) through the editor's client, and its
// requests are recorded by the instance's base. Reports with other name lists are handed to it
// directly, as the client hands over "update-registry".

#include "UI/Controls/CInstancePresetSelector.h"

#include "UI/Controls/CReadOut.h"
#include "UI/RegistryBindingTestSupport.h"
#include "UI/ViewResourceTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using InstancePresetLines = std::vector<std::string>;

// Builds a selector with its readout over the real master registry. Tests either let tick()
// deliver the registry's own report or hand one over with report(), then compare the shown text
// and the recorded requests.
class InstancePresetSelectorTest : public RegistryBindingFixture {
protected:
    void SetUp() override
    {
        RegistryBindingFixture::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The readout built by selector() names "shared::fonts.main", so the font has to be there
        // first.
        ASSERT_NE(addMainTestFont(shared, fontDir), nullptr);
    }

    // The selector "sel" with its readout, listening to registry (none when empty).
    kep::CInstancePresetSelector* selector(const char* registry = "plugin.param-registry")
    {
        Attrs attrs{{"interface-client", "ui.interface-client"}, {"preset-name-readout", ".preset-name.readout"}};
        // For an empty string the attribute is left out altogether, not set to an empty value.
        if (*registry != '\0') {
            attrs.push_back({"param-registry", registry});
        }
        auto* made = dynamic_cast<kep::CInstancePresetSelector*>(build(
            window, {"ui:instance-preset-selector",
                     "sel",
                     attrs,
                     {{"ui:view", "preset-name", {}, {{"ui:readout", "readout", {{"font-name", "shared::fonts.main"}}, {}}}}}}));
        EXPECT_NE(made, nullptr) << (lastError ? kep::errorToText(lastError.get()).data8() : "");
        // EXPECT lets the helper run on after a failed build, so the lookup has to be guarded. The
        // caller gets the null and stops at its own ASSERT.
        if (made != nullptr) {
            readout = dynamic_cast<kep::CReadOut*>(made->findObject(kep::CString(".preset-name.readout")));
            EXPECT_NE(readout, nullptr);
        }
        return made;
    }

    // A Session Bank report of count names "<id>:Program <i>".
    static void report(kep::CInstancePresetSelector* s, std::int32_t count, std::int32_t current)
    {
        // The part before the first colon is the registry's id and is not displayed: program 3
        // shows as "Program 3".
        kep::CStringList names;
        for (std::int32_t i = 0; i < count; ++i) {
            names.add(kep::CString((kMasterId + ":Program " + std::to_string(i)).c_str()));
        }
        // The first argument false marks the report as the Session Bank's; true would mark the
        // factory ROM's.
        s->onUpdateRegistry(false, kep::CString(kMasterId.c_str()), names, current);
    }


    // Valid only after selector() has found the readout.
    std::string shown() const { return lowBytes(readout->getAttrString("title")); }

    TempDir fontDir;
    // Points into the tree built by selector(), and is null until then.
    kep::CReadOut* readout = nullptr;
};

TEST_F(InstancePresetSelectorTest, ShowsTheCurrentProgramOfTheRegistryAndStepsThroughIt)
{
    kep::CInstancePresetSelector* s = selector();
    ASSERT_NE(s, nullptr);
    // The registry's first report arrives with the tick; names and current program are read only
    // after it.
    tick();
    EXPECT_EQ(requests(), InstancePresetLines{"listen-registry plugin.param-registry"});
    ASSERT_EQ(s->getPresetNames().count(), 20);
    EXPECT_EQ(s->getCurrentProgram(), master->getCurrentProgram());
    EXPECT_EQ(shown(), lowBytes(kep::CString::initAfterColon(*s->getPresetNames()[s->getCurrentProgram()])));

    runOk(s, "next-preset");
    tick();
    // Going to 1 also shows that the registry started on program 0. The selector's own number is
    // checked after the tick, because it comes from the report and not from the click.
    EXPECT_EQ(requests(), InstancePresetLines{"set-current-program 1"});
    EXPECT_EQ(master->getCurrentProgram(), 1);
    EXPECT_EQ(s->getCurrentProgram(), 1) << "the registry's report brings the new program";
    EXPECT_EQ(shown(), lowBytes(kep::CString::initAfterColon(*s->getPresetNames()[1])));

    // Taking the selector down must end its listening, or the registry would still have it as a
    // listener.
    ASSERT_EQ(s->deinit(), nullptr);
    EXPECT_EQ(requests(), InstancePresetLines{"unlisten-registry"});
}

TEST_F(InstancePresetSelectorTest, StepsWrapAroundBothEnds)
{
    kep::CInstancePresetSelector* s = selector();
    ASSERT_NE(s, nullptr);
    tick();
    requests();
    struct Case {
        std::int32_t count;
        std::int32_t current;
        const char* event;
        InstancePresetLines sent;
    };
    // From -1, no current program, "prev-preset" has to give the last one, 9. Plain wrapping, (-1
    // - 1 + 10) % 10, would give 8, so -1 is a case of its own. With no names there is nothing to
    // step to and no request.
    const Case cases[] = {
        {10, 9, "next-preset", {"set-current-program 0"}},  {10, 0, "prev-preset", {"set-current-program 9"}},
        {10, -1, "next-preset", {"set-current-program 0"}}, {10, -1, "prev-preset", {"set-current-program 9"}},
        {10, 4, "next-preset", {"set-current-program 5"}},  {10, 4, "prev-preset", {"set-current-program 3"}},
        {0, -1, "next-preset", {}},                         {0, -1, "prev-preset", {}},
    };
    for (const Case& c : cases) {
        // There is no tick in this loop, so each case steps from the report just handed over.
        report(s, c.count, c.current);
        runOk(s, c.event);
        EXPECT_EQ(requests(), c.sent) << c.count << " " << c.current << " " << c.event;
    }
}

TEST_F(InstancePresetSelectorTest, ShowsTheDisplayNameAndIgnoresTheFactoryRom)
{
    kep::CInstancePresetSelector* s = selector();
    ASSERT_NE(s, nullptr);
    struct Case {
        std::vector<std::string> names;
        std::int32_t current;
        std::string shown;
    };
    // The name is cut at the first colon only, so "A:B:C" shows "B:C"; a name without a colon is
    // shown whole, and "{full-name}" appears as it stands. A current program outside the list, 2
    // of 2 names or -1, shows nothing.
    const Case cases[] = {
        {{"A:B:C"}, 0, "B:C"},       {{"Plain"}, 0, "Plain"}, {{"X:{full-name}"}, 0, "{full-name}"},
        {{"X:One", "X:Two"}, 2, ""}, {{"X:One"}, -1, ""},
    };
    for (const Case& c : cases) {
        kep::CStringList names;
        for (const std::string& n : c.names) {
            names.add(kep::CString(n.c_str()));
        }
        s->onUpdateRegistry(false, kep::CString("X"), names, c.current);
        EXPECT_EQ(shown(), c.shown) << c.names[0] << " " << c.current;
    }
    kep::CStringList rom;
    rom.add(kep::CString("X:Factory"));
    // The same id arrives with the factory flag set, so the flag alone has to keep the report out.
    // The selector still holds the last case's list with no current program.
    s->onUpdateRegistry(true, kep::CString("X"), rom, 0);
    EXPECT_EQ(shown(), "");
    EXPECT_EQ(s->getPresetNames().count(), 1);
    EXPECT_EQ(lowBytes(*s->getPresetNames()[0]), "X:One");
}

TEST_F(InstancePresetSelectorTest, TheReadoutsTextRenamesTheCurrentProgram)
{
    kep::CInstancePresetSelector* s = selector();
    ASSERT_NE(s, nullptr);
    tick();
    requests();
    const std::int32_t current = s->getCurrentProgram();
    ASSERT_GE(current, 0);

    // Setting the title and then notifying stands in for a user who has edited the text in the
    // readout.
    ASSERT_EQ(readout->setAttribute(kep::CString("title"), kep::CString("Hall Deluxe"), true), nullptr);
    ASSERT_EQ(takeLines(readout->notifyTextChanged()), InstancePresetLines{});
    tick();
    // The request carries the program's index and the new text, spaces included.
    EXPECT_EQ(requests(), InstancePresetLines{"rename-preset " + std::to_string(current) + " Hall Deluxe"});
    EXPECT_EQ(shown(), "Hall Deluxe") << "the registry's report shows the new name";

    // Ten names but current program -1: the text has no program it could belong to.
    report(s, 10, -1);
    ASSERT_EQ(takeLines(readout->notifyTextChanged()), InstancePresetLines{});
    EXPECT_EQ(requests(), InstancePresetLines{}) << "no current program: nothing to rename";
}

TEST_F(InstancePresetSelectorTest, WithoutARegistryNothingIsSent)
{
    kep::CInstancePresetSelector* s = selector("");
    ASSERT_NE(s, nullptr);
    // The report is accepted and gives a current program, 3 of 10, so both steps and a rename
    // would have a target. What holds the requests back is the missing registry.
    report(s, 10, 3);
    runOk(s, "next-preset");
    runOk(s, "prev-preset");
    ASSERT_EQ(takeLines(readout->notifyTextChanged()), InstancePresetLines{});
    tick();
    // The list is empty from the start, so no "listen-registry" was sent either.
    EXPECT_EQ(requests(), InstancePresetLines{});
}

} // namespace
} // namespace glent::test
