// Parameter slot definitions: their fields and the checks of name and index.

#include "Audio/CAudioParamAllocDef.h"

#include "Audio/ParamDefTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kep;
using namespace glent::test;

using ParamAllocDef = ParamDefFixture;

TEST_F(ParamAllocDef, ReadsItsSlot)
{
    std::vector<std::string> lines;
    const CAudioParamAllocDef* def = makeDef<CAudioParamAllocDef>(
        "audio:param-alloc", "slot",
        {{"param-name", "room-size"}, {"index", "2"}, {"use-all-groups", "true"}, {"is-smooth-update", "true"}}, lines);
    ASSERT_TRUE(lines.empty()) << lines[0];
    EXPECT_EQ(lowBytes(def->getParamName()), "room-size");
    EXPECT_EQ(def->getIndex(), 2);
    EXPECT_TRUE(def->useAllGroups());
    EXPECT_FALSE(def->useAllElements());
    EXPECT_TRUE(def->isSmoothUpdate());

    const CAudioParamAllocDef* noIndex = makeDef<CAudioParamAllocDef>("audio:param-alloc", "slot", {{"param-name", "x"}}, lines);
    ASSERT_TRUE(lines.empty()) << lines[0];
    EXPECT_EQ(noIndex->getIndex(), 0);
}

TEST_F(ParamAllocDef, RefusesAMissingNameAndANegativeIndex)
{
    EXPECT_EQ(firstError<CAudioParamAllocDef>("audio:param-alloc", {{"index", "1"}}),
              "Invalid parameter name specified.");
    EXPECT_EQ(firstError<CAudioParamAllocDef>("audio:param-alloc", {{"param-name", "gain"}, {"index", "-1"}}),
              "Invalid parameter's 'gain' index '-1' specified.");
}

} // namespace
