// Remap definitions: pairs from "orig"/"new" and from the element's text, split at ";" or, without
// one, at blanks; malformed entries and empty definitions.

#include "Audio/CAudioParamRemapDef.h"

#include "Audio/ParamDefTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kep;
using namespace glent::test;

using Pairs = std::vector<std::pair<std::string, std::string>>;

class ParamRemapDef : public ParamDefFixture {
protected:
    // Keeps the definition's own order, so a comparison with the result fails on reordered or
    // doubled pairs as well as on wrong ones.
    static Pairs pairsOf(const CAudioParamRemapDef* def)
    {
        Pairs out;
        for (const CAudioParamRemapItem* item : def->getRemaps()) {
            out.emplace_back(lowBytes(item->origName), lowBytes(item->newName));
        }
        return out;
    }
};

TEST_F(ParamRemapDef, SplitsItsTexts)
{
    struct Case {
        Attributes attributes;
        std::vector<const char*> contents;
        Pairs pairs;
    };
    // Row three has semicolons, so the blanks around the names, the line break and the tab are
    // trimmed, and the empty rest after the last semicolon adds nothing. Row four puts the
    // attribute pair x, y ahead of the text pair a, b.
    const std::vector<Case> cases = {
        {{}, {"enable = ^bypass-enable;"}, {{"enable", "^bypass-enable"}}},
        {{}, {"a=b c=d"}, {{"a", "b"}, {"c", "d"}}},
        {{}, {"modDelay.time = predelay; \n\tgain=/audio.out ;"}, {{"modDelay.time", "predelay"}, {"gain", "/audio.out"}}},
        {{{"orig", "x"}, {"new", "y"}}, {"a=b"}, {{"x", "y"}, {"a", "b"}}},
        {{{"orig", "x"}}, {"a=b"}, {{"a", "b"}}}, // "orig" without "new" adds nothing
        {{{"orig", "x"}, {"new", "y"}}, {}, {{"x", "y"}}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        const CAudioParamRemapDef* def = makeDef<CAudioParamRemapDef>("audio:param-remap", "remap", c.attributes, lines, c.contents);
        // The definition is read below, so an unexpected error line ends the test here; lines[0]
        // is evaluated only when the assertion has failed and the list is not empty.
        ASSERT_TRUE(lines.empty()) << lines[0];
        EXPECT_EQ(pairsOf(def), c.pairs) << (c.contents.empty() ? "" : c.contents[0]);
    }
}

TEST_F(ParamRemapDef, RefusesMalformedEntriesAndEmptyDefinitions)
{
    struct Case {
        const char* text;
        std::string message;
    };
    const Case cases[] = {
        {"a = b", "Invalid remapping string 'a = b' defined."}, // split at blanks: "a", "=", "b"
        {"a=b=c;", "Invalid remapping string 'a=b=c;' defined."},
        {"a=;", "Invalid remapping string 'a=;' defined."},
        {"=b", "Invalid remapping string '=b' defined."},
    };
    for (const Case& c : cases) {
        // The message quotes the text as given, with its semicolon, rather than the piece that
        // failed: for the first row that is 'a = b', not 'a'.
        EXPECT_EQ(firstError<CAudioParamRemapDef>("audio:param-remap", {}, {c.text}), c.message) << c.text;
    }
    EXPECT_EQ(firstError<CAudioParamRemapDef>("audio:param-remap", {}), "No remappings defined.");

    // Pairs before the bad entry stay; the rest is not read.
    std::vector<std::string> lines;
    // A definition comes back although its text is in error. Of the first text, a=b is kept and
    // bad, which has no equals sign, stops the reading, so c=d and the second text e=f leave no
    // pair.
    const CAudioParamRemapDef* def =
        makeDef<CAudioParamRemapDef>("audio:param-remap", "remap", {}, lines, {"a=b;bad;c=d", "e=f"});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(pairsOf(def), (Pairs{{"a", "b"}}));
}

} // namespace
