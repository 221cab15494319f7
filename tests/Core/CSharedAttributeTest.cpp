// Shared attributes: the mirrored attribute loaded at init from the store or the default, changes
// carried through the store's notice and the editor's event bridge to every editor of the process,
// literal stored text, trees without a thread context, and the init errors. The editors load
// tests/Core/data/SharedAttributes.xml.

#include "Core/CSharedAttribute.h"

#include "Core/AppDataTestSupport.h"
#include "Core/ObjectTreeFixture.h"
#include "Core/CObjectEventRegistry.h"
#include "Platform/MainLoop.h"
#include "UI/CStdEventBridge.h"
#include "UI/CUIEventBridge.h"
#include "glentTestObjectData.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace glent::test;
using kep::CAppData;
using kep::CObject;
using kep::CSharedAttribute;
using kep::kBlockIdString;
using kep::platform::MainLoop;

// Runs the main loop until nothing is posted. One pass may not be enough, since a call that runs
// can post another.
void pumpSharedAttrCalls()
{
    while (MainLoop::instance().hasPostedCalls()) {
        MainLoop::instance().pump();
    }
}

class SharedAttributeTest : public ObjectTreeFixture {
protected:
    void SetUp() override
    {
        // The main loop is shared by the whole process, so calls left by an earlier test are run
        // before this one builds its objects. The stores come last, and every editor is opened
        // after them because its shared attributes load from them at init.
        pumpSharedAttrCalls();
        kep::CUIEventBridge::initRegistry();
        ObjectTreeFixture::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"core:shared-attribute", &kep::createObject<CSharedAttribute>, &CSharedAttribute::describeClass},
            {"ui:ui-event-bridge", &kep::createObject<kep::CStdEventBridge>, &kep::describeObject},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
        kep::CResourceReader::registerResources(glentTestObjectData);
        CAppData::initStores(AppDataEnvironment::kVendor, AppDataEnvironment::kGroup, AppDataEnvironment::kProduct);
    }

    void TearDown() override
    {
        // The editors go first, while the fixture's tree and the bridge registry still exist. The
        // last pump then keeps posted calls from reaching the next test.
        for (CObject* editor : editors) {
            editor->destroy();
        }
        ObjectTreeFixture::TearDown();
        kep::CUIEventBridge::finalizeRegistry();
        pumpSharedAttrCalls();
    }

    // A new editor tree holding the settings data.
    CObject* openEditor()
    {
        CObject* editor = new CObject();
        // Each editor gets an event registry of its own, so an event raised in one does not reach
        // another unless a bridge carries it.
        editor->initAsRoot(new kep::CObjectEventRegistry());
        // Recorded before loading, so TearDown destroys the editor even if the load fails.
        editors.push_back(editor);
        kep::CError* err = editor->loadXMLData("SharedAttributes.xml", true);
        EXPECT_EQ(err, nullptr) << (err != nullptr ? utf8(kep::errorToText(err)) : "");
        kep::freeError(err);
        return editor;
    }

    // Gives null and records a failure when the path leads nowhere or to an object of another
    // class.
    static CSharedAttribute* shared(CObject* editor, const char* path)
    {
        auto* found = dynamic_cast<CSharedAttribute*>(editor->findObject(path));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }

    // A missing object gives an empty text too, but with a recorded failure that tells it apart
    // from an empty attribute.
    static std::string attr(CObject* editor, const char* path, const char* name)
    {
        CObject* found = editor->findObject(path);
        EXPECT_NE(found, nullptr) << path;
        return found != nullptr ? utf8(found->getAttrString(name)) : std::string();
    }

    // A shared attribute made by hand below parent with the given attributes, fully initialised;
    // the first init error comes back in err.
    CSharedAttribute* make(CObject* parent, const char* name, std::vector<std::pair<const char*, const char*>> attrs,
                           std::vector<std::string>* errorLines = nullptr)
    {
        CObject* child = nullptr;
        EXPECT_EQ(parent->addChild(child, "core:shared-attribute", name, false), nullptr);
        // The attributes have to be set before init, because init reads the storage type, the
        // attribute name and the default from them.
        for (const auto& [key, value] : attrs) {
            EXPECT_EQ(child->setAttribute(key, value, false), nullptr);
        }
        std::vector<std::string> lines = takeLines(child->init());
        if (errorLines != nullptr) {
            *errorLines = lines;
        } else {
            EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0]);
        }
        return static_cast<CSharedAttribute*>(child);
    }

    AppDataEnvironment appData; // made before SetUp, gone after TearDown
    std::vector<CObject*> editors;
};

TEST_F(SharedAttributeTest, InitLoadsTheStoredItemOrTheDefault)
{
    // The item must be in the folder before the editor opens, since init is what loads it. Without
    // it the value would be the default, 0.5, as the next test shows.
    putFile(appData.globalFolder() + "mouse-wheel-precision", itemFile(stringPayload("0.25"), kBlockIdString));
    CObject* editor = openEditor();

    EXPECT_EQ(attr(editor, "ui.global-data.mouse-wheel-precision", "mouse-wheel-precision"), "0.25");
    EXPECT_EQ(attr(editor, "ui.knob", "drag-precision"), "0.25") << "a follower by reference";
    EXPECT_EQ(attr(editor, "ui.group-data.tooltips", "enabled"), "true");
    EXPECT_EQ(attr(editor, "ui.local-data.color-name", "name"), "Gray") << "the embedded default";
    // No data name: the object's own name is the key.
    CSharedAttribute* scale = shared(editor, "ui.local-data.ui-scale");
    EXPECT_EQ(utf8(scale->getDataName()), "ui-scale");
    EXPECT_EQ(scale->getStore(), CAppData::localStore());
    EXPECT_EQ(attr(editor, "ui.local-data.ui-scale", "scale"), "1.0");
    // A default written as "false" is never loaded, so it is the empty text.
    EXPECT_EQ(utf8(shared(editor, "ui.local-data.last-folder")->getDefaultValue()), "");
    // The attribute has to exist even though its text is empty; getAttrString alone would not show
    // the difference.
    EXPECT_TRUE(editor->findObject("ui.local-data.last-folder")->attributes().get("path") != nullptr);
    EXPECT_EQ(attr(editor, "ui.local-data.last-folder", "path"), "");
}

TEST_F(SharedAttributeTest, AChangeReachesEveryEditorThroughTheMainLoop)
{
    CObject* first = openEditor();
    CObject* second = openEditor();
    CSharedAttribute* writer = shared(first, "ui.global-data.mouse-wheel-precision");

    EXPECT_EQ(writer->setValue("0.75"), nullptr);
    // The store writes the file within setValue, before the main loop has run. The attributes
    // follow later, so for a while file and editors differ.
    EXPECT_EQ(readItemFile(appData.globalFolder() + "mouse-wheel-precision", kBlockIdString), stringPayload("0.75"));
    // Until the "update" events have run, even the writer reports the old text.
    EXPECT_EQ(attr(first, "ui.global-data.mouse-wheel-precision", "mouse-wheel-precision"), "0.5");
    EXPECT_EQ(attr(second, "ui.global-data.mouse-wheel-precision", "mouse-wheel-precision"), "0.5");

    // One pump is enough for both editors here, and the check after the loop confirms that no
    // further call was posted.
    MainLoop::instance().pump();
    for (CObject* editor : {first, second}) {
        EXPECT_EQ(attr(editor, "ui.global-data.mouse-wheel-precision", "mouse-wheel-precision"), "0.75");
        EXPECT_EQ(attr(editor, "ui.knob", "drag-precision"), "0.75");
    }
    EXPECT_FALSE(MainLoop::instance().hasPostedCalls()) << "one update per editor";

    // From another thread (a control of another context): the same way back to the main thread.
    std::thread worker([&] { EXPECT_EQ(shared(second, "ui.local-data.ui-scale")->setValue("2.0"), nullptr); });
    // After the join the value is stored, but the attributes still read 1.0, because the update
    // waits for the main loop and does not run on the worker.
    worker.join();
    EXPECT_EQ(attr(first, "ui.local-data.ui-scale", "scale"), "1.0");
    pumpSharedAttrCalls();
    EXPECT_EQ(attr(first, "ui.local-data.ui-scale", "scale"), "2.0");
    EXPECT_EQ(attr(second, "ui.local-data.ui-scale", "scale"), "2.0");

    // A closed editor gets nothing; the open one still does.
    second->destroy();
    // The second editor was added last, so this removes its pointer and TearDown does not destroy
    // it again.
    editors.pop_back();
    EXPECT_EQ(shared(first, "ui.local-data.ui-scale")->setValue("3.0"), nullptr);
    pumpSharedAttrCalls();
    EXPECT_EQ(attr(first, "ui.local-data.ui-scale", "scale"), "3.0");
}

TEST_F(SharedAttributeTest, StoredTextIsSetLiterally)
{
    // The braces look like an expression. If the mirror evaluated the text when setting it, the
    // attribute would no longer match the stored characters.
    putFile(appData.localFolder() + "ui-scale", itemFile(stringPayload("{@full-name}{/ui x}"), kBlockIdString));
    CObject* editor = openEditor();
    EXPECT_EQ(attr(editor, "ui.local-data.ui-scale", "scale"), "{@full-name}{/ui x}");
}

TEST_F(SharedAttributeTest, WithoutAThreadContextTheValueLoadsOnceAndLaterChangesDoNotArrive)
{
    CObject* group = add(root, "local-data");
    // Nothing is stored under ui-scale yet, so init takes the default 1.0.
    CSharedAttribute* loose = make(group, "ui-scale", {{"storage-type", "local"}, {"attribute", "scale"}, {"def-value", "1.0"}});
    EXPECT_EQ(utf8(loose->getAttrString("scale")), "1.0");
    EXPECT_EQ(loose->setValue("1.5"), nullptr);
    // The store holds 1.5 by now, but this tree receives no notice, so even an emptied main loop
    // leaves the attribute at 1.0.
    pumpSharedAttrCalls();
    EXPECT_EQ(utf8(loose->getAttrString("scale")), "1.0");
    // Its next reload sees the store.
    EXPECT_EQ(loose->runEvent("update"), nullptr);
    EXPECT_EQ(utf8(loose->getAttrString("scale")), "1.5");
}

TEST_F(SharedAttributeTest, AnUnknownStorageTypeOrNoAttributeFailsInit)
{
    CObject* group = add(root, "data");
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> attrs;
        std::string message;
    };
    // Storage types are compared with case, so "Global" is refused. A missing type is reported as
    // an empty one, and the last case has a valid type so that only the attribute name is at
    // fault.
    const Case cases[] = {
        {"capital", {{"storage-type", "Global"}, {"attribute", "a"}}, "Invalid storage type \"Global\" specified."},
        {"none", {{"attribute", "a"}}, "Invalid storage type \"\" specified."},
        {"no-attribute", {{"storage-type", "local"}}, "No attached attribute name specified."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        // Passing lines makes the helper hand the init error over instead of failing the test.
        make(group, c.name, c.attrs, &lines);
        ASSERT_EQ(lines.size(), 2u) << c.name;
        EXPECT_EQ(lines[0], c.message);
        EXPECT_EQ(lines[1].rfind("Core/CSharedAttribute( ", 0), 0u) << lines[1];
        // The trace line ends with the path of the object, for example "data.capital", so the
        // faulty element can be found in a large tree.
        EXPECT_NE(lines[1].find(std::string(") // data.") + c.name), std::string::npos) << lines[1];
    }
}

} // namespace
