// The command-line host's editor command: the product refuses the private headless parent, the
// test build of the product opens in it, and under Xvfb the product's real X11 window shows the
// same picture as the test build's headless frame.

#include "EditorSession.h"
#include "host/HostFixture.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace glent::test {
namespace {

using testing::HasSubstr;

TEST(EditorCommand, OnlyTheTestBuildServesTheHeadlessParent)
{
    TempDir config;
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    auto product = runHost({"editor", productBundle(), "--parent", "headless"});
    EXPECT_EQ(product.status, 1) << product.output;
    EXPECT_THAT(product.output,
                HasSubstr("the plug-in refuses platform type HeadlessParent (attached answered kResultFalse)"));

    auto usage = runHost({"editor", productBundle(), "--parent", "wayland"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_THAT(usage.output, HasSubstr("parent must be headless or x11"));
    EXPECT_EQ(runHost({"editor", productBundle(), "--frames", "0"}).status, 2);
}

TEST(EditorCommand, UnderXvfbTheProductsX11WindowShowsTheTestBuildsHeadlessFrame)
{
    GLENT_REQUIRE_XVFB();
    TempDir config;
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    // libX11 keeps its locale and input-method databases for the life of the host process.
    ScopedEnv lsan("LSAN_OPTIONS", std::string("suppressions=") + GLENT_X11_LSAN_SUPPRESSIONS);
    TempDir out;
    // Two frames: the editor as it opens, then with the parameters' values, after which nothing
    // changes.
    auto headless = runHost({"editor", headlessBundle(), "--frames", "2", "--ppm", out.file("headless.ppm")});
    ASSERT_EQ(headless.status, 0) << headless.output;
    Picture expected;
    ASSERT_TRUE(readPpm(out.file("headless.ppm"), expected));
    ASSERT_EQ(countColour(expected, vst3host::EditorSession::kUnpainted), 0u);

    // The window's background is the unpainted colour: equal pictures mean the editor's child
    // window covered it and the plug-in put every pixel, through shared memory and without.
    for (const char* noShm : {"", "1"}) {
        ScopedEnv shm("GLENT_X11_NO_SHM", *noShm ? std::optional<std::string>(noShm) : std::nullopt);
        const std::string path = out.file(std::string("x11-") + noShm + ".ppm");
        auto run = runHost({"editor", productBundle(), "--parent", "x11", "--frames", "20", "--ppm", path});
        ASSERT_EQ(run.status, 0) << noShm << run.output;
        EXPECT_THAT(run.output, HasSubstr("editor attached to X11EmbedWindowID parent of 760 x 420"));
        EXPECT_THAT(run.output, HasSubstr("editor: 20 frames of 760 x 420, 1 windows below the parent"));
        Picture shot;
        ASSERT_TRUE(readPpm(path, shot)) << noShm;
        EXPECT_EQ(pictureDifference(expected, shot), "") << "GLENT_X11_NO_SHM=" << noShm;
    }
}

TEST(EditorCommand, ClicksNeedAPoint)
{
    TempDir config;
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    for (const char* bad : {"5", "5,", ",5", "5;5", "-1,3", "3,4,5", "x,y"}) {
        auto run = runHost({"editor", productBundle(), "--parent", "x11", "--click", bad});
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_THAT(run.output, HasSubstr("bad click")) << bad;
    }
}

// A click through the headless parent reaches the main window as a user's click: the polarity
// switch under it turns on, and its picture changes there; a click where nothing is changes nothing.
TEST(EditorCommand, AHeadlessClickReachesTheEditorAsAUsersClick)
{
    TempDir config;
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    TempDir out;
    const auto picture = [&](const std::vector<std::string>& clicks, const std::string& name, Picture& shot) {
        std::vector<std::string> args{"editor", headlessBundle(), "--frames", "2", "--ppm", out.file(name)};
        for (const std::string& click : clicks) {
            args.insert(args.end(), {"--click", click});
        }
        auto run = runHost(args);
        ASSERT_EQ(run.status, 0) << run.output;
        for (const std::string& click : clicks) {
            EXPECT_THAT(run.output, HasSubstr("click at " + click.substr(0, click.find(',')) + ", " +
                                              click.substr(click.find(',') + 1)));
        }
        ASSERT_TRUE(readPpm(out.file(name), shot));
    };
    Picture before;
    Picture onEmptyPanel;
    Picture onSwitch;
    ASSERT_NO_FATAL_FAILURE(picture({}, "before.ppm", before));
    ASSERT_NO_FATAL_FAILURE(picture({"500,380"}, "empty.ppm", onEmptyPanel));
    ASSERT_NO_FATAL_FAILURE(picture({"490,338"}, "switch.ppm", onSwitch));
    EXPECT_EQ(pictureDifference(before, onEmptyPanel), "");
    ASSERT_EQ(before.rgb.size(), onSwitch.rgb.size());
    const std::size_t at = (338 * static_cast<std::size_t>(before.width) + 470) * 3;
    EXPECT_NE(std::vector<std::uint8_t>(before.rgb.begin() + at, before.rgb.begin() + at + 3),
              std::vector<std::uint8_t>(onSwitch.rgb.begin() + at, onSwitch.rgb.begin() + at + 3))
        << "the switch shows that it is on";
}

TEST(EditorCommand, UnderXvfbClicksComeAfterTheFirstFramesAndTheSummaryCountsTopLevelWindows)
{
    GLENT_REQUIRE_XVFB();
    TempDir config;
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    ScopedEnv lsan("LSAN_OPTIONS", std::string("suppressions=") + GLENT_X11_LSAN_SUPPRESSIONS);
    auto run = runHost({"editor", productBundle(), "--parent", "x11", "--click", "380,400", "--click", "700,390"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::size_t attached = run.output.find("editor attached");
    const std::size_t first = run.output.find("click at 380, 400");
    const std::size_t second = run.output.find("click at 700, 390");
    ASSERT_NE(first, std::string::npos) << run.output;
    ASSERT_NE(second, std::string::npos) << run.output;
    EXPECT_LT(attached, first);
    EXPECT_LT(first, second);
    EXPECT_THAT(run.output, HasSubstr("editor: 3 frames of 760 x 420, 1 windows below the parent, 1 top-level window open"));
}

TEST(EditorCommand, WithoutADisplayTheX11ParentFailsClearly)
{
    ScopedEnv display("DISPLAY", std::string(":999999"));
    auto run = runHost({"editor", productBundle(), "--parent", "x11"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.output, HasSubstr("cannot open the X display"));
}

} // namespace
} // namespace glent::test
