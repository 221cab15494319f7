// Link definitions: the "name/port" grammar of "src" and "dst", state ids and bypass-state lists,
// with their errors.

#include "Audio/CAudioProcessLinkDef.h"

#include "Audio/ParamDefTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using ProcessLinkDef = ParamDefFixture;

// A text is a process name, optionally followed by a slash and a port. The same texts are tried at
// both ends, and the errors differ only in the attribute they name.
TEST_F(ProcessLinkDef, SourceAndDestinationTexts)
{
    struct Case {
        const char* text;
        const char* name; // expected name, or null when the text fails
        std::int32_t port;
        const char* srcError;
        const char* dstError;
    };
    // Without a slash the port is 0, and 0x10 is read as hexadecimal 16. The star takes a port
    // like any other name. After a slash there must be exactly one non-negative number, so an
    // empty port, -1 and 2/3 are all refused, as is an empty process name.
    const Case cases[] = {
        {"modMeterIODiff/1", "modMeterIODiff", 1, nullptr, nullptr},
        {"modA", "modA", 0, nullptr, nullptr},
        {"*", "*", 0, nullptr, nullptr},
        {"*/1", "*", 1, nullptr, nullptr},
        {"modA/0x10", "modA", 16, nullptr, nullptr},
        {"modA/2/3", "modA", -1, "Invalid port in the 'src' attribute value 'modA/2/3' specified.",
         "Invalid port in the 'dst' attribute value 'modA/2/3' specified."},
        {"modA/", nullptr, 0, "Invalid port in the 'src' attribute value 'modA/' specified.",
         "Invalid port in the 'dst' attribute value 'modA/' specified."},
        {"modA/-1", nullptr, 0, "Invalid port in the 'src' attribute value 'modA/-1' specified.",
         "Invalid port in the 'dst' attribute value 'modA/-1' specified."},
        {"/1", nullptr, 0, "Invalid process in the 'src' attribute value '/1' specified.",
         "Invalid process in the 'dst' attribute value '/1' specified."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        // The other end gets the plain name x, so that an error can only come from the text under
        // test.
        auto* asSource = makeDef<CAudioProcessLinkDef>("audio:process-link", "s", {{"src", c.text}, {"dst", "x"}}, lines);
        if (c.srcError != nullptr) {
            ASSERT_FALSE(lines.empty()) << c.text;
            EXPECT_EQ(lines[0], c.srcError);
        } else {
            // Name and port are compared only for rows without an error; in the other rows those
            // two columns are not read.
            EXPECT_EQ(lines, std::vector<std::string>{}) << c.text;
            EXPECT_EQ(lowBytes(asSource->sourceName()), c.name);
            EXPECT_EQ(asSource->sourcePort(), c.port) << c.text;
        }
        // The same list of lines is passed again. For the failing rows the check of the first line
        // relies on makeDef starting the list afresh, as it would otherwise still show the error
        // for src.
        auto* asDestination =
            makeDef<CAudioProcessLinkDef>("audio:process-link", "d", {{"src", "x"}, {"dst", c.text}}, lines);
        if (c.dstError != nullptr) {
            ASSERT_FALSE(lines.empty()) << c.text;
            EXPECT_EQ(lines[0], c.dstError);
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{}) << c.text;
            EXPECT_EQ(lowBytes(asDestination->destinationName()), c.name);
            EXPECT_EQ(asDestination->destinationPort(), c.port) << c.text;
        }
    }
}

// Each end is left out in turn while the other is valid. There is no default for either, not even
// the star.
TEST_F(ProcessLinkDef, MissingEndsFail)
{
    EXPECT_EQ(firstError<CAudioProcessLinkDef>("audio:process-link", {{"dst", "x"}}), "No 'src' attribute defined.");
    EXPECT_EQ(firstError<CAudioProcessLinkDef>("audio:process-link", {{"src", "x"}}), "No 'dst' attribute defined.");
}

// The id -1 is both the default and an accepted value, and it is the lowest one allowed.
TEST_F(ProcessLinkDef, StateIds)
{
    struct Case {
        const char* text; // null: absent
        std::int32_t expected;
        const char* error;
    };
    // A text that is no number, such as abc, counts as -1 without an error, while -2 is a number
    // out of range and fails. The 0 in that last row is not compared.
    const Case cases[] = {
        {"-1", -1, nullptr}, {nullptr, -1, nullptr}, {"abc", -1, nullptr}, {"0", 0, nullptr}, {"7", 7, nullptr},
        {"-2", 0, "Invalid state identifier '-2' specified."},
    };
    for (const Case& c : cases) {
        Attributes attributes = {{"src", "a"}, {"dst", "b"}};
        // A null text leaves the attribute out altogether, which is a different case from giving
        // it a value.
        if (c.text != nullptr) {
            attributes.push_back({"state-id", c.text});
        }
        std::vector<std::string> lines;
        auto* def = makeDef<CAudioProcessLinkDef>("audio:process-link", "l", attributes, lines);
        if (c.error != nullptr) {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], c.error);
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{});
            EXPECT_EQ(def->stateId(), c.expected) << (c.text != nullptr ? c.text : "absent");
        }
    }
}

// The list is read leniently: an entry that is no number or is negative is skipped, and the load
// still reports no error.
TEST_F(ProcessLinkDef, BypassStateIdListsKeepTheNonNegativeNumbers)
{
    struct Case {
        const char* text;
        std::vector<std::int32_t> expected;
    };
    // In "1 x -3 2" the x and the -3 drop out, and 1 and 2 keep their order. Runs of blanks and
    // tabs count as one separator, 0x5 is read as 5, and an empty text gives an empty list.
    const Case cases[] = {
        {"0 1", {0, 1}},
        {"1 x -3 2", {1, 2}},
        {"", {}},
        {"  4\t 0x5  ", {4, 5}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        auto* def = makeDef<CAudioProcessLinkDef>("audio:process-link", "l",
                                                  {{"src", "a"}, {"dst", "b"}, {"bypass-state-id", c.text}}, lines);
        EXPECT_EQ(lines, std::vector<std::string>{});
        // Copied into a vector so that length, order and values are compared at once.
        const std::vector<std::int32_t> got(def->bypassStateIds().begin(), def->bypassStateIds().end());
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

} // namespace
