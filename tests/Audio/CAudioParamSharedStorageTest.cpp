// Shared-storage definitions: the store chosen by the storage type and the attribute checks.

#include "Audio/CAudioParamSharedStorage.h"

#include "Audio/ParamDefTestSupport.h"
#include "Core/AppDataTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace kep;
using namespace glent::test;

class ParamSharedStorage : public ParamDefFixture {
protected:
    void SetUp() override
    {
        ParamDefFixture::SetUp();
        env = std::make_unique<AppDataEnvironment>();
        CAppData::initStores(AppDataEnvironment::kVendor, AppDataEnvironment::kGroup, AppDataEnvironment::kProduct);
    }
    void TearDown() override
    {
        // Goes in the reverse order of SetUp: the environment first, then what the base fixture
        // holds.
        env.reset();
        ParamDefFixture::TearDown();
    }
    std::unique_ptr<AppDataEnvironment> env;
};

TEST_F(ParamSharedStorage, ChoosesTheStoreByType)
{
    // The table is local to the test body because the store pointers are fetched while it is
    // built, and that has to come after SetUp has run initStores.
    const std::pair<const char*, CAppData*> cases[] = {
        {"local", CAppData::localStore()}, {"group", CAppData::groupStore()}, {"global", CAppData::globalStore()}};
    for (const auto& [type, store] : cases) {
        std::vector<std::string> lines;
        const CAudioParamSharedStorage* def = makeDef<CAudioParamSharedStorage>(
            "audio:param-shared-storage", "shared",
            {{"param", "meter-rmstime"}, {"data-name", "integration-time"}, {"storage-type", type}}, lines);
        ASSERT_TRUE(lines.empty()) << lines[0];
        EXPECT_EQ(lowBytes(def->getParamName()), "meter-rmstime");
        EXPECT_EQ(lowBytes(def->getDataName()), "integration-time");
        EXPECT_EQ(def->getStore(), store) << type;
        // Two null pointers would pass the equality above, so the store itself is checked as well.
        EXPECT_NE(store, nullptr);
    }
}

TEST_F(ParamSharedStorage, ChecksItsAttributesInOrder)
{
    // Each row adds one attribute to the one before, and the message moves on to the next check:
    // with none set, the parameter name is reported although the other two are missing too. The
    // last row is refused for its capital L, since the type names are matched by case.
    const std::pair<Attributes, std::string> cases[] = {
        {{}, "Invalid parameter name specified."},
        {{{"param", "p"}}, "Invalid shared data name specified."},
        {{{"param", "p"}, {"data-name", "d"}}, "Invalid storage type \"\" specified."},
        {{{"param", "p"}, {"data-name", "d"}, {"storage-type", "Local"}}, "Invalid storage type \"Local\" specified."},
    };
    for (const auto& [attributes, message] : cases) {
        EXPECT_EQ(firstError<CAudioParamSharedStorage>("audio:param-shared-storage", attributes), message);
    }
}

} // namespace
