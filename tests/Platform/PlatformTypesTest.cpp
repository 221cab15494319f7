// The table of host platform types: the private headless type only while switched on, announced
// types replacing and withdrawing, and the refusals of open.

#include "Platform/HeadlessParent.h"
#include "Platform/HeadlessWindowBackend.h"
#include "Platform/PlatformTypes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kep::platform;

// Registers nothing. The fake openers below ignore their request, so a loop that is not null is
// enough to pass the check in open.
class NoLoop : public kep::platform::HostRunLoop {
public:
    Handle addTimer(std::uint64_t, Callback) override { return 0; }
    Handle addReader(int, Callback) override { return 0; }
    void remove(Handle) override {}
};

// Counts the calls of openFake across tests, so a test sets it to zero before the open it
// measures.
int opened = 0;

std::unique_ptr<WindowBackend> openFake(const EmbedRequest&, std::string&)
{
    ++opened;
    return std::make_unique<HeadlessWindowBackend>();
}

// Leaves the error string alone, so the reason a test reads after this failure comes from
// PlatformTypes::open itself.
std::unique_ptr<WindowBackend> openFailing(const EmbedRequest&, std::string&)
{
    return nullptr;
}

class PlatformTypesTest : public ::testing::Test {
protected:
    // The type table outlives a single test, so the switch and the names used here are reset after
    // each one, whether or not the test added them.
    void TearDown() override
    {
        PlatformTypes::enableHeadlessParent(false);
        PlatformTypes::remove("TestType");
        for (int i = 0; i < 10; ++i) {
            PlatformTypes::remove("Extra" + std::to_string(i));
        }
    }

    EmbedRequest request(const char* type, void* parent = nullptr)
    {
        EmbedRequest r;
        r.type = type;
        r.parent = parent;
        r.runLoop = &loop;
        return r;
    }

    NoLoop loop;
};

TEST_F(PlatformTypesTest, TheHeadlessTypeIsServedOnlyWhileSwitchedOn)
{
    // 4 by 4 pixels of 4 bytes each, 64 bytes in all, to match the width and height set below.
    std::vector<std::uint8_t> pixels(4 * 4 * 4);
    HeadlessParent parent;
    parent.width = 4;
    parent.height = 4;
    parent.pixels = pixels.data();
    std::string error;

    EXPECT_FALSE(PlatformTypes::isSupported(PlatformTypes::kHeadlessParent));
    EXPECT_EQ(PlatformTypes::open(request(PlatformTypes::kHeadlessParent, &parent), error), nullptr);
    EXPECT_EQ(error, "platform type 'HeadlessParent' is not supported");

    PlatformTypes::enableHeadlessParent(true);
    EXPECT_TRUE(PlatformTypes::isSupported(PlatformTypes::kHeadlessParent));
    EXPECT_NE(PlatformTypes::open(request(PlatformTypes::kHeadlessParent, &parent), error), nullptr);
    // Nobody can put an opener of their own under the private name.
    EXPECT_FALSE(PlatformTypes::add(PlatformTypes::kHeadlessParent, &openFake));
}

TEST_F(PlatformTypesTest, AnnouncedTypesAreServedUntilWithdrawn)
{
    std::string error;
    EXPECT_FALSE(PlatformTypes::isSupported("TestType"));
    ASSERT_TRUE(PlatformTypes::add("TestType", &openFailing));
    // Adding a taken name succeeds too. The open below returning a back-end, with opened at 1,
    // proves that openFake took the place of openFailing.
    ASSERT_TRUE(PlatformTypes::add("TestType", &openFake)); // replaces
    EXPECT_TRUE(PlatformTypes::isSupported("TestType"));
    EXPECT_FALSE(PlatformTypes::isSupported("testtype")) << "types compare exactly";
    EXPECT_FALSE(PlatformTypes::isSupported("TestTypeX"));
    opened = 0;
    EXPECT_NE(PlatformTypes::open(request("TestType"), error), nullptr);
    EXPECT_EQ(opened, 1);

    PlatformTypes::remove("TestType");
    EXPECT_FALSE(PlatformTypes::isSupported("TestType"));
    EXPECT_EQ(PlatformTypes::open(request("TestType"), error), nullptr);
    // Still 1, so the withdrawn opener was not called again.
    EXPECT_EQ(opened, 1);
}

TEST_F(PlatformTypesTest, OpenRefusesWithAReason)
{
    std::string error;
    ASSERT_TRUE(PlatformTypes::add("TestType", &openFailing));
    EXPECT_EQ(PlatformTypes::open(request("TestType"), error), nullptr);
    EXPECT_EQ(error, "the back-end of 'TestType' could not open");

    ASSERT_TRUE(PlatformTypes::add("TestType", &openFake));
    EmbedRequest noLoop = request("TestType");
    // openFake would succeed, so the null loop is the only reason left to refuse. opened staying 0
    // shows that the loop is checked before the opener runs.
    noLoop.runLoop = nullptr;
    opened = 0;
    EXPECT_EQ(PlatformTypes::open(noLoop, error), nullptr);
    EXPECT_EQ(error, "no host run loop");
    EXPECT_EQ(opened, 0);

    EXPECT_FALSE(PlatformTypes::add("", &openFake));
    EXPECT_FALSE(PlatformTypes::add("Other", nullptr));
    // One character more than the longest name the table accepts.
    EXPECT_FALSE(PlatformTypes::add(std::string(PlatformTypes::kMaxTypeLength + 1, 'x'), &openFake));
}

TEST_F(PlatformTypesTest, AFullTableRefusesANewTypeButStillReplaces)
{
    std::size_t added = 0;
    for (int i = 0; i < 10; ++i) {
        added += PlatformTypes::add("Extra" + std::to_string(i), &openFake) ? 1 : 0;
    }
    EXPECT_LE(added, PlatformTypes::kMaxTypes);
    // Extra0 was added first, so this call replaces its opener and needs no free place. Extra9
    // came last and must have been refused, which means the test needs a table with room for fewer
    // than ten new types.
    EXPECT_TRUE(PlatformTypes::add("Extra0", &openFailing));
    EXPECT_FALSE(PlatformTypes::isSupported("Extra9"));
}

} // namespace
