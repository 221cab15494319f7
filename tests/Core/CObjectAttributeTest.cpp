// Attribute setting on objects: references, setters run at once or deferred, schemes and watchers.

#include "Core/CObject.h"

#include "Core/ObjectTreeFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::ObjectTreeFixture;
using glent::test::takeLines;
using glent::test::lowBytes;

// Records every setter call as "name=value".
class CRecorder : public CObject {
public:
    // Ties attribute names to setters, after the base class has added its own. Names without an
    // entry here, such as "t" or "other", are stored like the rest but call nothing in this class.
    static void describeClass(CObjectClassInfo& info)
    {
        CObject::describeClass(info);
        info.addAttr<&CRecorder::attrA>("a");
        info.addAttr<&CRecorder::attrB>("b");
        info.addAttr<&CRecorder::attrColor>("color");
        info.addAttr<&CRecorder::attrFail>("fail");
        info.addAttr<&CRecorder::attrKill>("kill");
    }

    virtual CError* attrA(const CAttrValue& v) { return record("a", v); }
    virtual CError* attrB(const CAttrValue& v) { return record("b", v); }
    virtual CError* attrColor(const CAttrValue& v) { return record("color", v); }
    // Records the call before failing, so a test can see that the setter ran. The value replaces
    // %1 in the message, and the 7 comes back in the trace line "Test/Recorder( 7 )".
    virtual CError* attrFail(const CAttrValue& v)
    {
        record("fail", v);
        return makeError(nullptr, "Test/Recorder", 7, emptyString, "@kepstr_CRecorder_attrFail_Refused Refused %1.",
                         v.getString());
    }
    // Destroys another object (a watcher of the same scheme).
    virtual CError* attrKill(const CAttrValue& v)
    {
        record("kill", v);
        // Cleared after use, so a second "kill" value cannot destroy the same object twice.
        if (victim != nullptr) {
            victim->destroy();
            victim = nullptr;
        }
        return nullptr;
    }

    std::vector<std::string> calls;
    // Not owned here; the object belongs to its parent in the tree.
    CObject* victim = nullptr;

private:
    // Returns null so that a setter can log and report success in one statement. A value with no
    // text, such as a pointer, is logged as "a=".
    CError* record(const char* name, const CAttrValue& v)
    {
        calls.push_back(std::string(name) + "=" + lowBytes(v.getString()));
        return nullptr;
    }
};

class Attributes : public ObjectTreeFixture {
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        static const CreatorEntry table[] = {
            {"test:recorder", &createObject<CRecorder>, &CRecorder::describeClass},
            {"", nullptr, nullptr},
        };
        // The registration must come before a recorder is added, because the casts below rely on
        // "test:recorder" producing a CRecorder.
        ASSERT_EQ(CObjectClassInfo::registerCreators(table), nullptr);
    }

    // A recorder child whose phases have not run yet (attributes set now are deferred).
    CRecorder* newRecorder(CObject* parent, const char* name)
    {
        CObject* child = nullptr;
        // The last argument, false, holds back the init phases. EXPECT is used because ASSERT
        // returns without a value and cannot stand in a function that returns one.
        EXPECT_EQ(parent->addChild(child, "test:recorder", name, false), nullptr);
        return static_cast<CRecorder*>(child);
    }

    CRecorder* recorder(CObject* parent, const char* name)
    {
        // Unlike newRecorder, this gives an object that is already running, so immediate settings
        // reach its setters at once.
        return static_cast<CRecorder*>(add(parent, name, "test:recorder"));
    }

    static void set(CObject* o, const char* name, const char* value)
    {
        // A failing ASSERT leaves this helper but not the calling test, which carries on; the name
        // and value in the message show which call it was.
        ASSERT_EQ(o->setAttribute(name, value, true), nullptr) << name << "=" << value;
    }
};

// The lookup climbs from obj through panel to root. obj holds "b", "a1" and "y", panel holds
// "size", and root holds "color" and "width", so the level that answered can be told from the
// result.
TEST_F(Attributes, ReferencesAreResolvedInnermostFirst)
{
    set(root, "color", "red");
    set(root, "width", "50");
    CObject* panel = add(root, "panel");
    set(panel, "size", "10");
    CObject* obj = add(panel, "obj");
    set(obj, "b", "1");
    set(obj, "a1", "found");
    set(obj, "y", "yy");
    set(add(shared, "project"), "app-version", "1.2.0");

    struct Case {
        // The attribute being set matters, because "{}" and "{/^}" take their missing name from
        // it.
        const char* name;
        const char* text;
        const char* expected;
    };
    // Inner references are replaced first: in "{a{b}}", "{b}" gives 1, and "{a1}" then gives
    // "found". The first "?" starts the fallback and later ones belong to it, so "{missing?2?3}"
    // gives "2?3".
    const Case cases[] = {
        {"t", "plain", "plain"},
        {"t", "x{missing?7}y", "x7y"},
        {"t", "x{missing}y", "xy"},
        {"t", "{", "{"},
        {"t", "a{b", "a{b"},
        {"t", "{b}}", "1}"},
        {"t", "{b}{", "{b}{"}, // a "{" without a "}" after it ends the resolution
        {"t", "{a{b}}", "found"},
        {"t", "{x?{y}}", "yy"},
        {"t", "{b?2?3}", "1"},
        {"t", "{missing?2?3}", "2?3"},
        {"color", "{}", "red"},         // the attribute's current value, here or above
        {"color", "dark {color}", "dark red"},
        {"t", "{size}", "10"},          // from the parent
        {"t", "{@size}", ""},           // this object only
        {"t", "{@size?none}", "none"},
        {"t", "{@b}", "1"},
        {"t", "{/^ width?100}", "50"},  // the parent or above
        {"t", "{/^ height?100}", "100"},
        {"width", "{/^}", "50"},        // no attribute name: the one being set
        {"t", "{/missing.path x?9}", "9"},
        {"t", "{/shared::project app-version}", "1.2.0"},
        {"t", "[{b}{b}]", "[11]"},
    };
    // The rows share one object and their order counts. The first "color" row finds red on root
    // and stores it on obj, where the next row reads it and makes "dark red".
    for (const Case& c : cases) {
        ASSERT_EQ(obj->setAttribute(c.name, c.text, true), nullptr) << c.text;
        EXPECT_EQ(lowBytes(obj->getAttrString(c.name)), c.expected) << c.text;
        // A value built by substitution is marked literal so that it is not expanded again. The
        // plain text and the three texts whose braces never resolve stay unmarked.
        EXPECT_EQ(obj->attributes().get(c.name)->isLiteral(), std::string(c.text).find('{') != std::string::npos &&
                                                                   std::string(c.text) != "{" &&
                                                                   std::string(c.text) != "a{b" &&
                                                                   std::string(c.text) != "{b}{")
            << c.text;
    }
}

TEST_F(Attributes, OutsideTextAndSubstitutedTextAreNeverExpanded)
{
    CObject* obj = add(root, "obj");
    set(obj, "secret", "hidden");

    // Outside text keeps its braces.
    ASSERT_EQ(obj->setAttributeLiteral("name", "{secret}", true), nullptr);
    EXPECT_EQ(lowBytes(obj->getAttrString("name")), "{secret}");
    EXPECT_TRUE(obj->attributes().get("name")->isLiteral());

    // Substituting it does not expand it either, alone or next to data braces.
    set(obj, "label", "<{name}>");
    // The text of "name" contains braces, but it came from a substitution and is not scanned
    // again; otherwise "hidden" would appear here.
    EXPECT_EQ(lowBytes(obj->getAttrString("label")), "<{secret}>");
    set(obj, "label", "{name}}");
    EXPECT_EQ(lowBytes(obj->getAttrString("label")), "{secret}}");
    // This half and the "cret}" in the next text form "{secret}" only once joined. Text put
    // together that way must not count as a reference.
    ASSERT_EQ(obj->setAttributeLiteral("half", "{se", true), nullptr);
    set(obj, "label", "{half}cret}");
    EXPECT_EQ(lowBytes(obj->getAttrString("label")), "{secret}");
    // The "?" arrives through a substitution inside a fallback, so it is plain text and does not
    // start another fallback.
    ASSERT_EQ(obj->setAttributeLiteral("q", "x?y", true), nullptr);
    set(obj, "label", "{missing?{q}}");
    EXPECT_EQ(lowBytes(obj->getAttrString("label")), "x?y");

    // A value passed on keeps its mark; unmarked data text is expanded.
    CAttrValue passed(*obj->attributes().get("name"));
    // The copy constructor carried the literal mark over, so the braces survive. The unmarked
    // value with the same text, set next, is expanded to "hidden".
    ASSERT_EQ(obj->processAttribute("copy", passed, true), nullptr);
    EXPECT_EQ(lowBytes(obj->getAttrString("copy")), "{secret}");
    CAttrValue data;
    data.setFromString("{secret}");
    ASSERT_EQ(obj->processAttribute("copy", data, true), nullptr);
    EXPECT_EQ(lowBytes(obj->getAttrString("copy")), "hidden");
    // The last argument, false, switches expansion off for unmarked text, and the stored value is
    // then marked literal.
    ASSERT_EQ(obj->processAttribute("copy", data, true, false), nullptr);
    EXPECT_EQ(lowBytes(obj->getAttrString("copy")), "{secret}");
    EXPECT_TRUE(obj->attributes().get("copy")->isLiteral());

    // Reading a marked attribute by reference from another object changes nothing either.
    CObject* other = add(root, "other");
    set(other, "t", "{/obj name}");
    EXPECT_EQ(lowBytes(other->getAttrString("t")), "{secret}");
}

TEST_F(Attributes, ExpansionIsCapped)
{
    CObject* obj = add(root, "obj");
    std::string many;
    // The <= makes one reference more than the limit, so the whole setting must be refused and no
    // value stored.
    for (int i = 0; i <= CObject::kMaxReferenceSubstitutions; ++i) {
        many += "{}";
    }
    std::vector<std::string> lines = takeLines(obj->setAttribute("t", many.c_str(), true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Too many references in the value of attribute 't'.");
    EXPECT_EQ(obj->attributes().get("t"), nullptr);

    // Each reference is two characters long, so this length keeps exactly the permitted number.
    // They resolve to empty text because "t" has no value yet.
    many.resize(2 * CObject::kMaxReferenceSubstitutions);
    EXPECT_EQ(obj->setAttribute("t", many.c_str(), true), nullptr);
    EXPECT_EQ(lowBytes(obj->getAttrString("t")), "");
}

TEST_F(Attributes, DeferredSettersRunOncePerValueInReverseOrder)
{
    CRecorder* obj = newRecorder(root, "obj");
    ASSERT_EQ(obj->setAttribute("a", "1", false), nullptr);
    ASSERT_EQ(obj->setAttribute("b", "2", false), nullptr);
    // "a" is already queued, so this changes its value without adding a second entry. The single
    // run later sees 3, not 1.
    ASSERT_EQ(obj->setAttribute("a", "3", false), nullptr);
    ASSERT_EQ(obj->setAttribute("other", "4", false), nullptr); // no setter
    EXPECT_TRUE(obj->calls.empty());
    // These two flags describe the value's place in its owner: that it is queued and that its
    // setter has been looked up.
    const std::uint8_t owner = CAttrValue::kQueued | CAttrValue::kHandlerResolved;
    EXPECT_EQ(obj->attributes().get("a")->flags() & owner, owner);

    // A copy (an event argument, say) carries none of the owner's flags; an assignment keeps them.
    const CAttrValue copy(*obj->attributes().get("a"));
    // A copy that kept these flags would claim a place in a queue that does not hold it.
    EXPECT_EQ(copy.flags() & owner, 0);
    CAttrValue five;
    five.setInt(5);
    // Assigning changes the content but must leave the owner's flags, or the object would lose
    // track of a value still waiting in its queue.
    obj->attributes().get("a")->assign(five);
    EXPECT_EQ(obj->attributes().get("a")->flags() & owner, owner);
    ASSERT_EQ(obj->setAttribute("a", "3", false), nullptr);

    ASSERT_EQ(obj->init(), nullptr);
    ASSERT_EQ(obj->initTemplateChilds(), nullptr);
    // The queue was filled as a, b and other, and it is emptied from the back. "other" has no
    // setter and leaves no trace.
    EXPECT_EQ(obj->calls, (std::vector<std::string>{"b=2", "a=3"}));
    EXPECT_EQ(obj->getInitState(), 2);
    // The queue was emptied by the phases above, so another run finds nothing to do.
    EXPECT_EQ(obj->runDeferredAttrHandlers(), nullptr);
    EXPECT_EQ(obj->calls.size(), 2u);

    // Once running, immediate settings call the setter at once.
    ASSERT_EQ(obj->initChilds(), nullptr);
    ASSERT_EQ(obj->setAttribute("b", "5", true), nullptr);
    ASSERT_EQ(obj->setAttrInt("a", 6, true), nullptr);
    // Doubles turn into text with four decimals here, so 0.5 is logged as "0.5000".
    ASSERT_EQ(obj->setAttrDouble("a", 0.5, true), nullptr);
    int target = 0;
    ASSERT_EQ(obj->setAttrPointer("a", &target, true), nullptr);
    EXPECT_EQ(obj->calls, (std::vector<std::string>{"b=2", "a=3", "b=5", "a=6", "a=0.5000", "a="}));
    // The pointer has no text form, so the log cannot prove it arrived; the typed read can.
    EXPECT_EQ(obj->getAttrPointer("a"), &target);
}

TEST_F(Attributes, CreationAttributesAndProcessAttributes)
{
    CRecorder* obj = newRecorder(root, "obj");
    CAttrMap creation;
    // Stored as raw text and resolved during init. By then "a", which sorts before "b", has been
    // replaced with 7, so the result is "7!" and not "1!".
    creation.setFromString("b", "{a}!");
    creation.setFromString("a", "7");
    obj->setCreationAttrs(&creation);
    ASSERT_EQ(obj->setAttribute("a", "1", false), nullptr);
    ASSERT_EQ(obj->init(), nullptr); // creation attributes come after the element's own, in name order
    EXPECT_EQ(obj->getAttrInt("a"), 7);
    EXPECT_EQ(lowBytes(obj->getAttrString("b")), "7!");
    EXPECT_EQ(obj->getInitState(), 1);
    ASSERT_EQ(obj->initTemplateChilds(), nullptr);
    // "a" was queued by the early setting and "b" during init, so the reversed run calls "b"
    // first. "a" is called once, with the later value.
    EXPECT_EQ(obj->calls, (std::vector<std::string>{"b=7!", "a=7"}));

    CAttrMap more;
    more.setFromString("a", "8");
    more.setFromString("b", "9");
    ASSERT_EQ(obj->processAttributes(more, true), nullptr);
    // The map is processed in name order, yet the setters again come out in reverse, "b" before
    // "a".
    EXPECT_EQ(obj->calls, (std::vector<std::string>{"b=7!", "a=7", "b=9", "a=8"}));
}

TEST_F(Attributes, SetterErrorsCarryTraceLines)
{
    CRecorder* obj = recorder(add(root, "ui"), "obj");
    std::vector<std::string> lines = takeLines(obj->setAttribute("fail", "now", true));
    // The lines run from the message outward: the place that raised the error, this test file,
    // then CObject with the full name of the object concerned.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Refused now.");
    EXPECT_EQ(lines[1], "Test/Recorder( 7 )");
    EXPECT_NE(lines[2].find("tests/Core/CObjectAttributeTest( "), std::string::npos) << lines[2];
    EXPECT_TRUE(lines[3].starts_with("Core/CObject( ") && lines[3].ends_with(" ) // ui.obj")) << lines[3];
    // The value is stored before the setter runs, and a refusal does not take it back.
    EXPECT_EQ(lowBytes(obj->getAttrString("fail")), "now"); // the value stays

    // A failing deferred setter stops the run; the values behind it are dropped but not lost.
    CRecorder* late = newRecorder(root, "late");
    ASSERT_EQ(late->setAttribute("a", "1", false), nullptr);
    ASSERT_EQ(late->setAttribute("fail", "x", false), nullptr);
    ASSERT_EQ(late->setAttribute("b", "2", false), nullptr);
    lines = takeLines(late->runDeferredAttrHandlers());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Refused x.");
    // The queue held a, fail and b. The reversed run calls b, stops at fail and never reaches a.
    EXPECT_EQ(late->calls, (std::vector<std::string>{"b=2", "fail=x"}));
    // Setting "a" again must queue it again, which works only if the aborted run also released the
    // entries it did not reach. Neither "b" nor "fail" is repeated.
    ASSERT_EQ(late->setAttribute("a", "3", false), nullptr);
    EXPECT_EQ(late->runDeferredAttrHandlers(), nullptr);
    EXPECT_EQ(late->calls, (std::vector<std::string>{"b=2", "fail=x", "a=3"}));
}

TEST_F(Attributes, TypedReadsOfTheObjectsOwnAttributes)
{
    CObject* parent = add(root, "parent");
    set(parent, "inherited", "1");
    CObject* obj = add(parent, "obj");
    set(obj, "n", "3");
    set(obj, "f", "1.5");
    set(obj, "flag", "true");
    set(obj, "e", "");
    EXPECT_EQ(obj->getAttrDouble("n"), 3.0);
    EXPECT_TRUE(obj->getAttrBool("n"));
    EXPECT_EQ(lowBytes(obj->getAttrString("n")), "3");
    EXPECT_EQ(obj->getAttrDouble("f"), 1.5);
    // An integer read of the text "1.5" gives 0; it is not cut down to 1.
    EXPECT_EQ(obj->getAttrInt("f"), 0);
    EXPECT_EQ(obj->getAttrInt("flag"), 1);
    EXPECT_EQ(obj->getAttrDouble("flag"), 1.0);
    EXPECT_EQ(obj->attributes().get("e")->kind(), CAttrValue::kEmpty);
    EXPECT_EQ(obj->getAttrInt(CString("e")), 0);
    // References in attribute text climb to ancestors, but these typed reads stop at the object
    // itself.
    EXPECT_EQ(obj->getAttrInt("inherited"), 0); // never an ancestor's
    EXPECT_EQ(lowBytes(obj->getAttrString("missing")), "");
    EXPECT_EQ(obj->attributes().get("missing"), nullptr);
    EXPECT_EQ(obj->setAttribute("", "x", true), nullptr);
    EXPECT_EQ(obj->attributes().get(""), nullptr);
}

class Schemes : public Attributes {
protected:
    // panel serves as the scheme and group holds the objects that follow it. They are siblings, so
    // plain references from inside group do not climb to panel's values; those arrive through
    // scheme links.
    void SetUp() override
    {
        Attributes::SetUp();
        panel = add(root, "panel");
        set(panel, "color", "red");
        set(panel, "size", "10");
        set(panel, "scheme", "base");
        group = add(root, "group");
    }

    CObject* panel = nullptr;
    CObject* group = nullptr;
};

TEST_F(Schemes, AReferenceFollowsTheSchemeUntilDeinit)
{
    CRecorder* obj = recorder(group, "obj");
    // The star makes this more than a single read: it takes the current value and also links the
    // attribute to later changes of panel's "color".
    ASSERT_EQ(obj->setAttribute("color", "{*panel color}", true), nullptr);
    EXPECT_EQ(lowBytes(obj->getAttrString("color")), "red");
    set(panel, "color", "blue");
    set(panel, "size", "11"); // not followed
    EXPECT_EQ(lowBytes(obj->getAttrString("color")), "blue");
    // Exactly two calls: the change of "size" in between did not reach an object that follows just
    // "color".
    EXPECT_EQ(obj->calls, (std::vector<std::string>{"color=red", "color=blue"}));

    // Into another attribute, and by path.
    CRecorder* other = recorder(group, "other");
    // The source and target names may differ: panel's "size" drives "a" here. The leading slash
    // makes the scheme a path rather than a name to search for.
    ASSERT_EQ(other->setAttribute("a", "{*/panel size}", true), nullptr);
    set(panel, "size", "12");
    EXPECT_EQ(other->calls, (std::vector<std::string>{"a=11", "a=12"}));

    // No usable scheme: the empty text, and no link.
    struct Case {
        const char* text;
    };
    // In turn: a scheme that does not exist, a reference that names no attribute, and a path whose
    // last part is missing. None of them is an error.
    for (const Case& c : {Case{"{*nothing color}"}, Case{"{*panel}"}, Case{"{*/group.missing color}"}}) {
        set(obj, "t", c.text);
        EXPECT_EQ(lowBytes(obj->getAttrString("t")), "") << c.text;
    }
    set(obj, "t", "{*panel scheme}");
    // The attribute "scheme" exists on panel with the value "base", but it is not passed on to
    // followers.
    EXPECT_EQ(lowBytes(obj->getAttrString("t")), "");

    // Destroying a follower must remove its link, or the next change of panel would call into a
    // deleted object.
    obj->destroy();
    set(panel, "color", "green"); // the destroyed watcher is gone
    EXPECT_EQ(lowBytes(other->getAttrString("a")), "12");
    // The other direction: the follower keeps its last value and can still be set after its scheme
    // is gone.
    panel->destroy();
    set(other, "a", "13"); // and so is the destroyed scheme
    EXPECT_EQ(lowBytes(other->getAttrString("a")), "13");
}

TEST_F(Schemes, AWholeSchemeIsTakenWithoutItsOwnNames)
{
    CRecorder* obj = recorder(group, "obj");
    ASSERT_EQ(panel->setAttributeLiteral("label", "{secret}", true), nullptr);
    // With no attribute names after the scheme, its attributes are copied and later ones are
    // followed as well, as "new" shows below.
    ASSERT_EQ(obj->processSchemeAttribute("panel", true), nullptr);
    EXPECT_EQ(lowBytes(obj->getFullName()), "group.obj");
    EXPECT_EQ(obj->attributes().get("scheme"), nullptr);
    EXPECT_EQ(lowBytes(obj->getAttrString("color")), "red");
    EXPECT_EQ(obj->getAttrInt("size"), 10);
    // The literal mark travels with the value; without it, the braces would be expanded on the
    // follower.
    EXPECT_EQ(lowBytes(obj->getAttrString("label")), "{secret}");

    set(panel, "size", "20");
    set(panel, "new", "x");
    EXPECT_EQ(obj->getAttrInt("size"), 20);
    EXPECT_EQ(lowBytes(obj->getAttrString("new")), "x");
    // A scheme's own name must not spread, neither at attachment nor when it is set later, or the
    // follower would take over panel's identity.
    ASSERT_EQ(panel->setAttribute("full-name", "panel", true), nullptr);
    EXPECT_EQ(lowBytes(obj->getFullName()), "group.obj");
}

TEST_F(Schemes, NamedAttributesAndRenaming)
{
    CRecorder* obj = recorder(group, "obj");
    // "size=a" reads panel's "size" into "a". Extra spaces are skipped, "scheme" is ignored even
    // when listed, and "missing=b" makes a link although there is no value to copy yet.
    ASSERT_EQ(obj->processSchemeAttribute(" panel  color size=a scheme missing=b", true), nullptr);
    EXPECT_EQ(obj->calls, (std::vector<std::string>{"color=red", "a=10"}));
    EXPECT_EQ(obj->attributes().get("scheme"), nullptr);
    EXPECT_EQ(obj->attributes().get("b"), nullptr);
    set(panel, "size", "11");
    set(panel, "missing", "now");
    set(panel, "other", "ignored");
    // "b" gets its first call when panel's "missing" finally gets a value, while "other" was not
    // listed and is not followed.
    EXPECT_EQ(obj->calls, (std::vector<std::string>{"color=red", "a=10", "a=11", "b=now"}));
    EXPECT_EQ(obj->attributes().get("other"), nullptr);
}

TEST_F(Schemes, SchemeErrors)
{
    CObject* obj = add(group, "obj");
    EXPECT_EQ(obj->processSchemeAttribute("", true), nullptr);
    // An unknown scheme is passed over without an error, unlike the two cases below.
    EXPECT_EQ(obj->processSchemeAttribute("nothing color", true), nullptr);

    // The path leads back to obj itself, which would make it follow its own changes.
    std::vector<std::string> lines = takeLines(obj->processSchemeAttribute("/group.obj", true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Circular scheme '/group.obj' reference.");

    // An object added while no shared root is set comes out read-only, which the check below
    // confirms. The root is put back at once because later steps need it.
    CObject::setSharedRoot(nullptr);
    CObject* locked = add(root, "locked");
    CObject::setSharedRoot(shared);
    ASSERT_TRUE(locked->isReadOnly());
    lines = takeLines(obj->processSchemeAttribute("locked", true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Attaching to read-only scheme 'locked' is an error.");
    set(obj, "t", "{*locked x}");
    // In a reference, the same read-only scheme gives empty text where attaching to it outright
    // gives an error.
    EXPECT_EQ(lowBytes(obj->getAttrString("t")), "");
}

TEST_F(Schemes, ACycleOfSchemesIsRefusedInsteadOfRecursingForever)
{
    CObject* a = add(group, "a");
    CObject* b = add(group, "b");
    ASSERT_EQ(a->processSchemeAttribute("b", true), nullptr);
    // The loop of two objects is not detected here; attaching succeeds in both directions, and the
    // depth limit acts on the first update.
    ASSERT_EQ(b->processSchemeAttribute("a", true), nullptr);
    const std::vector<std::string> lines = takeLines(a->setAttribute("x", "1", true));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Updates of attribute 'x' through schemes nest too deeply.");
    // The error does not undo the update: both objects had stored the value before the nesting
    // limit was reached.
    EXPECT_EQ(a->getAttrInt("x"), 1);
    EXPECT_EQ(b->getAttrInt("x"), 1);
}

TEST_F(Schemes, AWatcherRemovedDuringAnUpdateIsNotVisited)
{
    CRecorder* killer = recorder(group, "killer");
    CRecorder* victim = recorder(group, "victim");
    CRecorder* bystander = recorder(group, "bystander");
    // The renaming routes panel's "color" to the setter that destroys another object, so the
    // deletion happens while panel is still going through its followers.
    ASSERT_EQ(killer->processSchemeAttribute("panel color=kill", true), nullptr);
    ASSERT_EQ(victim->processSchemeAttribute("panel color", true), nullptr);
    ASSERT_EQ(bystander->processSchemeAttribute("panel color", true), nullptr);
    // Set only after attaching, because attaching already calls the "kill" setter with "red" and
    // would destroy the victim too early.
    killer->victim = victim;
    set(panel, "color", "blue");
    // The local victim pointer is dangling now, so its absence is checked by name through the
    // parent.
    EXPECT_EQ(group->findChild("victim"), nullptr);
    // Losing one follower midway must not cut the update short for the remaining ones.
    EXPECT_EQ(lowBytes(bystander->getAttrString("color")), "blue");
    EXPECT_EQ(lowBytes(killer->getAttrString("kill")), "blue");
}

} // namespace
