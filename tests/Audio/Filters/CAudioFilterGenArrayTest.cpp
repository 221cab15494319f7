// Generator arrays: the item table with gaps and replaced indices, the failures of items, op sets
// shared between generators, and the product's "std" array.

#include "Audio/Filters/CAudioFilterGenArray.h"

#include "Audio/Filters/CAudioFilterBypassGen.h"
#include "Audio/Filters/CAudioFilterGenArrayItem.h"
#include "Audio/Filters/CAudioFilterMagnusGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/FilterGenTestSupport.h"
#include "Audio/Processes/CZORPAContext.h"
#include "Audio/Processes/CZORPAFilterWorkspace.h"
#include "Core/LogCapture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kep;
using namespace glent::test;

// Checks generator arrays, which map an index to a filter generator through item children. The
// fixture puts a low pass and a peaking generator under the shared object "flt", and items refer
// to them by path. Further tests cover the errors of bad items and the op sets that designs share
// through a context. The last test stands outside the fixture, starts the real module statics and
// inspects the array built from the product's own data.
class AudioFilterGenArray : public FilterGenFixture {
protected:
    void SetUp() override
    {
        // The base fixture must be set up first, since make and shared are used right after it.
        FilterGenFixture::SetUp();
        flt = make("core:object", "flt");
        // The cast gives null if the tag made no generator, which the checks below catch before a
        // test uses the pointer.
        lowPass = dynamic_cast<CAudioFilterGen*>(make("audio:fltgen-rbj", "lp", {{"type", "0"}}, nullptr, flt));
        peaking = dynamic_cast<CAudioFilterGen*>(make("audio:fltgen-magnus", "pk", {{"type", "1"}}, nullptr, flt));
        ASSERT_NE(lowPass, nullptr);
        ASSERT_NE(peaking, nullptr);
    }

    // An array of items (index, generator path) made by tag; the array's initChilds builds the table.
    CAudioFilterGenArray* makeArray(const std::vector<std::pair<const char*, const char*>>& items)
    {
        kep::CObject* array = nullptr;
        // The array is added with false and its init steps are called by hand, so that the items
        // can go in between initTemplateChilds and initChilds. Checks here are EXPECT because
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(shared->addChild(array, "audio:fltgen-array", "std", false), nullptr);
        EXPECT_EQ(array->init(), nullptr);
        EXPECT_EQ(array->initTemplateChilds(), nullptr);
        for (const auto& [index, gen] : items) {
            make("audio:fltgen-array-item", "item", {{"index", index}, {"fltgen", gen}}, nullptr, array);
        }
        // This must come after the last item is added, as the table is built from the children
        // present at this point.
        EXPECT_EQ(array->initChilds(), nullptr);
        return dynamic_cast<CAudioFilterGenArray*>(array);
    }

    CObject* flt = nullptr;
    CAudioFilterGen* lowPass = nullptr;
    CAudioFilterGen* peaking = nullptr;
};

TEST_F(AudioFilterGenArray, ItemsFillTheTableByIndexWithGaps)
{
    CAudioFilterGenArray* array = makeArray({
        {"0", "shared::flt.lp"},
        {"2", "shared::flt.lp"},
        {"-1", "shared::flt.pk"},
        {"2", "shared::flt.pk"}, // replaces the earlier index 2
    });
    ASSERT_NE(array, nullptr);
    // The count is the highest index plus one, so indices 0 and 2 give 3 with an empty slot at 1.
    // The item with index -1 takes no slot, and lookups outside the table give null.
    EXPECT_EQ(array->getItemCount(), 3);
    EXPECT_EQ(array->getGen(0), lowPass);
    EXPECT_EQ(array->getItem(1), nullptr);
    EXPECT_EQ(array->getGen(1), nullptr);
    EXPECT_EQ(array->getGen(2), peaking);
    EXPECT_EQ(array->getGen(3), nullptr);
    EXPECT_EQ(array->getGen(-1), nullptr);
}

TEST_F(AudioFilterGenArray, ItemsFailOutsideAnArrayAndWithoutAGenerator)
{
    struct Case {
        const char* what;
        const char* fltgen;
        bool underArray;
        const char* message;
    };
    // The first row has a valid path and fails only because of its parent; the other rows have a
    // proper parent and a bad path. "shared::flt" exists but is a plain object, so it gets a
    // different message from a missing one.
    const Case cases[] = {
        {"parent is no array", "shared::flt.lp", false, "CAudioFilterGenArray class parent expected."},
        {"missing generator", "shared::flt.none", true, "Name attribute 'fltgen' refers to a non-existent object"},
        {"not a generator", "shared::flt", true, "Name attribute 'fltgen' refers to object 'shared::flt'"},
        {"empty path", "", true, "Object name attribute 'fltgen' cannot be empty"},
    };
    CObject* array = make("audio:fltgen-array", "arr");
    for (const Case& c : cases) {
        CError* err = nullptr;
        make("audio:fltgen-array-item", "item", {{"index", "0"}, {"fltgen", c.fltgen}}, &err,
             c.underArray ? array : flt);
        const std::vector<std::string> lines = takeLines(err);
        ASSERT_GE(lines.size(), 2u) << c.what;
        // Only the start is compared, since the message may go on with details. The last line must
        // be the item's own trace line.
        EXPECT_TRUE(lines[0].starts_with(c.message)) << c.what << ": " << lines[0];
        EXPECT_TRUE(lines.back().starts_with("Audio/Filters/CAudioFilterGenArrayItem( ")) << c.what;
    }
}

TEST_F(AudioFilterGenArray, GeneratorsShareTheOpSetsOfAnInstance)
{
    // The contexts are declared before the section lists and so outlive them, because locals are
    // destroyed in reverse order.
    CZORPAContext context;
    CZORPAContext other;
    FilterParams p{{"freq", 700.0}, {"gain", 2.0}, {"bw", 1.0}};
    const CAudioFilterGen* shelf = makeGen("audio:fltgen-rbj", {{"type", "8"}});
    SectionList a;
    SectionList b;
    SectionList c;
    shelf->design(a.list, p.table(), &context, 48000.0);
    peaking->design(b.list, p.table(), &context, 48000.0);
    peaking->design(c.list, p.table(), &other, 48000.0);
    // One section is expected from each design, so the [0] accesses below are valid.
    ASSERT_EQ(a.count() + b.count() + c.count(), 3);
    // Op sets belong to a context, not to a generator: an RBJ shelf and a Magnus peak share one
    // within the same context, while the same peak gets another in a second context.
    EXPECT_EQ(a[0].opSet, b[0].opSet);
    EXPECT_NE(b[0].opSet, c[0].opSet);
    EXPECT_EQ(context.getFilterWorkspace()->opSetCount(), 1);
    // The filter workspace can also be found in the context under the id 65535.
    EXPECT_EQ(context.findWorkspace(65535), context.getFilterWorkspace());

    // The bypass generator designs nothing.
    const CAudioFilterGen* bypass = makeGen("audio:fltgen-bypass", {});
    SectionList none;
    bypass->design(none.list, p.table(), &context, 48000.0);
    EXPECT_EQ(none.count(), 0);
}

TEST(AudioFilterGenArrayProduct, TheStdArrayOffersOffPeakingShelvesAndPasses)
{
    glent::test::TempDir config;
    // Points the configuration directory at a temporary one, so the module start does not depend
    // on the user's own settings. It must be in place before initModuleStatics.
    glent::test::ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    glent::test::LogCapture log;
    initModuleStatics(glentModuleDescription(nullptr));
    CAudioFilterGenArray* array = nullptr;
    CError* err = CObject::getSharedRoot()->findObjectChecked(array, "shared::audio.fltarray.std");
    EXPECT_EQ(takeLines(err), std::vector<std::string>{});
    // A missing array has already been reported above; skipping the checks lets the test go on to
    // finalizeModuleStatics.
    if (array != nullptr) {
        ASSERT_EQ(array->getItemCount(), 6);
        EXPECT_NE(dynamic_cast<CAudioFilterBypassGen*>(array->getGen(0)), nullptr);
        auto* peak = dynamic_cast<CAudioFilterMagnusGen*>(array->getGen(1));
        ASSERT_NE(peak, nullptr);
        EXPECT_EQ(peak->getType(), 1);
        // The RBJ generators at indices 2 to 5 have these types in this order, two shelves and
        // then two passes. Parameters choose a generator by index, so a changed order would select
        // a different filter.
        const int rbjTypes[] = {7, 8, 0, 1};
        for (int i = 0; i < 4; ++i) {
            auto* gen = dynamic_cast<CAudioFilterRBJGen*>(array->getGen(2 + i));
            ASSERT_NE(gen, nullptr) << 2 + i;
            EXPECT_EQ(gen->getType(), rbjTypes[i]) << 2 + i;
            EXPECT_FALSE(gen->isQ() || gen->isType2() || gen->isInverted() || gen->isGainQ()) << 2 + i;
        }
    }
    finalizeModuleStatics();
}

} // namespace
