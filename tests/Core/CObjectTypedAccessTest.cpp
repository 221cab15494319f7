// Typed access to the object tree: look-ups by path and by path attribute, creation of typed
// children from run-time templates, and the typed attribute getters. The templates come from
// tests/Core/data/TypedChildren.xml, compiled into glentTestObjectData at build time.

#include "Core/CObject.h"

#include "Core/CResourceReader.h"
#include "Core/ObjectTreeFixture.h"
#include "glentTestObjectData.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace kep;
using glent::test::takeLines;
using glent::test::lowBytes;

// An interface that some objects implement beside CObject.
class CTypedProbe {
public:
    // The virtual functions make this type polymorphic, which dynamic_cast needs to cross between
    // it and CObject, two bases that are otherwise unrelated.
    virtual ~CTypedProbe() = default;
    virtual int probe() const = 0;
};

// Made by "test:typed-widget": fails the phase named by its attribute "fail-phase", after the base
// class's part of that phase.
class CTypedWidget : public CObject, public CTypedProbe {
public:
    // A fixed value, so a test can tell that a call through the interface pointer reached the
    // widget.
    int probe() const override { return 7; }

    CError* init() override
    {
        // The base class's part comes first, so the phase has done its work and raised the init
        // state before the refusal. An error from the base is passed on as it is, without adding a
        // second one.
        CError* err = CObject::init();
        return err != nullptr ? err : failIn("init");
    }
    CError* initTemplateChilds() override
    {
        CError* err = CObject::initTemplateChilds();
        return err != nullptr ? err : failIn("initTemplateChilds");
    }
    CError* initChilds() override
    {
        CError* err = CObject::initChilds();
        return err != nullptr ? err : failIn("initChilds");
    }

private:
    CError* failIn(const char* phase)
    {
        // An object without this attribute reads as empty text, which equals none of the phase
        // names, so ordinary widgets pass every phase.
        if (!getAttrString("fail-phase").equals(phase)) {
            return nullptr;
        }
        // The null first argument means there is no earlier error to chain to. The phase replaces
        // %1, and the leading "@" word does not appear in the finished text: for "init" the line
        // reads "Refused in init."
        return makeError(nullptr, "test/CTypedWidget", 1, getFullName(), "@kepstr_test_fail Refused in %1.",
                         CString(phase));
    }
};

// Another class of the tree (made by "test:typed-other").
class CTypedOther : public CObject {};

// Gives the tests a loaded tree with ui.host as the usual caller, a widget and an object of
// another class beside it, and a widget in the shared tree.
class TypedAccess : public glent::test::ObjectTreeFixture {
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        static const CreatorEntry table[] = {
            {"test:typed-widget", &createObject<CTypedWidget>, &describeObject},
            {"test:typed-other", &createObject<CTypedOther>, &describeObject},
            {"", nullptr, nullptr},
        };
        ASSERT_EQ(CObjectClassInfo::registerCreators(table), nullptr);
        // Has to come before loadXMLData, which finds the file by name among the registered
        // resources.
        CResourceReader::registerResources(glentTestObjectData);
        ASSERT_EQ(root->loadXMLData("TypedChildren.xml", true), nullptr);
        ui = root->findObject("ui");
        host = root->findObject("ui.host");
        // The tests call through host, so a document that did not produce it stops here and not
        // with a null pointer later.
        ASSERT_NE(host, nullptr);
        // The static_cast relies on the creator table above, where this tag makes exactly a
        // CTypedWidget.
        widget = static_cast<CTypedWidget*>(add(ui, "w", "test:typed-widget"));
        add(ui, "other", "test:typed-other");
        add(shared, "sw", "test:typed-widget");
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse order: the tree fixture first, then the resources that the tree
        // was loaded from. The next test registers them again.
        ObjectTreeFixture::TearDown();
        CResourceReader::clearResources();
    }

    // The first line of an error list, its trace lines kept in traces; "ok" for no list.
    std::string firstLine(CError* err)
    {
        // A null error gives an empty list, which is how success is recognised.
        const std::vector<std::string> lines = takeLines(err);
        if (lines.empty()) {
            return "ok";
        }
        // The last line is the trace of the outermost site that passed the error on. Success adds
        // nothing, so traces holds one entry for each failed call made through this helper.
        traces.push_back(lines.back());
        return lines.front();
    }

    CObject* ui = nullptr;
    CObject* host = nullptr;
    CTypedWidget* widget = nullptr;
    std::vector<std::string> traces;
};

bool endsWith(const std::string& s, const std::string& tail)
{
    // The size test has to come first: with a tail longer than s the unsigned subtraction would
    // wrap, and compare would throw for a position past the end.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// ---- look-up by path ----------------------------------------------------------------------------

TEST_F(TypedAccess, FindObjectCheckedFindsTheTypedObjectOrSaysWhatWasMissing)
{
    // Belongs to no tree, so no look-up can return it. An out pointer that still holds its address
    // was left untouched, which is different from being set to null.
    CTypedWidget sentinel;
    struct Case {
        const char* path;
        const char* found;  // full name of the object found, or null
        const char* result; // "ok" or the message line
    };
    // The two failures treat the out pointer differently: an object of the wrong class sets it to
    // null, an object not found leaves it alone. The message gives the path as passed, then its
    // resolved name, then the caller. From ui.host, "^.missing" goes up to ui and becomes
    // "ui.missing".
    const Case cases[] = {
        {"ui.w", "ui.w", "ok"},
        {"/ui.w", "ui.w", "ok"},
        {"^.w", "ui.w", "ok"},
        {"shared::sw", "sw", "ok"},
        {"ui.other", nullptr, "Incompatible type of object 'ui.other' ('ui.other') at ui.host."},
        {"^.missing", "sentinel", "Unable to find object '^.missing' ('ui.missing') at ui.host."},
        {"ui.missing.deeper", "sentinel", "Unable to find object 'ui.missing.deeper' ('ui.missing.deeper') at ui.host."},
        {"", "sentinel", "Unable to find object '' ('') at ui.host."},
    };
    for (const Case& c : cases) {
        CTypedWidget* out = &sentinel;
        EXPECT_EQ(firstLine(host->findObjectChecked(out, c.path)), c.result) << c.path;
        if (c.found == nullptr) {
            EXPECT_EQ(out, nullptr) << c.path;
        } else if (std::string(c.found) == "sentinel") {
            EXPECT_EQ(out, &sentinel) << c.path;
        } else {
            ASSERT_NE(out, nullptr) << c.path;
            EXPECT_EQ(lowBytes(out->getFullName()), c.found) << c.path;
        }
    }
    for (const std::string& trace : traces) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(trace.rfind("Core/CObject( ", 0), 0u) << trace;
        EXPECT_TRUE(endsWith(trace, " ) // ui.host")) << trace;
    }
    // The trace contains the source line, so equal traces mean the same site. Four rows fail:
    // three with nothing found share one trace, and the incompatible type has its own.
    EXPECT_EQ(std::set<std::string>(traces.begin(), traces.end()).size(), 2u); // one line per site
}

TEST_F(TypedAccess, TheClassTestCrossesToInterfacesAndPassesEveryObjectForCObject)
{
    CTypedProbe* probe = nullptr;
    ASSERT_EQ(host->findObjectChecked(probe, "ui.w"), nullptr);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->probe(), 7);
    // The interface part may lie at another address than the CObject part, so the pointer is cast
    // back before the comparison.
    EXPECT_EQ(dynamic_cast<CObject*>(probe), widget);
    EXPECT_EQ(firstLine(host->findObjectChecked(probe, "ui.other")),
              "Incompatible type of object 'ui.other' ('ui.other') at ui.host.");
    // probe still held the widget from the first call, so null shows that the failed class test
    // cleared it.
    EXPECT_EQ(probe, nullptr);

    CObject* any = nullptr;
    ASSERT_EQ(host->findObjectChecked(any, "ui.other"), nullptr);
    EXPECT_EQ(any, root->findObject("ui.other"));
    // The attribute holds "ui.host", which read as a path from the root leads back to the caller.
    ASSERT_EQ(host->findObjectByAttr(any, "full-name", true), nullptr); // its own full name
    EXPECT_EQ(any, host);
}

TEST_F(TypedAccess, AnObjectWithoutAFullNameLeavesItsPlaceholderAndTraceNameEmpty)
{
    CObject* out = nullptr;
    // The root is the caller and its name is empty. The message therefore ends in "at .", the
    // resolved name starts with a dot, and the trace line stops after the bracket without a "//"
    // part.
    const std::vector<std::string> lines = takeLines(root->findObjectChecked(out, "nowhere"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Unable to find object 'nowhere' ('.nowhere') at .");
    EXPECT_EQ(lines[1].rfind("Core/CObject( ", 0), 0u);
    EXPECT_TRUE(endsWith(lines[1], " )")) << lines[1];
}

// ---- look-up by path attribute ------------------------------------------------------------------

TEST_F(TypedAccess, FindObjectByAttrReadsThePathFromTheObjectsOwnAttribute)
{
    // Named like a number so that the integer attribute "num" can serve as a path: 12 is converted
    // to the text "12", which names this child of the root.
    CObject* numbered = add(root, "12", "test:typed-widget");
    int somewhere = 0;
    ASSERT_EQ(host->setAttribute("link", "ui.w", true), nullptr);
    ASSERT_EQ(host->setAttribute("empty", "", true), nullptr);
    // A pointer has no text form, so as a path it counts as empty.
    ASSERT_EQ(host->setAttrPointer("ptr", &somewhere, true), nullptr);
    ASSERT_EQ(host->setAttrInt("num", 12, true), nullptr);
    ASSERT_EQ(host->setAttribute("gone", "^.gone", true), nullptr);
    ASSERT_EQ(host->setAttribute("wrong", "ui.other", true), nullptr);
    ASSERT_EQ(ui->setAttribute("inherited", "ui.w", true), nullptr); // ancestors are not asked

    CTypedWidget sentinel;
    struct Case {
        const char* attr;
        bool required;
        CObject* expected; // what out holds afterwards
        const char* result;
    };
    // An absent, empty or textless attribute sets out to null, and required only decides whether
    // that is also an error. A path that leads nowhere is the one case that leaves out untouched,
    // and an object of the wrong class sets it to null again.
    const Case cases[] = {
        {"link", true, widget, "ok"},
        {"num", true, numbered, "ok"},
        {"missing", false, nullptr, "ok"},
        {"empty", false, nullptr, "ok"},
        {"ptr", false, nullptr, "ok"},
        {"inherited", false, nullptr, "ok"},
        {"missing", true, nullptr, "Object name attribute 'missing' cannot be empty at ui.host."},
        {"empty", true, nullptr, "Object name attribute 'empty' cannot be empty at ui.host."},
        {"ptr", true, nullptr, "Object name attribute 'ptr' cannot be empty at ui.host."},
        {"gone", true, &sentinel, "Name attribute 'gone' refers to a non-existent object '^.gone' ('ui.gone') at ui.host."},
        {"wrong", true, nullptr,
         "Name attribute 'wrong' refers to object 'ui.other' ('ui.other') of incompatible type at ui.host."},
    };
    for (const Case& c : cases) {
        CTypedWidget* out = &sentinel;
        EXPECT_EQ(firstLine(host->findObjectByAttr(out, c.attr, c.required)), c.result) << c.attr;
        EXPECT_EQ(static_cast<CObject*>(out), c.expected) << c.attr;
    }
    EXPECT_EQ(host->attributes().get("missing"), nullptr); // reading created nothing
    // The number was read through the text cache, which stays filled.
    EXPECT_NE(host->attributes().get("num")->flags() & CAttrValue::kStringValid, 0);
    for (const std::string& trace : traces) {
        EXPECT_TRUE(endsWith(trace, " ) // ui.host")) << trace;
    }
    // Five rows fail at three sites: the three required but empty attributes share one, and the
    // object not found and the wrong type have one each.
    EXPECT_EQ(std::set<std::string>(traces.begin(), traces.end()).size(), 3u); // one line per site
}

// ---- typed child creation -----------------------------------------------------------------------

TEST_F(TypedAccess, CreateChildMakesInitialisesAndHandsBackTheTypedChild)
{
    CAttrMap extra;
    extra.setFromString("color", "green");
    extra.setFromString("extra", "1");
    // "size" is also set by the template and "early" is not, so the pair shows both what the
    // template overrides and what it leaves alone.
    CAttrMap initial;
    initial.setFromString("size", "9");
    initial.setFromString("early", "yes");
    CTypedWidget* child = nullptr;
    ASSERT_EQ(host->createChild(child, "widget", "made", true, &extra, &initial), nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(host->findChild("made"), child);
    EXPECT_EQ(lowBytes(child->getFullName()), "ui.host.made");
    // State 3 means that all three phases have run, so unlike addChild, createChild returns an
    // initialised child.
    EXPECT_EQ(child->getInitState(), 3);
    EXPECT_NE(child->findChild("part"), nullptr);
    // The template's attributes come after the initial ones and before the extra ones.
    EXPECT_EQ(lowBytes(child->getAttrString("color")), "green");
    // The initial 9 was replaced by the template's 3. For "color" it is the other way round: the
    // template's red gave way to the extra green.
    EXPECT_EQ(lowBytes(child->getAttrString("size")), "3");
    EXPECT_EQ(lowBytes(child->getAttrString("early")), "yes");
    EXPECT_EQ(lowBytes(child->getAttrString("extra")), "1");
    EXPECT_EQ(child->getCreationAttrs(), nullptr); // the caller's map is not kept

    CTypedWidget* bare = nullptr;
    ASSERT_EQ(host->createChild(bare, "widget", "bare", true), nullptr);
    // Without the extra map the template's own colour stays visible.
    EXPECT_EQ(lowBytes(bare->getAttrString("color")), "red");
    EXPECT_EQ(bare->attributes().get("extra"), nullptr);

    CTypedProbe* probe = nullptr;
    // The type asked for may be an interface, as long as the object that the template makes
    // implements it.
    ASSERT_EQ(host->createChild(probe, "widget", "probe", true), nullptr);
    EXPECT_EQ(dynamic_cast<CObject*>(probe), host->findChild("probe"));
}

TEST_F(TypedAccess, CreateChildRefusesWithoutTemplateAndDestroysAChildOfTheWrongClass)
{
    struct Case {
        const char* tag;
        const char* name;
        bool checkTemplate;
        bool asWidget; // T = CTypedWidget, else CObject
        const char* result;
        bool kept;
    };
    // With checkTemplate set, a registered class tag is not enough; a template of that name must
    // exist. Without it, an unknown tag gives a plain object, which is the wrong class for a
    // widget but fine for CObject. So "no:such" fails in row c and is kept in row d.
    const Case cases[] = {
        {"test:typed-widget", "a", true, true, "Run-time template 'test:typed-widget' does not exist.", false},
        {"plain", "b", true, true, "Object of invalid class created (child tag 'plain', child name 'b').", false},
        {"no:such", "c", false, true, "Object of invalid class created (child tag 'no:such', child name 'c').", false},
        {"no:such", "d", false, false, "ok", true},
        {"test:typed-widget", "e", false, true, "ok", true},
        {"widget", "e.f", true, true, "Invalid child name 'e.f': names cannot contain '.'.", false},
    };
    for (const Case& c : cases) {
        // Taken anew for each row, because the children that are kept add up.
        const std::int32_t before = host->getChildCount();
        CObject* out = host; // must be overwritten
        CError* err = nullptr;
        if (c.asWidget) {
            // Starts as a valid widget for the same reason that out starts as host: a null
            // afterwards proves that the call wrote it.
            CTypedWidget* typed = widget;
            err = host->createChild(typed, c.tag, c.name, c.checkTemplate);
            out = typed;
        } else {
            err = host->createChild(out, c.tag, c.name, c.checkTemplate);
        }
        EXPECT_EQ(firstLine(err), c.result) << c.name;
        // For a child of the wrong class this shows that the object was created and then removed
        // again, not left behind under host.
        EXPECT_EQ(host->getChildCount(), before + (c.kept ? 1 : 0)) << c.name;
        EXPECT_EQ(out, c.kept ? host->findChild(c.name) : nullptr) << c.name;
        if (c.kept) {
            EXPECT_EQ(out->getInitState(), 3) << c.name;
        }
    }
    for (const std::string& trace : traces) {
        EXPECT_TRUE(endsWith(trace, " ) // ui.host")) << trace;
    }
}

TEST_F(TypedAccess, APhaseThatFailsLeavesThePartlyInitialisedChildAttached)
{
    struct Case {
        const char* failPhase; // given as an extra attribute; null keeps the template's initChilds
        std::int32_t initState;
    };
    // A failing phase still counts as reached, because the widget refuses only after the base
    // class's part. Refusing in init leaves state 1, in initTemplateChilds 2 and in initChilds 3,
    // so state 3 alone does not prove success.
    const Case cases[] = {{"init", 1}, {"initTemplateChilds", 2}, {nullptr, 3}};
    for (const Case& c : cases) {
        CAttrMap extra;
        if (c.failPhase != nullptr) {
            extra.setFromString("fail-phase", c.failPhase);
        }
        // Each row needs its own name because the failed children stay attached to host. A
        // repeated name would get a "#" suffix and no longer match the expected trace.
        const std::string name = c.failPhase != nullptr ? c.failPhase : "late";
        CTypedWidget* child = nullptr;
        const std::vector<std::string> lines =
            takeLines(host->createChild(child, "failing", name.c_str(), true, &extra));
        const std::string phase = c.failPhase != nullptr ? c.failPhase : "initChilds";
        // At least the message, the widget's own trace and the trace of createChild. Callers in
        // between may add lines, so only the first two and the last are checked.
        ASSERT_GE(lines.size(), 3u) << phase;
        EXPECT_EQ(lines[0], "Refused in " + phase + ".");
        // The 1 is the line number that failIn passes to makeError.
        EXPECT_EQ(lines[1], "test/CTypedWidget( 1 ) // ui.host." + name);
        EXPECT_EQ(lines.back().rfind("Core/CObject( ", 0), 0u) << lines.back();
        EXPECT_TRUE(endsWith(lines.back(), " ) // ui.host")) << lines.back();
        // Unlike a child of the wrong class, this one is handed back and stays in the tree, so the
        // caller decides what happens to it.
        ASSERT_NE(child, nullptr) << phase;
        EXPECT_EQ(host->findChild(name.c_str()), child);
        EXPECT_EQ(child->getInitState(), c.initState) << phase;
    }
}

// ---- typed attribute getters --------------------------------------------------------------------

TEST_F(TypedAccess, GettersConvertOnceAndCacheEveryConversionThatSucceeds)
{
    int somewhere = 0;
    // The four value forms that can be converted into one another. The pointer flag is kept apart
    // because a pointer converts to none of them.
    constexpr std::uint8_t kAll =
        CAttrValue::kBoolValid | CAttrValue::kDoubleValid | CAttrValue::kIntValid | CAttrValue::kStringValid;
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers. Only the
        // pointer row uses the second argument.
        CError* (*set)(CObject* o, void* p);
        bool asBool;
        double asDouble;
        std::int32_t asInt;
        const char* asString;
        std::uint8_t flags; // after every getter ran
    };
    // A conversion that fails gives zero and leaves its flag clear. The text "1.5" is a valid
    // double but no integer, so getAttrInt gives 0 and the int flag stays off, while the double
    // 0.123456 does convert to the integer 0 and sets it. Doubles become text with four decimals,
    // hence "0.1235". A comma is accepted as the decimal sign. Empty text counts as a valid zero
    // in every form.
    const Case cases[] = {
        {"text true", [](CObject* o, void*) { return o->setAttribute("a", "true", true); }, true, 1.0, 1, "true", kAll},
        {"text 2", [](CObject* o, void*) { return o->setAttribute("a", "2", true); }, true, 2.0, 2, "2", kAll},
        {"text -7", [](CObject* o, void*) { return o->setAttribute("a", "-7", true); }, true, -7.0, -7, "-7", kAll},
        {"double 0.123456", [](CObject* o, void*) { return o->setAttrDouble("a", 0.123456, true); }, false, 0.123456, 0,
         "0.1235", kAll},
        {"double 1", [](CObject* o, void*) { return o->setAttrDouble("a", 1.0, true); }, true, 1.0, 1, "1.0000", kAll},
        {"text 1.5", [](CObject* o, void*) { return o->setAttribute("a", "1.5", true); }, true, 1.5, 0, "1.5",
         CAttrValue::kStringValid | CAttrValue::kDoubleValid | CAttrValue::kBoolValid},
        {"text 2,5", [](CObject* o, void*) { return o->setAttribute("a", "2,5", true); }, true, 2.5, 0, "2,5",
         CAttrValue::kStringValid | CAttrValue::kDoubleValid | CAttrValue::kBoolValid},
        {"text abc", [](CObject* o, void*) { return o->setAttribute("a", "abc", true); }, false, 0.0, 0, "abc",
         CAttrValue::kStringValid},
        {"pointer", [](CObject* o, void* p) { return o->setAttrPointer("a", p, true); }, false, 0.0, 0, "",
         CAttrValue::kPointerValid},
        {"empty", [](CObject* o, void*) { return o->setAttribute("a", "", true); }, false, 0.0, 0, "", kAll},
    };
    for (const Case& c : cases) {
        // All rows reuse the attribute "a", so setting it must also drop the flags of the row
        // before. Otherwise "abc" would keep the double flag left by "2,5".
        ASSERT_EQ(c.set(host, &somewhere), nullptr) << c.what;
        for (int round = 0; round < 2; ++round) { // the second round reads the caches
            EXPECT_EQ(host->getAttrBool("a"), c.asBool) << c.what;
            EXPECT_EQ(host->getAttrDouble("a"), c.asDouble) << c.what;
            EXPECT_EQ(host->getAttrDouble(CString("a")), c.asDouble) << c.what;
            EXPECT_EQ(host->getAttrInt("a"), c.asInt) << c.what;
            EXPECT_EQ(lowBytes(host->getAttrString("a")), c.asString) << c.what;
        }
        // The mask keeps the five validity flags and ignores any other bit that flags() may
        // report.
        EXPECT_EQ(host->attributes().get("a")->flags() & (kAll | CAttrValue::kPointerValid), c.flags) << c.what;
    }
    // The text of a value stays where it is until the value changes.
    ASSERT_EQ(host->setAttrInt("n", 42, true), nullptr);
    // getAttrString returns a reference, so equal addresses show that the second call used the
    // stored text and did not build a new one.
    const CString* first = &host->getAttrString("n");
    EXPECT_EQ(&host->getAttrString("n"), first);

    EXPECT_FALSE(host->getAttrBool("missing"));
    EXPECT_EQ(host->getAttrDouble("missing"), 0.0);
    EXPECT_EQ(host->getAttrInt("missing"), 0);
    // An absent attribute gives a reference to one shared empty string, so nothing has to be
    // created for it, as the next check confirms.
    EXPECT_EQ(&host->getAttrString("missing"), &emptyString);
    EXPECT_EQ(host->attributes().get("missing"), nullptr);
    ASSERT_EQ(host->setAttrInt("a", 5, true), nullptr);
    EXPECT_EQ(host->getAttrInt("A"), 0); // names match exactly
}

} // namespace
