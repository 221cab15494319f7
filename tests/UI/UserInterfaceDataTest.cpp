// The editor's object data: it loads headless into an editor root with the main window's renderer
// as the main window and its interface client connected to the instance, and a global setting
// changed in one editor reaches every open editor.

#include "Audio/VST/ModuleDescription.h"
#include "Core/AppDataTestSupport.h"
#include "Core/ObjectTreeFixture.h"
#include "Core/CObjectEventRegistry.h"
#include "Core/CAttrMap.h"
#include "Core/CSharedAttribute.h"
#include "Other/CParamInterfaceBaseConnectorUni.h"
#include "Other/CParamInterfaceClient.h"
#include "Platform/MainLoop.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIEventBridge.h"
#include "UI/CView.h"
#include "UI/CViewCommand.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kep::CObject;
using kep::CString;
using kep::platform::MainLoop;

// Runs posted calls until none are left. It loops because a call may post another one while it
// runs, so a call that kept posting itself would never let this return.
void pumpUserInterfaceCalls()
{
    while (MainLoop::instance().hasPostedCalls()) {
        MainLoop::instance().pump();
    }
}

// Builds the surroundings an editor needs: registered classes, data stores, a shared tree with
// fonts and image sets, and an instance tree holding the connector. Tests then open as many
// editors as they want against that one instance.
class UserInterfaceDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Calls left over from an earlier test must not run in the middle of this one.
        pumpUserInterfaceCalls();
        kep::CUIEventBridge::initRegistry();
        kep::CObjectClassInfo::initPlain();
        // The list of tables ends with a null pointer, and each table has to be registered before
        // any object data naming its classes is loaded.
        for (const kep::CreatorEntry* const* table = kep::glentCreatorTables; *table != nullptr; ++table) {
            ASSERT_EQ(kep::CObjectClassInfo::registerCreators(*table), nullptr);
        }
        kep::CAppData::initStores(glent::test::AppDataEnvironment::kVendor, glent::test::AppDataEnvironment::kGroup,
                                  glent::test::AppDataEnvironment::kProduct);
        shared = new CObject();
        shared->initAsRoot(nullptr);
        // The shared root is installed before its data loads and stays in place while editors are
        // opened.
        CObject::setSharedRoot(shared);
        // The product's shared tree: the fonts and image sets the windows draw with.
        kep::CError* err = shared->loadXMLData(CString("SharedData.xml"), true);
        ASSERT_EQ(err, nullptr) << glent::test::utf8(kep::errorToText(err));
        // The instance side the editors connect to: only the base connector the data names.
        instance = new CObject();
        // The instance and every editor get an event registry of their own, while the shared root
        // is initialised without one.
        instance->initAsRoot(new kep::CObjectEventRegistry());
        CObject* plugin = nullptr;
        CObject* connector = nullptr;
        ASSERT_EQ(instance->addChild(plugin, CString("core:object"), CString("plugin"), false), nullptr);
        ASSERT_EQ(plugin->addChild(connector, CString("other:param-interface-base-connector-uni"),
                                   CString("interface-base-connector"), false),
                  nullptr);
        // The phases run once over the finished tree, after both children are in place.
        ASSERT_EQ(glent::test::runInitPhases(instance), nullptr);
    }
    void TearDown() override
    {
        // Editors go first because their interface clients are connected to the instance's
        // connector. The shared tree outlives both, and the class registry is released only when
        // no tree remains.
        for (CObject* editor : editors) {
            editor->destroy();
        }
        // TearDown also runs after a failed assertion in SetUp, which may have stopped before the
        // instance was created.
        if (instance != nullptr) {
            instance->destroy();
        }
        CObject::setSharedRoot(nullptr);
        shared->destroy();
        kep::CObjectClassInfo::releaseAll();
        kep::CUIEventBridge::finalizeRegistry();
        // Flushes whatever the teardown itself posted, so that nothing is carried over to the next
        // test.
        pumpUserInterfaceCalls();
    }

    // Loads one more editor tree connected to the instance. A load error fails the test but the
    // editor is still returned, so callers check the objects they look up.
    CObject* openEditor()
    {
        auto* editor = new CObject();
        editor->initAsRoot(new kep::CObjectEventRegistry());
        // Recorded before loading, so TearDown destroys the editor even when its data fails to
        // load.
        editors.push_back(editor);
        // Has to be set before the data loads, since the interface client finds the instance
        // through it. What is passed is the address of the fixture's pointer, not the object
        // itself.
        editor->setAttrPointer(CString("BaseConnectorRootPtr"), &instance, true);
        kep::CError* err = editor->loadXMLData(CString("UserInterface.xml"), true);
        EXPECT_EQ(err, nullptr) << (err != nullptr ? glent::test::utf8(kep::errorToText(err)) : "");
        kep::freeError(err);
        return editor;
    }

    glent::test::AppDataEnvironment appData;
    CObject* shared = nullptr;
    CObject* instance = nullptr;
    std::vector<CObject*> editors;
};

TEST_F(UserInterfaceDataTest, TheEditorLoadsWithItsMainWindow)
{
    CObject* editor = openEditor();
    auto* services = dynamic_cast<kep::CWindowSharedData*>(editor->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(services, nullptr);
    auto* main = dynamic_cast<kep::CWindowRenderer*>(editor->findObject(CString("ui.main-window.window-renderer")));
    ASSERT_NE(main, nullptr);
    // The link is checked from both ends: the shared window data names this renderer, and the
    // renderer's root view leads back to it.
    EXPECT_EQ(services->getMainWindow(), main);
    EXPECT_TRUE(main->isMainWindow());
    EXPECT_EQ(main->getRootView()->getWindowRenderer(), main);
    EXPECT_EQ(main->getAttrInt("fps"), 40);
    EXPECT_NE(editor->findObject(CString("ui.main-window.status-line.hint")), nullptr);
    EXPECT_TRUE(main->getRootView()->getAttrBool("is-window-position-storing-enabled"));
    auto* client = dynamic_cast<kep::CParamInterfaceClient*>(editor->findObject(CString("ui.interface-client")));
    ASSERT_NE(client, nullptr);
    auto* base = dynamic_cast<kep::CParamInterfaceBaseConnectorUni*>(
        instance->findObject(CString("plugin.interface-base-connector")));
    ASSERT_NE(base, nullptr);
    // One editor is open, so exactly one client has connected.
    EXPECT_EQ(base->getClientCount(), 1);

    auto* settings = dynamic_cast<kep::CGlobalSettings*>(editor->findObject(CString("ui.global-settings")));
    ASSERT_NE(settings, nullptr);
    // The expected factors are written to seven decimals, so the tolerance is half a unit of the
    // last one.
    EXPECT_NEAR(settings->dragFactor, 0.0021867, 5e-8);
    EXPECT_NEAR(settings->wheelFactor, 0.0316228, 5e-8);
    EXPECT_NEAR(settings->shiftKeyFactor, 0.2581989, 5e-8);
    EXPECT_EQ(settings->framesPerSecond, 40);
    EXPECT_TRUE(settings->showKnobLabels);
}

// Writes a setting through the first editor's shared attribute and reads it back from the settings
// object of both, although the two trees have separate event registries.
TEST_F(UserInterfaceDataTest, AGlobalSettingReachesEveryOpenEditor)
{
    CObject* first = openEditor();
    CObject* second = openEditor();
    auto* writer = dynamic_cast<kep::CSharedAttribute*>(first->findObject(CString("ui.global-data.tablet-mode")));
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->setValue("true"), nullptr);
    // Changes can travel as posted calls, so the queue is emptied before the settings are read.
    pumpUserInterfaceCalls();
    for (CObject* editor : {first, second}) {
        auto* settings = dynamic_cast<kep::CGlobalSettings*>(editor->findObject(CString("ui.global-settings")));
        ASSERT_NE(settings, nullptr);
        EXPECT_TRUE(settings->tabletMode);
    }
}

TEST_F(UserInterfaceDataTest, TheCommandTemplatesWireAViewToItself)
{
    // A command made from the data's templates with only its event and action named runs the event
    // on its own view with the arguments of its "ui:param" children, and changes that view's states.
    CObject* editor = openEditor();
    auto* window = dynamic_cast<kep::CView*>(editor->findObject(CString("ui.main-window")));
    ASSERT_NE(window, nullptr);
    kep::CView* panel = nullptr;
    ASSERT_EQ(window->createChild(panel, CString("ui:view"), CString("panel"), false), nullptr);

    CObject* params = nullptr;
    // The parameter object is created before the command, whose wiring refers to it by path.
    ASSERT_EQ(panel->createChild(params, CString("ui:run-event-params"), CString("params"), true), nullptr);
    EXPECT_TRUE(params->getAttrString("popup-tag").isEmpty());
    kep::CAttrMap argument;
    // Together the two attributes form one argument, state = lit, for the set-state event.
    argument.setFromString("attr", CString("state"));
    argument.setFromString("value", CString("lit"));
    CObject* param = nullptr;
    ASSERT_EQ(params->createChild(param, CString("ui:param"), CString("p"), true, &argument), nullptr);
    // The child was requested as "ui:param" but carries the tag its template resolves to.
    EXPECT_TRUE(param->getTag() == "ui:param-data");

    kep::CAttrMap wiring;
    wiring.setFromString("on-event", CString("press"));
    wiring.setFromString("run-event", CString("set-state"));
    wiring.setFromString("run-event-params", CString("ui.main-window.panel.params"));
    // A second effect of the same press, independent of the event: "second" is not active yet, so
    // toggling switches it on.
    wiring.setFromString("toggle-state", CString("second"));
    kep::CViewCommand* command = nullptr;
    ASSERT_EQ(panel->createChild(command, CString("ui:view-command"), CString("cmd"), true, &wiring), nullptr);
    // None of these targets was in the wiring, so the "." that points a command at its own view
    // comes from the template.
    for (const char* attr : {"run-event-target", "state-target", "toggle-attr-target"}) {
        EXPECT_EQ(std::string(command->getAttrString(attr).data8()), ".") << attr;
    }
    EXPECT_FALSE(command->getAttrBool("is-run-event-bridged"));
    EXPECT_TRUE(command->getAttrString("set-attr-target").isEmpty());

    kep::CError* err = panel->runCommand(CString("press"), nullptr);
    EXPECT_EQ(err, nullptr) << (err != nullptr ? glent::test::utf8(kep::errorToText(err)) : "");
    kep::freeError(err);
    ASSERT_NE(panel->getStates(), nullptr);
    // "lit" proves that the event ran with its argument, "second" that the toggle reached the same
    // view.
    EXPECT_TRUE(panel->getStates()->isActive(CString("lit")));
    EXPECT_TRUE(panel->getStates()->isActive(CString("second")));
}

} // namespace
