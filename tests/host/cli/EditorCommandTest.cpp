// The command-line host's editor command: the product refuses the private headless parent, the
// test build of the product opens in it, and the product opens in a real X11 window under Xvfb.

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

TEST(EditorCommand, UnderXvfbTheProductOpensInAnX11Window)
{
    GLENT_REQUIRE_XVFB();
    TempDir config;
    ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    // libX11 keeps its locale and input-method databases for the life of the host process.
    ScopedEnv lsan("LSAN_OPTIONS", std::string("suppressions=") + GLENT_X11_LSAN_SUPPRESSIONS);
    auto run = runHost({"editor", productBundle(), "--parent", "x11", "--frames", "2"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("editor attached to X11EmbedWindowID parent of"));
    EXPECT_THAT(run.output, HasSubstr("editor: 2 frames of"));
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
