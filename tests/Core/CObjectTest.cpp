/*
 * Tests the object tree through small trees that the fixture base builds under two roots, the
 * instance root and the shared one. Creators registered in SetUp turn test tags into classes that
 * report their destruction or own a thread context, and the tests then add children by tag and
 * check names, look-ups, ids, destruction, templates and logging. Destruction is observed through
 * a global event list, which SetUp empties before each test. The path tests share one fixed tree
 * in which the same names occur on several branches. Tests that remove the static shared root put
 * it back before they go on or end.
 */
#include "Core/CObject.h"

#include "Core/CTemplateData.h"
#include "Core/LogCapture.h"
#include "Core/ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kep;
using glent::test::ObjectTreeFixture;
using glent::test::takeLines;
using glent::test::lowBytes;

// Global because the objects that write to it are already deleted when a test reads it.
// ObjectTree::SetUp clears it, so entries left by one test do not show up in the next.
std::vector<std::string> lifeEvents;

// Records its deinit and its deletion.
class CTracked : public CObject {
public:
    // The body runs before the CObject destructor, so the full name can still be read here.
    ~CTracked() override { lifeEvents.push_back("delete " + lowBytes(getFullName())); }
    CError* deinit() override
    {
        // Recorded ahead of the base call, so this entry precedes whatever the base class's deinit
        // causes.
        lifeEvents.push_back("deinit " + lowBytes(getFullName()));
        return CObject::deinit();
    }
};

// Owns a thread context, as an event-bridge owner does.
class COwner : public CObject {
public:
    // Stores the constructing thread with a null bridge. The thread context test expects exactly
    // this pair back from an object two levels below.
    COwner() { setThreadContext(std::this_thread::get_id(), nullptr); }
};

class ObjectTree : public ObjectTreeFixture {
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        // The creators are functions made per class from a template, so a tag alone decides which
        // C++ type addChild constructs. The entry with an empty tag and null functions closes the
        // table. The table is registered again for each test and has to be accepted each time.
        static const CreatorEntry table[] = {
            {"test:owner", &createObject<COwner>, &describeObject},
            {"test:tracked", &createObject<CTracked>, &describeObject},
            {"", nullptr, nullptr},
        };
        // A fatal failure during SetUp makes googletest skip the test body, so no test runs with
        // unregistered tags.
        ASSERT_EQ(CObjectClassInfo::registerCreators(table), nullptr);
        lifeEvents.clear();
    }
};

// root: plugin (main, knob), ui (main (knob)); shared root: project.
class PathGrammar : public ObjectTree {
protected:
    void SetUp() override
    {
        // Comes first because it sets up root and shared, which the add calls below need as
        // parents.
        ObjectTree::SetUp();
        plugin = add(root, "plugin");
        pluginMain = add(plugin, "main");
        // "main" and "knob" each occur on both branches, so a look-up that starts at the wrong
        // object tends to return the other branch's node, which the pointer comparison reveals.
        pluginKnob = add(plugin, "knob");
        ui = add(root, "ui");
        uiMain = add(ui, "main");
        uiKnob = add(uiMain, "knob");
        // Lives in the other tree, so paths reach it through the "shared::" prefix. Its full name
        // is just "project", without that prefix.
        project = add(shared, "project");
    }

    CObject* plugin = nullptr;
    CObject* pluginMain = nullptr;
    CObject* pluginKnob = nullptr;
    CObject* ui = nullptr;
    CObject* uiMain = nullptr;
    CObject* uiKnob = nullptr;
    CObject* project = nullptr;
};

TEST_F(ObjectTree, ChildrenOfOneNameAreNumberedAndFoundByIndex)
{
    CObject* k0 = add(root, "knob");
    CObject* k1 = add(root, "knob");
    CObject* k2 = add(root, "knob");
    // The first child of a name has index 0 and carries no suffix; the later ones get "#1" and
    // "#2". Below the root, name and full name agree because the root's own name is empty.
    EXPECT_EQ(lowBytes(k0->getFullName()), "knob");
    EXPECT_EQ(lowBytes(k1->getFullName()), "knob#1");
    EXPECT_EQ(lowBytes(k2->getName()), "knob#2");

    struct Case {
        const char* name;
        CObject* expected;
    };
    // A bare name means index 0, so "knob" and "knob#0" both find k0. A "#" with nothing after it
    // finds the last one, k2. An index that is not a number or not in use finds nothing, and so
    // does an empty name.
    const Case cases[] = {
        {"knob", k0}, {"knob#", k2}, {"knob#1", k1}, {"knob#2", k2}, {"knob#0", k0},
        {"knob#x", nullptr}, {"knob#5", nullptr}, {"dial", nullptr}, {"", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(root->findChild(c.name), c.expected) << c.name;
    }
    // The suffix is part of the parent's name, so it shows up in the full names of everything
    // below it, while getName keeps just the last segment.
    CObject* kids = add(k1, "child");
    EXPECT_EQ(lowBytes(kids->getFullName()), "knob#1.child");
    EXPECT_EQ(lowBytes(kids->getName()), "child");
}

TEST_F(ObjectTree, RequestedIndicesAndFreedNames)
{
    // An explicit free index is honoured even though 0 to 4 are unused.
    CObject* k5 = add(root, "knob#5");
    EXPECT_EQ(lowBytes(k5->getName()), "knob#5");
    EXPECT_EQ(lowBytes(add(root, "knob")->getName()), "knob");   // index 0 is free
    EXPECT_EQ(lowBytes(add(root, "knob")->getName()), "knob#6"); // largest plus one
    // "x" is not a number, so this counts as a plain request: the largest index is 6, which gives
    // 7.
    EXPECT_EQ(lowBytes(add(root, "knob#x")->getName()), "knob#7");

    // A freed index is not taken again by a plain request: the largest plus one is.
    root->findChild("knob#6")->destroy();
    EXPECT_EQ(root->findChild("knob#6"), nullptr);
    // Indices 0, 5 and 7 are in use now, so the plain request gets 7 + 1 = 8 and leaves the gap at
    // 6.
    EXPECT_EQ(lowBytes(add(root, "knob")->getName()), "knob#8");
    // Asking for the freed index by number does take it.
    EXPECT_EQ(lowBytes(add(root, "knob#6")->getName()), "knob#6");

    // Three plain requests, the middle one removed.
    CObject* a = add(root, "dial");
    CObject* b = add(root, "dial");
    add(root, "dial");
    b->destroy();
    // Indices 0 and 2 remain after b is gone, so the next is 3 and "dial#1" stays unused.
    EXPECT_EQ(lowBytes(add(root, "dial")->getName()), "dial#3");
    EXPECT_EQ(root->findChild("dial#1"), nullptr);
    EXPECT_EQ(root->findChild("dial"), a);

    // The last child of a name takes the name with it.
    CObject* only = add(root, "solo");
    only->destroy();
    EXPECT_EQ(root->findChild("solo"), nullptr);
    // Nothing of the old numbering survives, so the new child starts at index 0 again with the
    // bare name.
    EXPECT_EQ(lowBytes(add(root, "solo")->getName()), "solo");
}

TEST_F(ObjectTree, AnOverwrittenFullNameDoesNotLeaveAStaleChildEntry)
{
    CObject* child = add(root, "knob");
    // Changes the text that the child reports as its full name, while the parent still lists it as
    // "knob". Removal that went by this attribute would look for "elsewhere" and leave the parent
    // with an entry for a deleted object.
    ASSERT_EQ(child->setAttribute("full-name", "elsewhere", true), nullptr);
    child->destroy();
    EXPECT_EQ(root->findChild("knob"), nullptr);
    EXPECT_EQ(root->getChildCount(), 0);
}

TEST_F(ObjectTree, AddChildRefusesDotsAndReadOnlyParents)
{
    CObject* ui = add(root, "ui");
    CObject* child = nullptr;
    // takeLines turns the error list into text: the message first, then a trace line with the
    // source, its line number and the full name of the object that refused.
    std::vector<std::string> lines = takeLines(ui->addChild(child, "core:object", "a.b", false));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Invalid child name 'a.b': names cannot contain '.'.");
    // Only the two ends are compared, so the line number in between may change when the source is
    // edited.
    EXPECT_TRUE(lines[1].starts_with("Core/CObject( ") && lines[1].ends_with(" ) // ui")) << lines[1];
    EXPECT_EQ(child, nullptr);
    EXPECT_EQ(ui->getChildCount(), 0);

    // Without a shared root, initialised objects end read only: no children, no attributes.
    CObject::setSharedRoot(nullptr);
    CObject* locked = add(ui, "locked");
    EXPECT_TRUE(locked->isReadOnly());
    EXPECT_EQ(locked->getInitState(), 3);
    lines = takeLines(locked->addChild(child, "core:object", "x", false));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Error adding child to read-only object.");
    EXPECT_TRUE(lines[1].ends_with(" ) // ui.locked")) << lines[1];
    // A refused write returns no error, so the look-up below is what shows that nothing was
    // stored.
    EXPECT_EQ(locked->setAttribute("a", "1", true), nullptr);
    EXPECT_EQ(locked->setAttrInt("a", 1, true), nullptr);
    EXPECT_EQ(locked->attributes().get("a"), nullptr);
    CObject::setSharedRoot(shared);
    // Created after the shared root is back, so it ends writable, unlike "locked" under the same
    // parent.
    EXPECT_FALSE(add(ui, "open")->isReadOnly());
}

TEST_F(PathGrammar, FindObject)
{
    struct Case {
        CObject* from;
        const char* path;
        CObject* expected;
    };
    // A path starts at the root unless it begins with "." or "^", which start at the caller. From
    // plugin.main, "^.knob" goes up to plugin and then down to its knob. In "plugin.main^" the
    // segment "main" is still pending and is dropped, so the step up starts at plugin and ends at
    // the root.
    const Case cases[] = {
        {root, "", nullptr},
        {root, ".", root},
        {pluginMain, ".", pluginMain},
        {pluginMain, "^", plugin},
        {root, "^", nullptr},
        {root, "a^b", nullptr}, // "a" is dropped at "^", and the root has no parent
        {root, "plugin.main", pluginMain},
        {uiKnob, "plugin.main", pluginMain},
        {uiKnob, "/plugin.main", pluginMain},
        {plugin, ".main", pluginMain},
        {plugin, "main", nullptr}, // from the root
        {plugin, "plugin", plugin},
        {pluginMain, "^.knob", pluginKnob},
        {pluginMain, "^knob", pluginKnob},
        {pluginMain, "^^", root},
        {pluginMain, "^^^", nullptr},
        {root, "plugin.main^", root}, // "^" drops the segment read so far
        {root, "plugin..main", pluginMain},
        {root, "plugin.main.", pluginMain},
        {root, ".plugin", plugin},
        {root, "/", root},
        {root, "plugin.missing", nullptr},
        {root, "ui.main.knob", uiKnob},
        {root, "ui/main", nullptr}, // "/" inside a path is part of the name
        {root, "shared::project", project},
        {uiKnob, "shared::project", project},
        {root, "shared::", shared},
        {root, "shared:project", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.from->findObject(c.path), c.expected) << lowBytes(c.from->getFullName()) << " : " << c.path;
    }

    // Filled beforehand so that the result must really be written. The second call misses and has
    // to clear the name found by the first.
    CString found("stale");
    pluginMain->findFullName("^.knob", found);
    EXPECT_EQ(lowBytes(found), "plugin.knob");
    pluginMain->findFullName("^.dial", found);
    EXPECT_EQ(lowBytes(found), "");

    // Without a shared root the prefix leads nowhere: the path does not fall back to the caller's
    // own tree, and the resolved name is empty.
    CObject::setSharedRoot(nullptr);
    EXPECT_EQ(root->findObject("shared::project"), nullptr);
    EXPECT_EQ(lowBytes(root->resolveFullName("shared::project")), "");
    CObject::setSharedRoot(shared);
}

TEST_F(PathGrammar, ResolveFullName)
{
    struct Case {
        CObject* from;
        const char* path;
        const char* expected;
    };
    // Resolving also names objects that do not exist: the full name of the last object found, a
    // dot, then the rest of the path. "plugin.missing.deeper" stops at plugin and appends
    // "missing.deeper". When the first segment is already unknown, the part found is the root with
    // its empty name, hence the leading dot in ".missing.child". Shared names come out without
    // their prefix.
    const Case cases[] = {
        {root, "", ""},
        {root, "plugin.main", "plugin.main"},
        {root, "missing.child", ".missing.child"},
        {root, "plugin.missing", "plugin.missing"},
        {root, "plugin.missing.deeper", "plugin.missing.deeper"},
        {root, "plugin.main.", "plugin.main"},
        {root, "plugin..main", "plugin.main"},
        {pluginMain, "^", "plugin"},
        {pluginMain, "^^", ""},
        {root, "^", ""},
        {pluginMain, "^.knob", "plugin.knob"},
        {pluginMain, "^.dial", "plugin.dial"},
        {plugin, ".x", "plugin.x"},
        {plugin, ".main.x", "plugin.main.x"},
        {uiMain, "a/plugin", "plugin"}, // "/" restarts at the caller's root
        {uiMain, "a/b", ".b"},
        {uiMain, "/ui.main", "ui.main"},
        {root, "shared::project", "project"},
        {root, "shared::nothing", ".nothing"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lowBytes(c.from->resolveFullName(c.path)), c.expected) << lowBytes(c.from->getFullName()) << " : " << c.path;
    }
}

TEST_F(PathGrammar, DescendantTests)
{
    struct Case {
        const char* name;
        bool descendant;
        bool selfOrDescendant;
    };
    // The tested object is "plugin.main". Matches have to end at a segment border, so "plug" and
    // "plugin.ma" fail although they are prefixes of the text. The empty name is the root's and
    // therefore covers everything below it.
    const Case cases[] = {
        {"", true, true},
        {"plugin", true, true},
        {"plugin.main", false, true},
        {"plug", false, false},
        {"plugin.ma", false, false},
        {"ui", false, false},
        {"plugin.main.x", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pluginMain->isDescendantOf(c.name), c.descendant) << c.name;
        EXPECT_EQ(pluginMain->isSelfOrDescendantOf(c.name), c.selfOrDescendant) << c.name;
    }
}

TEST_F(ObjectTree, IdsComeFromTheTreesRegistry)
{
    // The root takes the first id, and children follow in order of creation, whatever their depth.
    EXPECT_EQ(root->getId(), 0);
    CObject* a = add(root, "a");
    CObject* b = add(a, "b");
    EXPECT_EQ(a->getId(), 1);
    EXPECT_EQ(b->getId(), 2);
    EXPECT_EQ(b->getEventRegistry(), root->getEventRegistry());
    EXPECT_EQ(b->getRoot(), root);
    b->destroy();
    EXPECT_EQ(add(a, "b")->getId(), 3); // never reused

    // The shared tree has no registry.
    EXPECT_EQ(shared->getId(), -1);
    EXPECT_EQ(add(shared, "x")->getId(), -1);
    EXPECT_EQ(shared->getBridgeId(), -1);

    // Each instance root has its own registry and starts at 0.
    CObject* other = new CObject();
    other->initAsRoot(new CObjectEventRegistry());
    EXPECT_EQ(other->getId(), 0);
    EXPECT_EQ(add(other, "a")->getId(), 1);
    // This root is separate from the fixture's trees, so the test destroys it itself.
    other->destroy();
}

TEST_F(ObjectTree, DestroyRunsDeinitThenChildrenLastToFirst)
{
    CObject* a = add(root, "a", "test:tracked");
    CObject* b = add(a, "b", "test:tracked");
    add(a, "c", "test:tracked");
    add(b, "d", "test:tracked");
    a->destroy();
    // The tree is a (b (d), c). Each object's deinit runs before its children go, and its deletion
    // after them. The last child c is finished completely before b starts, and b takes d with it
    // before its own deletion.
    EXPECT_EQ(lifeEvents, (std::vector<std::string>{"deinit a", "deinit a.c", "delete a.c", "deinit a.b", "deinit a.b.d",
                                                    "delete a.b.d", "delete a.b", "delete a"}));
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_EQ(root->findChild("a"), nullptr);
}

TEST_F(ObjectTree, ReleaseChildBridgedDestroysTheSender)
{
    CObject* plugin = add(root, "plugin");
    add(plugin, "main");
    // The handler is fetched from the root's map but called with the target object as an argument,
    // so the entry is not tied to the object it was found through.
    const CEventHandlerMap::Node* entry = root->getEventHandlers()->find("release-child-bridged");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->value.hasArgs);

    CAttrMap args;
    args.setFromString("sender", "plugin.main");
    // The sender is given by its full name, not by a name relative to plugin.
    EXPECT_EQ(entry->value.call(plugin, args), nullptr);
    EXPECT_EQ(plugin->findChild("main"), nullptr);

    // A root's full name is empty and finds nothing.
    args.setFromString("sender", "");
    EXPECT_EQ(entry->value.call(root, args), nullptr);
    // The empty sender must destroy neither the root nor the child that the previous call was made
    // on.
    EXPECT_EQ(root->findChild("plugin"), plugin);
}

TEST_F(ObjectTree, UnregisteredTagsGiveAPlainObjectAndALogLine)
{
    glent::test::LogCapture log;
    CObject* ui = add(root, "ui");
    CObject* main = add(ui, "main");
    CObject* child = nullptr;
    // A direct addChild makes and attaches the child but runs none of its init phases, which the
    // state check below confirms.
    ASSERT_EQ(main->addChild(child, "foo", "x", false), nullptr);
    EXPECT_EQ(lowBytes(child->getTag()), "foo");
    EXPECT_EQ(child->getEventHandlers(), &CObjectClassInfo::plain().eventHandlers);
    EXPECT_EQ(child->getInitState(), 0); // no phase has run
    ASSERT_EQ(main->addChild(child, "content", "content", false), nullptr);
    ASSERT_EQ(main->addChild(child, "template", "t", false), nullptr);
    ASSERT_EQ(root->addChild(child, "bar", "y", false), nullptr);
    // The "content" and "template" tags leave no line although they were added in between. The
    // part after "//" is the parent's full name, and it is left out for a child of the root
    // because that name is empty.
    EXPECT_EQ(log.text(), "Creating CObject 'x' (tag 'foo') // ui.main\nCreating CObject 'y' (tag 'bar')\n");
}

TEST_F(ObjectTree, RunTimeTemplatesAreFoundUpTheTreeAndInTheSharedRoot)
{
    CObject* ui = add(root, "ui");
    CObject* main = add(ui, "main");
    CObject* plugin = add(root, "plugin");
    // Builds a template in the order the look-up needs: a child object with the tag "template",
    // its data with the tag of the class to create, and then its registration with the owner.
    auto makeTemplate = [](CObject* owner, const char* name, const char* baseTag) {
        CObject* t = add(owner, name, "template");
        auto* data = new CTemplateData();
        data->baseTag = baseTag;
        t->setTemplateData(data);
        owner->addTemplate(t);
        return t;
    };
    CObject* item = makeTemplate(ui, "item", "test:tracked");
    CObject* popup = makeTemplate(shared, "popup", "core:object");

    // The search climbs from the asking object. main reaches "item" through its parent ui; plugin
    // is beside ui and does not, but both can use the shared root's "popup".
    EXPECT_TRUE(main->hasTemplate("item"));
    EXPECT_FALSE(plugin->hasTemplate("item"));
    EXPECT_TRUE(plugin->hasTemplate("popup"));
    // A registered class tag is not a template by itself.
    EXPECT_FALSE(main->hasTemplate("core:object"));

    CObject* child = nullptr;
    ASSERT_EQ(main->addChild(child, "item", "row", true), nullptr);
    EXPECT_NE(dynamic_cast<CTracked*>(child), nullptr);
    // The child carries the template's base tag, not the template name that was asked for.
    EXPECT_EQ(lowBytes(child->getTag()), "test:tracked");
    EXPECT_EQ(child->getSourceTemplate(), item);
    ASSERT_EQ(plugin->addChild(child, "popup", "p", true), nullptr);
    EXPECT_EQ(child->getSourceTemplate(), popup);

    // Without templates the name is only a tag.
    glent::test::LogCapture log;
    ASSERT_EQ(main->addChild(child, "item", "plain", false), nullptr);
    EXPECT_EQ(child->getSourceTemplate(), nullptr);
    EXPECT_EQ(lowBytes(child->getTag()), "item");

    // A template of an unregistered base tag gives a plain object with the requested tag.
    makeTemplate(ui, "odd", "nowhere:thing");
    ASSERT_EQ(main->addChild(child, "odd", "o", true), nullptr);
    EXPECT_EQ(lowBytes(child->getTag()), "odd");
    // The log names the tag that had no creator. For "o" that is the template's base tag, although
    // the object itself keeps the requested "odd".
    EXPECT_EQ(log.text(), "Creating CObject 'plain' (tag 'item') // ui.main\n"
                          "Creating CObject 'o' (tag 'nowhere:thing') // ui.main\n");

    // A nearer entry of that name without template data does not hide the shared root's template.
    CObject* emptied = makeTemplate(ui, "popup", "test:tracked");
    emptied->setTemplateData(nullptr);
    ASSERT_EQ(main->addChild(child, "popup", "p2", true), nullptr);
    EXPECT_EQ(child->getSourceTemplate(), popup);
    EXPECT_EQ(lowBytes(child->getTag()), "core:object");

    // Removing the template object removes the template.
    item->destroy();
    EXPECT_FALSE(main->hasTemplate("item"));
}

TEST_F(ObjectTree, ThreadContextComesFromTheNearestOwner)
{
    CObject* plain = add(root, "plain");
    std::thread::id thread;
    // An arbitrary non-null marker that is only compared. A null start value could not show
    // whether the call had written the owner's null bridge.
    CObjectEventBridge* bridge = reinterpret_cast<CObjectEventBridge*>(&thread);
    EXPECT_EQ(plain->getThreadContext(thread, bridge), nullptr);
    EXPECT_EQ(bridge, reinterpret_cast<CObjectEventBridge*>(&thread)); // untouched

    CObject* owner = add(root, "editor", "test:owner");
    // Neither of these two objects has a context, so the search has to climb two levels to the
    // owner.
    CObject* deep = add(add(owner, "window"), "view");
    EXPECT_EQ(deep->getThreadContext(thread, bridge), owner);
    EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_EQ(bridge, nullptr);
}

} // namespace
