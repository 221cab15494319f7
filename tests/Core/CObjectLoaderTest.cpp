// The compiled object data loader: trees built from embedded resources and from files, run-time
// templates and their replay, and malformed data. The data is written as XML in tests/Core/data and
// compiled into the table glentTestObjectData when the tests are built.

#include "Core/CObject.h"

#include "Core/CResourceReader.h"
#include "Core/CStringTable.h"
#include "Core/CTemplateData.h"
#include "Core/LogCapture.h"
#include "Core/ObjectTreeFixture.h"
#include "ObjCompiler.h"
#include "Platform/Clock.h"
#include "glentTestObjectData.h"
#include "glentTestResources.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::ObjectTreeFixture;
using glent::test::takeLines;
using glent::test::TempDir;
using glent::test::lowBytes;

// Every recorder in the process appends here. The list outlives a single test, so SetUp empties
// it, and tests empty it again to drop the events of a preparatory step.
std::vector<std::string> events;

// Records its phases, its setters and its end in events, under its full name.
class CPhaseRecorder : public CObject {
public:
    // The first four names share one handler, so a recorded event holds the value but not the
    // attribute it was set on. Test data therefore needs distinct values wherever the order of
    // setters matters. "fail" has a handler of its own that can refuse.
    static void describeClass(CObjectClassInfo& info)
    {
        CObject::describeClass(info);
        info.addAttr<&CPhaseRecorder::attrValue>("first");
        info.addAttr<&CPhaseRecorder::attrValue>("second");
        info.addAttr<&CPhaseRecorder::attrValue>("third");
        info.addAttr<&CPhaseRecorder::attrValue>("width");
        info.addAttr<&CPhaseRecorder::attrFail>("fail");
    }

    CError* init() override
    {
        // Each phase is recorded before the base class runs it, so the event precedes whatever the
        // base does in that phase.
        record("init");
        return CObject::init();
    }
    CError* initTemplateChilds() override
    {
        // For an object made from a template, the base call runs the waiting setters and builds
        // the template's children. Recording after it would put this event behind "set 400" and
        // the caption's events.
        record("initTemplateChilds");
        return CObject::initTemplateChilds();
    }
    CError* initChilds() override
    {
        record("initChilds");
        return CObject::initChilds();
    }
    CError* deinit() override
    {
        record("deinit");
        return CObject::deinit();
    }

protected:
    // An entry reads "full name:what". A root has an empty full name, so its own events begin with
    // the colon, as in ":init".
    void record(const std::string& what) { events.push_back(lowBytes(getFullName()) + ":" + what); }

    virtual CError* attrValue(const CAttrValue& value)
    {
        record("set " + lowBytes(value.getString()));
        return nullptr;
    }
    virtual CError* attrFail(const CAttrValue& value)
    {
        // A true value refuses the attribute and so breaks the load at this object; any other
        // value passes without leaving an event. The "@kepstr_Test_fail" key does not show in the
        // error text, whose first line is expected to be "Refused by the test."
        if (value.getBool()) {
            return makeError(nullptr, "Test/CPhaseRecorder", 1, getFullName(), "@kepstr_Test_fail Refused by the test.");
        }
        return nullptr;
    }
};

// The class a template's base tag names.
class CTestWindowDrag : public CPhaseRecorder {};

// Joins the attributes as "key=value" with single spaces, in the order the attribute map iterates,
// which the expected strings show to be by key: "empty=kept first=root off=kept too
// title=example".
std::string attributesOf(const CObject* o)
{
    std::string out;
    for (const auto& entry : o->attributes()) {
        // The full name is left out so that the expected strings hold just what the data or the
        // test set, wherever the object sits in its tree.
        if (entry.key.equals("full-name")) {
            continue;
        }
        if (!out.empty()) {
            out += ' ';
        }
        out.append(lowBytes(entry.key)).append("=").append(lowBytes(entry.value.getString()));
    }
    return out;
}

// The whole subtree as text: name, tag, init state, attributes, template content, children.
std::string dump(const CObject* o, const std::string& indent = "")
{
    std::string out = indent + lowBytes(o->getName()) + " [" + lowBytes(o->getTag()) + "] state " +
                      std::to_string(o->getInitState()) + " {" + attributesOf(o) + "}";
    // Template content goes into the text byte for byte, so two dumps match only if the templates
    // hold the same data. Whether the bytes are in place or copied is left out, which lets a tree
    // from a resource be compared with one from a file.
    if (const CTemplateData* data = o->getTemplateData()) {
        // The content is binary and may contain zero bytes, so the string is built from pointer
        // and size, not as a C string.
        out += " template " + lowBytes(data->baseTag) + " " + std::to_string(data->templateSize) + " bytes: " +
               std::string(reinterpret_cast<const char*>(data->templateBytes), static_cast<std::size_t>(data->templateSize));
    }
    out += "\n";
    for (const CObject* child : o->getChildren()) {
        out += dump(child, indent + "  ");
    }
    return out;
}

// Names of the direct children in child order, so a comparison also checks order and the numbering
// of equal names.
std::vector<std::string> childNames(const CObject* o)
{
    std::vector<std::string> names;
    for (const CObject* child : o->getChildren()) {
        names.push_back(lowBytes(child->getName()));
    }
    return names;
}

class Loader : public ObjectTreeFixture {
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        // The entry with an empty tag and null functions ends the table. "ui:window-drag" creates
        // its own C++ type but uses the recorder's description, so objects of both tags accept the
        // same attributes while a dynamic_cast can still tell them apart.
        static const CreatorEntry table[] = {
            {"test:recorder", &createObject<CPhaseRecorder>, &CPhaseRecorder::describeClass},
            {"ui:window-drag", &createObject<CTestWindowDrag>, &CPhaseRecorder::describeClass},
            {"", nullptr, nullptr},
        };
        // A fatal failure here keeps the test body from running, while TearDown still runs.
        ASSERT_EQ(CObjectClassInfo::registerCreators(table), nullptr);
        CResourceReader::registerResources(glentTestResources);
        CResourceReader::registerResources(glentTestObjectData);
        events.clear();
    }

    void TearDown() override
    {
        // Trees go before the resources: templates loaded in place point into the resource bytes,
        // so clearResources comes last. A test that destroys one of these roots itself has to take
        // it out of extraRoots first, or it would be destroyed twice.
        for (CObject* extra : extraRoots) {
            extra->destroy();
        }
        ObjectTreeFixture::TearDown();
        CResourceReader::clearResources();
    }

    // A root of its own whose class is the recorder's (so its own setters can be seen).
    CObject* recorderRoot()
    {
        CObject* r = new CPhaseRecorder();
        r->initAsRoot(new CObjectEventRegistry());
        // This object comes from new and not from the creator table, so its class info is assigned
        // by hand. The handlers described there are what turn the root attribute first="root" into
        // the event ":set root".
        r->setClassInfo(findCreator("test:recorder")->info);
        extraRoots.push_back(r);
        return r;
    }

    // A plain root of its own, destroyed after the test.
    CObject* plainRoot()
    {
        CObject* r = new CObject();
        r->initAsRoot(new CObjectEventRegistry());
        extraRoots.push_back(r);
        return r;
    }

    // The bytes of an embedded resource.
    static std::string resourceBytes(const char* name)
    {
        const CResourceData* data = CResourceReader::findResource(name);
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns one. A missing resource fails the test and yields an empty string.
        EXPECT_NE(data, nullptr) << name;
        return data != nullptr ? std::string(reinterpret_cast<const char*>(data->bytes), static_cast<std::size_t>(data->count))
                               : std::string();
    }

    // Embeds bytes under a name for the rest of the test (blob: count, then the bytes).
    void embed(const char* name, const std::string& bytes)
    {
        // The blob starts with four bytes reserved for the count, which the loop below fills in.
        std::string& blob = blobs.emplace_back(4, '\0');
        const auto count = static_cast<std::uint32_t>(bytes.size());
        for (int i = 0; i < 4; ++i) {
            // The count is stored with its low byte first. For 63 bytes of data the blob starts 3f
            // 00 00 00: the shift moves byte i down and the cast drops everything above it.
            blob[static_cast<std::size_t>(i)] = static_cast<char>(count >> (8 * i));
        }
        blob += bytes;
        const CResourceTableEntry table[] = {
            {reinterpret_cast<const unsigned char*>(blobs.back().data()), name},
            {nullptr, ""},
        };
        // Tests embed under the same name repeatedly, such as "Corrupt.xml" for each case, and
        // rely on a later registration being the one that is found.
        CResourceReader::registerResources(table);
    }

    // Writes bytes to a file and returns its absolute path (read through a copy).
    std::string fileWith(const std::string& bytes)
    {
        // The counter gives each call a new file, data0.bin, data1.bin and so on, so one test can
        // hold several files without overwriting an earlier one.
        const std::string path = dir.file("data" + std::to_string(files++) + ".bin");
        EXPECT_TRUE(glent::test::writeFile(path, bytes));
        return path;
    }

    // Roots made by recorderRoot and plainRoot, in order of creation. The fixture owns them and
    // destroys them in TearDown.
    std::vector<CObject*> extraRoots;
    std::vector<std::string> blobs;
    TempDir dir;
    int files = 0;
};

// ---- the trees the data describes ----------------------------------------------------------------

TEST_F(Loader, TheMinimalResourceGivesOneChildWithItsAttribute)
{
    // The offsets in the malformed data cases below are fixed positions in these 63 bytes. If the
    // compiled form changes size, this check fails first and shows that those offsets need
    // revising.
    ASSERT_EQ(resourceBytes("Minimal.xml").size(), 63u);
    ASSERT_EQ(root->loadXMLData("Minimal.xml", true), nullptr);
    ASSERT_EQ(root->getChildCount(), 1);
    const CObject* a = root->getChild(0);
    EXPECT_EQ(lowBytes(a->getName()), "a");
    EXPECT_EQ(lowBytes(a->getTag()), "core:object");
    // The pointers themselves are compared: an object without handlers of its own shares the table
    // of its class and has no copy.
    EXPECT_EQ(a->getEventHandlers(), &findCreator("core:object")->info->eventHandlers);
    EXPECT_EQ(a->getAttrInt("a"), 1);
    // The state follows the phases: 0 before any, 2 after init and initTemplateChilds, 3 after
    // initChilds called by hand, and 4 once the loader has finished the object.
    EXPECT_EQ(a->getInitState(), 4);
    EXPECT_EQ(root->getInitState(), 4);
}

TEST_F(Loader, FalseAndEmptyValuesAreNotSetAndChildrenAreNumbered)
{
    glent::test::LogCapture log;
    CObject* r = plainRoot();
    // Both attributes are set before the load so that skipping a value can be told from storing
    // it. If the loader stored the empty or false value, "kept" and "kept too" would be lost.
    ASSERT_EQ(r->setAttribute("empty", "kept", true), nullptr);
    ASSERT_EQ(r->setAttribute("off", "kept too", true), nullptr);
    ASSERT_EQ(r->loadXMLData("LoaderExample.xml", true), nullptr);

    EXPECT_EQ(attributesOf(r), "empty=kept first=root off=kept too title=example");
    // Only the exact text "false" counts as false here: "False" with a capital and "0" are
    // ordinary values and are stored.
    EXPECT_EQ(attributesOf(r->findChild("values")), "c=true d=False e=0");
    // The first of several equal names stays as it is and later ones are numbered from 1, so five
    // "whatsnew" elements end at "whatsnew#4".
    EXPECT_EQ(childNames(r), (std::vector<std::string>{"values", "whatsnew", "whatsnew#1", "whatsnew#2", "whatsnew#3",
                                                       "whatsnew#4", "outer", "ui", "plugin"}));
    // Text is a child "content" with the attribute "value"; neither it nor the template object is
    // logged as an unregistered tag.
    const CObject* content = r->findObject("outer.content");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(lowBytes(content->getTag()), "content");
    EXPECT_EQ(attributesOf(content), "value=Some text");
    const std::string logged = log.text();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The times after it depend on the real clock and are not compared.
    EXPECT_EQ(logged.rfind("loadXMLData \"LoaderExample.xml\" init time: ", 0), 0u) << logged;
    // A single newline means the time line is the whole log, so no tag was reported as well.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
}

TEST_F(Loader, PhasesRunAttributesFirstThenChildrenThenInitChilds)
{
    CObject* r = recorderRoot();
    ASSERT_EQ(r->loadXMLData("LoaderExample.xml", true), nullptr);
    // Setters run after every value of the element is stored, the last stored first; a parent's
    // initChilds follows every child's.
    const std::vector<std::string> expected = {
        ":init",
        ":initTemplateChilds",
        ":set root",
        "outer:init",
        "outer:initTemplateChilds",
        "outer:set 2",
        "outer:set 1",
        "outer.inner:init",
        "outer.inner:initTemplateChilds",
        "outer.inner:set 3",
        "outer.inner:initChilds",
        "outer:initChilds",
        ":initChilds",
    };
    // Plain objects leave no events, so "outer.content" and the others do not appear in the list;
    // the content is checked by its state instead.
    EXPECT_EQ(events, expected);
    EXPECT_EQ(r->getInitState(), 4);
    EXPECT_EQ(r->findObject("outer.inner")->getInitState(), 4);
    EXPECT_EQ(r->findObject("outer.content")->getInitState(), 4);
}

TEST_F(Loader, WithoutInitTheRootKeepsItsStateAndItsSettersWait)
{
    CObject* r = recorderRoot();
    // The root goes through its phases by hand before the load, which leaves it in state 3.
    // Clearing the events afterwards keeps these three out of the checks below.
    ASSERT_EQ(r->init(), nullptr);
    ASSERT_EQ(r->initTemplateChilds(), nullptr);
    ASSERT_EQ(r->initChilds(), nullptr);
    events.clear();

    ASSERT_EQ(r->loadXMLData("LoaderExample.xml", false), nullptr);
    EXPECT_EQ(r->getInitState(), 3);
    // The value is readable at once although its setter has not run: storing an attribute and
    // running its handler are separate steps.
    EXPECT_EQ(lowBytes(r->getAttrString("first")), "root");
    EXPECT_EQ(events.front(), "outer:init"); // nothing of the root's own phases or setters
    EXPECT_EQ(events.back(), "outer:initChilds");
    EXPECT_EQ(r->findObject("outer.inner")->getInitState(), 4);
    // The queued setter of the root's attribute runs when the root's owner runs them.
    events.clear();
    ASSERT_EQ(r->runDeferredAttrHandlers(), nullptr);
    EXPECT_EQ(events, std::vector<std::string>{":set root"});
}

TEST_F(Loader, TheLoadTimeIsLoggedWithTheFullNameOfTheTarget)
{
    // The module start is a process-wide value, so it is remembered here and put back at the end
    // for the tests that follow.
    const std::uint64_t previousStart = platform::moduleStartNanos();
    {
        // Times are in nanoseconds. The clock stands at 5.25 s and the module started at 2.0 s,
        // which gives "@ 3.2500 s". The fake clock does not advance during a load, so the duration
        // is 0.0000 s.
        platform::FakeClock clock(5'250'000'000);
        platform::setModuleStartNanos(2'000'000'000);
        glent::test::LogCapture log;
        ASSERT_EQ(root->loadXMLData("Minimal.xml", true), nullptr);
        CObject* ui = add(root, "ui");
        ASSERT_EQ(ui->loadXMLData("Minimal.xml", false), nullptr);
        // The root's full name is empty and adds nothing to its line, while the load into "ui"
        // ends in " // ui". The line is written whether or not the load initialises its target.
        EXPECT_EQ(log.text(), "loadXMLData \"Minimal.xml\" init time: 0.0000 s @ 3.2500 s\n"
                              "loadXMLData \"Minimal.xml\" init time: 0.0000 s @ 3.2500 s // ui\n");
    }
    platform::setModuleStartNanos(previousStart);
}

TEST_F(Loader, AResourceThatIsNotThereCreatesNothing)
{
    glent::test::LogCapture log;
    // takeLines gives the error's text split into lines, and an empty list stands for success.
    const std::vector<std::string> lines = takeLines(root->loadXMLData("Nowhere.xml", true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Resource 'Nowhere.xml' is not embedded, and its name is not an absolute file path.");
    EXPECT_EQ(root->getChildCount(), 0);
    // State 0 shows that the resource is looked up before the root's own phases begin. A failed
    // load writes no time line either.
    EXPECT_EQ(root->getInitState(), 0);
    EXPECT_EQ(log.text(), "");
}

// ---- failures --------------------------------------------------------------------------------------

TEST_F(Loader, AFailingBranchIsRemovedUpToTheChildOfTheLoadedObject)
{
    const std::vector<std::string> lines = takeLines(root->loadXMLData("LoaderFailing.xml", true));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Refused by the test.");
    // The second line is built from the place and number passed to makeError, followed by the full
    // name of the object that refused.
    EXPECT_EQ(lines[1], "Test/CPhaseRecorder( 1 ) // third.x.bad");
    // Each level up to the loaded root adds its trace line.
    const auto traced = [&](const std::string& suffix) {
        for (const std::string& line : lines) {
            // The size test must come first: the sizes are unsigned, so for a line shorter than
            // the suffix the subtraction would wrap to a huge position and compare would throw.
            // Matching at the end also keeps "// third" from being satisfied by "// third.x".
            if (line.size() >= suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(traced("// third.x"));
    EXPECT_TRUE(traced("// third"));

    EXPECT_EQ(childNames(root), (std::vector<std::string>{"first", "second"}));
    // Only "third.x.bad" refused, yet everything from "third" down is gone, while the siblings
    // completed before it stay fully initialised.
    EXPECT_EQ(root->findChild("third"), nullptr);
    EXPECT_EQ(root->findObject("second.deep")->getInitState(), 4);
    EXPECT_EQ(root->findChild("second")->getInitState(), 4);
    // The root ran init and initTemplateChilds, but not initChilds.
    EXPECT_EQ(root->getInitState(), 2);
    // The failing object is still taken through deinit. The refusing setter runs after
    // initTemplateChilds is recorded and leaves no event itself.
    EXPECT_EQ(events, (std::vector<std::string>{"third.x.bad:init", "third.x.bad:initTemplateChilds",
                                                "third.x.bad:deinit"}));
}

// ---- run-time templates ----------------------------------------------------------------------------

TEST_F(Loader, ATemplateIsKeptAsBytesAndFoundFromItsOwnerDown)
{
    ASSERT_EQ(root->loadXMLData("LoaderExample.xml", true), nullptr);
    CObject* ui = root->findChild("ui");
    // A template sits in the tree as an ordinary child: its name is the tag it defines and its own
    // tag is "template".
    CObject* tmpl = ui->findChild("ui:win-message");
    ASSERT_NE(tmpl, nullptr);
    EXPECT_EQ(lowBytes(tmpl->getTag()), "template");
    EXPECT_EQ(tmpl->getInitState(), 4);
    EXPECT_EQ(tmpl->getChildCount(), 0); // nothing of the content is built
    const CTemplateData* data = tmpl->getTemplateData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(lowBytes(data->baseTag), "ui:window-drag");
    EXPECT_TRUE(data->inPlace);
    const CResourceData* resource = CResourceReader::findResource("LoaderExample.xml");
    // Loaded in place, the content is a range inside the embedded resource and not a copy. These
    // two checks hold its start and its end within the resource's bytes.
    EXPECT_GE(data->templateBytes, resource->bytes);
    EXPECT_LE(data->templateBytes + data->templateSize, resource->bytes + resource->count);
    // The load's reference is gone; the template holds the table.
    EXPECT_EQ(data->stringTable->refCount(), 1);
    EXPECT_TRUE(data->stringTable->isExternal());

    // The lookup goes from an object up through its ancestors. It succeeds at the owner "ui" and
    // below it in "ui.main", and fails above it at the root and beside it in "plugin".
    EXPECT_TRUE(ui->hasTemplate("ui:win-message"));
    EXPECT_TRUE(root->findObject("ui.main")->hasTemplate("ui:win-message"));
    EXPECT_FALSE(root->hasTemplate("ui:win-message"));
    EXPECT_FALSE(root->findChild("plugin")->hasTemplate("ui:win-message"));
    EXPECT_FALSE(ui->hasTemplate("row")); // nested inside the template's bytes
    EXPECT_FALSE(plainRoot()->hasTemplate("ui:win-message"));
}

TEST_F(Loader, TemplatesOfTheSharedRootAreFoundFromEveryTree)
{
    ASSERT_EQ(shared->loadXMLData("LoaderShared.xml", true), nullptr);
    EXPECT_TRUE(root->hasTemplate("popup"));
    EXPECT_TRUE(plainRoot()->hasTemplate("popup"));

    CObject* child = nullptr;
    // addChild resolves "popup" to the template's base class and hands the object back through its
    // first argument. No phase has run yet, so the caller runs them.
    ASSERT_EQ(root->addChild(child, "popup", "p", true), nullptr);
    EXPECT_NE(dynamic_cast<CPhaseRecorder*>(child), nullptr);
    EXPECT_EQ(lowBytes(child->getTag()), "test:recorder");
    ASSERT_EQ(child->init(), nullptr);
    ASSERT_EQ(child->initTemplateChilds(), nullptr);
    // The template's attributes are there after these two phases: init reads them from the
    // template, and initTemplateChilds runs their setters and builds the children.
    EXPECT_EQ(lowBytes(child->getAttrString("first")), "shared");
}

// Creates an object from a template under parent and runs its phases, as creation by code does.
CObject* instantiate(CObject* parent, const char* tmpl, const char* name, CAttrMap* creationAttrs = nullptr)
{
    CObject* child = nullptr;
    CError* err = parent->addChild(child, tmpl, name, true);
    EXPECT_EQ(err, nullptr);
    freeError(err);
    // The checks in this helper do not stop it, because it returns a value. Without an object
    // there is nothing to run phases on, so callers have to test for null where it matters.
    if (child == nullptr) {
        return nullptr;
    }
    // Creation attributes must be in place before init, which reads the template's attributes and
    // has to let these win.
    child->setCreationAttrs(creationAttrs);
    // Calls through pointers to virtual members reach the overrides, so a recorder logs these
    // phases as it does in a load. The order is fixed: children are built in the second phase and
    // must exist before initChilds.
    for (CError* (CObject::*phase)() : {&CObject::init, &CObject::initTemplateChilds, &CObject::initChilds}) {
        err = (child->*phase)();
        // The text is streamed only when the check fails, and it is made before freeError releases
        // the error.
        EXPECT_EQ(err, nullptr) << glent::test::lowBytes(errorToText(err));
        freeError(err);
    }
    return child;
}

TEST_F(Loader, AnObjectMadeFromATemplateReplaysItsAttributesThenItsChildren)
{
    ASSERT_EQ(root->loadXMLData("LoaderExample.xml", true), nullptr);
    CObject* main = root->findObject("ui.main");
    events.clear();
    CAttrMap creation;
    // The value comes from the creating code, not the data, so the events below must show "set
    // 400" once and no earlier setter call for the template's own width.
    creation.at("width").setFromString("400");
    CObject* msg = instantiate(main, "ui:win-message", "msg", &creation);
    ASSERT_NE(msg, nullptr);
    EXPECT_NE(dynamic_cast<CTestWindowDrag*>(msg), nullptr);
    EXPECT_EQ(lowBytes(msg->getTag()), "ui:window-drag");
    EXPECT_EQ(msg->getSourceTemplate(), root->findObject("ui.ui:win-message"));
    // The template's root attributes come first ("false" skipped); creation attributes win, and
    // the setter runs once, with the final value, before the template's children are made.
    EXPECT_EQ(attributesOf(msg), "title=Message width=400");
    const std::vector<std::string> expected = {
        "ui.main.msg:init",
        "ui.main.msg:initTemplateChilds",
        "ui.main.msg:set 400",
        "ui.main.msg.caption:init",
        "ui.main.msg.caption:initTemplateChilds",
        "ui.main.msg.caption:initChilds",
        "ui.main.msg:initChilds",
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(childNames(msg), (std::vector<std::string>{"caption", "row"}));
    // The leading dot makes the path start at msg itself instead of at the root of the tree.
    const CObject* content = msg->findObject(".caption.content");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(attributesOf(content), "value=Message text");
    EXPECT_EQ(msg->findChild("caption")->getInitState(), 4);
}

TEST_F(Loader, EveryObjectFromATemplateGetsItsOwnChildrenAndNestedTemplates)
{
    ASSERT_EQ(root->loadXMLData("LoaderExample.xml", true), nullptr);
    CObject* main = root->findObject("ui.main");
    CObject* tmpl = root->findObject("ui.ui:win-message");
    const std::string templateBefore = dump(tmpl);
    CObject* first = instantiate(main, "ui:win-message", "first");
    CObject* second = instantiate(main, "ui:win-message", "second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    // Both snapshots are taken before "first" is changed, so a child or attribute shared between
    // the objects, or with the template, would show up as a difference.
    const std::string secondBefore = dump(second);
    CObject* caption = first->findChild("caption");
    ASSERT_NE(caption, second->findChild("caption"));
    ASSERT_EQ(caption->setAttribute("text", "changed", true), nullptr);
    caption->findChild("content")->destroy();
    EXPECT_EQ(dump(second), secondBefore);
    EXPECT_EQ(dump(tmpl), templateBefore);
    EXPECT_NE(second->findObject(".caption.content"), nullptr);

    // The nested template is a new template object in each, found only from there down.
    CObject* row1 = first->findChild("row");
    CObject* row2 = second->findChild("row");
    ASSERT_NE(row1->getTemplateData(), nullptr);
    ASSERT_NE(row2->getTemplateData(), nullptr);
    EXPECT_NE(row1->getTemplateData(), row2->getTemplateData());
    EXPECT_EQ(lowBytes(row1->getTemplateData()->baseTag), "core:object");
    EXPECT_TRUE(first->hasTemplate("row"));
    // The caption finds "row" through its parent, where the nested template is a sibling of the
    // caption.
    EXPECT_TRUE(caption->hasTemplate("row"));
    EXPECT_FALSE(main->hasTemplate("row"));
    // The nested templates hold the load's table too.
    EXPECT_EQ(tmpl->getTemplateData()->stringTable->refCount(), 3);

    CObject* line = instantiate(caption, "row", "line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(lowBytes(line->getTag()), "core:object");
    EXPECT_EQ(attributesOf(line), "height=20");
    EXPECT_EQ(line->getSourceTemplate(), row1);

    // Destroying "first" takes its "row" along and releases one reference, so the count goes from
    // 3 to 2.
    first->destroy();
    EXPECT_EQ(tmpl->getTemplateData()->stringTable->refCount(), 2);
}

// ---- in place and from a copy -------------------------------------------------------------------

TEST_F(Loader, LoadingInPlaceAndFromACopyGiveTheSameTree)
{
    // An absolute path makes the loader read the file into memory, while the resource name makes
    // it work directly on the embedded bytes. The content is the same for both.
    const std::string path = fileWith(resourceBytes("LoaderExample.xml"));
    CObject* inPlace = plainRoot();
    CObject* copied = plainRoot();
    ASSERT_EQ(inPlace->loadXMLData("LoaderExample.xml", true), nullptr);
    ASSERT_EQ(copied->loadXMLData(path.c_str(), true), nullptr);
    EXPECT_EQ(dump(copied), dump(inPlace));

    const CTemplateData* data = copied->findObject("ui.ui:win-message")->getTemplateData();
    // A template from a file has to carry its own bytes, because the buffer that was read does not
    // last beyond the load. Its string table is likewise not external.
    EXPECT_FALSE(data->inPlace);
    EXPECT_EQ(data->templateBytes, data->ownBytes.data());
    EXPECT_FALSE(data->stringTable->isExternal());

    // Objects made from either template are the same too (the copy outlives the load).
    instantiate(inPlace->findObject("ui.main"), "ui:win-message", "msg");
    instantiate(copied->findObject("ui.main"), "ui:win-message", "msg");
    instantiate(inPlace->findObject("ui.main.msg.caption"), "row", "line");
    instantiate(copied->findObject("ui.main.msg.caption"), "row", "line");
    EXPECT_EQ(dump(copied), dump(inPlace));
    // The property passes down: a nested template replayed from copied bytes is a copy as well.
    EXPECT_FALSE(copied->findObject("ui.main.msg.row")->getTemplateData()->inPlace);
}

// ---- malformed data --------------------------------------------------------------------------------

// The 63 bytes of Minimal.xml, by offset: 0 stringCount 4, 4 tableSize 33, 8 offsets (16, 17, 29,
// 31), 24 strings "", "core:object", "a", "1"; 41 root tag index; 45 root element (kind, 0
// attributes, 1 child); 50 child entry (tag 1, name 2); 54 child element (kind, 1 attribute
// (2, 3), 0 children).
struct Corruption {
    // Names the case in the trace. The test also compares it to pick out the one case that leaves
    // a child behind.
    const char* what;
    std::size_t offset;
    // These bytes overwrite as many at the offset, so the data keeps its 63 bytes and later
    // offsets stay valid.
    std::vector<std::uint8_t> bytes;
    const char* message; // the first line of the error, in place and from a copy
};

TEST_F(Loader, MalformedDataIsAnErrorThatNamesTheFault)
{
    // Numbers have their low byte first, so one byte is often enough. Count 9 would need 9 * 4 =
    // 36 bytes of offsets in a table of 33. Offset 16 holds the start of string 2 (8 + 2 * 4), and
    // 15 lies before the first string at 16. The last case turns the child into a template with
    // base tag index 1 and length 100: its seven bytes end at 61, which leaves 63 - 61 = 2.
    const Corruption cases[] = {
        {"count beyond the table", 0, {9}, "Malformed object data: 9 strings do not fit into a string table of 33 bytes."},
        {"negative count", 0, {0xff, 0xff, 0xff, 0xff},
         "Malformed object data: -1 strings do not fit into a string table of 33 bytes."},
        {"offset into the offsets", 16, {15},
         "Malformed object data: string 2 starts at byte 15 of the string table, outside its strings (bytes 16 to "
         "32)."},
        {"offset past the table", 20, {33},
         "Malformed object data: string 3 starts at byte 33 of the string table, outside its strings (bytes 16 to "
         "32)."},
        {"negative offset", 8, {0xff, 0xff, 0xff, 0xff},
         "Malformed object data: string 0 starts at byte -1 of the string table, outside its strings (bytes 16 to "
         "32)."},
        {"last string without its end", 40, {'x'},
         "Malformed object data: string 3 has no end inside the string table, or the strings overlap."},
        {"strings overlapping", 8, {17, 0, 0, 0, 17, 0, 0, 0, 17},
         "Malformed object data: string 1 has no end inside the string table, or the strings overlap."},
        {"root tag index", 41, {4}, "Malformed object data: string index 4 at byte 41 is out of range (4 strings)."},
        {"root not an element", 45, {1}, "Malformed object data: the node at byte 45 must be an element."},
        {"child tag index", 50, {7}, "Malformed object data: string index 7 at byte 50 is out of range (4 strings)."},
        {"attribute value index", 59, {0xff, 0xff},
         "Malformed object data: string index 65535 at byte 59 is out of range (4 strings)."},
        {"attribute count", 55, {0xff, 0xff}, "Malformed object data: the data ends inside a node (byte 63)."},
        {"child count", 48, {2}, "Malformed object data: the data ends inside a node (byte 63)."},
        {"template too long", 54, {1, 1, 0, 100, 0, 0, 0},
         "Malformed object data: the template of 100 bytes at byte 61 does not fit into the 2 bytes left, or does "
         "not hold an element."},
    };
    const std::string minimal = resourceBytes("Minimal.xml");
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = minimal;
        bytes.replace(c.offset, c.bytes.size(), reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
        embed("Corrupt.xml", bytes);
        const std::string path = fileWith(bytes);
        // Each case runs in place and from a file, on a fresh root each time, and must give the
        // same message.
        for (const std::string& name : {std::string("Corrupt.xml"), path}) {
            CObject* r = plainRoot();
            const std::vector<std::string> lines = takeLines(r->loadXMLData(name.c_str(), true));
            ASSERT_FALSE(lines.empty()) << name;
            EXPECT_EQ(lines[0], c.message) << name;
            EXPECT_EQ(lines.back().rfind("Core/CObject( ", 0), 0u) << name;
            // With the child count raised to 2, the first child at bytes 54 to 62 is complete
            // before the reader looks for a second at byte 63. Removal stops at the failing
            // branch, so that child stays. The other cases fail before any child is finished.
            EXPECT_EQ(r->getChildCount(), std::string(c.what) == "child count" ? 1 : 0) << name;
        }
    }
}

TEST_F(Loader, ATableLongerThanTheDataIsRefusedBeforeAnythingIsAllocated)
{
    std::string bytes = resourceBytes("Minimal.xml");
    // Byte 7 is the high byte of the table size at bytes 4 to 7. The size 33 is 0x21, so it
    // becomes 0x7f000021, which is 2130706465.
    bytes[7] = '\x7f'; // table size 0x7f000021
    embed("Corrupt.xml", bytes);
    EXPECT_EQ(takeLines(root->loadXMLData("Corrupt.xml", true))[0],
              "Malformed object data: the string table of 2130706465 bytes does not fit into the 63 bytes of the "
              "data.");
    EXPECT_FALSE(takeLines(root->loadXMLData(fileWith(bytes).c_str(), true)).empty());
    // Read as a signed 32-bit number, 0xff000021 is negative, so this tries a size below zero as
    // well as one too large. For the file only the refusal is checked, not its wording.
    bytes[7] = '\xff'; // beyond 2 GB
    EXPECT_FALSE(takeLines(root->loadXMLData(fileWith(bytes).c_str(), true)).empty());
    EXPECT_EQ(root->getChildCount(), 0);
}

TEST_F(Loader, EveryTruncationIsAnError)
{
    for (const char* resource : {"Minimal.xml", "LoaderExample.xml"}) {
        const std::string whole = resourceBytes(resource);
        // Runs through every proper prefix, from no bytes at all to one byte short, so the data
        // ends once at each possible position.
        for (std::size_t n = 0; n < whole.size(); ++n) {
            SCOPED_TRACE(std::string(resource) + " cut to " + std::to_string(n) + " bytes");
            embed("Cut.xml", whole.substr(0, n));
            const std::string path = fileWith(whole.substr(0, n));
            CObject* inPlace = plainRoot();
            CObject* copied = plainRoot();
            EXPECT_FALSE(takeLines(inPlace->loadXMLData("Cut.xml", true)).empty());
            EXPECT_FALSE(takeLines(copied->loadXMLData(path.c_str(), true)).empty());
            // Children finished before the cut may remain, so the trees need not be empty. Both
            // ways of reading must leave the same remains.
            EXPECT_EQ(dump(copied), dump(inPlace));
            inPlace->destroy();
            copied->destroy();
            // plainRoot has just appended these two, so they are the last entries. Dropping them
            // keeps TearDown from destroying them again, and destroying them here keeps the trees
            // from piling up over all the cuts.
            extraRoots.resize(extraRoots.size() - 2);
        }
    }
}

TEST_F(Loader, MalformedTemplateContentFailsWhereTheTemplateIsUsed)
{
    // LoaderShared.xml ends with the template's content: its tag, then its element (kind, one
    // attribute pair, child count 0).
    std::string bytes = resourceBytes("LoaderShared.xml");
    // The data ends with the attribute's value index and the child count, two bytes each, so the
    // value index starts four bytes from the end. Setting its low byte to 0x7f gives index 127,
    // beyond the strings of the table.
    const std::size_t attributeValue = bytes.size() - 4;
    bytes[attributeValue] = '\x7f';
    embed("Corrupt.xml", bytes);
    // The load succeeds because a template's content is kept as bytes and not read. addChild
    // succeeds too, and the bad index comes to light in init, which reads the template's
    // attributes.
    ASSERT_EQ(shared->loadXMLData("Corrupt.xml", true), nullptr);

    CObject* child = nullptr;
    ASSERT_EQ(root->addChild(child, "popup", "p", true), nullptr);
    const std::vector<std::string> lines = takeLines(child->init());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Malformed object data: string index 127 at byte ", 0), 0u) << lines[0];
    // The loader removes a failed branch by itself, but this child was added by code and stays
    // until the caller destroys it.
    child->destroy();
}

TEST_F(Loader, NestingIsLimited)
{
    // Builds a root element with the given number of core:object elements inside one another and
    // compiles it here, so the depth can follow kMaxNodeDepth without a data file.
    const auto nested = [](int depth) {
        std::string xml = "<root>";
        for (int i = 0; i < depth; ++i) {
            xml += "<core:object>";
        }
        for (int i = 0; i < depth; ++i) {
            xml += "</core:object>";
        }
        xml += "</root>";
        const objcompiler::CompileResult compiled = objcompiler::compileObjectData(xml, "nested.xml");
        EXPECT_TRUE(compiled.ok()) << compiled.error;
        return std::string(compiled.data.begin(), compiled.data.end());
    };
    // The root element counts as a level: 255 nested objects and the root make exactly the 256
    // allowed, and one more object makes 257.
    embed("Deep.xml", nested(CObject::kMaxNodeDepth - 1));
    ASSERT_EQ(root->loadXMLData("Deep.xml", true), nullptr);
    embed("TooDeep.xml", nested(CObject::kMaxNodeDepth));
    CObject* r = plainRoot();
    const std::vector<std::string> lines = takeLines(r->loadXMLData("TooDeep.xml", true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].rfind("Malformed object data: nodes nest deeper than 256 levels", 0), 0u) << lines[0];
    // The failure lies deep inside the only child of the root, so the whole chain is removed with
    // it.
    EXPECT_EQ(r->getChildCount(), 0);
}

} // namespace
