// The plug-in control object over a real instance: its requests reach the instance's base (recorded
// there), the stored default preset lives in the local store of a temporary preferences folder,
// and a second editor of the same process shares that store.

#include "UI/CPluginControl.h"

#include "UI/RegistryBindingTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace glent::test {
namespace {

using PluginControlLines = std::vector<std::string>;

const char* const kPluginControlRoom = "modReverb.room-size";

class PluginControlTest : public RegistryBindingFixture {
protected:
    // A control "plugin-control" under editorUi (the fixture's editor when null), listening to
    // registry (none when empty).
    kep::CPluginControl* control(kep::CObject* editorUi = nullptr, const char* registry = "plugin.param-registry")
    {
        Attrs attrs{{"interface-client", "ui.interface-client"}};
        if (*registry != '\0') {
            attrs.push_back({"param-registry", registry});
        }
        auto* made = dynamic_cast<kep::CPluginControl*>(
            make(editorUi != nullptr ? editorUi : ui, "plugin-control", attrs, "ui:plugin-control"));
        EXPECT_NE(made, nullptr);
        return made;
    }

    std::string mine() const { return kMasterId + ":Mine"; }
};

TEST_F(PluginControlTest, WithoutAStoredDefaultItSendsItsCommandsButNoDefault)
{
    kep::CPluginControl* c = control();
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->getListenId(), -1);
    EXPECT_FALSE(c->hasDefaultPreset());
    runOk(c, "on-reset");
    runOk(c, "on-copy");
    runOk(c, "on-ab");
    runOk(c, "default-preset-update");
    tick();
    EXPECT_EQ(requests(), (PluginControlLines{"listen-registry plugin.param-registry", "activate-default-preset",
                                              "update-shadow-preset", "exchange-shadow-preset"}));

    ASSERT_EQ(c->deinit(), nullptr);
    EXPECT_EQ(requests(), PluginControlLines{"unlisten-registry"});
    runOk(c, "on-reset");
    EXPECT_EQ(requests(), PluginControlLines{});
}

TEST_F(PluginControlTest, AStoredDefaultReachesTheRegistryAtStartAndResetReturnsToIt)
{
    ParamRegistryFixture::set(kPluginControlRoom, 0.6);
    storeDefault(capture(mine()));
    ParamRegistryFixture::set(kPluginControlRoom, 0.1);

    kep::CPluginControl* c = control();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(requests(), (PluginControlLines{"listen-registry plugin.param-registry", "set-default-preset " + mine()}));
    EXPECT_DOUBLE_EQ(value(kPluginControlRoom), 0.1) << "a new default changes no value";

    runOk(c, "on-reset");
    tick();
    EXPECT_EQ(requests(), PluginControlLines{"activate-default-preset"});
    EXPECT_DOUBLE_EQ(value(kPluginControlRoom), 0.6);
}

TEST_F(PluginControlTest, StoringADefaultUpdatesEveryOpenEditorAndAnUnreadableOneKeepsThePrevious)
{
    kep::CPluginControl* first = control();
    openAudioEditor();
    kep::CObject* secondUi = editors.back().client->getParent();
    kep::CPluginControl* second = control(secondUi);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    tick();
    requests();

    storeDefault(capture(mine()));
    EXPECT_EQ(requests(), PluginControlLines{}) << "the store's notice is posted, not handled on the saving call";
    tick();
    EXPECT_EQ(requests(), (PluginControlLines{"set-default-preset " + mine(), "set-default-preset " + mine()}));

    storeDefaultBytes("not a preset record");
    tick();
    EXPECT_EQ(requests(), (PluginControlLines{"set-default-preset " + mine(), "set-default-preset " + mine()}));
    ASSERT_TRUE(first->hasDefaultPreset());
    EXPECT_EQ(lowBytes(first->getDefaultPreset()->name), mine());
}

TEST_F(PluginControlTest, ABTwiceReturnsToTheFirstState)
{
    kep::CPluginControl* c = control();
    ASSERT_NE(c, nullptr);
    ParamRegistryFixture::set(kPluginControlRoom, 0.3);
    runOk(c, "on-copy");
    ParamRegistryFixture::set(kPluginControlRoom, 0.7);
    runOk(c, "on-ab");
    tick();
    EXPECT_DOUBLE_EQ(value(kPluginControlRoom), 0.3);
    runOk(c, "on-ab");
    tick();
    EXPECT_DOUBLE_EQ(value(kPluginControlRoom), 0.7);
}

TEST_F(PluginControlTest, WithoutARegistryNoEventSendsAnything)
{
    storeDefault(capture(mine()));
    kep::CPluginControl* c = control(nullptr, "");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getListenId(), -1);
    EXPECT_TRUE(c->hasDefaultPreset()) << "the stored default is read all the same";
    for (const char* event : {"on-ab", "on-copy", "on-reset", "default-preset-update"}) {
        runOk(c, event);
    }
    storeDefault(capture(mine()));
    tick();
    EXPECT_EQ(requests(), PluginControlLines{});
}

} // namespace
} // namespace glent::test
